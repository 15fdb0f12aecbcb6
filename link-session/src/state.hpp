// state.hpp: what a Session holds.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "echo_index.hpp"
#include "link_client/digest.hpp"
#include "link_session/session.hpp"
#include "session_file.hpp"

namespace link_session::detail {

struct SessionState {
  link_client::digest::DigestView view;
  std::optional<SessionFile> file;       // absent: in memory only
  Keep keep;                             // device id, counter, pending texts
  std::vector<PendingSend> pending;      // in the order sent
  std::vector<std::string> earlier_run;  // msg-ids noted before this session was opened
  EchoIndex echoes;                      // the msg-ids the rows carry echoes of
  bool drifted = false;                  // an apply left the rows inconsistent
  bool unsaved = false;                  // a save failed: the next call saves again
  bool stale = false;                    // echoes and pending() to be worked out again
};

}  // namespace link_session::detail
