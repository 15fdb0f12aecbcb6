// generated_rows.hpp: random turn rows for property tests.
//
// Small rows whose sequence numbers collide often, in every shape a view meets: closed,
// null-input, open, malformed numbers, non-array entries, non-object rows, echoes of a few
// msg-ids. Each row has a unique "id" so that an outcome shows which row went where; rows
// taken again from `earlier` repeat a row's text exactly.
//
//   test_support::RowGenerator generate(seed);
//   std::vector<Json> held = generate.rows();
//   std::vector<Json> incoming = generate.rows(held);   // some of held's rows again
#pragma once

#include <cstdint>
#include <random>
#include <span>
#include <vector>

#include "link_client/digest.hpp"

namespace test_support {

using link_client::digest::Json;

class RowGenerator {
 public:
  explicit RowGenerator(std::uint64_t seed) : random_(seed) {}

  // Up to six new rows, and now and then one of `earlier` again (unchanged).
  std::vector<Json> rows(std::span<const Json> earlier = {});

  // A number from 0 to bound - 1.
  std::uint64_t below(std::uint64_t bound);

 private:
  Json unusable_number();
  Json make_entry();
  Json make_row();

  std::mt19937_64 random_;
  std::uint64_t next_id_ = 0;
};

}  // namespace test_support
