// view_state.hpp: what a view keeps beside its rows and version: the noted sends, the
// consistency answer, its history and the changes kept for its checkpoints (see DigestView).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "held_echoes.hpp"
#include "link_client/digest.hpp"
#include "view_history.hpp"

namespace link_client::digest::detail {

// The first thing wrong with a view's rows, as the view keeps it while it applies (see
// DigestView::inconsistency): plain numbers, so that keeping it never allocates.
struct Fault {
  enum class Kind : std::uint8_t { None, KeylessNotLast, SameKey, NotIncreasing };
  Kind kind = Kind::None;
  std::size_t row = 0;  // the first row that is wrong
  // SameKey: the row that holds the key first; NotIncreasing: the row of `previous`.
  std::size_t earlier_row = 0;
  Seq seq = 0;       // SameKey: the key's value; NotIncreasing: the number out of order
  Seq previous = 0;  // NotIncreasing: the number before it
  RowKey::Kind key_kind = RowKey::Kind::InputSeq;  // SameKey
};

// Looks a std::string set up by a std::string_view without a copy.
struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const noexcept {
    return std::hash<std::string_view>{}(text);
  }
};
using SendSet = std::unordered_set<std::string, TextHash, std::equal_to<>>;

struct UndoLog;

// The changes a view keeps while a checkpoint of it is held (see DigestView::Checkpoint): the
// first `kept` records of `log`. A copy starts with nothing kept; assigning to it drops what it
// kept.
struct UndoSlot {
  UndoSlot() noexcept = default;
  UndoSlot(const UndoSlot&) noexcept {}
  UndoSlot(UndoSlot&&) = delete;
  UndoSlot& operator=(const UndoSlot& other) noexcept;
  UndoSlot& operator=(UndoSlot&&) = delete;
  ~UndoSlot();

  UndoLog* log = nullptr;  // made at the first change kept; kept for the next checkpoint
  std::size_t kept = 0;    // changes kept, the first records of `log`

  void drop() noexcept;  // forgets the changes kept
};

struct ViewState {
  SendSet own_sends;
  std::vector<std::string> sends_in_order;  // own_sends in the order noted
  Fault fault;  // what inconsistency() answers, kept current by every apply
  ViewHistory history;
  UndoSlot undo;
  HeldEchoes held_echoes;  // the msg-ids the view's rows carry echoes of
};

}  // namespace link_client::digest::detail
