// Reading sequence numbers out of turn rows and entries. Rows stay plain JSON values; every
// shape that does not fit simply yields no number.
#include <optional>
#include <vector>

#include "link_client/digest.hpp"
#include "seq_walk.hpp"

namespace link_client::digest {

namespace {

// A usable sequence number: a plain JSON integer from 0 to 2^64-1. The reader keeps
// non-negative integers as number_unsigned; values built in memory from a signed type are
// number_integer. Fractions, exponents, strings, null and the rest do not count.
std::optional<Seq> as_sequence_number(const Json& value) {
  switch (value.type()) {
    case Json::value_t::number_unsigned: return *value.get_ptr<const Json::number_unsigned_t*>();
    case Json::value_t::number_integer: {
      const auto number = *value.get_ptr<const Json::number_integer_t*>();
      if (number >= 0) return static_cast<Seq>(number);
      return std::nullopt;
    }
    default: return std::nullopt;
  }
}

// The member `key` of an object's value, or none for a missing member or a non-object.
const Json* member(const Json& value, std::string_view key) {
  const auto* object = value.get_ptr<const Json::object_t*>();
  if (object == nullptr) return nullptr;
  const auto found = object->find(key);
  return found == object->end() ? nullptr : &found->second;
}

}  // namespace

std::optional<Seq> input_seq(const Json& row) {
  const Json* value = member(row, "input_seq");
  return value == nullptr ? std::nullopt : as_sequence_number(*value);
}

std::optional<Seq> entry_seq(const Json& entry) {
  const auto* object = entry.get_ptr<const Json::object_t*>();
  if (object == nullptr || object->empty()) return std::nullopt;
  // The kind (the key) is not looked at: the first member's body carries the number.
  const Json* seq = member(object->begin()->second, "seq");
  return seq == nullptr ? std::nullopt : as_sequence_number(*seq);
}

std::optional<RowKey> row_key(const Json& row) {
  if (const std::optional<Seq> own = input_seq(row)) {
    return RowKey{.kind = RowKey::Kind::InputSeq, .value = *own};
  }
  if (const std::optional<Seq> first = detail::first_turn_seq(row)) {
    return RowKey{.kind = RowKey::Kind::FirstSeq, .value = *first};
  }
  return std::nullopt;
}

std::optional<RowKey> row_key(const Row& row) { return row.key(); }

std::vector<Seq> turn_seqs(const Json& row) {
  std::vector<Seq> seqs;
  detail::for_each_turn_seq(row, [&seqs](Seq seq) {
    seqs.push_back(seq);
    return true;
  });
  return seqs;
}

}  // namespace link_client::digest
