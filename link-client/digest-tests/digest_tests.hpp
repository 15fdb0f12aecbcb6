// digest_tests.hpp: the registry of the digest::tests scenarios, for the test program's entry.
#pragma once

#include <span>

#include "harness/harness.hpp"

namespace link_client::digest::tests {

// The eight scenarios' descriptors, sorted by name.
[[nodiscard]] std::span<const harness::TestDescriptor* const> scenarios();

}  // namespace link_client::digest::tests
