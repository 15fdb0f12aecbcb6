// echo_model.hpp: the msg-id of a user message's echo, read back in the fuzz targets without
// the library's echo code.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "link_client/digest.hpp"

namespace fuzz {

using link_client::digest::Json;

// The msg-id of an echo step by step, with parse_event for the markup and
// nlohmann/json's own parser for the json attribute. It accepts a little more than the
// library does (see parse_leniently), never less.
[[nodiscard]] std::optional<std::string> model_echo_msg_id(const Json& entry);

}  // namespace fuzz
