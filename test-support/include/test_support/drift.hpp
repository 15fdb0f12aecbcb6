// drift.hpp: what a view holds after a gateway that loses, repeats and misorders its
// documents, and the plain check of such rows that the view's own kept answer must match.
//
//   test_support::DriftingGateway gateway([&](std::uint64_t bound) { return random() % bound; });
//   for (...) {
//     const test_support::Document document = gateway.next_document();
//     ... apply document.text to a view as document.kind says ...
//     check(view.inconsistency() == test_support::reference_inconsistency(view.turns()));
//     check(view.cursor() == test_support::reference_cursor(view.turns()));
//   }
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "link_client/digest.hpp"

namespace test_support {

using link_client::digest::Json;
using link_client::digest::Row;
using link_client::digest::Seq;

// The first thing about `rows` that a well-behaved gateway never produces, in the words of
// DigestView::inconsistency, found by walking every row with a hash table of the keys seen:
// the check as first written, kept to compare the view's incremental answer against.
[[nodiscard]] std::optional<std::string> reference_inconsistency(std::span<const Row> rows);

// The highest sequence number of `rows`, found by walking every number of every row: the
// cursor as first written, kept to compare the view's kept cursor against.
[[nodiscard]] std::optional<Seq> reference_cursor(std::span<const Row> rows);

// One document for the client, and how the client takes it.
struct Document {
  enum class Kind { Delta, Snapshot, Replacement };
  Kind kind = Kind::Delta;
  std::string text;
};

// A gateway that numbers its transcript in order, as a well-behaved one does, but whose
// documents reach the client with drift now and then: a delta lost (the next one still
// applies), a row sent twice, rows with numbers out of order, an open turn followed by more
// rows, a snapshot missing rows, a delta from a position of its own choosing, odd rows of
// every shape. Now and then the client repairs with a snapshot of the whole (Replacement).
class DriftingGateway {
 public:
  // `choose(bound)` gives a number from 0 to bound - 1 (bound > 0).
  explicit DriftingGateway(std::function<std::uint64_t(std::uint64_t)> choose);

  [[nodiscard]] Document next_document();
  // The transcript as the gateway holds it.
  [[nodiscard]] const std::vector<Json>& rows() const { return rows_; }

 private:
  // Changes the transcript a little; returns the first row that changed.
  std::size_t change();
  void close_open_turn(std::size_t& from);
  void add_closed_turn();
  [[nodiscard]] Json odd_row();
  [[nodiscard]] std::string delta_from(std::size_t from, std::vector<Json> extra = {});

  std::function<std::uint64_t(std::uint64_t)> choose_;
  std::vector<Json> rows_;
  Seq next_ = 1;
  std::uint64_t version_ = 0;
  std::uint64_t serial_ = 0;
  bool open_ = false;
};

}  // namespace test_support
