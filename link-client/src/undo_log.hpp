// undo_log.hpp: what a view keeps of each change while a checkpoint of it is held, to take the
// change back without allocating (see DigestView::Checkpoint).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "link_client/digest.hpp"
#include "view_state.hpp"

namespace link_client::digest::detail {

inline constexpr std::size_t no_position = static_cast<std::size_t>(-1);

// One change, as it can be taken back.
struct UndoRecord {
  enum class Kind : std::uint8_t {
    Splice,     // a delta: rows past `from` replaced, erased or appended
    Rows,       // a snapshot that replaced the rows: `rows` is the list before it
    Merge,      // a merge: `rows` is the list before it, less the rows it moved on
    Noted,      // a send noted: the last of the noted sends
    Forgotten,  // a send forgotten: `msg_id`, at `position` of the order noted
  };
  Kind kind = Kind::Rows;
  // Splice: where the delta's rows went. Merge: the first position it changed.
  std::size_t from = 0;
  // Splice: how many of the rows past `from` an incoming row stood on.
  std::size_t paired = 0;
  // Splice: the offsets from `from` of the rows replaced, ascending. Merge: for each
  // position of the merged list, the index in `rows` of the row moved there, or no_position.
  std::vector<std::size_t> positions;
  // Splice: the rows replaced (in `positions` order) from `rows[0]`, the rows erased from
  // `rows[erased]` (what lies between is what the splice moved on).
  std::vector<Row> rows;
  std::size_t erased = 0;
  std::uint64_t version = 0;
  Fault fault;
  std::size_t position = 0;
  std::string msg_id;
  SendSet::node_type node;  // Forgotten: the msg-id's place in the set of noted sends

  // Empties it, keeping the room of its lists for the next change when that room is what a
  // delta takes, not what a whole list of rows took.
  void clear() noexcept {
    constexpr std::size_t kept_room = 64;
    positions.clear();
    rows.clear();
    if (rows.capacity() > kept_room) std::vector<Row>().swap(rows);
    if (positions.capacity() > kept_room) std::vector<std::size_t>().swap(positions);
    msg_id.clear();
    if (!node.empty()) node = SendSet::node_type();
  }
};

// The changes kept, oldest first: the first UndoSlot::kept records. The records past them are
// room kept for the next changes.
struct UndoLog {
  std::vector<UndoRecord> records;
};

}  // namespace link_client::digest::detail
