// sync_client: replays a recorded exchange with the gateway through a link_session::Session
// and prints, for each line, what the session asks the app to do, what changed in the row
// list, where the session stands afterwards, and what changed on the screen (the rows, then
// the own messages not yet echoed): a send shown at once as a sending item, and its echo
// taking that item's place, id and all; at the end, the sends still waiting for their echo.
//
//   sync_client [--store FILE] exchange.jsonl
//
// With --store, the session is kept in FILE: it resumes from there (a new file starts empty)
// and saves after every call that changed something. Run in two halves with a restart
// between, it prints what one run over the whole recording prints, but for the second run's
// start line, which resets the list to the rows it resumed with.
//
// The recording holds one JSON object per line, with a single member:
//   {"delta": {...}}     a delta document from the gateway: on_delta
//   {"snapshot": {...}}  a snapshot document (the answer to a resync): on_snapshot
//   {"send": "u-1"}      the user sent a message, which the app's transport sent with the
//                        msg-id u-1: send(text, "u-1")
//   {"echo": {...}}      a transcript entry that may echo a message: the view's is_own_echo
// Exit status: 0 when every line was read, 1 when the file or a line of it is unusable, when
// the session cannot be opened or saved, or when an echo does not take its sending item's id.
#include <cstdint>
#include <expected>
#include <fstream>
#include <functional>
#include <iomanip>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <link_session/session.hpp>

namespace {

using link_client::digest::Json;
using link_client::digest::RowChange;
using link_client::digest::RowChanges;
using link_session::Screen;
using link_session::ScreenChange;
using link_session::ScreenItem;
using link_session::Session;
using link_session::Step;

// A change list as a list UI would apply it: "changed 3", "inserted 4-5", "removed 1", or
// "reset 0-3" for a list replaced whole; "-" when nothing changed.
std::string describe(const RowChanges& changes) {
  static constexpr const char* names[] = {"reset", "removed", "inserted", "changed"};
  std::string text;
  for (const RowChange& change : changes) {
    if (!text.empty()) text += ", ";
    text += names[static_cast<int>(change.kind)];
    if (change.count == 0) continue;
    text += ' ' + std::to_string(change.index);
    if (change.count > 1) text += '-' + std::to_string(change.index + change.count - 1);
  }
  return text.empty() ? "-" : text;
}

// The screen's changes as a list UI applies them, in order: as the row list's, and "moved
// 2->1" for an item that moved.
std::string describe(const std::vector<ScreenChange>& changes) {
  static constexpr const char* names[] = {"reset", "removed", "inserted", "changed", "moved"};
  std::string text;
  for (const ScreenChange& change : changes) {
    if (!text.empty()) text += ", ";
    text += names[static_cast<int>(change.kind)];
    if (change.kind == ScreenChange::Kind::Moved) {
      text += ' ' + std::to_string(change.index) + "->" + std::to_string(change.to);
      continue;
    }
    if (change.count == 0) continue;
    text += ' ' + std::to_string(change.index);
    if (change.count > 1) text += '-' + std::to_string(change.index + change.count - 1);
  }
  return text.empty() ? "-" : text;
}

// The screen column: the screen's changes, then what they did to own messages: "sending u-1
// #2" for a send shown at once (as the item of id 2), "echo of u-1 #2" for the row that echoes
// it and took its item's id, "echo of u-1 in row #5" for an echo that arrived inside a row already
// shown. Absent when an echo took another id: the list would remove the message and insert it
// again.
std::optional<std::string> screen_column(const Screen& before, const Screen& after,
                                         const std::vector<ScreenChange>& changes) {
  std::map<std::string, std::uint64_t, std::less<>> sends;
  std::set<std::uint64_t> shown_rows;
  for (const ScreenItem& item : before.items()) {
    if (item.kind == ScreenItem::Kind::Row) {
      shown_rows.insert(item.id);
    } else {
      sends.emplace(std::string(item.msg_id), item.id);
    }
  }
  std::string notes;
  const auto note = [&](const std::string& text) { notes += (notes.empty() ? ": " : ", ") + text; };
  for (const ScreenItem& item : after.items()) {
    const std::string id = '#' + std::to_string(item.id);
    const auto send = sends.find(item.msg_id);
    if (item.kind == ScreenItem::Kind::Sending && send == sends.end()) {
      note("sending " + std::string(item.msg_id) + ' ' + id);
    } else if (item.kind == ScreenItem::Kind::Row && send != sends.end()) {
      if (item.id == send->second) {
        note("echo of " + send->first + ' ' + id);
      } else if (shown_rows.contains(item.id)) {
        note("echo of " + send->first + " in row " + id);
      } else {
        std::cerr << "sync_client: the echo of " << send->first << " is item " << id
                  << ", not its sending item #" << send->second << '\n';
        return std::nullopt;
      }
    }
  }
  return describe(changes) + notes;
}

// What a step asks of the app. A real app asks the gateway for a snapshot on "resync",
// telling it step.cursor; the recording holds the gateway's answer on a later line.
std::string action(const Step& step) {
  if (step.error) return "error: " + step.error->message;
  return step.resync ? "resync" : "-";
}

// One recorded line handed to the session: what the app is asked to do, and the step (none
// for an echo, which only reads the view). Absent for a line of an unknown kind.
std::optional<std::pair<std::string, Step>> replay(Session& session, const std::string& kind,
                                                   const Json& value) {
  // The gateway sends documents as text; the recording nests them as JSON.
  if (kind == "delta") {
    Step step = session.on_delta(value.dump());
    return std::pair(action(step), std::move(step));
  }
  if (kind == "snapshot") {
    Step step = session.on_snapshot(value.dump());
    return std::pair(action(step), std::move(step));
  }
  if (kind == "send" && value.is_string()) {
    // The recording keeps only the msg-id; the text the user typed stands in.
    const auto& msg_id = value.get_ref<const std::string&>();
    link_session::Sent sent = session.send("text of " + msg_id, msg_id);
    return std::pair("sent " + sent.msg_id, std::move(sent.step));
  }
  if (kind == "echo") {
    // An own echo is the gateway's copy of a message this client already shows: a client
    // collapses the two instead of showing the message twice.
    if (!session.view().is_own_echo(value)) return std::pair(std::string("not own"), Step{});
    return std::pair("own " + link_client::digest::own_echo_msg_id(value).value_or(""), Step{});
  }
  return std::nullopt;
}

void print_row(const std::string& line, const std::string& kind, const std::string& action_text,
               const std::string& cursor, const std::string& version, const std::string& rows,
               const std::string& pending, const std::string& changes, const std::string& screen) {
  std::cout << std::left << std::setw(6) << line << std::setw(10) << kind << std::setw(12)
            << action_text << std::setw(8) << cursor << std::setw(9) << version << std::setw(6)
            << rows << std::setw(9) << pending << std::setw(25) << changes << screen << '\n';
}

// The row after a call (a step without a screen: a line that made no call); false when the
// call's changes could not be saved or an echo did not take its sending item's id. `shown`
// is the screen the list shows, the step's once printed.
bool print_step(const Session& session, const std::string& line, const std::string& kind,
                const std::string& action_text, const Step& step,
                std::shared_ptr<const Screen>& shown) {
  if (step.save_error) {
    std::cerr << "sync_client: line " << line << ": not saved: " << step.save_error->message
              << '\n';
    return false;
  }
  std::optional<std::string> screen = "-";
  if (step.screen) {
    screen = screen_column(*shown, *step.screen, step.screen_changes);
    if (!screen) return false;
    shown = step.screen;
  }
  const link_client::digest::DigestView& view = session.view();
  const std::optional<link_client::digest::Seq> cursor = view.cursor();
  print_row(line, kind, action_text, cursor ? std::to_string(*cursor) : "-",
            std::to_string(view.version()), std::to_string(view.turns().size()),
            std::to_string(session.pending().size()), describe(step.changes), *screen);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const bool storing = argc == 4 && std::string(argv[1]) == "--store";
  if (argc != 2 && !storing) {
    std::cerr << "usage: sync_client [--store FILE] RECORDING.jsonl\n";
    return 1;
  }
  const char* recording_name = argv[argc - 1];
  std::ifstream recording(recording_name);
  if (!recording) {
    std::cerr << "sync_client: cannot open " << recording_name << '\n';
    return 1;
  }

  // Resuming: the session as last saved. An app would tell the user and start a new file
  // when this one is refused (see docs/sync-guide.md).
  Session session;
  if (storing) {
    std::expected<Session, link_store::Error> opened = Session::open(argv[2]);
    if (!opened) {
      std::cerr << "sync_client: " << opened.error().message << '\n';
      return 1;
    }
    session = std::move(*opened);
  }
  print_row("line", "document", "action", "cursor", "version", "rows", "pending", "changes",
            "screen");
  // The list on screen, empty until the first call resets it to the rows held (and the sends
  // of an earlier run not yet echoed); a resync.
  std::shared_ptr<const Screen> shown = std::make_shared<const Screen>();
  const Step started = session.start();
  if (!print_step(session, "0", "start", action(started), started, shown)) return 1;

  std::string text;
  for (std::uint64_t number = 1; std::getline(recording, text); ++number) {
    if (text.empty()) continue;
    const Json line = Json::parse(text, nullptr, false);  // no exceptions: discarded on error
    std::optional<std::pair<std::string, Step>> done;
    if (line.is_object() && line.size() == 1)
      done = replay(session, line.begin().key(), line.begin().value());
    if (!done) {
      std::cerr << "sync_client: line " << number << " is not a recorded document\n";
      return 1;
    }
    if (!print_step(session, std::to_string(number), line.begin().key(), done->first, done->second,
                    shown))
      return 1;
  }

  std::cout << "seqs:";
  for (const link_client::digest::Seq seq : session.view().seqs()) std::cout << ' ' << seq;
  std::cout << "\npending sends:";
  for (const link_session::PendingSend& send : session.pending()) {
    std::cout << ' ' << send.msg_id << " \"" << send.text << '"';
    if (send.from_earlier_run) std::cout << " (from an earlier run)";
  }
  std::cout << '\n';
  return 0;
}
