// opener.hpp: a Session kept in a store already opened: what Session::open does once it has
// opened the file, and what a test uses that opens the store through a file layer of its own
// (link_store::detail::open_with_vfs) to inject I/O faults.
#pragma once

#include <expected>

#include "link_session/session.hpp"
#include "link_store/error.hpp"
#include "link_store/store.hpp"

namespace link_session::detail {

struct Opener {
  // As Session::open, given the outcome of ViewStore::open.
  [[nodiscard]] static std::expected<Session, link_store::Error> open(
      std::expected<link_store::ViewStore, link_store::Error> store);
};

}  // namespace link_session::detail
