// Random calls against a model of what the user typed and the gateway holds: sends of every
// size (now and then one past the room for pending texts), the gateway's deltas bringing
// echoes and other devices' messages, whole snapshots and flagged snapshots of its latest
// rows only, send_failed, re-sends of sends from an earlier run, restarts (the session
// dropped without a word, as a killed app leaves it, and the file opened again) and, on a
// file, stretches of a full disk (the process may write no byte to any file: RLIMIT_FSIZE 0,
// process-wide, which is why this program holds one test) and I/O errors injected by the
// store's fault layer (a write refused, a full disk, a sync failed). Now and then a call is
// first made with each of its allocations failing in turn (the library's and SQLite's): each
// such attempt fails with the out-of-memory kind and leaves the rows, version, noted sends and
// pending() as they were, and then the call is made for real. After every call:
//   - no msg-id is made twice, and none is one an earlier run handed out;
//   - pending() is the model's: the sends given back and not yet echoed or given up, in the
//     order sent, with their texts; a send whose echo came is never pending again;
//   - a send past the room is refused with nothing noted;
//   - the file always opens, and holds the pending sends as of the last call that saved (or
//     of a later one whose save failed, for a commit may reach the file before its error).
// By default 1,500 calls in memory and 600 on a file for each of 2 seeds;
// LINK_SIMULATION_LONG=1 runs ten times as many for each of 5 seeds. The figures of each run
// are printed (run with --no-capture to see them).
#define HARNESS_MODULE "link_session::sends_property_tests"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#if defined(__linux__)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <map>
#endif

#include <sqlite3.h>

#include <type_traits>

#include "harness/harness.hpp"
#include "link_client/digest.hpp"
#include "link_session/session.hpp"
#include "open_with_vfs.hpp"
#include "opener.hpp"
#include "session_file.hpp"
#include "support/failing_sqlite_memory.hpp"
#include "support/fault_vfs.hpp"
#include "support/store_test_support.hpp"
#include "test_support/failing_allocations.hpp"
#include "test_support/rows.hpp"
#include "test_support/screen_replay.hpp"
#include "test_support/self_process.hpp"

namespace link_session::sends_property_tests {

namespace {

namespace fs = std::filesystem;
using link_client::digest::Json;
using link_client::digest::Seq;

// While it lives, no write of this process to a file succeeds (a full disk); elsewhere than
// Linux, nothing.
#if defined(__linux__)
using test_support::FullDisk;
#else
class FullDisk {};
#endif

struct Figures {
  int calls = 0, sends = 0, refused = 0, echoes = 0, failed = 0, resent = 0, windowed = 0,
      restarts = 0, full_disk_calls = 0, io_errors = 0, save_errors = 0, starved_calls = 0,
      allocation_points = 0;
};

// What an app and a later run can see of a session.
struct Seen {
  std::vector<std::string> rows;
  std::uint64_t version = 0;
  std::vector<std::string> noted;
  std::vector<PendingSend> pending;
  bool drifted = false;

  friend bool operator==(const Seen&, const Seen&) = default;
};

Seen seen(const Session& session) {
  Seen state;
  for (const link_client::digest::Row& row : session.view().turns()) {
    state.rows.emplace_back(row.text());
  }
  state.version = session.view().version();
  state.noted = session.view().own_sends();
  const std::span<const PendingSend> pending = session.pending();
  state.pending.assign(pending.begin(), pending.end());
  state.drifted = session.drifted();
  return state;
}

// A call that ran out of memory: its own kind of error and nothing else.
bool out_of_memory(const Step& step) {
  return step.error && step.error->code == ErrorCode::OutOfMemory && step.changes.empty() &&
         !step.resync && !step.pending_changed && !step.save_error;
}
bool out_of_memory(const Sent& sent) { return out_of_memory(sent.step) && sent.msg_id.empty(); }

// The gateway's transcript and what the app and the user did, and the checks.
class Run {
 public:
  Run(std::uint64_t seed, std::optional<fs::path> file) : random_(seed), file_(std::move(file)) {
    if (file_) vfs_ = std::make_unique<store_test_support::FaultVfs>("sends-property");
  }

  void go(int calls) {
    open();
    for (int call = 0; call < calls; ++call) {
      where_ = "call " + std::to_string(call);
      const int pick = draw(100);
      if (file_ && full_disk_left_ == 0 && pick < 2) full_disk_left_ = 1 + draw(8);
      std::optional<FullDisk> full;
      if (full_disk_left_ > 0) {
        --full_disk_left_;
        ++figures_.full_disk_calls;
        full.emplace();
      }
      const bool io_error = vfs_ && draw(100) < 4;
      if (io_error) arm_io_error();
      starving_ = !full && !io_error && draw(100) < 3;
      if (pick < 30) {
        send();
      } else if (pick < 50) {
        deliver();
      } else if (pick < 58) {
        other_device();
      } else if (pick < 64) {
        give_up();
      } else if (pick < 70) {
        resend();
      } else if (pick < 76) {
        const std::string text = test_support::snapshot(rows_);
        follow(attempt([&](Session& s) { return s.on_snapshot(text); }));
      } else if (pick < 84) {
        windowed();
      } else if (pick < 88 && !full) {
        restart();
      } else {
        follow(attempt([](Session& s) { return s.on_reconnect(); }));
      }
      starving_ = false;
      ++figures_.calls;
      if (vfs_) {
        if (vfs_->fired()) ++figures_.io_errors;
        vfs_->disarm();
      }
      check_pending();
    }
    full_disk_left_ = 0;
    if (file_) restart();
  }

  [[nodiscard]] const Figures& figures() const { return figures_; }

 private:
  struct Typed {
    std::string msg_id;
    std::string text;
    bool earlier = false;
  };

  int draw(int below) {
    return static_cast<int>(std::uniform_int_distribution<int>(0, below - 1)(random_));
  }

  // Makes the call on the session. Now and then (`starving_`) it is first made with each of its
  // allocations failing in turn, the library's and SQLite's: each such run reports its own
  // kind of error and leaves the session as it was (the model is not touched until the call
  // returns for real); the first run that reaches no failure, or absorbs it, is the call.
  template <typename Call>
  std::invoke_result_t<const Call&, Session&> attempt(const Call& call) {
    if (!starving_) return call(*session_);
    ++figures_.starved_calls;
    const Seen before = seen(*session_);
    for (std::size_t n = 1;; ++n) {
      test_support::arm_allocation_failure(n);
      auto result = call(*session_);
      const bool reached = test_support::disarm_allocation_failure();
      if (!out_of_memory(result)) return result;
      ++figures_.allocation_points;
      const std::string where = where_ + ", allocation " + std::to_string(n);
      HARNESS_CHECK(reached, where + ": out of memory with memory left");
      HARNESS_CHECK(seen(*session_) == before, where + ": the session changed");
    }
  }

  // The next write or sync, or one of the two after it, fails as a failing disk's does.
  void arm_io_error() {
    using Kind = store_test_support::FaultVfs::Kind;
    constexpr std::array faults{std::pair{Kind::Write, SQLITE_IOERR_WRITE},
                                std::pair{Kind::Write, SQLITE_FULL},
                                std::pair{Kind::Sync, SQLITE_IOERR_FSYNC}};
    const auto& [kind, code] = faults.at(static_cast<std::size_t>(draw(3)));
    vfs_->fail_nth(kind, static_cast<std::uint64_t>(1 + draw(3)), code);
  }

  void open() {
    session_.reset();
    if (!file_) {
      session_.emplace();
    } else {
      std::expected<Session, link_store::Error> opened =
          detail::Opener::open(link_store::detail::open_with_vfs(*file_, vfs_->name()));
      HARNESS_CHECK(opened.has_value(), where_ + ": the file opens");
      session_.emplace(std::move(*opened));
    }
    follow(session_->start());
  }

  // Answers a Step: a resync with the whole transcript; and tells whether the file now
  // holds the session as it is.
  void follow(const Step& step) {
    HARNESS_CHECK(!step.error || step.error->code != ErrorCode::OutOfMemory,
                  where_ + ": out of memory with memory left");
    record(step);
    if (step.resync) {
      const Step answered = session_->on_snapshot(test_support::snapshot(rows_));
      HARNESS_CHECK(!answered.error, where_);
      record(answered);
    }
  }

  // What the file may hold after the call: once saved, what the session holds; after a save
  // that failed, that or what an earlier save left (a commit may reach the file before its
  // error).
  void record(const Step& step) {
    if (step.save_error) {
      ++figures_.save_errors;
      saved_.push_back(pending_);
    } else {
      saved_.assign(1, pending_);
    }
  }

  void append(Json row) {
    rows_.push_back(std::move(row));
    const std::string text = test_support::delta(++version_, rows_.size() - 1, {rows_.back()});
    follow(attempt([&](Session& s) { return s.on_delta(text); }));
  }

  Json next_turn() {
    Json row = test_support::closed_turn(seq_, {seq_ + 1});
    seq_ += 2;
    return row;
  }

  void send() {
    std::size_t size = static_cast<std::size_t>(draw(200));
    if (draw(20) == 0) size = std::size_t{1} << 20U;
    if (draw(100) == 0) size = Session::pending_texts_room + 1;
    const std::string text(size, static_cast<char>('a' + draw(26)));
    const Sent sent = attempt([&](Session& s) { return s.send(text); });
    std::size_t taken = detail::text_bytes(std::string(53, 'x'), text);
    for (const Typed& typed : pending_) taken += detail::text_bytes(typed.msg_id, typed.text);
    if (taken > Session::pending_texts_room) {
      HARNESS_CHECK(sent.msg_id.empty() && sent.step.error.has_value(), where_ + ": refused");
      ++figures_.refused;
      return;
    }
    ++figures_.sends;
    HARNESS_CHECK(!sent.msg_id.empty() && !sent.step.error, where_);
    HARNESS_CHECK(made_.insert(sent.msg_id).second, where_ + ": made twice: " + sent.msg_id);
    pending_.push_back(Typed{.msg_id = sent.msg_id, .text = text});
    follow(sent.step);
  }

  // The gateway brings the echo of one pending send.
  void deliver() {
    if (pending_.empty()) return other_device();
    const std::string msg_id =
        pending_[static_cast<std::size_t>(draw(static_cast<int>(pending_.size())))].msg_id;
    Json row = next_turn();
    row["entries"].push_back(test_support::echo_entry(msg_id));
    delivered_.insert(msg_id);
    std::erase_if(pending_, [&](const Typed& p) { return delivered_.contains(p.msg_id); });
    ++figures_.echoes;
    append(std::move(row));
  }

  void other_device() {
    Json row = next_turn();
    row["entries"].push_back(test_support::echo_entry("other-" + std::to_string(seq_)));
    append(std::move(row));
  }

  void give_up() {
    if (pending_.empty()) return;
    const std::string msg_id =
        pending_[static_cast<std::size_t>(draw(static_cast<int>(pending_.size())))].msg_id;
    std::erase_if(pending_, [&](const Typed& p) { return p.msg_id == msg_id; });
    ++figures_.failed;
    follow(attempt([&](Session& s) { return s.send_failed(msg_id); }));
  }

  // A send of an earlier run sent again with its msg-id.
  void resend() {
    const auto earlier = std::ranges::find_if(pending_, [](const Typed& p) { return p.earlier; });
    if (earlier == pending_.end()) return;
    earlier->earlier = false;
    ++figures_.resent;
    const Typed& again = *earlier;
    follow(attempt([&](Session& s) { return s.send(again.text, again.msg_id); }).step);
  }

  // A flagged snapshot of the gateway's latest rows only: the rows that held old echoes go.
  void windowed() {
    const std::size_t kept = std::min(rows_.size(), static_cast<std::size_t>(1 + draw(5)));
    const std::vector<Json> latest(rows_.end() - static_cast<std::ptrdiff_t>(kept), rows_.end());
    ++figures_.windowed;
    const std::string text = test_support::snapshot(latest, true);
    const Step step = attempt([&](Session& s) { return s.on_snapshot(text); });
    HARNESS_CHECK(!step.error, where_);
    record(step);
  }

  // The app killed after the call returned: the file opens, holding one of the states the
  // saves may have left, which is the model's from then on.
  void restart() {
    ++figures_.restarts;
    const std::vector<std::vector<Typed>> candidates = std::move(saved_);
    open();
    if (!file_) {
      pending_.clear();  // an in-memory session starts empty
    } else {
      const std::span<const PendingSend> loaded = session_->pending();
      bool found = false;
      for (std::vector<Typed> candidate : candidates) {
        for (Typed& typed : candidate) typed.earlier = true;
        // The snapshot that start() asks for brings every echo the gateway holds.
        std::erase_if(candidate, [&](const Typed& p) { return delivered_.contains(p.msg_id); });
        if (std::ranges::equal(loaded, candidate, [](const PendingSend& a, const Typed& b) {
              return a.msg_id == b.msg_id && a.text == b.text && a.from_earlier_run;
            })) {
          pending_ = std::move(candidate);
          found = true;
          break;
        }
      }
      HARNESS_CHECK(found, where_ + ": the file holds what a save left");
    }
    saved_.assign(1, pending_);
  }

  void check_pending() {
    std::vector<PendingSend> expected;
    for (const Typed& typed : pending_) {
      expected.push_back(PendingSend{
          .msg_id = typed.msg_id, .text = typed.text, .from_earlier_run = typed.earlier});
    }
    const std::span<const PendingSend> actual = session_->pending();
    HARNESS_CHECK(std::ranges::equal(actual, expected), where_ + ": pending() is the model's");
    for (const PendingSend& send : actual) {
      HARNESS_CHECK(!delivered_.contains(send.msg_id), where_ + ": delivered yet pending");
    }
  }

  std::mt19937_64 random_;
  std::optional<fs::path> file_;
  // On a file, the I/O errors: declared before the session, whose file it must outlive.
  std::unique_ptr<store_test_support::FaultVfs> vfs_;
  std::optional<Session> session_;
  std::vector<Json> rows_;
  Seq seq_ = 1;
  std::uint64_t version_ = 0;
  std::vector<Typed> pending_;  // given back, neither echoed nor given up, in the order sent
  std::vector<std::vector<Typed>> saved_;  // what the file may hold (see record)
  std::set<std::string> made_;
  std::set<std::string> delivered_;
  int full_disk_left_ = 0;
  bool starving_ = false;
  std::string where_;
  Figures figures_;
};

void print(std::string_view name, std::uint64_t seed, const Figures& f) {
  std::printf(
      "%.*s seed %llu: %d calls, %d sends (%d refused past the room), %d echoes, %d given up, "
      "%d sent again, %d windowed snapshots, %d restarts, %d calls on a full disk, %d I/O "
      "errors, %d save errors, %d calls made with each allocation failing in turn (%d "
      "allocation points)\n",
      static_cast<int>(name.size()), name.data(), static_cast<unsigned long long>(seed), f.calls,
      f.sends, f.refused, f.echoes, f.failed, f.resent, f.windowed, f.restarts, f.full_disk_calls,
      f.io_errors, f.save_errors, f.starved_calls, f.allocation_points);
}

#if defined(__linux__)

// The app killed at random moments: a child process, this program started again, makes the
// random calls on the file and tells the parent, one line each, what the user and the gateway
// did, before the call that it concerns returns to the app:
//   "sent <msg-id> <size> <letter>"  a send given back, its text `size` times `letter`;
//   "echo <msg-id>", "other"          the gateway holds one more row, then the delta comes;
//   "fail <msg-id>"                   the app gives a send up, then send_failed;
//   "unsaved <message>"               the call's save failed;
//   "kept <msg-id>"                   send_failed left the send pending (a fault);
//   "ok"                              the call has returned.
// The parent holds the gateway's transcript, which each child reads first from its input.
// After each run it opens the file itself and checks the screen's ids as well: a send pending
// at its last check keeps its id, a new one has an id never seen before, no id is on two
// items, and the echo of a send of an earlier run (brought by the resync, or by a delta the
// parent makes now and then) takes its sending item's id.

// The gateway's rows for its transcript: row i holds the echo of a msg-id or another
// device's message.
std::vector<Json> gateway_rows(const std::vector<std::string>& echoes) {
  std::vector<Json> rows;
  for (std::size_t i = 0; i < echoes.size(); ++i) {
    const Seq seq = 1 + (2 * i);
    Json row = test_support::closed_turn(seq, {seq + 1});
    row["entries"].push_back(
        test_support::echo_entry(echoes[i].empty() ? "other-" + std::to_string(i) : echoes[i]));
    rows.push_back(std::move(row));
  }
  return rows;
}

void tell(const std::string& line) {
  const std::string whole = line + "\n";
  std::size_t written = 0;
  while (written < whole.size()) {
    const ssize_t n = ::write(1, whole.data() + written, whole.size() - written);
    if (n <= 0) std::_Exit(4);
    written += static_cast<std::size_t>(n);
  }
}

void answer_resync(const Step& step) {
  if (step.save_error) tell("unsaved " + step.save_error->message);
}

// The child: random calls on `file` until it is killed or has made `calls` of them; from
// call `full_from` on (when it is not negative), a full disk: no write to any file succeeds.
int run_app(const char* file, std::uint64_t seed, int calls, int full_from) {
  std::vector<std::string> echoes;
  for (std::string line; std::getline(std::cin, line);) echoes.push_back(line == "-" ? "" : line);
  std::expected<Session, link_store::Error> opened = Session::open(file);
  if (!opened) return 3;
  Session& session = *opened;
  std::mt19937_64 random(seed);
  const auto draw = [&](int below) {
    return static_cast<int>(std::uniform_int_distribution<int>(0, below - 1)(random));
  };
  std::vector<Json> rows = gateway_rows(echoes);
  const auto answer = [&](const Step& step) {
    if (step.save_error) tell("unsaved " + step.save_error->message);
    if (step.resync) answer_resync(session.on_snapshot(test_support::snapshot(rows)));
  };
  answer(session.start());
  (void)session.on_snapshot(test_support::snapshot(rows));
  const auto append = [&](std::string echo) {
    tell(echo.empty() ? "other" : "echo " + echo);
    echoes.push_back(std::move(echo));
    rows = gateway_rows(echoes);
    answer(session.on_delta(
        test_support::delta(session.view().version() + 1, rows.size() - 1, {rows.back()})));
  };
  const auto any_pending = [&]() -> std::optional<PendingSend> {
    const std::span<const PendingSend> pending = session.pending();
    if (pending.empty()) return std::nullopt;
    return pending[static_cast<std::size_t>(draw(static_cast<int>(pending.size())))];
  };
  std::optional<test_support::FullDisk> full;  // from call `full_from` on, till the child ends
  for (int call = 0; call < calls; ++call) {
    if (call == full_from) full.emplace();
    const int pick = draw(100);
    if (pick < 40) {
      std::size_t size = static_cast<std::size_t>(draw(200));
      if (draw(40) == 0) size = std::size_t{1} << 20U;
      const char letter = static_cast<char>('a' + draw(26));
      const Sent sent = session.send(std::string(size, letter));
      if (!sent.msg_id.empty()) {
        tell("sent " + sent.msg_id + " " + std::to_string(size) + " " + std::string(1, letter));
      }
      answer(sent.step);
    } else if (pick < 60) {
      if (const std::optional<PendingSend> send = any_pending()) append(send->msg_id);
    } else if (pick < 70) {
      append("");
    } else if (pick < 78) {
      if (const std::optional<PendingSend> send = any_pending()) {
        tell("fail " + send->msg_id);
        answer(session.send_failed(send->msg_id));
        if (std::ranges::any_of(session.pending(),
                                [&](const PendingSend& p) { return p.msg_id == send->msg_id; })) {
          tell("kept " + send->msg_id);
        }
      }
    } else if (pick < 86) {
      if (const std::optional<PendingSend> send = any_pending(); send && send->from_earlier_run) {
        answer(session.send(send->text, send->msg_id).step);
      }
    } else if (pick < 93) {
      const std::size_t kept = std::min(rows.size(), static_cast<std::size_t>(1 + draw(5)));
      const std::vector<Json> latest(rows.end() - static_cast<std::ptrdiff_t>(kept), rows.end());
      answer_resync(session.on_snapshot(test_support::snapshot(latest, true)));
    } else {
      answer(session.on_reconnect());
    }
    tell("ok");
  }
  return 0;
}

struct KillFigures {
  int runs = 0, kills = 0, killed_mid_call = 0, calls = 0, sends = 0, echoes = 0, failed = 0,
      unreported = 0, fail_undone = 0, save_errors = 0, full_disk_runs = 0,
      lost_with_failed_save = 0, echoes_with_ids = 0;
};

// The parent: starts the app again and again, kills it, and after each run opens the file
// as the next run of the app would and checks it against what the app was told.
class KilledApp {
 public:
  KilledApp(std::uint64_t seed, fs::path file)
      : random_(seed), seed_(seed), file_(std::move(file)) {}

  void go(int runs) {
    for (int run = 0; run < runs; ++run) {
      where_ = "seed " + std::to_string(seed_) + ", run " + std::to_string(run);
      one_run(run);
      check_file();
    }
  }

  [[nodiscard]] const KillFigures& figures() const { return figures_; }

 private:
  struct Typed {
    std::size_t size = 0;
    char letter = 'a';
  };

  int draw(int below) {
    return static_cast<int>(std::uniform_int_distribution<int>(0, below - 1)(random_));
  }

  static std::string listed(const std::vector<std::string>& msg_ids) {
    std::string all;
    for (const std::string& msg_id : msg_ids) all += msg_id + " ";
    return "[" + all + "]";
  }

  void one_run(int run) {
    ++figures_.runs;
    // One run in six meets a full disk from one of its first calls on (not the first run:
    // a store cannot be made on a full disk).
    const int full_from = run > 0 && draw(6) == 0 ? draw(20) : -1;
    if (full_from >= 0) ++figures_.full_disk_runs;
    const std::optional<test_support::SelfProcess> child = test_support::start_self(
        {"--app", file_.string(), std::to_string((seed_ * 1000) + static_cast<std::uint64_t>(run)),
         "300", std::to_string(full_from)},
        test_support::Pipes::InputAndOutput);
    HARNESS_CHECK(child.has_value(), where_ + ": the app starts");
    if (!child) return;
    std::string transcript;
    for (const std::string& echo : echoes_) transcript += (echo.empty() ? "-" : echo) + "\n";
    for (std::size_t written = 0; written < transcript.size();) {
      const ssize_t n =
          ::write(child->input, transcript.data() + written, transcript.size() - written);
      if (n <= 0) break;
      written += static_cast<std::size_t>(n);
    }
    ::close(child->input);
    // Killed after a random number of lines, a random while later: in a call, in a save, or
    // between calls.
    const int kill_after = 1 + draw(60);
    int lines = 0;
    bool killed = false;
    in_call_ = false;
    in_flight_fail_.clear();
    last_lines_.clear();
    unsaved_ = false;
    std::string buffer;
    std::array<char, 4096> chunk{};
    for (;;) {
      const ssize_t n = ::read(child->output, chunk.data(), chunk.size());
      if (n <= 0) break;
      buffer.append(chunk.data(), static_cast<std::size_t>(n));
      for (std::size_t end; (end = buffer.find('\n')) != std::string::npos;) {
        take(buffer.substr(0, end));
        buffer.erase(0, end + 1);
        if (!killed && ++lines == kill_after) {
          ::usleep(static_cast<useconds_t>(draw(3000)));
          ::kill(child->pid, SIGKILL);
          killed = true;
        }
      }
    }
    ::close(child->output);
    int status = 0;
    ::waitpid(child->pid, &status, 0);
    if (WIFSIGNALED(status)) {
      HARNESS_CHECK(killed && WTERMSIG(status) == SIGKILL, where_ + ": the app died by itself");
      ++figures_.kills;
      if (in_call_) ++figures_.killed_mid_call;
    } else {
      HARNESS_CHECK(WIFEXITED(status) && WEXITSTATUS(status) == 0,
                    where_ + ": the app failed: " + std::to_string(status));
    }
  }

  // One line of the app's.
  void take(const std::string& line) {
    last_lines_ += line.substr(0, 90) + "; ";
    in_call_ = line != "ok";
    if (line == "ok") {
      ++figures_.calls;
      in_flight_fail_.clear();
    } else if (line.starts_with("sent ")) {
      std::istringstream words(line.substr(5));
      std::string msg_id;
      Typed typed;
      words >> msg_id >> typed.size >> typed.letter;
      HARNESS_CHECK(made_.insert(msg_id).second, where_ + ": made twice: " + msg_id);
      sent_.emplace_back(msg_id, typed);
      ++figures_.sends;
    } else if (line.starts_with("echo ")) {
      echoes_.push_back(line.substr(5));
      echoed_.insert(line.substr(5));
      ++figures_.echoes;
    } else if (line == "other") {
      echoes_.emplace_back();
    } else if (line.starts_with("fail ")) {
      in_flight_fail_ = line.substr(5);
      given_up_.insert(in_flight_fail_);
      ++figures_.failed;
    } else if (line.starts_with("kept ")) {
      HARNESS_CHECK(false, where_ + ": send_failed left " + line.substr(5) + " pending");
    } else if (line.starts_with("unsaved ")) {
      unsaved_ = true;
      ++figures_.save_errors;
    } else {
      HARNESS_CHECK(false, where_ + ": the app said " + line);
    }
  }

  // The file opens and, once the gateway's rows are in, holds as pending exactly the sends
  // given back and neither echoed nor given up, in the order sent, with their texts; besides
  // them, only a send given up when the app died (send_failed may not have saved) and a send
  // saved before its msg-id reached the app (made, never handed on: new, and the newest).
  void check_file() {
    std::expected<Session, link_store::Error> opened = Session::open(file_);
    HARNESS_CHECK(opened.has_value(), where_ + ": the file opens");
    if (!opened) return;
    Session& session = *opened;
    const std::shared_ptr<const Screen> shown = session.screen();
    check_sending_ids(*shown);
    const std::vector<Json> rows = gateway_rows(echoes_);
    if (session.start().resync || true) (void)session.on_snapshot(test_support::snapshot(rows));
    check_echo_ids(*shown, *session.screen());  // the resync after the open
    std::vector<std::string> expected;
    for (const auto& [msg_id, typed] : sent_) {
      if (!echoed_.contains(msg_id) && !given_up_.contains(msg_id) && !lost_.contains(msg_id))
        expected.push_back(msg_id);
    }
    std::vector<std::string> found;
    const std::span<const PendingSend> pending = session.pending();
    for (std::size_t i = 0; i < pending.size(); ++i) {
      const PendingSend& send = pending[i];
      HARNESS_CHECK(!echoed_.contains(send.msg_id), where_ + ": delivered yet pending");
      HARNESS_CHECK(send.from_earlier_run, where_ + ": not from an earlier run");
      const auto typed =
          std::ranges::find_if(sent_, [&](const auto& s) { return s.first == send.msg_id; });
      if (typed == sent_.end()) {
        HARNESS_CHECK(i + 1 == pending.size() && made_.insert(send.msg_id).second,
                      where_ + ": a pending send nobody made: " + send.msg_id);
        sent_.emplace_back(send.msg_id, Typed{.size = send.text.size(),
                                              .letter = send.text.empty() ? 'a' : send.text[0]});
        ++figures_.unreported;
        continue;
      }
      HARNESS_CHECK(send.text == std::string(typed->second.size, typed->second.letter),
                    where_ + ": the text of " + send.msg_id);
      if (given_up_.contains(send.msg_id)) {
        HARNESS_CHECK(unsaved_ || send.msg_id == in_flight_fail_,
                      where_ + ": given up yet pending: " + send.msg_id + " (" + last_lines_ + ")");
        given_up_.erase(send.msg_id);  // the app did not see it go
        ++figures_.fail_undone;
        continue;
      }
      found.push_back(send.msg_id);
    }
    HARNESS_CHECK(unsaved_ || found == expected,
                  where_ + ": pending() is not the sends given back: " + listed(found) + " for " +
                      listed(expected) + " (" + last_lines_ + ")");
    if (unsaved_) {
      // The app was told a save failed: what the file does not hold of the sends given back
      // went with it, and no later run may bring it back. The sends the file holds are in
      // the order sent all the same.
      std::vector<std::string> kept;
      for (const std::string& msg_id : expected) {
        if (std::ranges::find(found, msg_id) != found.end()) {
          kept.push_back(msg_id);
        } else {
          lost_.insert(msg_id);
          ++figures_.lost_with_failed_save;
        }
      }
      HARNESS_CHECK(found == kept, where_ + ": pending() after a failed save: " + listed(found) +
                                       " for " + listed(kept) + " (" + last_lines_ + ")");
    }
    // Now and then the gateway echoes a send of an earlier run in the run after it: the row of
    // its echo takes the sending item's id.
    if (!found.empty() && draw(2) == 0) {
      const std::shared_ptr<const Screen> before = session.screen();
      echoes_.push_back(found.front());
      echoed_.insert(found.front());
      const std::vector<Json> echoed = gateway_rows(echoes_);
      const Step step = session.on_delta(
          test_support::delta(session.view().version() + 1, echoed.size() - 1, {echoed.back()}));
      HARNESS_CHECK(!step.error && !step.save_error, where_ + ": the echo of an earlier send");
      check_echo_ids(*before, *step.screen);
    }
  }

  // The screen the file opens with: no id on two items; a send pending at the last check has
  // the id it had then; a send new since has an id never seen on a screen before.
  void check_sending_ids(const Screen& screen) {
    HARNESS_CHECK_EQ(test_support::repeated_id(screen), std::nullopt, where_ + ": an id twice");
    for (const ScreenItem& item : screen.items()) {
      if (item.kind != ScreenItem::Kind::Sending) continue;
      const std::string msg_id(item.msg_id);
      if (const auto was = sending_ids_.find(msg_id); was != sending_ids_.end()) {
        HARNESS_CHECK_EQ(item.id, was->second, where_ + ": the id of the send " + msg_id);
      } else {
        HARNESS_CHECK(!seen_ids_.contains(item.id),
                      where_ + ": the new send " + msg_id + " has an id seen before");
      }
    }
  }

  // The screen after a call, from the one before it: no id on two items, and the row of an
  // echo new on the screen has the id of its sending item. Its sending items and every id are
  // kept for the next check.
  void check_echo_ids(const Screen& opened, const Screen& screen) {
    HARNESS_CHECK_EQ(test_support::repeated_id(screen), std::nullopt, where_ + ": an id twice");
    std::map<std::string, std::uint64_t, std::less<>> sending;
    std::set<std::uint64_t> shown;
    for (const ScreenItem& item : opened.items()) {
      shown.insert(item.id);
      if (item.kind == ScreenItem::Kind::Sending) sending.emplace(item.msg_id, item.id);
    }
    sending_ids_.clear();
    for (const ScreenItem& item : screen.items()) {
      seen_ids_.insert(item.id);
      if (item.kind == ScreenItem::Kind::Sending) sending_ids_.emplace(item.msg_id, item.id);
      if (item.kind != ScreenItem::Kind::Row || item.msg_id.empty()) continue;
      const auto was = sending.find(item.msg_id);
      if (was == sending.end()) continue;
      if (was->second == item.id) {
        ++figures_.echoes_with_ids;
      } else {
        // A row already on the screen that the echo arrived in keeps its own id.
        HARNESS_CHECK(shown.contains(item.id),
                      where_ + ": the echo of " + std::string(item.msg_id) + " took another id");
      }
    }
    for (const std::uint64_t id : shown) seen_ids_.insert(id);
  }

  std::mt19937_64 random_;
  std::uint64_t seed_;
  fs::path file_;
  std::map<std::string, std::uint64_t> sending_ids_;  // the sending items at the last check
  std::set<std::uint64_t> seen_ids_;                  // every id on a screen checked
  std::vector<std::string> echoes_;  // the gateway's rows: a msg-id echoed, or "" (another's)
  std::vector<std::pair<std::string, Typed>> sent_;  // every send given back, in order
  std::set<std::string> made_;
  std::set<std::string> echoed_;
  std::set<std::string> given_up_;
  std::set<std::string> lost_;  // given back in a run whose save failed, and not in the file
  std::string in_flight_fail_;  // given up in the call the app died in
  bool in_call_ = false;
  bool unsaved_ = false;  // a save of this run failed: the file may hold an older state
  std::string last_lines_;
  std::string where_;
  KillFigures figures_;
};

#endif

}  // namespace

HARNESS_TEST(random_calls_keep_every_send_and_make_no_msg_id_twice) {
  const char* long_run = std::getenv("LINK_SIMULATION_LONG");
  const bool long_one = long_run != nullptr && std::string_view(long_run) == "1";
  const int scale = long_one ? 10 : 1;
  for (std::uint64_t seed = 1; seed <= (long_one ? 5U : 2U); ++seed) {
    Run in_memory(seed, std::nullopt);
    in_memory.go(1500 * scale);
    print("in memory", seed, in_memory.figures());
    const store_test_support::ScratchFolder folder("sends-property");
    Run on_file(seed, folder / "session.db");
    on_file.go(600 * scale);
    print("on a file", seed, on_file.figures());
  }
}

HARNESS_TEST(an_app_killed_at_random_moments_loses_no_send_and_makes_no_msg_id_twice) {
#if defined(__linux__)
  const char* long_run = std::getenv("LINK_SIMULATION_LONG");
  const bool long_one = long_run != nullptr && std::string_view(long_run) == "1";
  for (std::uint64_t seed = 1; seed <= (long_one ? 5U : 2U); ++seed) {
    const store_test_support::ScratchFolder folder("sends-killed");
    KilledApp app(seed, folder / "session.db");
    app.go(long_one ? 300 : 20);
    const KillFigures& f = app.figures();
    harness::out() << "killed app seed " << seed << ": " << f.runs << " runs, " << f.kills
                   << " kills (" << f.killed_mid_call
                   << " known to be in a call: after its line, before it returned), " << f.calls
                   << " calls returned, " << f.sends << " sends, " << f.echoes << " echoes, "
                   << f.failed << " given up (" << f.fail_undone
                   << " pending again, killed in send_failed), " << f.unreported
                   << " sends saved but killed before the app had its msg-id, " << f.full_disk_runs
                   << " runs meeting a full disk, " << f.save_errors << " save errors, "
                   << f.lost_with_failed_save << " sends lost with a save the app was told failed, "
                   << f.echoes_with_ids
                   << " echoes of an earlier run's sends that took their item's id\n";
  }
#else
  std::printf("skipped: killing the app at random moments needs Linux\n");
#endif
}

}  // namespace link_session::sends_property_tests

namespace {

namespace tests = link_session::sends_property_tests;

constexpr std::array registry{
    &tests::an_app_killed_at_random_moments_loses_no_send_and_makes_no_msg_id_twice_test,
    &tests::random_calls_keep_every_send_and_make_no_msg_id_twice_test,
};
HARNESS_VERIFY_REGISTRY(registry);

}  // namespace

// The program's operator new is link::test_failing_new's, and SQLite's memory functions count
// through it (installed before SQLite starts).
int main(int argc, char** argv) {
  if (!store_test_support::count_sqlite_allocations()) return 101;
#if defined(__linux__)
  if (argc == 6 && std::string_view(argv[1]) == "--app") {
    return link_session::sends_property_tests::run_app(argv[2], std::stoull(argv[3]),
                                                       std::stoi(argv[4]), std::stoi(argv[5]));
  }
#endif
  return harness::test_main(argc, argv, registry);
}
