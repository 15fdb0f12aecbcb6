// The snapshot merge: match by input_seq (or, for rows without one, by first sequence
// number) through per-call hash tables, then move the rows into place.
#include "merge.hpp"

#include <array>
#include <cstddef>
#include <optional>
#include <unordered_map>
#include <utility>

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

// The position of the first row seen with each key, one table per kind of key. Overwriting
// a row in place never changes its key: the incoming row matched it by that very key.
class FirstPositions {
 public:
  [[nodiscard]] std::optional<std::size_t> find(const MatchKey& key) const {
    if (key.kind == MatchKey::Kind::unmatchable) return std::nullopt;
    const Table& table = tables_[slot(key.kind)];
    const auto found = table.find(key.value);
    if (found == table.end()) return std::nullopt;
    return found->second;
  }

  // Records `position` for the key unless an earlier row already holds it.
  void add(const MatchKey& key, std::size_t position) {
    if (key.kind == MatchKey::Kind::unmatchable) return;
    tables_[slot(key.kind)].try_emplace(key.value, position);
  }

 private:
  using Table = std::unordered_map<Seq, std::size_t>;

  static std::size_t slot(MatchKey::Kind kind) { return kind == MatchKey::Kind::input_seq ? 0 : 1; }

  std::array<Table, 2> tables_;
};

}  // namespace

void merge_rows(std::vector<Json>& held, std::vector<Json> incoming) {
  // Plan every move first; this is the only part that allocates.
  std::vector<bool> keep(held.size());
  FirstPositions positions;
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
    if (!keep[i]) continue;
    if (kept != i) held[kept] = std::move(held[i]);
    ++kept;
  }
  held.erase(held.begin() + static_cast<std::ptrdiff_t>(kept), held.end());
  for (std::size_t i = 0; i < incoming.size(); ++i) {
    if (targets[i] < held.size()) {
      held[targets[i]] = std::move(incoming[i]);
    } else {
      held.push_back(std::move(incoming[i]));
    }
  }
}

}  // namespace link_client::digest::detail
