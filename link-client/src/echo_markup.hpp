// echo_markup.hpp: the msg-id in the body of an echo, read straight from the body's text.
//
// An echo's body is EVENT markup whose "json" attribute holds a JSON object with a string
// "msg-id" (see own_echo_msg_id). The indexing pass reads it here without building the event
// or a JSON value: the markup's start tag is read in place, only the "json" attribute is
// unescaped, and the payload is checked by the walk of the grammar the reader uses. Markup
// that needs more than that (whitespace around the element, bytes beyond ASCII in the start
// tag) is read by link_proto's parser instead, so the result is always the same as
// read_echo_msg_id's for an entry with this body.
//
//   std::string scratch;
//   if (std::optional<std::string> id = echo_body_msg_id(body, scratch)) note(*id);
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace link_client::digest::detail {

// The msg-id the markup `body` carries; absent when it is not one EVENT element with a
// "json" attribute that is one JSON object with a string "msg-id" (the last, when it
// repeats). `scratch` is room for the attribute's unescaped text, reused from call to call.
// Running out of memory raises std::bad_alloc.
[[nodiscard]] std::optional<std::string> echo_body_msg_id(std::string_view body,
                                                          std::string& scratch);

}  // namespace link_client::digest::detail
