/*
 * Merges transcript rows by their sequence numbers in the plainest way, with linear searches and
 * no index. The helpers read numbers leniently, so a malformed row or entry counts as having none
 * instead of raising an error. model_merge rests on them to decide which held rows survive and
 * which an incoming row replaces.
 */
#include "test_support/rows_model.hpp"

#include <cstdint>
#include <string_view>

namespace test_support {

namespace {

const Json* member(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  const auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

bool matches(const Json& held, const Json& incoming) {
  // An incoming input_seq decides alone: a held row without one does not match, even if an entry
  // of it has the same number.
  if (const std::optional<Seq> k = model_input_seq(incoming)) return model_input_seq(held) == k;
  const std::vector<Seq> incoming_seqs = model_turn_seqs(incoming);
  // Without input_seq on either side, the first entry numbers decide: held 4 matches incoming 4, 5
  // but not 5, 6.
  if (incoming_seqs.empty() || model_input_seq(held)) return false;
  const std::vector<Seq> held_seqs = model_turn_seqs(held);
  return !held_seqs.empty() && held_seqs.front() == incoming_seqs.front();
}

}  // namespace

std::optional<Seq> model_sequence_number(const Json& value) {
  if (value.is_number_unsigned()) return value.get<Seq>();
  // A non-negative number may be stored as signed, as Json(2) is, so both forms are accepted. 2.0
  // is a float and is not.
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0) {
    return static_cast<Seq>(value.get<std::int64_t>());
  }
  return std::nullopt;
}

std::optional<Seq> model_input_seq(const Json& row) {
  const Json* value = member(row, "input_seq");
  return value == nullptr ? std::nullopt : model_sequence_number(*value);
}

std::optional<Seq> model_entry_seq(const Json& entry) {
  // An empty object has no first member for begin() to refer to.
  if (!entry.is_object() || entry.empty()) return std::nullopt;
  const Json* value = member(entry.begin().value(), "seq");
  return value == nullptr ? std::nullopt : model_sequence_number(*value);
}

std::vector<Seq> model_turn_seqs(const Json& row) {
  std::vector<Seq> seqs;
  // The row's own number goes first, ahead of those of its entries.
  if (const std::optional<Seq> own = model_input_seq(row)) seqs.push_back(*own);
  const Json* entries = member(row, "entries");
  if (entries == nullptr || !entries->is_array()) return seqs;
  for (const Json& entry : *entries) {
    if (const std::optional<Seq> seq = model_entry_seq(entry)) seqs.push_back(*seq);
  }
  return seqs;
}

std::vector<Seq> model_seqs(std::span<const Json> rows) {
  std::vector<Seq> all;
  for (const Json& row : rows) {
    const std::vector<Seq> seqs = model_turn_seqs(row);
    all.insert(all.end(), seqs.begin(), seqs.end());
  }
  return all;
}

std::vector<Json> model_merge(std::span<const Json> held, std::span<const Json> incoming) {
  std::vector<Json> rows;
  for (const Json& row : held) {
    // Held rows without numbers, such as open turns, could never be matched, so they are dropped
    // here.
    if (!model_turn_seqs(row).empty()) rows.push_back(row);
  }
  for (const Json& row : incoming) {
    bool placed = false;
    // Rows appended earlier in this loop are searched too, so a later incoming row can replace an
    // earlier one. Only the first match is replaced.
    for (Json& target : rows) {
      if (matches(target, row)) {
        target = row;
        placed = true;
        break;
      }
    }
    if (!placed) rows.push_back(row);
  }
  return rows;
}

}  // namespace test_support
