// c-out-of-memory: the recorded exchange replayed through the C interface, through a view and
// through a session, with the n-th allocation failing, for every n until a replay runs
// through without reaching it. Every call
// must return LINK_OK or LINK_OUT_OF_MEMORY (never crash, never throw, never another status),
// a failed apply must leave the row count and version as they were, and each replay must
// still reach the end of the recording.
//
// Allocations are the library's operator new (link::test_failing_new's) and its malloc calls
// (the messages, texts and lists it hands out; the program is linked with --wrap=malloc).
// Only the calls made while a replay is armed count.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "link_client/link_client.h"
#include "test_support/failing_allocations.hpp"

extern "C" void* __real_malloc(std::size_t size);  // NOLINT(bugprone-reserved-identifier)

// NOLINTNEXTLINE(bugprone-reserved-identifier)
extern "C" void* __wrap_malloc(std::size_t size) {
  if (test_support::next_allocation_fails()) return nullptr;
  return __real_malloc(size);
}

namespace {

struct Line {
  std::string kind;
  std::string value;
};

// Where a replay went wrong: the first fault, in a fixed buffer (nothing is allocated while
// armed).
struct Replay {
  char fault[256] = {};
  bool faulty() const { return fault[0] != '\0'; }
};

// Records a status other than LINK_OK and LINK_OUT_OF_MEMORY, or a message that does not
// say what happened, and frees the message. It is read here, after the call has set it.
void check(Replay& replay, const char* call, link_status status, char** message_out) {
  char* message = *message_out;
  *message_out = nullptr;
  if (!replay.faulty()) {
    if (status != LINK_OK && status != LINK_OUT_OF_MEMORY) {
      std::snprintf(replay.fault, sizeof replay.fault, "%s: %s (%s)", call,
                    link_status_name(status), message != nullptr ? message : "no message");
    } else if (status == LINK_OK && message != nullptr) {
      std::snprintf(replay.fault, sizeof replay.fault, "%s: a message on success", call);
    } else if (status == LINK_OUT_OF_MEMORY && message != nullptr &&
               !std::string_view(message).ends_with("out of memory")) {
      std::snprintf(replay.fault, sizeof replay.fault, "%s: out of memory with \"%s\"", call,
                    message);
    }
  }
  link_free(message);
}

// The replay of sync_client through the C interface, without its printing.
void replay_lines(const std::vector<Line>& lines, Replay& replay) {
  link_view* view = nullptr;
  if (link_view_new(&view) != LINK_OK) return;  // out of memory before anything
  for (const Line& line : lines) {
    char* message = nullptr;
    if (line.kind == "delta" || line.kind == "snapshot") {
      std::size_t rows_before = 0, rows_after = 0;
      std::uint64_t version_before = 0, version_after = 0;
      (void)link_view_row_count(view, &rows_before);
      (void)link_view_version(view, &version_before);
      link_outcome outcome{};
      const link_change* changes = nullptr;
      std::size_t count = 0;
      const link_status status =
          line.kind == "delta"
              ? link_view_apply_delta(view, line.value.data(), line.value.size(), &outcome,
                                      &changes, &count, &message)
              : link_view_apply_snapshot(view, line.value.data(), line.value.size(), &outcome,
                                         &changes, &count, &message);
      check(replay, line.kind.c_str(), status, &message);
      (void)link_view_row_count(view, &rows_after);
      (void)link_view_version(view, &version_after);
      if (status != LINK_OK && (rows_after != rows_before || version_after != version_before) &&
          !replay.faulty())
        std::snprintf(replay.fault, sizeof replay.fault, "a failed %s changed the view",
                      line.kind.c_str());
    } else if (line.kind == "send") {
      check(replay, "note_own_send",
            link_view_note_own_send(view, line.value.data(), line.value.size(), &message),
            &message);
    } else {
      bool own = false;
      check(replay, "is_own_echo",
            link_view_is_own_echo(view, line.value.data(), line.value.size(), &own, &message),
            &message);
      char* msg_id = nullptr;
      std::size_t msg_id_length = 0;
      message = nullptr;
      check(replay, "own_echo_msg_id",
            link_own_echo_msg_id(line.value.data(), line.value.size(), &msg_id, &msg_id_length,
                                 &message),
            &message);
      link_free(msg_id);
    }
  }
  char* message = nullptr;
  std::uint64_t* seqs = nullptr;
  std::size_t count = 0;
  check(replay, "seqs", link_view_seqs(view, &seqs, &count, &message), &message);
  link_free(seqs);
  link_string_list* pending = nullptr;
  message = nullptr;
  check(replay, "pending_sends", link_view_pending_sends(view, &pending, &message), &message);
  link_free(pending);
  link_string_list* noted = nullptr;
  message = nullptr;
  check(replay, "own_sends", link_view_own_sends(view, &noted, &message), &message);
  link_free(noted);
  char* description = nullptr;
  message = nullptr;
  check(replay, "inconsistency", link_view_inconsistency(view, &description, &message), &message);
  link_free(description);
  link_view_free(view);
}

// Whether a step is the one handed out before, field by field.
bool same_step(const link_step& a, const link_step& b) {
  return a.changes == b.changes && a.change_count == b.change_count &&
         a.pending_changed == b.pending_changed && a.resync == b.resync &&
         a.has_cursor == b.has_cursor && a.cursor == b.cursor && a.error == b.error &&
         a.error_length == b.error_length && a.save_error == b.save_error &&
         a.save_error_message == b.save_error_message && a.msg_id == b.msg_id &&
         a.msg_id_length == b.msg_id_length && a.error_status == b.error_status;
}

// The same recording through a session in memory: each call LINK_OK or LINK_OUT_OF_MEMORY,
// and a step's change list where its count says. A call that ran out of memory leaves the
// rows, the version and the step handed out before it as they were; memory running out is
// never reported in a step as a document refused.
void replay_session_lines(const std::vector<Line>& lines, Replay& replay) {
  link_sync_session* session = nullptr;
  if (link_sync_session_new(&session) != LINK_OK) return;  // out of memory before anything
  const link_view* view = nullptr;
  (void)link_sync_session_view(session, &view);
  std::size_t rows_before = 0;
  std::uint64_t version_before = 0;
  link_step before{};
  const auto check_step = [&](const char* call, link_status status, const link_step& step,
                              char** message) {
    check(replay, call, status, message);
    if (replay.faulty()) return;
    std::size_t rows_after = 0;
    std::uint64_t version_after = 0;
    (void)link_view_row_count(view, &rows_after);
    (void)link_view_version(view, &version_after);
    if (status == LINK_OK && step.change_count > 0 && step.changes == nullptr) {
      std::snprintf(replay.fault, sizeof replay.fault, "%s: a change count without changes", call);
    } else if (status == LINK_OK && step.error != nullptr &&
               std::string_view(step.error, step.error_length).ends_with("out of memory")) {
      std::snprintf(replay.fault, sizeof replay.fault, "%s: out of memory in the step: %s", call,
                    step.error);
    } else if (status == LINK_OUT_OF_MEMORY &&
               (rows_after != rows_before || version_after != version_before ||
                !same_step(step, before))) {
      std::snprintf(replay.fault, sizeof replay.fault, "%s: out of memory, yet something changed",
                    call);
    }
    rows_before = rows_after;
    version_before = version_after;
    before = step;
  };
  link_step step{};
  char* message = nullptr;
  check_step("start", link_sync_session_start(session, &step, &message), step, &message);
  for (const Line& line : lines) {
    message = nullptr;
    if (line.kind == "delta") {
      check_step("on_delta",
                 link_sync_session_on_delta(session, line.value.data(), line.value.size(), &step,
                                            &message),
                 step, &message);
    } else if (line.kind == "snapshot") {
      check_step("on_snapshot",
                 link_sync_session_on_snapshot(session, line.value.data(), line.value.size(), &step,
                                               &message),
                 step, &message);
    } else if (line.kind == "send") {
      check_step(
          "send",
          link_sync_session_send_with_id(session, line.value.data(), line.value.size(),
                                         line.value.data(), line.value.size(), &step, &message),
          step, &message);
    }
  }
  link_pending_list* pending = nullptr;
  message = nullptr;
  check(replay, "pending", link_sync_session_pending(session, &pending, &message), &message);
  link_free(pending);
  link_sync_session_free(session);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: c-out-of-memory RECORDING.jsonl\n";
    return 1;
  }
  // operator new takes the unwrapped malloc, so that each allocation is counted once.
  test_support::take_memory_from(&__real_malloc);
  // {"KIND":VALUE}, sliced as c-replay-exchange does.
  std::vector<Line> lines;
  std::ifstream recording(argv[1]);
  for (std::string text; std::getline(recording, text);) {
    const std::size_t colon = text.find(':');
    const std::size_t closing = text.rfind('}');
    if (text.size() < 4 || colon == std::string::npos || closing == std::string::npos ||
        closing < colon) {
      std::cerr << "c-out-of-memory: a line is not a recorded document\n";
      return 1;
    }
    Line line{text.substr(2, colon - 3), text.substr(colon + 1, closing - colon - 1)};
    if (line.kind == "send") line.value = line.value.substr(1, line.value.size() - 2);
    lines.push_back(std::move(line));
  }
  if (lines.empty()) {
    std::cerr << "c-out-of-memory: cannot read " << argv[1] << '\n';
    return 1;
  }

  int failures = 0;
  struct Through {
    const char* name;
    void (*replay)(const std::vector<Line>&, Replay&);
  };
  for (const Through through :
       {Through{"view", replay_lines}, Through{"session", replay_session_lines}}) {
    for (std::size_t n = 1;; ++n) {
      Replay replay;
      test_support::arm_allocation_failure(n);
      through.replay(lines, replay);
      const bool reached = test_support::disarm_allocation_failure();
      if (replay.faulty()) {
        std::cerr << through.name << ", allocation " << n << " failing: " << replay.fault << '\n';
        if (++failures == 10) break;
      }
      if (!reached) {
        std::cout << "c-out-of-memory: each of the " << n - 1
                  << " allocations of the replay through a " << through.name << " failed in turn\n";
        break;
      }
    }
  }
  return failures == 0 ? 0 : 1;
}
