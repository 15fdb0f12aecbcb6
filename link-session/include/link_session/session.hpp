// session.hpp: the sync loop an app runs against the gateway, done once: when to ask for a
// snapshot and with which cursor, merging or replacing, saving after every change, msg-ids
// that stay unique across runs and devices, and the sends still waiting for their echo.
//
// A Session owns a DigestView and, when opened on a file, the ViewStore that keeps it. It
// owns no transport: it never reads a socket, starts a thread or reads a clock. The app
// hands it what the gateway sent and does what each returned Step says.
//
//   auto session = link_session::Session::open("conversation.db");
//   if (!session) return fall_back(session.error());        // "store in use: ...", ...
//   follow(session->start());                               // show the rows held, resync
//   // for each document from the gateway:
//   follow(session->on_delta(text));                        // or on_snapshot(text)
//   // when the user sends:
//   auto sent = session->send(typed);                       // noted and saved first
//   transport.send(sent.msg_id, typed);
//
// where follow(step) hands step.screen and step.screen_changes (or step.screen_batch) to the
// list on screen (see screen.hpp: the rows, then the sends still waiting for their echo), and
// asks the gateway for a snapshot when step.resync (telling it step.cursor).
//
// The policy:
//   - A snapshot is asked for after start() and on_reconnect(), on a delta the view
//     answers with GapResync, on a document the view refuses, and when the rows have
//     drifted (DigestView::inconsistency() answers after an apply; asked once, when the
//     drift is found, not again for each delta until the snapshot comes).
//   - A snapshot is merged into the rows, unless they drifted since the last snapshot: then
//     it replaces them whole (DigestView::replace_with_snapshot), keeping the noted sends.
//     A merge that leaves the rows inconsistent is replaced at once by the same snapshot,
//     with no second request.
//   - Every call that changed the rows, the version or the sends is saved at once, when the
//     session has a file, but one: a delta that changes only the open turn (the last row,
//     without sequence numbers, as an agent's reply streams in) is kept in memory, and
//     written with the next save of anything else (the turn closing, a send, a snapshot)
//     or by flush(). A streamed token costs no write and no sync. A failed save is reported
//     in the Step and the session goes on in memory; the next save that succeeds writes
//     everything the failed ones missed.
//   - What a kill can lose: the open turn's text (and the version its deltas brought) since
//     the last save; every other change a call reported saved is in the file. The session
//     opened again holds the open turn as last saved (or none), and the resync that start()
//     asks for brings its latest text back: the gateway sends the open turn again with any
//     snapshot. Dropping a session without flush() loses the same. Call flush() when the
//     app goes to the background, where it may be killed without a word. The ids of the
//     items on screen are saved with the rows and sends they belong to (see screen.hpp).
//   - pending() is settled after an apply from the echoes of the rows the apply changed
//     only, so on_delta costs the same whatever the number of rows held or sends settled
//     (see docs/performance.md).
//   - send(text) makes a msg-id that no other run or device makes, "<device>-<run>-<n>": the
//     device's id (128 random bits drawn once, kept in the file; drawn for each in-memory
//     session), the run's id (64 random bits drawn each time a session is opened or made,
//     never saved), and a counter kept in the file and saved with the send. Within a run
//     the counter only grows, and an id that is noted or whose echo the rows hold is
//     passed over. Between runs the run id differs (two runs share one with a chance of one
//     in 2^64), so nothing that befell an earlier run's saves makes one of its ids again: a
//     save that failed (a full disk, an I/O error) and the app killed before the next, a
//     file restored from an older copy or copied to another device. The counter only keeps
//     a device's ids in order; the ids an earlier run handed out, and those whose echo the
//     rows hold or held, all carry another run's id.
//   - Sends whose echo has not arrived are pending(), with the text given to send(); their
//     texts are kept in the file too (as the store's app values "link_session.*"). The
//     first echo of a send that the rows hold after a call settles it for good: a later
//     delta or snapshot (one of the gateway's latest rows, say) that no longer holds that
//     row does not make it pending again, in this run or after a restart. This costs
//     nothing per settled send beyond what the view keeps to recognise its echo (its
//     msg-id among the noted sends, in memory and in the file): a noted send is pending
//     exactly when the file holds its text. A session with 100,000 settled sends keeps
//     their 100,000 msg-ids and nothing more for knowing that they are settled: measured
//     with ids of 53 bytes, about 23 MB of heap in memory (230 bytes each, the view's),
//     34 MB on a file (the store keeps a copy of the list), and 13 MB in the file (see
//     docs/performance.md, "Sends with a long history"). send_failed() forgets one; its echo,
//     should it come after all, is then not recognised as this client's.
//   - The texts of the pending sends take at most pending_texts_room bytes together, each
//     counting its bytes and its msg-id's, and for each of the two the decimal digits of
//     its length and one byte (1,022 app values of 64 KiB: what the file holds of them; in
//     memory too). A send past that is refused up front, in Step::error ("send
//     refused: a text of N bytes does not fit: the texts of pending sends have room for M
//     more bytes"), with nothing noted. The session's own writes into its file are all or
//     none, so that no sequence of calls leaves a file that the next open refuses.
//   - Sends from an earlier run are pending with from_earlier_run set: their fate is unknown
//     (the app may have died before or after the transport sent them). They stay pending
//     until their echo arrives (after start()'s snapshot, usually) or the app decides: send
//     again with send(p.text, p.msg_id), which the gateway de-duplicates by msg-id, or give
//     up with send_failed(p.msg_id). The session does neither by itself: only the app knows
//     whether the user still wants a message whose moment may have passed (see
//     docs/sync-guide.md).
//
// Nothing is thrown across this interface; bad documents and bad msg-ids are answered in
// Step::error with the session unchanged. Every call is all or nothing: should memory run
// out anywhere in it (in the view, the session or the store's save), Step::error says
// OutOfMemory and the call left everything exactly as it was before it.
//
// Threads: a Session has one owner and no locks; use it from one thread at a time.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <iosfwd>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "link_client/digest.hpp"
#include "link_session/screen.hpp"
#include "link_store/error.hpp"

namespace link_session {

namespace detail {
struct SessionState;
struct Opener;
}  // namespace detail

// What a refused call or document is about (Step::error), to branch on; the message is for
// the log.
enum class ErrorCode {
  BadDocument,  // a document from the gateway that does not read: a resync is asked
  BadArgument,  // an argument refused (an empty msg-id, one not UTF-8): nothing changed
  OutOfMemory,  // memory ran out: the call changed nothing, and may be made again
  Internal,     // a fault of this library, on a document: a resync is asked
};

struct Error {
  ErrorCode code = ErrorCode::BadDocument;
  std::string message;  // "bad delta: ...", "bad msg-id: empty", "session error: out of memory"

  friend bool operator==(const Error&, const Error&) = default;
};

// The code's name ("BadDocument", ...).
[[nodiscard]] std::string_view to_string(ErrorCode code) noexcept;
std::ostream& operator<<(std::ostream& out, ErrorCode code);
// Writes the message.
std::ostream& operator<<(std::ostream& out, const Error& error);

// A send whose echo has not arrived (yet).
struct PendingSend {
  std::string msg_id;
  std::string text;       // what the user typed, as given to send()
  bool from_earlier_run;  // noted before this session was opened: its fate is unknown

  friend bool operator==(const PendingSend&, const PendingSend&) = default;
};

// What a list of conversations shows of one, as its file holds it (see Session::summary).
struct Summary {
  std::size_t rows = 0;
  std::optional<std::string> last_row;  // the last row's text; absent when there are none
  std::uint64_t version = 0;
  std::size_t pending = 0;  // the sends whose echo has not arrived
  // The last item its screen shows: the text of the last pending send when there is one
  // (last_is_pending), else the last row's text; absent when there is neither.
  std::optional<std::string> last_item;
  bool last_is_pending = false;

  friend bool operator==(const Summary&, const Summary&) = default;
};

// What the app does after a call.
struct Step {
  // For the list on screen, as the view's change lists (see DigestView::apply_delta with
  // changes): applied in order to the rows before the call, they give view().turns(). A
  // snapshot that replaced the rows, and start(), give one Reset.
  link_client::digest::RowChanges changes;
  // pending() differs from what it was before the call (for start(): pending() is not
  // empty, so that the app shows the sends of an earlier run).
  bool pending_changed = false;
  // Ask the gateway for a snapshot...
  bool resync = false;
  // ...telling it this cursor (absent: none held). Set whenever resync is.
  std::optional<link_client::digest::Seq> cursor;
  // A refused document or argument, or the call's failure, with its kind: BadDocument (and
  // Internal) with a resync already asked; BadArgument and OutOfMemory with nothing changed
  // (the session, its view and file, pending() exactly as before the call; no changes, no
  // resync) and the call may be made again.
  std::optional<Error> error;
  // Not saved; the session goes on in memory and the next successful save writes everything
  // missed.
  std::optional<link_store::Error> save_error;
  // The list on screen after the call (see screen.hpp), and the changes that lead to it from
  // the screen before the call (Session::screen() then), in order and as one batch. Nothing
  // changed: no changes, and the same screen as before. start(): one Reset, and the batch
  // from an empty list.
  std::shared_ptr<const Screen> screen;
  std::vector<ScreenChange> screen_changes;
  ScreenBatch screen_batch;
};

// What send() did: the msg-id to hand to the transport with the text, and the Step (its
// pending_changed set; its save_error when the send was noted in memory only).
struct Sent {
  std::string msg_id;
  Step step;
};

class Session {
 public:
  // The room for the texts of pending sends, in bytes (see the top of the file).
  static constexpr std::size_t pending_texts_room = std::size_t{1022} * 64 * 1024;

  // A session kept in `file`, created when missing (see ViewStore::open for the errors, and
  // for a file of an older schema, which is brought up to date). The rows, version, sends
  // and pending texts are those last saved. A file whose app values the session cannot read
  // is "store damaged: ...".
  static std::expected<Session, link_store::Error> open(const std::filesystem::path& file);

  // What `file` holds for a list of conversations, read without loading its rows: time in
  // a few reads of the file's index and the pending sends' texts, whatever the number of
  // rows (docs/performance.md, "Many conversations"). The file is opened as open() opens it
  // and let go of before this returns: the same errors for a file open() refuses, "store in
  // use: ..." (after the same few tries) for a file another session holds, here or in
  // another process (ask that session for its summary() instead), and a file of an older
  // schema brought up to date. No file at `file`: the summary of an empty session, and no
  // file made. A file no session has saved yet is read whole, as open() reads it.
  static std::expected<Summary, link_store::Error> summary(const std::filesystem::path& file);

  // A session in memory only: no rows, no sends, a device id of its own.
  Session() noexcept;

  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  // A moved-from session is empty and in memory only.
  Session(Session&& other) noexcept;
  Session& operator=(Session&& other) noexcept;
  ~Session();

  // The first call: one Reset to the rows held (so that the list on screen is filled from
  // it), and a resync. May be called again (after the app rebuilt its list, say).
  Step start();

  // A delta from the gateway. Applied: its changes, saved; a resync when the rows have
  // drifted. GapResync: a resync. Refused: error and a resync, nothing changed.
  Step on_delta(std::string_view text);

  // A snapshot from the gateway: merged (or replaced, by its flag), or replaced when the
  // rows drifted since the last snapshot; a merge that leaves the rows inconsistent is
  // replaced by the same text at once. Refused: error and a resync, nothing changed.
  Step on_snapshot(std::string_view text);

  // The connection came back: a resync, nothing else.
  Step on_reconnect();

  // A new msg-id, unique across runs and devices, noted (its echo will be recognised) and,
  // with its text, saved before it is returned. A text past the room left (see the top of
  // the file) is refused: no msg-id, Step::error, nothing noted.
  Sent send(std::string_view text);

  // The same with an id the app's transport made. An id already pending is sent again: it
  // keeps its place, takes `text` and is no longer from an earlier run. An id already
  // settled (its echo was seen) stays settled, and one whose echo the rows hold is noted
  // settled. An empty msg-id, one that is not well-formed UTF-8 (no echo could carry it), and
  // a text past the room left, are refused (Step::error) and nothing is noted.
  Sent send(std::string_view text, std::string_view msg_id);

  // Writes what is kept in memory only (the open turn's latest text, see the top of the
  // file), so that a kill from now on loses nothing; for when the app goes to the
  // background. Nothing to write (or in memory only): an empty Step. A failed save is in
  // Step::save_error, and the open turn stays to be written.
  Step flush();

  // The transport gave up on a send: forgotten, its text dropped, saved. An id that is not
  // noted changes nothing. A pending send becomes a Failed item on the screen, with its text,
  // until dismiss() or a send again of its msg-id.
  Step send_failed(std::string_view msg_id);

  // Takes a Failed item off the screen. Any other msg-id changes nothing.
  Step dismiss(std::string_view msg_id);

  // The list on screen now: the screen of the last Step. Never null.
  [[nodiscard]] std::shared_ptr<const Screen> screen() const;

  // The rows, version and noted sends, for reading the rows on screen.
  [[nodiscard]] const link_client::digest::DigestView& view() const;

  // The sends whose echo has not arrived, in the order sent. Valid until the next call that
  // changes the session.
  [[nodiscard]] std::span<const PendingSend> pending() const;

  // Whether the session keeps a file (open) or lives in memory only (the default
  // constructor).
  [[nodiscard]] bool has_file() const;

  // The cursor a resync tells the gateway now: view().cursor().
  [[nodiscard]] std::optional<link_client::digest::Seq> cursor() const;

  // The same summary of this session as it stands (what summary(file) reads once saved);
  // "store error: out of memory" when the texts cannot be copied.
  [[nodiscard]] std::expected<Summary, link_store::Error> summary() const;

  // True from an apply that left the rows inconsistent until a snapshot replaces them.
  [[nodiscard]] bool drifted() const;

 private:
  friend struct detail::Opener;
  explicit Session(std::unique_ptr<detail::SessionState> state) noexcept;

  std::unique_ptr<detail::SessionState> state_;
};

}  // namespace link_session
