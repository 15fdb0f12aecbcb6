// sync_client: replays a recorded exchange with the gateway through a DigestView and prints,
// for each line, what the view made of it, what changed in its row list (as a list on screen
// would be updated) and where the view stands afterwards; at the end, the sends still waiting
// for their echo.
//
//   sync_client [--store FILE] exchange.jsonl
//
// With --store, the view is kept in FILE (link_store::ViewStore): the program resumes from
// the view saved there (a new file starts empty) and saves after every line, writing only
// what that line changed. Run in two halves with a restart between, it prints what one run
// over the whole recording prints.
//
// The recording holds one JSON object per line, with a single member:
//   {"delta": {...}}     a delta document, given to apply_delta
//   {"snapshot": {...}}  a snapshot document (the answer to a resync), given to apply_snapshot
//   {"send": "u-1"}      this client sent the user message u-1: note_own_send
//   {"echo": {...}}      a transcript entry that may echo a message: is_own_echo
// Exit status: 0 when every line was read, 1 when the file or a line of it is unusable, or
// when the store cannot be opened, loaded or saved.
#include <cstdint>
#include <expected>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <optional>
#include <string>
#include <utility>

#include <link_client/digest.hpp>
#include <link_store/store.hpp>

namespace {

using link_client::digest::DigestView;
using link_client::digest::Json;
using link_client::digest::RowChange;
using link_client::digest::RowChanges;

// The outcome's name, or the error message the view returned instead.
template <class Outcome>
std::string describe(const std::expected<Outcome, std::string>& result) {
  if (!result) return "error: " + result.error();
  return std::string(to_string(*result));
}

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

// Hands one recorded document to the view. The gateway sends documents as text; the
// recording nests them as JSON, so they are written back out as text first. Absent for a
// line of an unknown kind.
std::optional<std::string> replay(DigestView& view, const std::string& kind, const Json& value,
                                  RowChanges& changes) {
  changes.clear();
  // After GapResync a real client asks the gateway for a snapshot; the recording holds the
  // gateway's answer on a later line.
  if (kind == "delta") return describe(view.apply_delta(value.dump(), changes));
  if (kind == "snapshot") return describe(view.apply_snapshot(value.dump(), changes));
  if (kind == "send" && value.is_string()) {
    const auto& msg_id = value.get_ref<const std::string&>();
    view.note_own_send(msg_id);
    return "noted " + msg_id;
  }
  if (kind == "echo") {
    // An own echo is the gateway's copy of a message this client already shows: a client
    // collapses the two instead of showing the message twice.
    if (!view.is_own_echo(value)) return "not own";
    return "own " + link_client::digest::own_echo_msg_id(value).value_or("");
  }
  return std::nullopt;
}

std::string cursor_text(const DigestView& view) {
  const std::optional<link_client::digest::Seq> cursor = view.cursor();
  return cursor ? std::to_string(*cursor) : "-";
}

void print_row(const std::string& line, const std::string& kind, const std::string& outcome,
               const std::string& cursor, const std::string& version, const std::string& rows,
               const std::string& changes) {
  std::cout << std::left << std::setw(6) << line << std::setw(10) << kind << std::setw(12)
            << outcome << std::setw(8) << cursor << std::setw(9) << version << std::setw(6) << rows
            << changes << '\n';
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

  // Resuming: the view as last saved. An app would tell the user and start from a snapshot
  // when the file is refused (see docs/sync-guide.md, "Resuming after a restart").
  std::optional<link_store::ViewStore> store;
  DigestView view;
  if (storing) {
    auto opened = link_store::ViewStore::open(argv[2]);
    if (!opened) {
      std::cerr << "sync_client: " << opened.error() << '\n';
      return 1;
    }
    auto loaded = opened->load();
    if (!loaded) {
      std::cerr << "sync_client: " << loaded.error() << '\n';
      return 1;
    }
    store = std::move(*opened);
    view = std::move(*loaded);
  }
  print_row("line", "document", "outcome", "cursor", "version", "rows", "changes");
  RowChanges changes;
  std::string text;
  for (std::uint64_t number = 1; std::getline(recording, text); ++number) {
    if (text.empty()) continue;
    const Json line = Json::parse(text, nullptr, false);  // no exceptions: discarded on error
    std::optional<std::string> outcome;
    if (line.is_object() && line.size() == 1)
      outcome = replay(view, line.begin().key(), line.begin().value(), changes);
    if (!outcome) {
      std::cerr << "sync_client: line " << number << " is not a recorded document\n";
      return 1;
    }
    // Saved after every line: the store writes what the line changed, and nothing for a
    // line that changed nothing.
    if (store) {
      if (auto saved = store->save(view); !saved) {
        std::cerr << "sync_client: line " << number << ": " << saved.error() << '\n';
        return 1;
      }
    }
    print_row(std::to_string(number), line.begin().key(), *outcome, cursor_text(view),
              std::to_string(view.version()), std::to_string(view.turns().size()),
              describe(changes));
  }

  std::cout << "seqs:";
  for (const link_client::digest::Seq seq : view.seqs()) std::cout << ' ' << seq;
  std::cout << "\npending sends:";
  for (const std::string& msg_id : view.pending_sends()) std::cout << ' ' << msg_id;
  std::cout << '\n';
  return 0;
}
