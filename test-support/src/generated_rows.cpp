/*
 * Produces random JSON rows, mixing usable turns with rows whose fields are missing, of the wrong
 * type or not objects at all. Sequence numbers come from a range of five, so separate rows often
 * share one, while ids keep counting up and tell such rows apart. Every choice is drawn from the
 * same random state, so a change in the number or order of draws changes what follows.
 */
#include "test_support/generated_rows.hpp"

#include <string>
#include <utility>

#include "test_support/rows.hpp"

namespace test_support {

std::vector<Json> RowGenerator::rows(std::span<const Json> earlier) {
  std::vector<Json> result(below(7));
  for (Json& row : result) {
    // The emptiness test must come first, since below(0) would wrap its upper limit. A copied row
    // keeps its old id.
    row = !earlier.empty() && below(3) == 0 ? earlier[below(earlier.size())] : make_row();
  }
  return result;
}

std::uint64_t RowGenerator::below(std::uint64_t bound) {
  return std::uniform_int_distribution<std::uint64_t>(0, bound - 1)(random_);
}

Json RowGenerator::unusable_number() {
  // Stored as a float, a negative integer and a string, none of which model_sequence_number
  // accepts.
  switch (below(3)) {
    case 0: return Json(2.0);
    case 1: return Json(-1);
    default: return Json("2");
  }
}

Json RowGenerator::make_entry() {
  switch (below(6)) {
    case 0:
    case 1: return Json::object({{"Agent", Json::object({{"text", "t"}, {"seq", below(5)}})}});
    case 2: return Json::object({{"Agent", Json::object({{"text", "t"}})}});
    case 3: return Json::object({{"Boundary", Json::object({{"kind", "clear"}})}});
    case 4: return echo_entry("u-" + std::to_string(below(3)));
    default: return Json::object({{"ToolSprint", Json::object({{"seq", unusable_number()}})}});
  }
}

Json RowGenerator::make_row() {
  const std::uint64_t id = next_id_++;
  if (below(15) == 0) return Json(id);
  Json row = Json::object({{"id", id}});
  switch (below(6)) {
    case 0:
    case 1:
    case 2: row["input_seq"] = below(5); break;
    case 3: row["input_seq"] = unusable_number(); break;
    default: break;
  }
  switch (below(8)) {
    case 0: row["entries"] = "none"; break;
    case 1: break;
    default: {
      Json entries = Json::array();
      // Drawn once, giving zero to three entries.
      for (std::uint64_t i = below(4); i > 0; --i) entries.push_back(make_entry());
      row["entries"] = std::move(entries);
    }
  }
  return row;
}

}  // namespace test_support
