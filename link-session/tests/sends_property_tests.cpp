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
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#if defined(__linux__)
#include <sys/resource.h>

#include <csignal>
#endif

#include <sqlite3.h>

#include <type_traits>

#include "harness/harness.hpp"
#include "link_client/digest.hpp"
#include "link_session/session.hpp"
#include "open_with_vfs.hpp"
#include "opener.hpp"
#include "session_file.hpp"
#include "support/fault_vfs.hpp"
#include "support/store_test_support.hpp"
#include "test_support/failing_allocations.hpp"
#include "test_support/rows.hpp"

namespace {

// SQLite's own memory functions, with a failure when the count says so.
sqlite3_mem_methods sqlite_defaults{};

void* sqlite_malloc(int size) {
  return test_support::next_allocation_fails() ? nullptr : sqlite_defaults.xMalloc(size);
}

void* sqlite_realloc(void* block, int size) {
  return test_support::next_allocation_fails() ? nullptr : sqlite_defaults.xRealloc(block, size);
}

// Installs the counting functions; before SQLite is first used.
bool count_sqlite_allocations() {
  if (sqlite3_config(SQLITE_CONFIG_GETMALLOC, &sqlite_defaults) != SQLITE_OK) return false;
  sqlite3_mem_methods counting = sqlite_defaults;
  counting.xMalloc = sqlite_malloc;
  counting.xRealloc = sqlite_realloc;
  return sqlite3_config(SQLITE_CONFIG_MALLOC, &counting) == SQLITE_OK;
}

}  // namespace

namespace link_session::sends_property_tests {

namespace {

namespace fs = std::filesystem;
using link_client::digest::Json;
using link_client::digest::Seq;

// While it lives, no write of this process to a file succeeds (a full disk); elsewhere than
// Linux, nothing.
class FullDisk {
 public:
#if defined(__linux__)
  FullDisk() {
    (void)std::signal(SIGXFSZ, SIG_IGN);
    (void)getrlimit(RLIMIT_FSIZE, &before_);
    rlimit none = before_;
    none.rlim_cur = 0;
    (void)setrlimit(RLIMIT_FSIZE, &none);
  }
  ~FullDisk() { (void)setrlimit(RLIMIT_FSIZE, &before_); }
#else
  FullDisk() {}
  ~FullDisk() {}
#endif
  FullDisk(const FullDisk&) = delete;
  FullDisk& operator=(const FullDisk&) = delete;
  FullDisk(FullDisk&&) = delete;
  FullDisk& operator=(FullDisk&&) = delete;

 private:
#if defined(__linux__)
  rlimit before_{};
#endif
};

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

}  // namespace link_session::sends_property_tests

namespace {

namespace tests = link_session::sends_property_tests;

constexpr std::array registry{
    &tests::random_calls_keep_every_send_and_make_no_msg_id_twice_test,
};
HARNESS_VERIFY_REGISTRY(registry);

}  // namespace

// The program's operator new is link::test_failing_new's, and SQLite's memory functions count
// through it (installed before SQLite starts).
int main(int argc, char** argv) {
  if (!count_sqlite_allocations()) return 101;
  return harness::test_main(argc, argv, registry);
}
