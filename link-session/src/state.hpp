// state.hpp: what a Session holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "keep_codec.hpp"
#include "link_client/digest.hpp"
#include "link_session/session.hpp"
#include "screen_keeper.hpp"
#include "session_file.hpp"

namespace link_session::detail {

// What a call changed beside the view, as it was when the call began, so that a call that
// fails (memory) puts it back. The lists are copied only by a call about to change them.
struct CallUndo {
  bool drifted = false;
  bool unsaved = false;
  bool had_device_id = true;
  bool had_run_id = true;
  std::uint64_t next_send = 0;
  std::size_t texts_bytes = 0;
  std::optional<Texts> texts;
  std::optional<std::vector<PendingSend>> pending;
  // Sends settled by the call, when no copy was taken: their texts, and each send with its
  // place in pending(), in the order settled. Their room is kept from call to call.
  std::vector<Texts::node_type> settled_texts;
  std::vector<std::pair<std::size_t, PendingSend>> settled_sends;
};

struct SessionState {
  link_client::digest::DigestView view;
  std::optional<SessionFile> file;   // absent: in memory only
  Keep keep;                         // device id, counter, pending texts
  std::string run_id;                // drawn when the session was made, part of each msg-id
  std::vector<PendingSend> pending;  // in the order sent; keep.texts has a text for each
  std::size_t texts_bytes = 0;       // what keep.texts takes in the file (see text_bytes)
  ScreenKeeper screen;               // the list on screen, made after each call
  // The call's part for the screen, when given before its save: the screen is then made
  // before the save (which cannot be taken back) and taken at the call's end.
  std::optional<ScreenCall> screen_call;
  std::optional<NextScreen> next_screen;
  bool drifted = false;            // an apply left the rows inconsistent
  bool unsaved = false;            // a save failed: the next call saves again
  bool open_turn_unsaved = false;  // the open turn changed since the last save
  CallUndo undo;                   // during a call

  // Before a call changes the texts or pending(): a copy to put back, as they were when the
  // call began (with the sends it settled so far put back in the copy).
  void keep_texts() {
    if (undo.texts) return;
    Texts texts = keep.texts;
    for (const Texts::node_type& node : undo.settled_texts)
      texts.emplace(node.key(), node.mapped());
    undo.texts = std::move(texts);
  }
  void keep_pending() {
    if (undo.pending) return;
    std::vector<PendingSend> sends = pending;
    for (auto settled = undo.settled_sends.rbegin(); settled != undo.settled_sends.rend();
         ++settled) {
      sends.insert(sends.begin() + static_cast<std::ptrdiff_t>(settled->first), settled->second);
    }
    undo.pending = std::move(sends);
  }
};

}  // namespace link_session::detail
