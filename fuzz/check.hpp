// check.hpp: how a fuzz target reports a broken invariant.
//
// A broken invariant prints what broke (and any detail the caller adds) to stderr and aborts,
// so that libFuzzer records the input as a crash and saves it for replay.
#pragma once

#include <source_location>
#include <string_view>

namespace fuzz {

// Reports `what` and `detail` with the caller's position, then aborts.
[[noreturn]] void fail(std::string_view what, std::string_view detail = {},
                       std::source_location where = std::source_location::current());

// Fails with `what` unless `holds`.
inline void require(bool holds, std::string_view what,
                    std::source_location where = std::source_location::current()) {
  if (!holds) fail(what, {}, where);
}

}  // namespace fuzz
