// keep_codec.hpp: the texts of pending sends as one app value: for each send, the msg-id and
// the text, each as its length in decimal, ':', and its bytes. Any bytes are kept as given.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace link_session::detail {

using Texts = std::map<std::string, std::string, std::less<>>;

[[nodiscard]] std::string encode_texts(const Texts& texts);
// Absent when `bytes` is not what encode_texts makes.
[[nodiscard]] std::optional<Texts> decode_texts(std::string_view bytes);

// A counter as decimal text, and back (absent for anything but 1 to 20 digits in range).
[[nodiscard]] std::string encode_counter(std::uint64_t counter);
[[nodiscard]] std::optional<std::uint64_t> decode_counter(std::string_view bytes);

}  // namespace link_session::detail
