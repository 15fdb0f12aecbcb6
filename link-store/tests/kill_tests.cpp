// The store against a process killed at any moment: a child process applies a long stream of
// steps to a view and saves the whole view after most of them (some steps are applied without
// a save, so that one save carries several), with two app values in the same save (the number
// of steps and the view's version). After each save it reports on its standard output the
// number of steps committed; it is killed with SIGKILL at a random moment, and the file must
// then load as the view after the last step it reported or at the next save (committed, not
// yet reported), with app values agreeing with that view: never an earlier state, never a mix
// of two. The child also writes the phase it is in (opening, applying, inside a save, saved
// but not reported) to a side file, and the test tallies the kills per phase. The next child
// resumes from the file. The child is this program again, started as
//   link-store-kill-tests --save-steps SEED FILE FROM COUNT
// which replays steps 0..FROM-1 in memory, loads FILE (which must hold that view), then
// applies and saves steps FROM..COUNT-1.
//
// LINK_KILL_TEST_KILLS sets the number of kills (default 150). The figures are printed at
// the end. Linux only: on Windows the test is ignored (no SIGKILL; TerminateProcess would
// serve, but the test is not written for it).
#define HARNESS_MODULE "link_store::kill_tests"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "harness/harness.hpp"
#include "link_client/digest.hpp"
#include "link_store/store.hpp"
#include "support/store_test_support.hpp"
#include "test_support/self_process.hpp"

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#endif

namespace link_store::kill_tests {

namespace {

namespace fs = std::filesystem;
using link_client::digest::DigestView;
using link_client::digest::RowChanges;
using store_test_support::DocumentStream;
using store_test_support::view_difference;

constexpr std::uint64_t stream_seed = 20261215;
constexpr std::size_t stream_steps = 3000;

// Whether the child saves after applying step `step` (counted from 0) of the stream `seed`:
// about one step in four is applied without a save, and the last step is always saved.
bool saves_after(std::uint64_t seed, std::size_t step) {
  if (step + 1 >= stream_steps) return true;
  std::uint64_t mixed = seed * 0x9E3779B97F4A7C15ULL + step;
  mixed ^= mixed >> 31;
  mixed *= 0xBF58476D1CE4E5B9ULL;
  mixed ^= mixed >> 29;
  return mixed % 4 != 0;
}

// The phases the child writes to its phase file, one byte, as it goes.
enum class Phase : char { Opening = 'o', Applying = 'a', Saving = 's', Saved = 'r' };

// The app values the child saves with each view, as the test reads them back.
constexpr std::string_view steps_key = "steps";
constexpr std::string_view version_key = "version";

#ifndef _WIN32

constexpr std::array phases{Phase::Opening, Phase::Applying, Phase::Saving, Phase::Saved};

const char* phase_name(Phase phase) {
  switch (phase) {
    case Phase::Opening: return "opening and loading";
    case Phase::Applying: return "applying steps between saves";
    case Phase::Saving: return "inside save()";
    case Phase::Saved: return "after save() returned, before the report";
  }
  return "?";
}

std::string phase_file(const std::string& file) { return file + ".phase"; }

// A child saving steps FROM.. into `file`, started with its standard output on a pipe.
struct Child {
  pid_t pid = -1;
  int output = -1;
};

std::optional<Child> start_child(std::uint64_t seed, const fs::path& file, std::size_t from) {
  const std::optional<test_support::SelfProcess> started =
      test_support::start_self({"--save-steps", std::to_string(seed), file.string(),
                                std::to_string(from), std::to_string(stream_steps)},
                               test_support::Pipes::Output);
  if (!started) return std::nullopt;
  return Child{.pid = started->pid, .output = started->output};
}

// What the child wrote so far, waiting for a first write.
std::string read_some(int output) {
  char buffer[256];
  const ssize_t got = read(output, buffer, sizeof buffer);
  return got > 0 ? std::string(buffer, static_cast<std::size_t>(got)) : std::string();
}

// Everything the child wrote, read to its end, after `text`.
std::string drain(int output, std::string text) {
  char buffer[4096];
  ssize_t got = 0;
  while ((got = read(output, buffer, sizeof buffer)) > 0) {
    text.append(buffer, static_cast<std::size_t>(got));
  }
  close(output);
  return text;
}

// The phase the child last wrote, or Opening when it wrote none.
Phase last_phase(const fs::path& file) {
  const int descriptor = open(phase_file(file.string()).c_str(), O_RDONLY);
  if (descriptor < 0) return Phase::Opening;
  char byte = static_cast<char>(Phase::Opening);
  const ssize_t got = pread(descriptor, &byte, 1, 0);
  close(descriptor);
  return got == 1 ? static_cast<Phase>(byte) : Phase::Opening;
}

std::size_t kills_wanted() {
  const char* text = std::getenv("LINK_KILL_TEST_KILLS");
  if (text == nullptr || *text == '\0') return 150;
  return static_cast<std::size_t>(std::strtoull(text, nullptr, 10));
}

// The last whole number the child reported (one per line), or `from` when none.
std::size_t last_reported(const std::string& text, std::size_t from) {
  std::size_t end = text.rfind('\n');
  if (end == std::string::npos) return from;
  const std::size_t begin = text.rfind('\n', end - 1);
  const std::size_t start = begin == std::string::npos || end == 0 ? 0 : begin + 1;
  return static_cast<std::size_t>(std::stoull(text.substr(start, end - start)));
}

#endif

}  // namespace

#ifdef _WIN32
HARNESS_TEST(a_killed_save_leaves_the_state_before_or_after_it,
             harness::TestOptions{.ignored = true, .ignore_message = "SIGKILL is Linux only"}) {}
#else
HARNESS_TEST(a_killed_save_leaves_the_state_before_or_after_it) {
  const store_test_support::ScratchFolder folder("kill");
  const fs::path file = folder / "store.db";
  std::mt19937_64 random(stream_seed);

  // The stream in memory, at the step the file holds; each new file takes a new seed.
  std::uint64_t seed = stream_seed;
  DocumentStream stream(seed);
  DigestView at_committed;
  std::size_t committed = 0;
  RowChanges changes;

  std::size_t kills = 0, lost = 0, half = 0, after_commit = 0, in_start = 0;
  // Children that saved 130 times or more before their kill (about three log pages a save: three
  // checkpoints or more), and their most saves.
  std::size_t long_children = 0, most_saves = 0;
  std::set<std::tuple<std::uint64_t, std::size_t, bool> > moments;
  std::array<std::size_t, phases.size()> kills_in_phase{};
  std::size_t values_wrong = 0;
  for (std::size_t run = 0; kills < kills_wanted(); ++run) {
    fs::remove(phase_file(file.string()));
    const std::optional<Child> child = start_child(seed, file, committed);
    HARNESS_CHECK(child.has_value(), "the child did not start");
    // Every other kill falls anywhere from the child's start (opening the file, recovering
    // it, loading it) into its saves; the others come once it has saved, inside its saves.
    std::string reported_text;
    if (run % 2 == 1) reported_text = read_some(child->output);
    // One child in twenty-five runs for 0.15 to 0.6 s: a few hundred saves of a few pages each,
    // well past the log's checkpoint at 128 pages, so kills also land around checkpoints.
    const bool long_run = run % 25 == 12;
    const long wait_us = long_run ? 150000 + static_cast<long>(random() % 450000)
                                  : static_cast<long>(random() % (run % 2 == 1 ? 8000 : 25000));
    const timespec wait{.tv_sec = wait_us / 1000000, .tv_nsec = (wait_us % 1000000) * 1000};
    nanosleep(&wait, nullptr);
    const bool killed = kill(child->pid, SIGKILL) == 0;
    int status = 0;
    waitpid(child->pid, &status, 0);
    reported_text = drain(child->output, std::move(reported_text));
    const bool by_kill = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    HARNESS_CHECK(by_kill || (WIFEXITED(status) && WEXITSTATUS(status) == 0),
                  "the child failed: status " + std::to_string(status));
    const std::size_t reported = last_reported(reported_text, committed);
    const std::size_t saves =
        static_cast<std::size_t>(std::count(reported_text.begin(), reported_text.end(), '\n'));
    most_saves = std::max(most_saves, saves);
    if (by_kill && saves >= 130) ++long_children;
    const Phase phase = last_phase(file);

    // The views after `reported` steps and at the next save.
    const std::optional<DigestView> at_start =
        committed < reported ? std::optional<DigestView>(at_committed) : std::nullopt;
    while (committed < reported) {
      stream.next(at_committed.turns().size()).apply(at_committed, changes);
      ++committed;
    }
    DocumentStream stream_next = stream;
    DigestView at_next = at_committed;
    std::size_t next = reported;
    while (next < stream_steps) {
      stream_next.next(at_next.turns().size()).apply(at_next, changes);
      if (saves_after(seed, next++)) break;
    }

    std::optional<std::string> saved_steps, saved_version;
    const DigestView loaded = [&] {
      const ViewStore store = HARNESS_CHECK_OK(ViewStore::open(file));
      saved_steps = HARNESS_CHECK_OK(store.value(steps_key));
      saved_version = HARNESS_CHECK_OK(store.value(version_key));
      return HARNESS_CHECK_OK(store.load());
    }();
    const bool is_reported = !view_difference(loaded, at_committed).has_value();
    const bool is_next = !view_difference(loaded, at_next).has_value();
    // A step may leave the view as it was; the saved step count then tells the two apart.
    const bool took_next =
        is_next &&
        (!is_reported || saved_steps == std::optional<std::string>(std::to_string(next)));
    if (took_next) {
      stream = std::move(stream_next);
      at_committed = std::move(at_next);
      committed = next;
      ++after_commit;
    }
    // The app values went in with the view, so they agree with whichever state loaded.
    const std::optional<std::string> steps_wanted =
        committed == 0 ? std::nullopt : std::optional<std::string>(std::to_string(committed));
    const std::optional<std::string> version_wanted =
        committed == 0 ? std::nullopt
                       : std::optional<std::string>(std::to_string(loaded.version()));
    if ((is_reported || is_next) &&
        (saved_steps != steps_wanted || saved_version != version_wanted)) {
      ++values_wrong;
      HARNESS_CHECK(false, "the app values (" + saved_steps.value_or("none") + ", " +
                               saved_version.value_or("none") +
                               ") disagree with the view at step " + std::to_string(committed));
    }
    if (!is_reported && !is_next) {
      // The state the child started from, when it reported more, is a lost save; anything
      // else a mix of two states.
      ++(at_start && !view_difference(loaded, *at_start) ? lost : half);
      HARNESS_CHECK(false, "after " + std::to_string(reported) +
                               " reported steps the file holds neither that state nor the next");
    }
    if (by_kill && killed) {
      ++kills;
      if (reported_text.empty() && is_reported) ++in_start;
      moments.emplace(seed, reported, took_next);
      for (std::size_t index = 0; index < phases.size(); ++index) {
        if (phases[index] == phase) ++kills_in_phase[index];
      }
    }
    if (!by_kill || committed >= stream_steps) {
      // The child got to the end of the stream: start again with a new file.
      fs::remove(file);
      stream = DocumentStream(++seed);
      at_committed = DigestView();
      committed = 0;
    }
  }
  std::printf(
      "kill test: %zu kills at %zu distinct moments (stream, committed step, and whether the "
      "kill fell between a commit and its report); %zu before the child's first save, %zu "
      "between a commit and its report; states lost: %zu; half-states loaded: %zu\n",
      kills, moments.size(), in_start, after_commit, lost, half);
  std::printf(
      "kill test: %zu children saved 130 times or more (three checkpoints or more) before their "
      "kill (most saves by one child: %zu)\n",
      long_children, most_saves);
  std::printf("kill test: app values disagreeing with the view: %zu\n", values_wrong);
  for (std::size_t index = 0; index < phases.size(); ++index) {
    std::printf("kill test: kills %s: %zu\n", phase_name(phases[index]), kills_in_phase[index]);
  }
  HARNESS_CHECK_EQ(values_wrong, 0U);
  HARNESS_CHECK_EQ(lost, 0U);
  HARNESS_CHECK_EQ(half, 0U);
}
#endif

}  // namespace link_store::kill_tests

namespace {

namespace tests = link_store::kill_tests;

constexpr std::array registry{
    &tests::a_killed_save_leaves_the_state_before_or_after_it_test,
};
HARNESS_VERIFY_REGISTRY(registry);

// The child: see the top of the file. Exits with 0 at the end of the stream, 1 on a failure.
int save_steps(std::uint64_t seed, const char* file, std::size_t from, std::size_t count) {
  using link_client::digest::DigestView;
  using link_store::kill_tests::Phase;
  using link_store::kill_tests::saves_after;
  using link_store::kill_tests::steps_key;
  using link_store::kill_tests::version_key;
  store_test_support::DocumentStream stream(seed);
  DigestView expected;
  link_client::digest::RowChanges changes;
  for (std::size_t step = 0; step < from; ++step) {
    stream.next(expected.turns().size()).apply(expected, changes);
  }
#ifndef _WIN32
  using link_store::kill_tests::phase_file;
  const int phase_output = open(phase_file(file).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const auto enter = [phase_output](Phase phase) {
    const char byte = static_cast<char>(phase);
    if (phase_output >= 0 && pwrite(phase_output, &byte, 1, 0) != 1) std::abort();
  };
#else
  const auto enter = [](Phase) {};
#endif
  enter(Phase::Opening);
  std::expected<link_store::ViewStore, link_store::Error> store = link_store::ViewStore::open(file);
  if (!store) return std::fprintf(stderr, "child: %s\n", store.error().message.c_str()), 1;
  std::expected<DigestView, link_store::Error> view = store->load();
  if (!view) return std::fprintf(stderr, "child: %s\n", view.error().message.c_str()), 1;
  if (auto difference = store_test_support::view_difference(*view, expected)) {
    return std::fprintf(stderr, "child: the file at step %zu: %s\n", from, difference->c_str()), 1;
  }
  enter(Phase::Applying);
  for (std::size_t step = from; step < count; ++step) {
    stream.next(view->turns().size()).apply(*view, changes);
    if (!saves_after(seed, step)) continue;
    if (!store->set_value(steps_key, std::to_string(step + 1)) ||
        !store->set_value(version_key, std::to_string(view->version()))) {
      return std::fprintf(stderr, "child: step %zu: set_value failed\n", step), 1;
    }
    enter(Phase::Saving);
    if (auto saved = store->save(*view); !saved) {
      return std::fprintf(stderr, "child: step %zu: %s\n", step, saved.error().message.c_str()), 1;
    }
    enter(Phase::Saved);
    std::printf("%zu\n", step + 1);
    std::fflush(stdout);
    enter(Phase::Applying);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 6 && std::string_view(argv[1]) == "--save-steps") {
    return save_steps(std::strtoull(argv[2], nullptr, 10), argv[3],
                      static_cast<std::size_t>(std::strtoull(argv[4], nullptr, 10)),
                      static_cast<std::size_t>(std::strtoull(argv[5], nullptr, 10)));
  }
  return harness::test_main(argc, argv, registry);
}
