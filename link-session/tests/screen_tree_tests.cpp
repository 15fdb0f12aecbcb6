// Unit tests of how a screen keeps its items: screens made one from another (kept items, then
// new ones) hold exactly the items they were made with, and go on holding them while later
// screens share their nodes and append to them, including screens made and dropped (a call
// that ran out of memory) and screens made again from an older one.
#define HARNESS_MODULE "link_session::screen_tree_tests"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "harness/harness.hpp"
#include "link_session/screen.hpp"
#include "screen_tree.hpp"

namespace link_session::screen_tree_tests {

namespace {

using detail::ScreenAccess;
using detail::ScreenEntry;

// A sending item whose id and texts name `n`.
ScreenEntry entry_of(std::uint64_t n) {
  auto held = std::make_shared<const detail::HeldText>(
      detail::HeldText{.text = "text " + std::to_string(n), .msg_id = "m-" + std::to_string(n)});
  ScreenEntry entry;
  entry.item = ScreenItem{.id = n,
                          .kind = ScreenItem::Kind::Sending,
                          .text = held->text,
                          .msg_id = held->msg_id,
                          .from_earlier_run = false};
  entry.held = std::move(held);
  return entry;
}

// A screen beside the ids it must hold.
struct Held {
  std::shared_ptr<const Screen> screen;
  std::vector<std::uint64_t> ids;
};

// `made` holds exactly `ids`, through operator[] and items(), with their texts.
void check_holds(const Held& made, const std::string& where) {
  const Screen& screen = *made.screen;
  HARNESS_CHECK_EQ(screen.size(), made.ids.size(), where);
  if (screen.size() != made.ids.size()) return;
  const std::span<const ScreenItem> items = screen.items();
  HARNESS_CHECK_EQ(items.size(), made.ids.size(), where);
  for (std::size_t i = 0; i < made.ids.size(); ++i) {
    const std::uint64_t id = made.ids[i];
    // The texts of every 16th item and of the last ones, the ids of all.
    const bool texts = i % 16 == 0 || i + 40 > made.ids.size();
    if (screen[i].id != id || items[i].id != id ||
        (texts && (screen[i].text != "text " + std::to_string(id) ||
                   screen[i].msg_id != "m-" + std::to_string(id)))) {
      HARNESS_CHECK(false, where + ": item " + std::to_string(i));
      return;
    }
  }
}

// The screen `from` holds, its first `keep` kept and `count` new items after them.
Held made_from(const Held& from, std::size_t keep, std::size_t count, std::uint64_t& next) {
  Held made{.screen = nullptr,
            .ids = std::vector<std::uint64_t>(
                from.ids.begin(), from.ids.begin() + static_cast<std::ptrdiff_t>(keep))};
  std::vector<ScreenEntry> tail;
  for (std::size_t i = 0; i < count; ++i) {
    made.ids.push_back(next);
    tail.push_back(entry_of(next++));
  }
  made.screen = ScreenAccess::make(*from.screen, keep, tail);
  return made;
}

}  // namespace

HARNESS_TEST(screens_made_one_from_another_hold_their_own_items_while_later_ones_append) {
  for (const std::uint32_t seed : {1U, 2U, 3U, 4U, 5U}) {
    std::mt19937 random(seed);
    std::uint64_t next = 1;
    Held current{.screen = std::make_shared<const Screen>(), .ids = {}};
    std::vector<Held> kept;  // screens held while later ones are made
    for (int step = 0; step < 1500; ++step) {
      const std::string where = "seed " + std::to_string(seed) + ", step " + std::to_string(step);
      const std::size_t size = current.ids.size();
      const auto pick = [&](std::size_t below) {
        return below == 0 ? 0 : std::uniform_int_distribution<std::size_t>(0, below - 1)(random);
      };
      std::size_t keep = size;
      std::size_t count = 1;
      switch (pick(10)) {
        case 0: keep = pick(size + 1), count = pick(80); break;  // a repair from a random row
        case 1: count = pick(200); break;                        // many rows at once
        case 2: keep = size - std::min<std::size_t>(size, pick(4)), count = 0; break;
        case 3: keep = size - std::min<std::size_t>(size, 1), count = pick(8); break;
        case 4: {
          // A screen made and dropped: the next one is made from the same screen.
          (void)made_from(current, size - std::min<std::size_t>(size, pick(3)), pick(40), next);
          break;
        }
        default: keep = size - std::min<std::size_t>(size, pick(2)), count = 1 + pick(2); break;
      }
      if (step == 700) keep = size, count = 40'000;  // a tree three levels high
      // Now and then made from a screen held earlier instead of the last.
      const bool from_older = !kept.empty() && pick(25) == 0;
      const Held& from = from_older ? kept[pick(kept.size())] : current;
      keep = std::min(keep, from.ids.size());
      Held made = made_from(from, keep, count, next);
      check_holds(made, where);
      if (pick(6) == 0) kept.push_back(current);
      if (kept.size() > 12) kept.erase(kept.begin() + static_cast<std::ptrdiff_t>(pick(12)));
      current = std::move(made);
      if (step % 50 == 0) {
        for (const Held& earlier : kept) check_holds(earlier, where + ", a screen held");
      }
    }
    for (const Held& earlier : kept) check_holds(earlier, "seed " + std::to_string(seed));
    check_holds(current, "seed " + std::to_string(seed));
  }
}

}  // namespace link_session::screen_tree_tests

namespace {
using namespace link_session::screen_tree_tests;
constexpr std::array registry{
    &screens_made_one_from_another_hold_their_own_items_while_later_ones_append_test,
};
HARNESS_VERIFY_REGISTRY(registry);
}  // namespace

int main(int argc, char** argv) { return harness::test_main(argc, argv, registry); }
