// screen-probe: what the session's screen costs the heap on the usual calls into n rows, the
// heap counted by replacing operator new and delete (heap_counter.cpp):
//
//   allocations   blocks a call allocates, for a one-row delta (the open turn closed, then
//                 reopened): the view's apply_delta and the session's on_delta (both calls),
//                 and the screen made again after the closing delta alone (the session's
//                 screen keeper: the screen, and its changes in both forms)
//   held bytes    the heap a screen held across a one-row step keeps that the screen after
//                 the step does not share: for the open turn closed in place, and the most
//                 over 100 steps that each close the open turn and open a new one after it
//
//   screen-probe [ROWS...]  report for ROWS rows (each at least 2; default 100, 10000 and
//                           100000)
//   screen-probe --check    exit 1 unless, at 100 and at 100,000 rows, a held screen keeps at
//                           most held_limit bytes and making the screen allocates at most
//                           allocation_limit blocks a call
#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "heap_counter.hpp"
#include "link_client/digest.hpp"
#include "link_session/session.hpp"
#include "screen_keeper.hpp"
#include "transcript.hpp"

namespace {

using link_client::digest::DigestView;
using link_client::digest::RowChanges;
using link_session::Session;
using link_session::Step;
namespace heap = link_bench::heap;

constexpr std::size_t held_limit = 4096;  // bytes, whatever the rows
constexpr double allocation_limit = 3;    // blocks a call, making the screen
constexpr std::size_t calls = 1000;       // measured calls, each closing and reopening
constexpr std::size_t appending_steps = 100;

std::string close_delta(std::size_t rows) {
  return link_bench::delta_text(2, rows - 1, rows - 1, 1);
}
std::string reopen_delta(std::size_t rows) {
  return R"({"version":1,"from":)" + std::to_string(rows - 1) + R"(,"turns":[)" +
         link_bench::open_row_text() + "]}";
}
// The open turn closed and a new one after it: `rows` rows become rows + 1.
std::string append_delta(std::size_t rows, std::uint64_t version) {
  return R"({"version":)" + std::to_string(version) + R"(,"from":)" + std::to_string(rows - 1) +
         R"(,"turns":[)" + link_bench::closed_row_text(rows - 1) + "," +
         link_bench::open_row_text() + "]}";
}

struct Figures {
  double view_allocations = 0;     // a call of the view's apply_delta
  double session_allocations = 0;  // a call of the session's on_delta
  double screen_allocations = 0;   // the screen made again after a call
  std::size_t held_in_place = 0;
  std::size_t held_appending = 0;
};

// The heap `held` keeps that the session's screen does not share, released.
std::size_t held_apart(std::shared_ptr<const link_session::Screen>& held) {
  const std::size_t holding = heap::now().live_bytes;
  held.reset();
  return holding - heap::now().live_bytes;
}

bool probe(std::size_t rows, Figures& figures) {
  const std::string snapshot = link_bench::snapshot_text(rows);
  const std::string close = close_delta(rows);
  const std::string reopen = reopen_delta(rows);
  bool applied = true;

  DigestView view;
  RowChanges changes;
  applied = applied && view.apply_snapshot(snapshot).has_value();
  std::size_t start = heap::now().allocations;
  for (std::size_t i = 0; i < calls; ++i) {
    applied = applied && view.apply_delta(close, changes).has_value();
    applied = applied && view.apply_delta(reopen, changes).has_value();
  }
  figures.view_allocations = static_cast<double>(heap::now().allocations - start) / (2.0 * calls);

  link_session::detail::ScreenKeeper keeper;
  Step step;
  keeper.update(view, {}, {.first_row = 0, .failed = {}, .dismissed = {}, .sent = {}}, step);
  std::size_t screen_allocations = 0;
  for (std::size_t i = 0; i < calls; ++i) {
    for (const std::string* delta : {&close, &reopen}) {
      applied = applied && view.apply_delta(*delta, changes).has_value() && !changes.empty();
      if (!applied) break;
      const link_session::detail::ScreenCall call{
          .first_row = changes.front().index, .failed = {}, .dismissed = {}, .sent = {}};
      const std::size_t before = heap::now().allocations;
      keeper.update(view, {}, call, step);
      // The closing calls after the first (which sizes the keeper's working vectors) only: the
      // reopened turn is another item (a removal and an insertion).
      if (delta == &close && i > 0) screen_allocations += heap::now().allocations - before;
    }
  }
  figures.screen_allocations = static_cast<double>(screen_allocations) / (calls - 1);

  Session session;
  (void)session.start();
  applied = applied && !session.on_snapshot(snapshot).error;
  start = heap::now().allocations;
  for (std::size_t i = 0; i < calls; ++i) {
    applied = applied && !session.on_delta(close).error;
    applied = applied && !session.on_delta(reopen).error;
  }
  figures.session_allocations =
      static_cast<double>(heap::now().allocations - start) / (2.0 * calls);

  std::shared_ptr<const link_session::Screen> held = session.screen();
  const Step closed = session.on_delta(close);
  applied = applied && closed.screen_changes.size() == 1;
  figures.held_in_place = held_apart(held);
  applied = applied && !session.on_delta(reopen).error;

  std::size_t now_rows = rows;
  for (std::size_t i = 0; i < appending_steps; ++i, ++now_rows) {
    held = session.screen();
    const Step appended = session.on_delta(append_delta(now_rows, 3 + i));
    applied = applied && !appended.error && appended.screen->size() == now_rows + 1;
    figures.held_appending = std::max(figures.held_appending, held_apart(held));
  }
  if (!applied) std::fprintf(stderr, "screen-probe: a document was not applied as expected\n");
  return applied;
}

void print(std::size_t rows, const Figures& f) {
  std::printf("%zu rows:\n", rows);
  std::printf(
      "  allocations a call: view apply_delta %.2f, session on_delta %.2f, the screen %.2f\n",
      f.view_allocations, f.session_allocations, f.screen_allocations);
  std::printf("  held across a step: open turn closed %zu B, a row appended at most %zu B\n",
              f.held_in_place, f.held_appending);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::size_t> sizes;
  const bool check = argc == 2 && std::string_view(argv[1]) == "--check";
  if (check) sizes = {100, 100'000};
  for (int i = 1; i < argc && !check; ++i) {
    const std::string_view argument = argv[i];
    std::size_t rows = 0;
    const auto [end, error] = std::from_chars(argument.begin(), argument.end(), rows);
    if (error != std::errc{} || end != argument.end() || rows < 2) {
      std::fprintf(stderr, "usage: screen-probe [ROWS... | --check]\n");
      return 2;
    }
    sizes.push_back(rows);
  }
  if (sizes.empty()) sizes = {100, 10'000, 100'000};

  bool within = true;
  for (const std::size_t rows : sizes) {
    Figures figures;
    if (!probe(rows, figures)) return 1;
    print(rows, figures);
    within = within && figures.held_in_place <= held_limit &&
             figures.held_appending <= held_limit && figures.screen_allocations <= allocation_limit;
  }
  return check && !within ? 1 : 0;
}
