// device_id.hpp: where the msg-ids a session makes come from: a device id of 128 random bits,
// drawn once and kept in the file, a run id of 64 random bits drawn at each open, and a
// counter after them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace link_session::detail {

// 32 lower-case hex digits from std::random_device. Should the system give no randomness,
// the bits come from the addresses and the state of this process's allocator instead: less
// good, never the same twice in one process.
[[nodiscard]] std::string draw_device_id();

// True for a text draw_device_id could have made.
[[nodiscard]] bool is_device_id(std::string_view text) noexcept;

// 16 lower-case hex digits, drawn as draw_device_id draws its bits.
[[nodiscard]] std::string draw_run_id();

// "<device id>-<run id>-<counter in decimal>".
[[nodiscard]] std::string make_msg_id(std::string_view device_id, std::string_view run_id,
                                      std::uint64_t counter);

}  // namespace link_session::detail
