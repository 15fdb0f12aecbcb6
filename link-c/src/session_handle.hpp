// session_handle.hpp: what a C session handle holds.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "handles.hpp"
#include "link_client/link_client.h"
#include "link_session/session.hpp"

// A session, the view handle it lends (which reads the session's view), and the last call's
// step with its C change list, which the link_step the call filled points into. Never moved
// once made: the lent view and the steps handed out point at it.
struct link_sync_session {
  explicit link_sync_session(link_session::Session&& opened);
  link_sync_session(const link_sync_session&) = delete;
  link_sync_session& operator=(const link_sync_session&) = delete;
  link_sync_session(link_sync_session&&) = delete;
  link_sync_session& operator=(link_sync_session&&) = delete;
  ~link_sync_session() = default;

  link_session::Session session;
  link_view lent;
  link_session::Step step;
  std::optional<std::string> sent_msg_id;
  std::vector<link_change> changes;
  // The change list when memory for the C copy ran out: one Reset of the whole list.
  link_change reset{};
  // The step's screen changes and the batch's moves, as C takes them; absent when memory for
  // them ran out.
  std::optional<std::vector<link_screen_change>> screen_changes;
  std::vector<std::size_t> moved_from;
  std::vector<std::size_t> moved_to;
};

// A screen the app holds.
struct link_screen {
  std::shared_ptr<const link_session::Screen> screen;
};
