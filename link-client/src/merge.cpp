// The snapshot merge: match by input_seq (or, for rows without one, by first sequence
// number) through a hash table built for the call, then move the rows into place.
#include "merge.hpp"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "release.hpp"
#include "seq_walk.hpp"

namespace link_client::digest::detail {

namespace {

// What a row is matched by: its input_seq, else its first sequence number, else nothing.
struct MatchKey {
  enum class Kind { unmatchable, input_seq, first_seq };
  Kind kind = Kind::unmatchable;
  Seq value = 0;
};

MatchKey match_key_of(const Json& row) {
  if (const std::optional<Seq> own = input_seq(row)) return {MatchKey::Kind::input_seq, *own};
  if (const std::optional<Seq> first = first_turn_seq(row)) {
    return {MatchKey::Kind::first_seq, *first};
  }
  return {};
}

// The position of the first row seen with each key: one open-addressing table (linear
// probing over a power of two of slots) sized for every row of the merge at the start, so it
// allocates once and never grows. Overwriting a row in place never changes its key: the
// incoming row matched it by that very key.
class FirstPositions {
 public:
  explicit FirstPositions(std::size_t most_keys)
      : slots_(std::bit_ceil(most_keys + most_keys / 2 + 1)), mask_(slots_.size() - 1) {}

  [[nodiscard]] std::optional<std::size_t> find(const MatchKey& key) const {
    if (key.kind == MatchKey::Kind::unmatchable) return std::nullopt;
    for (std::size_t i = home(key);; i = (i + 1) & mask_) {
      const Slot& slot = slots_[i];
      if (slot.kind == MatchKey::Kind::unmatchable) return std::nullopt;
      if (slot.kind == key.kind && slot.value == key.value) return slot.position;
    }
  }

  // Records `position` for the key unless an earlier row already holds it.
  void add(const MatchKey& key, std::size_t position) {
    if (key.kind == MatchKey::Kind::unmatchable) return;
    for (std::size_t i = home(key);; i = (i + 1) & mask_) {
      Slot& slot = slots_[i];
      if (slot.kind == MatchKey::Kind::unmatchable) {
        slot = {key.value, position, key.kind};
        return;
      }
      if (slot.kind == key.kind && slot.value == key.value) return;
    }
  }

 private:
  struct Slot {
    Seq value = 0;
    std::size_t position = 0;
    MatchKey::Kind kind = MatchKey::Kind::unmatchable;  // unmatchable: the slot is free
  };

  // Fibonacci hashing: sequence numbers often differ only in their low bits.
  [[nodiscard]] std::size_t home(const MatchKey& key) const {
    constexpr std::uint64_t golden = 0x9E3779B97F4A7C15;
    const std::uint64_t mixed = (key.value ^ static_cast<std::uint64_t>(key.kind)) * golden;
    return static_cast<std::size_t>(mixed >> 32) & mask_;
  }

  std::vector<Slot> slots_;
  std::size_t mask_;
};

}  // namespace

void merge_rows(std::vector<Json>& held, std::vector<Json> incoming) {
  // Plan every move first; this is the only part that allocates.
  std::vector<bool> keep(held.size());
  FirstPositions positions(held.size() + incoming.size());
  std::size_t merged_size = 0;
  for (std::size_t i = 0; i < held.size(); ++i) {
    const MatchKey key = match_key_of(held[i]);
    keep[i] = key.kind != MatchKey::Kind::unmatchable;
    if (keep[i]) positions.add(key, merged_size++);
  }
  std::vector<std::size_t> targets(incoming.size());
  for (std::size_t i = 0; i < incoming.size(); ++i) {
    const MatchKey key = match_key_of(incoming[i]);
    if (const std::optional<std::size_t> match = positions.find(key)) {
      targets[i] = *match;
    } else {
      positions.add(key, merged_size);
      targets[i] = merged_size++;
    }
  }
  held.reserve(merged_size);

  // Carry the plan out. JSON values move without throwing and the capacity is in place, so
  // nothing below can fail.
  std::size_t kept = 0;
  for (std::size_t i = 0; i < held.size(); ++i) {
    if (!keep[i]) {
      release(held[i]);
      continue;
    }
    if (kept != i) held[kept] = std::move(held[i]);
    ++kept;
  }
  held.erase(held.begin() + static_cast<std::ptrdiff_t>(kept), held.end());
  for (std::size_t i = 0; i < incoming.size(); ++i) {
    if (targets[i] < held.size()) {
      release(held[targets[i]]);
      held[targets[i]] = std::move(incoming[i]);
    } else {
      held.push_back(std::move(incoming[i]));
    }
  }
}

}  // namespace link_client::digest::detail
