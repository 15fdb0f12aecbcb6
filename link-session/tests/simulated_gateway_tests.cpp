// The session against a simulated gateway (test_support::GatewaySim) that loses deltas,
// duplicates and corrupts frames, drops the connection, flags snapshots and carries other
// devices' messages, driven by an app loop that keeps its list on screen only through the
// steps' change lists, answers every resync with a snapshot request telling the step's
// cursor, sends messages and sometimes has a send fail.
//
// With kills (Linux only): the app is a child process, this program started again as
//   link-session-simulated-gateway-tests --app FILE
// reading commands on its standard input and answering each with one JSON line; it is
// killed with SIGKILL at random moments, in the middle of any call, and the next child opens
// the same file. At the end:
//   - the rows equal the gateway's transcript (the app flushes before it ends; a kill loses at
//     most the open turn's latest text, which the resync after it brings back);
//   - the list kept through the change lists equals the rows (checked after every call);
//   - every delivered send's echo is recognised as own, and no other device's is;
//   - pending holds only sends lost with a killed app: noted and saved, then the app died
//     before its transport could deliver them (or before a failure was recorded).
//
// By default 1,000 turns for each of 2 seeds. LINK_SIMULATION_LONG=1 runs 10,000 turns for
// each of 3 seeds; LINK_SIMULATION_TURNS and LINK_SIMULATION_SEEDS set either. The figures
// of each run are printed (see docs/session-simulation.md).
#define HARNESS_MODULE "link_session::simulated_gateway_tests"

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "harness/harness.hpp"
#include "link_client/digest.hpp"
#include "link_session/session.hpp"
#include "support/store_test_support.hpp"
#include "test_support/gateway_sim.hpp"
#include "test_support/screen_replay.hpp"
#include "test_support/self_process.hpp"

#ifndef _WIN32
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#endif

namespace link_session::simulated_gateway_tests {

namespace {

namespace fs = std::filesystem;
using link_client::digest::Json;
using link_client::digest::RowChange;
using test_support::Frame;
using test_support::GatewaySim;

std::size_t setting(const char* name, std::size_t fallback) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') return fallback;
  return static_cast<std::size_t>(std::strtoull(text, nullptr, 10));
}

bool long_run() {
  const char* text = std::getenv("LINK_SIMULATION_LONG");
  return text != nullptr && *text != '\0' && std::string_view(text) != "0";
}

std::size_t turns_wanted() { return setting("LINK_SIMULATION_TURNS", long_run() ? 10000 : 1000); }
std::size_t seeds_wanted() { return setting("LINK_SIMULATION_SEEDS", long_run() ? 3 : 2); }

}  // namespace

// The app: a session and the list it shows, kept only through the steps' change lists.
// Each call takes a command and answers with a JSON object:
//   {"resync":bool, "cursor":n|null, "msg_id":text|null, "replaced_on_drift":bool,
//    "refused":bool, "fault":text|null, "pending":[[msg_id, text, from_earlier_run], ...]}
// "fault" names a broken invariant (the list differs from the rows, a resync without the
// view's cursor, a refused document without a resync, a failed save).
class App {
 public:
  // A session on `file`, or in memory when `file` is empty. Absent (with `error` set) when
  // the file cannot be opened.
  static std::unique_ptr<App> open(const fs::path& file, std::string& error) {
    if (file.empty()) return std::unique_ptr<App>(new App(Session()));
    std::expected<Session, link_store::Error> session = Session::open(file);
    if (!session) {
      error = session.error().message;
      return nullptr;
    }
    return std::unique_ptr<App>(new App(std::move(*session)));
  }

  Json call(std::string_view verb, std::string_view payload) {
    Json answer = Json::object({{"resync", false},
                                {"cursor", nullptr},
                                {"msg_id", nullptr},
                                {"replaced_on_drift", false},
                                {"refused", false},
                                {"fault", nullptr}});
    const std::size_t rows_before = session_.view().turns().size();
    Step step;
    if (verb == "start") {
      step = session_.start();
    } else if (verb == "delta") {
      step = session_.on_delta(payload);
    } else if (verb == "snapshot") {
      step = session_.on_snapshot(payload);
      const bool flagged = payload.find("after_predates_window") != std::string_view::npos;
      answer["replaced_on_drift"] = !flagged && rows_before > 0 && !step.changes.empty() &&
                                    step.changes.front().kind == RowChange::Kind::Reset;
    } else if (verb == "reconnect") {
      step = session_.on_reconnect();
    } else if (verb == "send") {
      Sent sent = session_.send(payload);
      answer["msg_id"] = sent.msg_id;
      step = std::move(sent.step);
    } else if (verb == "fail") {
      step = session_.send_failed(payload);
    } else if (verb == "flush") {
      step = session_.flush();
    } else if (verb == "pending") {
      step.screen = session_.screen();  // no call: the screen as it is
    } else if (verb == "screen") {
      answer["items"] = items();  // no call: the items' ids, for a kill that follows
      return answer;
    } else {
      answer["fault"] = "unknown command " + std::string(verb);
      return answer;
    }
    check(step, answer);
    answer["resync"] = step.resync;
    if (step.cursor) answer["cursor"] = *step.cursor;
    answer["refused"] = step.error.has_value();
    Json pending = Json::array();
    for (const PendingSend& send : session_.pending()) {
      pending.push_back(Json::array({send.msg_id, send.text, send.from_earlier_run}));
    }
    answer["pending"] = std::move(pending);
    if (verb == "start") answer["items"] = items();
    return answer;
  }

  [[nodiscard]] const Session& session() const { return session_; }

  // The screen's items as [id, what, msg-id]: what names the item, so that the items of two
  // runs can be matched: "k<kind>:<key>#<n>" for the n-th row with that key, "open#<n>" for
  // the n-th row without one (the open turn; more than one in rows that drifted),
  // "s:<msg-id>" for a sending item, "f:<msg-id>" for a failed one.
  [[nodiscard]] Json items() const {
    Json items = Json::array();
    const Screen& screen = *session_.screen();
    const std::span<const link_client::digest::Row> rows = session_.view().turns();
    std::map<std::string, std::size_t> seen;
    for (std::size_t i = 0; i < screen.size(); ++i) {
      const ScreenItem& item = screen[i];
      std::string what;
      if (item.kind == ScreenItem::Kind::Row) {
        const auto key = i < rows.size() ? link_client::digest::row_key(rows[i]) : std::nullopt;
        what = key ? "k" + std::to_string(static_cast<int>(key->kind)) + ":" +
                         std::to_string(key->value)
                   : "open";
        what += "#" + std::to_string(seen[what]++);
      } else {
        what = (item.kind == ScreenItem::Kind::Sending ? "s:" : "f:") + std::string(item.msg_id);
      }
      items.push_back(Json::array({item.id, what, std::string(item.msg_id)}));
    }
    return items;
  }

 private:
  explicit App(Session session) : session_(std::move(session)) {}

  void check(const Step& step, Json& answer) {
    std::string fault;
    if (auto wrong = follow(step.changes)) {
      fault = "the list kept through the change lists: " + *wrong;
    } else if (step.resync && step.cursor != session_.view().cursor()) {
      fault = "a resync tells a cursor that is not the view's";
    } else if (step.error && !step.resync) {
      fault = "a refused document without a resync: " + step.error->message;
    } else if (step.save_error) {
      fault = "a save failed: " + step.save_error->message;
    } else if (auto off = follow_screen(step)) {
      fault = "the screen: " + *off;
    }
    if (!fault.empty()) answer["fault"] = std::move(fault);
  }

  // Keeps two lists through the step's screen changes, one in order and one as a UIKit batch,
  // and checks the screen against the one before: its rows are the view's, no id twice, a
  // row with a key keeps its id, the open turn's id stays while there is one, and an echo
  // new on the screen takes the id of its sending item.
  std::optional<std::string> follow_screen(const Step& step) {
    if (step.screen == nullptr) return "no screen";
    const Screen& screen = *step.screen;
    if (!step.screen_changes.empty() &&
        step.screen_changes.front().kind == ScreenChange::Kind::Reset) {
      batched_.clear();
    }
    if (auto wrong = test_support::replay_changes(step.screen_changes, in_order_, screen)) {
      return "in order: " + *wrong;
    }
    if (auto wrong = test_support::replay_batch(step.screen_batch, batched_, screen)) {
      return "as a batch: " + *wrong;
    }
    if (test_support::repeated_id(screen)) return "an id twice";
    const std::span<const link_client::digest::Row> rows = session_.view().turns();
    if (screen.size() < rows.size()) return "fewer items than rows";
    std::map<std::uint64_t, std::uint64_t> by_key;  // key value * 2 + kind -> id
    std::optional<std::uint64_t> open_id;
    std::set<std::uint64_t> ids;
    for (std::size_t r = 0; r < rows.size(); ++r) {
      const ScreenItem& item = screen[r];
      ids.insert(item.id);
      if (item.kind != ScreenItem::Kind::Row || item.text != rows[r].text()) {
        return "item " + std::to_string(r) + " is not the row";
      }
      if (const auto key = link_client::digest::row_key(rows[r])) {
        const std::uint64_t k = key->value * 2 + static_cast<std::uint64_t>(key->kind);
        by_key.emplace(k, item.id);
        if (const auto was = keyed_.find(k); was != keyed_.end() && was->second != item.id) {
          return "the row of key " + std::to_string(key->value) + " took another id";
        }
      } else {
        open_id = item.id;
      }
      if (!item.msg_id.empty() && !shown_ids_.contains(item.id)) {
        const auto sending = sending_.find(std::string(item.msg_id));
        if (sending != sending_.end() && sending->second != item.id) {
          return "the echo of " + std::string(item.msg_id) + " did not take its item's id";
        }
      }
    }
    std::map<std::string, std::uint64_t> sending;
    for (std::size_t i = rows.size(); i < screen.size(); ++i) {
      ids.insert(screen[i].id);
      if (screen[i].kind == ScreenItem::Kind::Sending) {
        sending.emplace(std::string(screen[i].msg_id), screen[i].id);
      }
    }
    // The open turn's id stays on the screen, with it or with the row it closed as.
    if (open_id && open_id_ && !ids.contains(*open_id_)) return "the open turn's id went";
    keyed_ = std::move(by_key);
    open_id_ = open_id;
    sending_ = std::move(sending);
    shown_ids_ = std::move(ids);
    return std::nullopt;
  }

  // Applies `changes` to the list, taking inserted and changed rows from the view, then
  // compares the whole list with the rows. As test_support::replay, but copying only the
  // rows named, so that a call on ten thousand rows stays cheap.
  std::optional<std::string> follow(const link_client::digest::RowChanges& changes) {
    const std::span<const link_client::digest::Row> rows = session_.view().turns();
    for (const RowChange& change : changes) {
      const auto at = static_cast<std::ptrdiff_t>(change.index);
      const std::size_t end = change.index + change.count;
      switch (change.kind) {
        case RowChange::Kind::Reset:
          if (change.index != 0 || change.count != rows.size()) return "a bad Reset";
          shown_.clear();
          for (const link_client::digest::Row& row : rows) shown_.emplace_back(row.text());
          break;
        case RowChange::Kind::Removed:
          if (change.count == 0 || end > shown_.size()) return "a Removed out of range";
          shown_.erase(shown_.begin() + at, shown_.begin() + static_cast<std::ptrdiff_t>(end));
          break;
        case RowChange::Kind::Inserted:
          if (change.count == 0 || change.index > shown_.size() || end > rows.size()) {
            return "an Inserted out of range";
          }
          for (std::size_t i = change.index; i < end; ++i) {
            shown_.emplace(shown_.begin() + static_cast<std::ptrdiff_t>(i), rows[i].text());
          }
          break;
        case RowChange::Kind::Changed:
          if (change.count == 0 || end > shown_.size() || end > rows.size()) {
            return "a Changed out of range";
          }
          for (std::size_t i = change.index; i < end; ++i) {
            if (shown_[i] == rows[i].text()) return "a Changed row whose text stayed";
            shown_[i] = rows[i].text();
          }
          break;
      }
    }
    if (shown_.size() != rows.size()) return "the list has another number of rows";
    for (std::size_t i = 0; i < rows.size(); ++i) {
      if (shown_[i] != rows[i].text()) return "row " + std::to_string(i) + " differs";
    }
    return std::nullopt;
  }

  Session session_;
  std::vector<std::string> shown_;
  std::vector<test_support::ShownItem> in_order_;
  std::vector<test_support::ShownItem> batched_;
  std::map<std::uint64_t, std::uint64_t> keyed_;  // the last screen's rows with a key
  std::optional<std::uint64_t> open_id_;          // its open turn
  std::map<std::string, std::uint64_t> sending_;  // its sending items, by msg-id
  std::set<std::uint64_t> shown_ids_;             // its ids
};

namespace {

// What a run saw, for its report.
struct RunFigures {
  std::size_t kills = 0;
  std::size_t resyncs = 0;
  std::size_t replaced_on_drift = 0;
  std::size_t refused = 0;
  std::size_t sends = 0;
  std::size_t failed_sends = 0;
  std::size_t lost_with_kill = 0;
  std::size_t pending_at_end = 0;
  std::size_t ids_kept = 0;  // items that kept their id across a kill
};

// How the driver reaches the app: in this process, or in a child it can kill.
class AppChannel {
 public:
  virtual ~AppChannel() = default;
  // Starts a new app (a new process, for a child) and calls start().
  virtual Json start() = 0;
  virtual Json call(std::string_view verb, std::string_view payload) = 0;
  // Makes the call and kills the app at a random moment during or after it. The answer,
  // when the app gave one before it died. Only a channel that can kill overrides it.
  virtual std::optional<Json> call_and_kill(std::string_view verb, std::string_view payload,
                                            std::mt19937_64& random) {
    (void)random;
    return call(verb, payload);
  }
  [[nodiscard]] virtual bool kills() const { return false; }
};

class InProcessChannel final : public AppChannel {
 public:
  Json start() override {
    std::string error;
    app_ = App::open({}, error);
    return app_->call("start", {});
  }
  Json call(std::string_view verb, std::string_view payload) override {
    return app_->call(verb, payload);
  }
  [[nodiscard]] const Session& session() const { return app_->session(); }

 private:
  std::unique_ptr<App> app_;
};

#ifndef _WIN32

// A child app: commands go to its standard input as "VERB LENGTH\n" and LENGTH bytes; each
// answer comes back as one line.
class ChildChannel final : public AppChannel {
 public:
  explicit ChildChannel(fs::path file) : file_(std::move(file)) {}
  ChildChannel(const ChildChannel&) = delete;
  ChildChannel& operator=(const ChildChannel&) = delete;
  ~ChildChannel() override { stop(); }

  Json start() override {
    stop();
    spawn();
    return call("start", {});
  }

  Json call(std::string_view verb, std::string_view payload) override {
    write_command(verb, payload);
    std::optional<std::string> line = read_line();
    if (!line) return Json::object({{"fault", "the app died"}});
    return Json::parse(*line, nullptr, false);
  }

  std::optional<Json> call_and_kill(std::string_view verb, std::string_view payload,
                                    std::mt19937_64& random) override {
    write_command(verb, payload);
    const long wait_us = static_cast<long>(random() % 3000);
    const timespec wait{.tv_sec = 0, .tv_nsec = wait_us * 1000};
    nanosleep(&wait, nullptr);
    kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    close(input_);
    input_ = -1;
    // Whatever the app wrote before it died.
    std::optional<std::string> line = read_line();
    close(output_);
    output_ = -1;
    buffer_.clear();
    if (!line) return std::nullopt;
    return Json::parse(*line, nullptr, false);
  }

  [[nodiscard]] bool kills() const override { return true; }

  // Ends the app with "quit" and waits for it; true when it exited normally.
  bool quit() {
    if (pid_ < 0) return false;
    write_command("quit", {});
    close(input_);
    input_ = -1;
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    close(output_);
    output_ = -1;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

 private:
  void spawn() {
    const std::optional<test_support::SelfProcess> child =
        test_support::start_self({"--app", file_.string()}, test_support::Pipes::InputAndOutput);
    pid_ = child ? child->pid : -1;
    input_ = child ? child->input : -1;
    output_ = child ? child->output : -1;
  }

  void stop() {
    if (pid_ >= 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
    if (input_ >= 0) close(input_), input_ = -1;
    if (output_ >= 0) close(output_), output_ = -1;
    buffer_.clear();
  }

  void write_command(std::string_view verb, std::string_view payload) {
    std::string command = std::string(verb) + " " + std::to_string(payload.size()) + "\n";
    command += payload;
    std::size_t written = 0;
    while (written < command.size()) {
      const ssize_t n = write(input_, command.data() + written, command.size() - written);
      if (n <= 0) return;  // the app died: the answer will say so
      written += static_cast<std::size_t>(n);
    }
  }

  std::optional<std::string> read_line() {
    for (;;) {
      if (const std::size_t end = buffer_.find('\n'); end != std::string::npos) {
        std::string line = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        return line;
      }
      char chunk[65536];
      const ssize_t got = read(output_, chunk, sizeof chunk);
      if (got <= 0) return std::nullopt;
      buffer_.append(chunk, static_cast<std::size_t>(got));
    }
  }

  fs::path file_;
  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  std::string buffer_;
};

#endif

// Drives one seed: the gateway's events delivered to the app, the app's resyncs answered,
// messages sent, some failing, and (with a killing channel) the app killed now and then.
// Checks the property at the end on `final_session`, the session as the app left it.
class Driver {
 public:
  Driver(std::uint64_t seed, AppChannel& app)
      : gateway_(seed), random_(seed * 7919 + 1), app_(app) {}

  void run(std::size_t turns) {
    take(app_.start(), "start");
    while (gateway_.turns() < turns) {
      if (random_() % 100 < 4) send_message();
      for (const Frame& frame : gateway_.next()) deliver(frame);
    }
    // The faults stop; every message reaches the transcript; a last resync.
    gateway_.settle();
    while (gateway_.messages_waiting() > 0 || gateway_.in_outage()) {
      for (const Frame& frame : gateway_.next()) deliver(frame);
    }
    take(app_.call("reconnect", {}), "reconnect");
    for (int event = 0; event < 2; ++event) {
      for (const Frame& frame : gateway_.next()) deliver(frame);
    }
    last_answer_ = app_.call("pending", {});
    take(last_answer_, "pending");
    // The app goes to the background: the open turn, kept in memory as it streamed, is
    // written. (A kill before that loses its latest text, which the next resync brings back.)
    take(app_.call("flush", {}), "flush");
  }

  // The property, on the session the app ended with.
  void check_end(const Session& session, const std::string& where) {
    std::vector<std::string> rows;
    for (const link_client::digest::Row& row : session.view().turns())
      rows.emplace_back(row.text());
    const std::vector<std::string> truth = gateway_.texts();
    HARNESS_CHECK_EQ(rows.size(), truth.size(), where + ": the number of rows");
    HARNESS_CHECK(rows == truth, where + ": the rows differ from the gateway's transcript");
    HARNESS_CHECK_EQ(session.view().inconsistency(), std::nullopt, where);

    // Echoes: own exactly when delivered from this app.
    std::size_t own = 0, others = 0;
    for (const link_client::digest::Row& row : session.view().turns()) {
      const Json value = row.json();
      for (const Json& entry : value.at("entries")) {
        const std::optional<std::string> id = link_client::digest::own_echo_msg_id(entry);
        if (!id) continue;
        const bool delivered = delivered_.contains(*id);
        HARNESS_CHECK_EQ(session.view().is_own_echo(entry), delivered,
                         where + ": the echo of " + *id);
        ++(delivered ? own : others);
      }
    }
    HARNESS_CHECK_EQ(own, delivered_.size(), where + ": every delivered send is echoed");
    HARNESS_CHECK_EQ(others, gateway_.other_device_ids().size(), where);

    // Pending: only sends lost with a killed app.
    std::set<std::string> pending_ids;
    std::size_t unreported = 0;
    for (const PendingSend& send : session.pending()) {
      pending_ids.insert(send.msg_id);
      const std::string what = where + ": pending " + send.msg_id;
      HARNESS_CHECK(!delivered_.contains(send.msg_id), what + " was delivered");
      HARNESS_CHECK(!failed_.contains(send.msg_id), what + " failed and was forgotten");
      HARNESS_CHECK(app_.kills(), what + " without a kill");
      if (const auto lost = lost_with_kill_.find(send.msg_id); lost != lost_with_kill_.end()) {
        HARNESS_CHECK_EQ(send.text, lost->second, what + ": its text");
      } else if (!failing_when_killed_.contains(send.msg_id)) {
        ++unreported;  // noted and saved, killed before it answered
      }
    }
    for (const auto& [id, text] : lost_with_kill_) {
      HARNESS_CHECK(pending_ids.contains(id),
                    where + ": a send lost with a killed app, " + id + ", is not pending");
    }
    HARNESS_CHECK(unreported <= kills_in_sends_, where + ": pending sends nobody made");
    figures_.pending_at_end = pending_ids.size();
    figures_.lost_with_kill = lost_with_kill_.size() + unreported;
  }

  [[nodiscard]] const Json& last_answer() const { return last_answer_; }
  [[nodiscard]] const GatewaySim& gateway() const { return gateway_; }
  [[nodiscard]] const RunFigures& figures() const { return figures_; }
  [[nodiscard]] const std::string& fault() const { return fault_; }

 private:
  // Whether to kill the app in the middle of this call.
  bool kill_now() { return app_.kills() && random_() % 100 == 0; }

  // Calls the app, killing it now and then; the answer when it gave one.
  std::optional<Json> call(std::string_view verb, std::string_view payload) {
    if (!kill_now()) return app_.call(verb, payload);
    ++figures_.kills;
    const Json before = screen_before_kill();
    std::optional<Json> answer = app_.call_and_kill(verb, payload, random_);
    if (answer) take(*answer, verb);
    start_after_kill(before, verb);
    return std::nullopt;
  }

  // The items on screen before a kill, as the app lists them.
  Json screen_before_kill() {
    Json items = app_.call("screen", {}).value("items", Json::array());
    for (const Json& item : items) seen_ids_.insert(item.at(0).get<std::uint64_t>());
    return items;
  }

  // Starts the app again after a kill in the middle of `verb`, and checks its items against
  // those `before` the kill: an item of the same row (by key) or the same send has the same
  // id; an id seen before is on the same item, or on the row that the killed call closed the
  // open turn as, or on the echo of the send it had (so the open turn has its id, or a new
  // one: the killed call may have closed it, and a kill loses an open turn the file did not
  // hold yet); and no id is on two items.
  void start_after_kill(const Json& before, std::string_view verb) {
    const Json started = app_.start();
    take(started, "start after a kill");
    const Json after = started.value("items", Json::array());
    std::map<std::string, std::uint64_t> by_what;
    std::map<std::uint64_t, std::string> what_of;
    for (const Json& item : before) {
      by_what.emplace(item.at(1).get<std::string>(), item.at(0).get<std::uint64_t>());
      what_of.emplace(item.at(0).get<std::uint64_t>(), item.at(1).get<std::string>());
    }
    std::set<std::uint64_t> ids;
    std::string fault;
    for (const Json& item : after) {
      const auto id = item.at(0).get<std::uint64_t>();
      const auto what = item.at(1).get<std::string>();
      const auto echoes = item.at(2).get<std::string>();
      const std::string named = what + " (id " + std::to_string(id) + ")";
      if (!ids.insert(id).second) fault = "an id on two items: " + named;
      const auto same = by_what.find(what);
      if (same != by_what.end() && same->second != id && !what.starts_with("open")) {
        fault = named + " had id " + std::to_string(same->second) + " before the kill";
      }
      if (seen_ids_.contains(id) && (same == by_what.end() || same->second != id)) {
        const auto was = what_of.find(id);
        const bool closed =
            was != what_of.end() && was->second.starts_with("open") && what[0] == 'k';
        const bool echoed = was != what_of.end() && !echoes.empty() && was->second == "s:" + echoes;
        if (!closed && !echoed) {
          fault = named + " has an id seen before on " +
                  (was != what_of.end() ? was->second : std::string("an earlier screen"));
        }
      }
      if (same != by_what.end() && same->second == id) ++figures_.ids_kept;
    }
    for (const std::uint64_t id : ids) seen_ids_.insert(id);
    if (!fault.empty() && fault_.empty()) {
      fault_ = "the ids after a kill in " + std::string(verb) + " at event " +
               std::to_string(gateway_.figures().events) + ": " + fault;
    }
  }

  void take(const Json& answer, std::string_view verb) {
    if (!answer.is_object() || (answer.contains("fault") && !answer["fault"].is_null())) {
      if (fault_.empty()) {
        fault_ = "after " + std::string(verb) + " at event " +
                 std::to_string(gateway_.figures().events) + ": " + answer.dump();
      }
      return;
    }
    if (answer.value("resync", false)) {
      ++figures_.resyncs;
      const Json& cursor = answer["cursor"];
      gateway_.request_snapshot(cursor.is_null() ? std::nullopt
                                                 : std::optional(cursor.get<std::uint64_t>()));
    }
    figures_.replaced_on_drift += answer.value("replaced_on_drift", false);
    figures_.refused += answer.value("refused", false);
  }

  void deliver(const Frame& frame) {
    switch (frame.kind) {
      case Frame::Kind::Delta: (void)call_and_take("delta", frame.text); break;
      case Frame::Kind::Snapshot: (void)call_and_take("snapshot", frame.text); break;
      case Frame::Kind::Reconnected: (void)call_and_take("reconnect", {}); break;
    }
  }

  std::optional<Json> call_and_take(std::string_view verb, std::string_view payload) {
    std::optional<Json> answer = call(verb, payload);
    if (answer) take(*answer, verb);
    return answer;
  }

  // No msg-id is made twice, whatever the kills did to the saves.
  void made_once(const std::string& msg_id) {
    HARNESS_CHECK(made_.insert(msg_id).second, "msg-id made twice: " + msg_id);
  }

  void send_message() {
    const std::string text = "message " + std::to_string(++figures_.sends) + " \u2709";
    const bool killing = kill_now();
    if (killing) {
      ++figures_.kills;
      ++kills_in_sends_;
      // The app dies during send() or just after: its transport never sends the message.
      const Json before = screen_before_kill();
      if (std::optional<Json> answer = app_.call_and_kill("send", text, random_)) {
        if (answer->contains("msg_id") && answer->at("msg_id").is_string()) {
          lost_with_kill_.emplace(answer->at("msg_id").get<std::string>(), text);
          made_once(answer->at("msg_id").get<std::string>());
        }
      }
      start_after_kill(before, "send");
      return;
    }
    const Json answer = app_.call("send", text);
    take(answer, "send");
    if (!answer.contains("msg_id") || !answer["msg_id"].is_string()) return;
    const std::string id = answer["msg_id"].get<std::string>();
    made_once(id);
    if (random_() % 10 == 0) {
      // The transport gives up on it.
      ++figures_.failed_sends;
      if (kill_now()) {
        ++figures_.kills;
        failing_when_killed_.insert(id);
        const Json before = screen_before_kill();
        if (std::optional<Json> after = app_.call_and_kill("fail", id, random_))
          take(*after, "fail");
        start_after_kill(before, "fail");
        return;
      }
      take(app_.call("fail", id), "fail");
      failed_.insert(id);
      return;
    }
    delivered_.insert(id);
    gateway_.receive_message(id, text);
  }

  GatewaySim gateway_;
  std::mt19937_64 random_;
  std::set<std::string> made_;  // every msg-id send() answered with
  AppChannel& app_;
  RunFigures figures_;
  std::string fault_;
  Json last_answer_;
  std::set<std::string> delivered_;
  std::set<std::string> failed_;
  std::set<std::string> failing_when_killed_;
  std::map<std::string, std::string> lost_with_kill_;
  std::size_t kills_in_sends_ = 0;
  std::set<std::uint64_t> seen_ids_;  // every id on the screens seen before and after kills
};

void print_figures(std::uint64_t seed, std::size_t turns, const Driver& driver) {
  const test_support::GatewayFigures& g = driver.gateway().figures();
  const RunFigures& r = driver.figures();
  std::printf(
      "simulation seed %llu: %zu turns (%zu rows), %zu events; frames %zu: %zu deltas, %zu "
      "snapshots (%zu flagged); faults: %zu lost deltas, %zu duplicated, %zu corrupted, %zu "
      "outages (%zu frames lost); messages: %zu sent (%zu failed), %zu echoed, %zu from other "
      "devices; %zu null-input turns; app: %zu kills, %zu resyncs, %zu refused documents, %zu "
      "replaces on drift, %zu sends lost with a killed app, %zu pending at the end, %zu items "
      "that kept their id across a kill\n",
      static_cast<unsigned long long>(seed), turns, driver.gateway().rows().size(), g.events,
      g.frames_sent, g.deltas, g.snapshots, g.flagged_snapshots, g.lost_deltas, g.duplicated_deltas,
      g.corrupted_frames, g.outages, g.frames_lost_in_outages, r.sends, r.failed_sends,
      g.own_messages, g.other_device_messages, g.null_input_turns, r.kills, r.resyncs, r.refused,
      r.replaced_on_drift, r.lost_with_kill, r.pending_at_end, r.ids_kept);
  std::fflush(stdout);
}

}  // namespace

HARNESS_TEST(an_in_memory_session_follows_a_lossy_gateway) {
  for (std::uint64_t seed = 1; seed <= seeds_wanted(); ++seed) {
    InProcessChannel app;
    Driver driver(seed, app);
    driver.run(turns_wanted());
    const std::string where = "seed " + std::to_string(seed);
    HARNESS_CHECK_EQ(driver.fault(), "", where);
    driver.check_end(app.session(), where);
    print_figures(seed, turns_wanted(), driver);
  }
}

#ifdef _WIN32
HARNESS_TEST(a_session_on_a_file_follows_a_lossy_gateway_through_kills,
             harness::TestOptions{.ignored = true, .ignore_message = "SIGKILL is Linux only"}) {}
#else
HARNESS_TEST(a_session_on_a_file_follows_a_lossy_gateway_through_kills) {
  for (std::uint64_t seed = 1; seed <= seeds_wanted(); ++seed) {
    const store_test_support::ScratchFolder folder("simulation");
    const fs::path file = folder / "session.db";
    const std::string where = "seed " + std::to_string(seed);
    ChildChannel app(file);
    Driver driver(seed, app);
    driver.run(turns_wanted());
    HARNESS_CHECK_EQ(driver.fault(), "", where);
    HARNESS_CHECK(app.quit(), where + ": the last app did not end normally");
    HARNESS_CHECK(driver.figures().kills > 0, where + ": no kill");
    const Session session = HARNESS_CHECK_OK(Session::open(file));
    driver.check_end(session, where);
    // The last app saw the same pending sends as the file holds, all from an earlier run.
    for (const Json& send : driver.last_answer()["pending"]) {
      HARNESS_CHECK(send.at(2).get<bool>(), where + ": pending from this run " + send.dump());
    }
    HARNESS_CHECK_EQ(driver.last_answer()["pending"].size(), session.pending().size(), where);
    print_figures(seed, turns_wanted(), driver);
  }
}
#endif

}  // namespace link_session::simulated_gateway_tests

namespace {

namespace tests = link_session::simulated_gateway_tests;

// Sorted by name.
constexpr std::array registry{
    &tests::a_session_on_a_file_follows_a_lossy_gateway_through_kills_test,
    &tests::an_in_memory_session_follows_a_lossy_gateway_test,
};
HARNESS_VERIFY_REGISTRY(registry);

// The app as a child process: see the top of the file. Exits with 0 on "quit" or at the end
// of its input, 1 when the file cannot be opened.
int run_app(const char* file) {
  std::string error;
  std::unique_ptr<tests::App> app = tests::App::open(file, error);
  if (!app) return std::fprintf(stderr, "app: %s\n", error.c_str()), 1;
  std::string header;
  int c = 0;
  for (;;) {
    header.clear();
    while ((c = std::getchar()) != EOF && c != '\n') header.push_back(static_cast<char>(c));
    if (c == EOF) return 0;
    const std::size_t space = header.find(' ');
    const std::string verb = header.substr(0, space);
    if (verb == "quit") return 0;
    const std::size_t length =
        space == std::string::npos ? 0 : std::strtoull(header.c_str() + space + 1, nullptr, 10);
    std::string payload(length, '\0');
    if (length > 0 && std::fread(payload.data(), 1, length, stdin) != length) return 0;
    const std::string answer = app->call(verb, payload).dump() + "\n";
    std::fwrite(answer.data(), 1, answer.size(), stdout);
    std::fflush(stdout);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string_view(argv[1]) == "--app") return run_app(argv[2]);
  return harness::test_main(argc, argv, registry);
}
