// state.hpp: what a Session holds.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "echo_index.hpp"
#include "screen_keeper.hpp"
#include "link_client/digest.hpp"
#include "link_session/session.hpp"
#include "session_file.hpp"

namespace link_session::detail {

struct SessionState {
  link_client::digest::DigestView view;
  std::optional<SessionFile> file;   // absent: in memory only
  Keep keep;                         // device id, counter, pending texts
  std::string run_id;                // drawn when the session was made, part of each msg-id
  std::vector<PendingSend> pending;  // in the order sent; keep.texts has a text for each
  std::size_t texts_bytes = 0;       // what keep.texts takes in the file (see text_bytes)
  EchoIndex echoes;                  // the msg-ids the rows carry echoes of
  ScreenKeeper screen;               // the list on screen, made after each call
  bool drifted = false;              // an apply left the rows inconsistent
  bool unsaved = false;              // a save failed: the next call saves again
  bool stale = false;  // the echoes to be read again, and pending() settled against them
};

}  // namespace link_session::detail
