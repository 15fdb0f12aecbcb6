// fuzz-session: a session fed a stream of calls chosen by the input: deltas and snapshots
// that are any bytes, random rows in every shape a view meets, or a gateway's well-formed
// documents; reconnects, sends (with the session's msg-ids and the app's own, any bytes),
// failed sends (of ids noted or not) and restarts of the loop. After every call:
//   - the list kept only through the steps' change lists equals the view's rows;
//   - a refused document asks for a resync (a refused argument need not); a resync tells
//     the view's cursor;
//   - pending_changed says exactly whether pending() changed, and every pending send is
//     noted in the view;
//   - a session in memory never reports a save error.
// One input in eight runs the session on a file (in /dev/shm when there is one): each call
// that reports no save error has saved exactly, so that reopening the file gives the same
// rows, version and pending sends, and the same screen but its failed items (which the file
// does not keep), every item with the id it had.
#include <fuzzer/FuzzedDataProvider.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "check.hpp"
#include "link_client/digest.hpp"
#include "link_session/session.hpp"
#include "test_support/change_replay.hpp"
#include "test_support/gateway_sim.hpp"
#include "test_support/generated_rows.hpp"

namespace {

namespace fs = std::filesystem;
using link_client::digest::Json;
using link_session::PendingSend;
using link_session::Screen;
using link_session::ScreenItem;
using link_session::Session;
using link_session::Step;

using PendingList = std::vector<std::tuple<std::string, std::string, bool>>;

PendingList pending_of(const Session& session) {
  PendingList list;
  for (const PendingSend& send : session.pending()) {
    list.emplace_back(send.msg_id, send.text, send.from_earlier_run);
  }
  return list;
}

// The items a file keeps of a screen (all but the failed ones), each as its id, kind, msg-id
// and text.
std::vector<std::string> kept_items_of(const Screen& screen) {
  std::vector<std::string> items;
  for (const ScreenItem& item : screen.items()) {
    if (item.kind == ScreenItem::Kind::Failed) continue;
    items.push_back(std::to_string(item.id) + " " + std::to_string(static_cast<int>(item.kind)) +
                    " " + std::string(item.msg_id) + " " + std::string(item.text));
  }
  return items;
}

std::string describe(const std::vector<std::string>& items) {
  Json described = Json::array();
  for (const std::string& item : items) described.push_back(item);
  return described.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string describe(const PendingList& list) {
  Json described = Json::array();
  for (const auto& [id, text, earlier] : list)
    described.push_back(Json::array({id, text, earlier}));
  return described.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::vector<std::string> rows_of(const Session& session) {
  return test_support::texts_of(session.view());
}

// Where the file case keeps its store: memory-backed when the system has such a folder.
fs::path scratch_file() {
  std::error_code error;
  const fs::path folder =
      fs::is_directory("/dev/shm", error) ? fs::path("/dev/shm") : fs::temp_directory_path();
  return folder / ("fuzz-session-" + std::to_string(getpid()) + ".db");
}

void remove_store(const fs::path& file) {
  std::error_code error;
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
    fs::remove(fs::path(file.string() + suffix), error);
  }
}

// The next document: any bytes, rows generated in every shape, or the gateway's.
std::string next_document(FuzzedDataProvider& input, bool snapshot,
                          test_support::GatewaySim& gateway, test_support::RowGenerator& rows,
                          std::uint64_t& version) {
  switch (input.ConsumeIntegralInRange<int>(0, 3)) {
    case 0: return input.ConsumeRandomLengthString(512);
    case 1: {
      const std::vector<Json> turns = rows.rows();
      if (snapshot) {
        Json document = Json::object({{"turns", turns}});
        if (input.ConsumeBool()) document["after_predates_window"] = input.ConsumeBool();
        return document.dump(-1, ' ', false, Json::error_handler_t::replace);
      }
      return Json::object({{"version", ++version},
                           {"from", input.ConsumeIntegralInRange<std::uint64_t>(0, 8)},
                           {"turns", turns}})
          .dump(-1, ' ', false, Json::error_handler_t::replace);
    }
    default: {
      if (snapshot) return gateway.snapshot(std::nullopt);
      for (const test_support::Frame& frame : gateway.next()) {
        if (frame.kind == test_support::Frame::Kind::Delta) return frame.text;
      }
      return gateway.snapshot(std::nullopt);
    }
  }
}

// Checks one call's step against the session before and after it.
void check_step(const Step& step, bool started, bool document, const PendingList& pending_before,
                const Session& session, std::vector<std::string>& shown, bool on_file) {
  if (auto fault = test_support::replay(step.changes, shown, session.view())) {
    fuzz::fail("the list kept through the change lists equals the rows", *fault);
  }
  // A refused argument (an empty msg-id) is an error without a resync.
  fuzz::require(!document || !step.error || step.resync, "a refused document asks for a resync");
  fuzz::require(!step.resync || step.cursor == session.view().cursor(),
                "a resync tells the view's cursor");
  const PendingList pending_after = pending_of(session);
  // start() sets it whenever there are pending sends, so that the app shows them.
  fuzz::require(
      step.pending_changed == (started ? !pending_after.empty() : pending_after != pending_before),
      "pending_changed says whether pending() changed");
  std::vector<std::string> pending_ids;
  for (const PendingSend& send : session.pending()) {
    fuzz::require(session.view().is_noted(send.msg_id), "a pending send is noted in the view");
    pending_ids.push_back(send.msg_id);
  }
  fuzz::require(pending_ids == session.view().pending_sends(),
                "pending() holds the view's pending sends, in the order sent");
  fuzz::require(on_file || !step.save_error, "a session in memory never fails to save");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const bool on_file = input.ConsumeIntegral<std::uint8_t>() % 8 == 0;
  const std::uint64_t seed = input.ConsumeIntegral<std::uint16_t>();
  test_support::GatewaySim gateway(seed, test_support::Faults::none());
  test_support::RowGenerator rows(seed);
  std::uint64_t version = 0;

  const fs::path file = on_file ? scratch_file() : fs::path();
  if (on_file) remove_store(file);
  std::optional<Session> session;
  if (on_file) {
    auto opened = Session::open(file);
    if (!opened) fuzz::fail("a new store opens", opened.error().message);
    session.emplace(std::move(*opened));
  } else {
    session.emplace();
  }

  std::vector<std::string> shown;
  std::vector<std::string> ids;
  bool saved_everything = true;
  for (int call = 0; call < 24 && input.remaining_bytes() > 0; ++call) {
    const PendingList pending_before = pending_of(*session);
    Step step;
    const int choice = input.ConsumeIntegralInRange<int>(0, 7);
    switch (choice) {
      case 0: step = session->start(); break;
      case 1: step = session->on_reconnect(); break;
      case 2:
        step = session->on_snapshot(next_document(input, true, gateway, rows, version));
        break;
      case 3: {
        const std::string text = input.ConsumeRandomLengthString(32);
        link_session::Sent sent = input.ConsumeBool()
                                      ? session->send(text)
                                      : session->send(text, input.ConsumeRandomLengthString(16));
        ids.push_back(sent.msg_id);
        step = std::move(sent.step);
        break;
      }
      case 4: {
        const bool known = !ids.empty() && input.ConsumeBool();
        step = session->send_failed(
            known ? ids[input.ConsumeIntegralInRange<std::size_t>(0, ids.size() - 1)]
                  : input.ConsumeRandomLengthString(16));
        break;
      }
      default: step = session->on_delta(next_document(input, false, gateway, rows, version)); break;
    }
    check_step(step, choice == 0, choice == 2 || choice > 4, pending_before, *session, shown,
               on_file);
    if (step.save_error) saved_everything = false;
  }

  if (on_file) {
    // A delta that changed the open turn alone is written with the next other save or by
    // flush(), which an app calls before it goes away: after it, the file holds everything.
    if (session->flush().save_error) saved_everything = false;
    const std::vector<std::string> rows_held = rows_of(*session);
    const std::uint64_t version_held = session->view().version();
    PendingList pending_held = pending_of(*session);
    const std::vector<std::string> items_held = kept_items_of(*session->screen());
    session.reset();
    {
      auto reopened = Session::open(file);
      if (!reopened) fuzz::fail("the store reopens", reopened.error().message);
      if (saved_everything) {
        fuzz::require(rows_of(*reopened) == rows_held, "reopened, the store holds the same rows");
        fuzz::require(reopened->view().version() == version_held,
                      "reopened, the store holds the same version");
        // Reopened, every pending send is one from an earlier run.
        for (auto& send : pending_held) std::get<2>(send) = true;
        if (pending_of(*reopened) != pending_held) {
          fuzz::fail(
              "reopened, the store holds the same pending sends",
              "held: " + describe(pending_held) + "\nreopened: " + describe(pending_of(*reopened)));
        }
        const std::vector<std::string> items = kept_items_of(*reopened->screen());
        if (items != items_held) {
          fuzz::fail("reopened, every item on screen has the id it had",
                     "held: " + describe(items_held) + "\nreopened: " + describe(items));
        }
      }
    }
    remove_store(file);
  }
  return 0;
}
