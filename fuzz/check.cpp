/*
 * Prints the failed check with its position to stderr, then ends the process.
 */
#include "check.hpp"

#include <cstdio>
#include <cstdlib>

namespace fuzz {

void fail(std::string_view what, std::string_view detail, std::source_location where) {
  // A string_view need not end in a null, so its length bounds the print.
  std::fprintf(stderr, "\n==== invariant broken at %s:%u: %.*s\n", where.file_name(),
               static_cast<unsigned>(where.line()), static_cast<int>(what.size()), what.data());
  if (!detail.empty()) {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(detail.size()), detail.data());
  }
  std::fflush(stderr);
  std::abort();
}

}  // namespace fuzz
