// backtrace.hpp: the calling thread's stack, as text for a failure report.
#pragma once

#include <string>

namespace harness {

// One frame a line, innermost first, names demangled where the system can tell them; on
// systems without a stack walker, a line that says so.
[[nodiscard]] std::string current_backtrace();

}  // namespace harness
