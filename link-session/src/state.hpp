// state.hpp: what a Session holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "echo_index.hpp"
#include "keep_codec.hpp"
#include "link_client/digest.hpp"
#include "link_session/session.hpp"
#include "session_file.hpp"

namespace link_session::detail {

// What a call changed beside the view, as it was when the call began, so that a call that
// fails (memory) puts it back. The lists are copied only by a call about to change them.
struct CallUndo {
  bool drifted = false;
  bool unsaved = false;
  bool stale = false;
  bool had_device_id = true;
  bool had_run_id = true;
  std::uint64_t next_send = 0;
  std::size_t texts_bytes = 0;
  std::optional<Texts> texts;
  std::optional<std::vector<PendingSend>> pending;
  bool echoes_touched = false;  // the echo index moved with the rows
};

struct SessionState {
  link_client::digest::DigestView view;
  std::optional<SessionFile> file;   // absent: in memory only
  Keep keep;                         // device id, counter, pending texts
  std::string run_id;                // drawn when the session was made, part of each msg-id
  std::vector<PendingSend> pending;  // in the order sent; keep.texts has a text for each
  std::size_t texts_bytes = 0;       // what keep.texts takes in the file (see text_bytes)
  EchoIndex echoes;                  // the msg-ids the rows carry echoes of
  bool drifted = false;              // an apply left the rows inconsistent
  bool unsaved = false;              // a save failed: the next call saves again
  bool stale = false;  // the echoes to be read again, and pending() settled against them
  CallUndo undo;       // during a call

  // Before a call changes the texts or pending(): a copy to put back.
  void keep_texts() {
    if (!undo.texts) undo.texts = keep.texts;
  }
  void keep_pending() {
    if (!undo.pending) undo.pending = pending;
  }
};

}  // namespace link_session::detail
