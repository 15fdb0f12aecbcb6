// Unit tests of Session: the sync policy, case by case.
#define HARNESS_MODULE "link_session::session_tests"

#include <array>
#include <string>
#include <vector>

#include "harness/harness.hpp"
#include "link_client/digest.hpp"
#include "link_session/session.hpp"
#include "test_support/rows.hpp"

namespace link_session::session_tests {

namespace {

using link_client::digest::Json;
using test_support::closed_turn;

std::string delta(std::uint64_t version, std::size_t from, const std::vector<Json>& rows) {
  return Json::object({{"version", version}, {"from", from}, {"turns", rows}}).dump();
}

}  // namespace

HARNESS_TEST(a_new_session_starts_empty_and_asks_for_a_snapshot) {
  Session session;
  const Step step = session.start();
  HARNESS_CHECK(step.resync);
  HARNESS_CHECK_EQ(step.cursor, std::nullopt);
  const Step applied = session.on_delta(delta(1, 0, {closed_turn(1, {2})}));
  HARNESS_CHECK(!applied.resync);
  HARNESS_CHECK_EQ(session.view().turns().size(), 1U);
}

}  // namespace link_session::session_tests

namespace {

namespace tests = link_session::session_tests;

// Sorted by name.
constexpr std::array registry{
    &tests::a_new_session_starts_empty_and_asks_for_a_snapshot_test,
};
HARNESS_VERIFY_REGISTRY(registry);

}  // namespace

int main(int argc, char** argv) { return harness::test_main(argc, argv, registry); }
