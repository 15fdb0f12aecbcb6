// held_echoes.hpp: the msg-ids a view's rows carry echoes of, kept as the rows change, so that
// whether one is echoed costs one hash and about one probe whatever the number of rows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "link_client/digest.hpp"

namespace link_client::digest::detail {

// Each msg-id is held by the first row that echoes it, so that a change of the rows from some
// position on drops exactly the msg-ids first held there and reads only the rows from there.
class HeldEchoes {
 public:
  // Room for `incoming` more msg-ids, made before the rows change so that following them
  // cannot fail. Raises std::bad_alloc when out of memory, leaving the index as it was.
  void make_room(std::span<const Row> rows, std::size_t incoming);
  // The rows from position `first` on changed (those before it are as they were).
  void rows_changed(std::span<const Row> rows, std::size_t first) noexcept;
  // Whether one of `rows` (the rows the index follows) carries the echo of `msg_id`.
  [[nodiscard]] bool holds(std::span<const Row> rows, std::string_view msg_id) const noexcept;

 private:
  struct Slot {
    std::uint64_t hash = 0;
    std::size_t row = 0;     // the first row echoing it; `empty` for a free slot
    std::uint32_t echo = 0;  // which of that row's echoes
  };
  static constexpr std::size_t empty = static_cast<std::size_t>(-1);

  void add_rows(std::span<const Row> rows, std::size_t first) noexcept;
  [[nodiscard]] bool has_room(std::size_t ids) const noexcept;
  void erase(const Slot& held) noexcept;

  std::vector<Slot> slots_;   // a power of two of them, at most half in use; never shrinks
  std::vector<Slot> by_row_;  // the slots in use, by their row, ascending
  bool incomplete_ = false;   // an update found no room: read from every row until rebuilt
};

}  // namespace link_client::digest::detail
