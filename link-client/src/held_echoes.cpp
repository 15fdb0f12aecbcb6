// HeldEchoes: the msg-ids the held rows echo, in an open-addressing table with linear
// probing, at most half full. A slot keeps the msg-id's hash and where its first echo stands, so a
// lookup hashes once and compares text only when the hashes agree; nothing but the two vectors is
// allocated, and only by make_room.
#include "held_echoes.hpp"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

#include "link_client/digest.hpp"

namespace link_client::digest::detail {

namespace {

std::uint64_t hash_of(std::string_view msg_id) noexcept {
  return std::hash<std::string_view>{}(msg_id);
}

std::size_t echoes_in(std::span<const Row> rows) noexcept {
  std::size_t count = 0;
  for (const Row& row : rows) count += row.echo_count();
  return count;
}

}  // namespace

bool HeldEchoes::has_room(std::size_t ids) const noexcept {
  return ids <= slots_.size() / 2 && ids <= by_row_.capacity();
}

void HeldEchoes::make_room(std::span<const Row> rows, std::size_t incoming) {
  // An index that found no room once is made again from every row at the next change.
  const std::size_t ids = (incomplete_ ? echoes_in(rows) : by_row_.size()) + incoming;
  if (has_room(ids)) return;
  by_row_.reserve(ids);
  if (ids <= slots_.size() / 2) return;
  std::vector<Slot> slots(std::bit_ceil(2 * ids), Slot{.row = empty});
  const std::size_t mask = slots.size() - 1;
  for (const Slot& held : by_row_) {
    std::size_t at = held.hash & mask;
    while (slots[at].row != empty) at = (at + 1) & mask;
    slots[at] = held;
  }
  slots_.swap(slots);
}

void HeldEchoes::erase(const Slot& held) noexcept {
  // Slots are freed in the reverse of the order they were taken (by_row_ is a stack, and a
  // rehash takes them again in its order), so no slot in use lies past a freed one on its
  // probe path: the freed slot can simply be emptied.
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t at = held.hash & mask; slots_[at].row != empty; at = (at + 1) & mask) {
    if (slots_[at].row == held.row && slots_[at].echo == held.echo) {
      slots_[at].row = empty;
      return;
    }
  }
}

void HeldEchoes::add_rows(std::span<const Row> rows, std::size_t first) noexcept {
  for (std::size_t row = first; row < rows.size(); ++row) {
    const std::size_t count = rows[row].echo_count();
    for (std::uint32_t echo = 0; echo < count; ++echo) {
      const std::string_view msg_id = rows[row].echo_msg_id(echo);
      const std::uint64_t hash = hash_of(msg_id);
      if (!has_room(by_row_.size() + 1)) {
        incomplete_ = true;
        return;
      }
      const std::size_t mask = slots_.size() - 1;
      std::size_t at = hash & mask;
      bool held = false;
      for (; slots_[at].row != empty; at = (at + 1) & mask) {
        const Slot& slot = slots_[at];
        if (slot.hash == hash && rows[slot.row].echo_msg_id(slot.echo) == msg_id) {
          held = true;
          break;
        }
      }
      if (held) continue;
      slots_[at] = Slot{.hash = hash, .row = row, .echo = echo};
      by_row_.push_back(slots_[at]);  // within the room made
    }
  }
}

void HeldEchoes::rows_changed(std::span<const Row> rows, std::size_t first) noexcept {
  if (incomplete_) {
    for (Slot& slot : slots_) slot.row = empty;
    by_row_.clear();
    incomplete_ = false;
    first = 0;
  }
  // A msg-id first held at or past `first` is held by no row before it.
  while (!by_row_.empty() && by_row_.back().row >= first) {
    erase(by_row_.back());
    by_row_.pop_back();
  }
  add_rows(rows, first);
}

bool HeldEchoes::holds(std::span<const Row> rows, std::string_view msg_id) const noexcept {
  if (incomplete_) {
    for (const Row& row : rows) {
      for (std::size_t echo = 0; echo < row.echo_count(); ++echo) {
        if (row.echo_msg_id(echo) == msg_id) return true;
      }
    }
    return false;
  }
  if (by_row_.empty()) return false;
  const std::uint64_t hash = hash_of(msg_id);
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t at = hash & mask; slots_[at].row != empty; at = (at + 1) & mask) {
    const Slot& slot = slots_[at];
    if (slot.hash == hash && rows[slot.row].echo_msg_id(slot.echo) == msg_id) return true;
  }
  return false;
}

}  // namespace link_client::digest::detail
