// screen_copy.hpp: a session step's screen changes copied as C takes them.
#pragma once

#include "session_handle.hpp"

namespace link_c {

// Copies the handle's step's screen changes and moves; should memory run out, they are
// absent (the functions that hand them out say so) and the call stands.
void publish_screen(link_sync_session& handle) noexcept;

}  // namespace link_c
