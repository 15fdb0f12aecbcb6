// echo_entry.hpp: the gateway's echo of a user message, built and read back in the fuzz
// targets without the library's echo code.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "link_client/digest.hpp"

namespace fuzz {

using link_client::digest::Json;

// {"Context":{"kind":"drovan_message","body":body}}.
[[nodiscard]] Json echo_with_body(std::string body);

// The echo of the message `msg_id`, in the gateway's form: type, from and json attributes,
// the json attribute holding {"origin":"voice","msg-id":msg_id} (escaped as JSON, then as
// markup), and the content "hello".
[[nodiscard]] Json echo_entry(std::string_view msg_id);

// The msg-id of an echo by the documented steps, with parse_event for the markup and
// nlohmann/json's own parser for the json attribute. It accepts a little more than the
// library does (see parse_leniently), never less.
[[nodiscard]] std::optional<std::string> model_echo_msg_id(const Json& entry);

}  // namespace fuzz
