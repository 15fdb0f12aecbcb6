// echo_reader.hpp: the msg-id of an echo, for the library's own callers.
#pragma once

#include <optional>
#include <string>

#include "link_client/digest.hpp"

namespace link_client::digest::detail {

// own_echo_msg_id without its boundary: the same result, but std::bad_alloc propagates.
[[nodiscard]] std::optional<std::string> read_echo_msg_id(const Json& entry);

}  // namespace link_client::digest::detail
