// digest.hpp: the client's copy of a conversation, kept in step by deltas and snapshots.
//
// The gateway describes the conversation as an ordered list of turn rows (JSON objects).
// A delta rewrites the rows from a position onward; a snapshot carries the whole
// transcript and is sent on resync. The view holds each row as the exact text it arrived in,
// with a small index beside it (its key and sequence numbers); a row becomes a Json value
// only when asked for. Every operation that reads outside input returns std::expected; on
// error the view is unchanged.
//
//   link_client::digest::DigestView v;
//   auto r = v.apply_delta(R"({"version":2,"from":0,"turns":[]})");
//   if (!r) std::cerr << r.error() << '\n';   // "bad delta: ...", r.error().code BadDocument
//   else if (*r == DeltaOutcome::GapResync) request_snapshot();
//   for (const link_client::digest::Row& row : v.turns()) show(row.text());
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace link_client::digest {

using Json = nlohmann::json;
using Seq = std::uint64_t;

// A row's own sequence number: its "input_seq" member when the row is an object and the
// member is a plain JSON integer from 0 to 2^64-1. Anything else (3.0, -3, "3", null) is
// absent, never an error.
[[nodiscard]] std::optional<Seq> input_seq(const Json& row);

// An entry's sequence number: the "seq" of the body under the entry's first key (in
// ascending byte-wise key order), by the same rule as input_seq.
[[nodiscard]] std::optional<Seq> entry_seq(const Json& entry);

// Every sequence number a row carries: its input_seq first, then each entry's seq in entry
// order. Empty for an open turn. Not sorted, not made unique.
[[nodiscard]] std::vector<Seq> turn_seqs(const Json& row);

// What identifies a row across deltas and snapshots: its input_seq, or, for a row without
// one that still carries sequence numbers (a closed turn whose input is null), its first
// sequence number. Rows without any sequence number (the open turn) have no key.
struct RowKey {
  enum class Kind { InputSeq, FirstSeq };
  Kind kind = Kind::InputSeq;
  Seq value = 0;

  friend bool operator==(const RowKey&, const RowKey&) = default;
};

namespace detail {
struct RowBlock;
struct RowAccess;
struct ViewState;
struct UndoRecord;
}  // namespace detail

// One row as the view holds it: the row's text exactly as it arrived, and its index. Rows are
// handed out by DigestView::turns() as a read-only span. A row never changes once made:
// copying it copies no text but shares it, and the text and the msg-ids its views hand out
// stay valid as long as any copy is held, on any thread, whatever becomes of the view.
class Row {
 public:
  Row(const Row& other) noexcept;
  Row(Row&& other) noexcept;
  Row& operator=(const Row& other) noexcept;
  Row& operator=(Row&& other) noexcept;
  ~Row();

  // The row's JSON text, byte for byte as the gateway sent it.
  [[nodiscard]] std::string_view text() const noexcept;
  // The row as a JSON value, read from its text. A discarded value (is_discarded()) only
  // when memory runs out.
  [[nodiscard]] Json json() const;
  // Its key (see RowKey); absent for a row without sequence numbers.
  [[nodiscard]] std::optional<RowKey> key() const noexcept;
  // Its sequence numbers, as turn_seqs lists them.
  [[nodiscard]] std::span<const Seq> seqs() const noexcept;
  // A number that no row of another text has, in this view or any other, kept while the row
  // is unchanged (a copy of the row has it too); 0 for a row made without one. For a copy of
  // the rows kept elsewhere (link_store), which compares rows by it without reading them.
  [[nodiscard]] std::uint64_t identity() const noexcept;
  // How many of the row's entries are echoes of user messages (see own_echo_msg_id); 0 for
  // most rows.
  [[nodiscard]] std::size_t echo_count() const noexcept;
  // The msg-id that echo entry `index` (in entry order, below echo_count()) carries, as
  // own_echo_msg_id gives it; empty for an index out of range. Valid as long as the row.
  [[nodiscard]] std::string_view echo_msg_id(std::size_t index) const noexcept;

 private:
  friend struct detail::RowAccess;
  Row() = default;

  detail::RowBlock* block_ = nullptr;  // the text, the seqs and the msg-ids of its echoes
  // Read for every row by the merge, the consistency check and the cursor's upkeep, so
  // kept beside the pointer.
  Seq highest_seq_ = 0;
  Seq key_value_ = 0;
  // The highest sequence number of this row and the rows before it in the view that holds
  // it, and whether any of them has one: the view's cursor is the last row's. Set by the
  // view after each apply, from the first row the apply changed.
  Seq highest_so_far_ = 0;
  std::uint8_t key_kind_ = 0;  // 0: no key; else 1 + RowKey::Kind
  bool holds_echo_ = false;
  bool seqs_so_far_ = false;
};

// One step of a change list: what an apply did to the row list, as an operation on index
// ranges (see DigestView::apply_delta with changes).
struct RowChange {
  enum class Kind { Reset, Removed, Inserted, Changed };
  Kind kind = Kind::Reset;
  // The first row concerned, in the list as it stands when this change is applied.
  std::size_t index = 0;
  // The rows concerned; for Reset, the number of rows after it.
  std::size_t count = 0;

  friend bool operator==(const RowChange&, const RowChange&) = default;
};
using RowChanges = std::vector<RowChange>;

// A row's key, by the rule the merge matches rows by: its input_seq, else its first sequence
// number; none for a row without sequence numbers (an open turn, or not a turn at all).
[[nodiscard]] std::optional<RowKey> row_key(const Json& row);
// The key of a held row, from its index; as row_key of its JSON value.
[[nodiscard]] std::optional<RowKey> row_key(const Row& row);

// The input_seq of a held row; as input_seq of its JSON value.
[[nodiscard]] std::optional<Seq> input_seq(const Row& row);
// The sequence numbers of a held row; as turn_seqs of its JSON value.
[[nodiscard]] std::vector<Seq> turn_seqs(const Row& row);

// What an error of the view is about, for a caller that must branch on it: the input did not
// read (BadDocument), memory ran out on the way (OutOfMemory), or a fault of this library
// (Internal). The view is unchanged in each case.
enum class ErrorCode { BadDocument, OutOfMemory, Internal };

// An error of the view: its kind, and the message each function documents. It reads as its
// message: it converts to it, compares equal to it and prints as it, so that code written
// for the message alone keeps working; branch on `code`, never on the words.
struct Error {
  ErrorCode code = ErrorCode::BadDocument;
  std::string message;

  // NOLINTNEXTLINE(google-explicit-constructor): reads as its message
  operator const std::string&() const noexcept { return message; }
  // NOLINTNEXTLINE(google-explicit-constructor)
  operator std::string_view() const noexcept { return message; }

  friend bool operator==(const Error&, const Error&) = default;
  friend bool operator==(const Error& error, std::string_view text) noexcept {
    return error.message == text;
  }
};

// The code's name ("BadDocument", ...).
[[nodiscard]] std::string_view to_string(ErrorCode code) noexcept;
std::ostream& operator<<(std::ostream& out, ErrorCode code);
// Writes the message.
std::ostream& operator<<(std::ostream& out, const Error& error);

// The typed form of a delta document: the rows from position `from` onward, and the
// transcript version they bring the client to.
struct Delta {
  std::uint64_t version = 0;
  std::uint64_t from = 0;
  std::vector<Json> turns;
};

// Reads a delta from JSON text: an object with "version", "from" and "turns" (members in any
// order, others skipped) or an array of the three. On failure, the reader's message, which
// ends with " at line L column C" (apply_delta adds the "bad delta: " prefix), or
// "out of memory" (code OutOfMemory).
[[nodiscard]] std::expected<Delta, Error> read_delta(std::string_view text);

enum class DeltaOutcome { Applied, GapResync };
enum class SnapshotOutcome { Replaced, Merged };

[[nodiscard]] std::string_view to_string(DeltaOutcome outcome);     // "Applied", "GapResync"
[[nodiscard]] std::string_view to_string(SnapshotOutcome outcome);  // "Replaced", "Merged"
std::ostream& operator<<(std::ostream& out, DeltaOutcome outcome);
std::ostream& operator<<(std::ostream& out, SnapshotOutcome outcome);

// Threads: a view is a plain object with one owner and no locks. Calls that only read (the
// const members) may run at the same time as each other; nothing may run at the same time as
// a call that changes the view (the applies, note_own_send, forget_own_send).
//
// Every apply that succeeds invalidates what turns() returned: the span, every Row reference
// taken from it and every view of a row's text. A failed apply and a GapResync leave them
// valid.
class DigestView {
 public:
  // The empty view: no rows, no own sends, version 0.
  DigestView();
  // A copy holds the same rows, version and noted sends, with a history of its own (see
  // mark) and no checkpoint. A moved-from view keeps its version and holds no rows, no noted
  // sends and no drift, with a history of its own; the checkpoints taken of it have nothing
  // left to take back, and so do those of a view assigned to.
  DigestView(const DigestView& other);
  DigestView(DigestView&& other) noexcept;
  DigestView& operator=(const DigestView& other);
  DigestView& operator=(DigestView&& other) noexcept;
  ~DigestView();

  /// A view rebuilt from what was kept of one (see link_store): its rows, each the JSON text
  /// of one row as Row::text() gave it, its version, and its noted sends in the order noted.
  /// The rows are checked as a snapshot's are. Errors: "bad saved rows: row N: " + the
  /// reader's message for a row that is not JSON, "bad saved rows: row N is not one JSON
  /// value" for a text that holds more or less than one value, "bad saved rows: out of
  /// memory".
  [[nodiscard]] static std::expected<DigestView, Error> restore(
      std::span<const std::string_view> rows, std::uint64_t version,
      std::span<const std::string> own_sends);

  /// Applies a delta document given as JSON text.
  /// Applied: keeps the first `from` rows, appends the delta's rows, takes its version.
  /// GapResync, leaving everything as it was, when `from` is past the last held row: the
  /// caller should resync with a snapshot. Malformed text: "bad delta: " + the reader's
  /// message, and the view is unchanged. Running out of memory is never fatal: the error is
  /// then "bad delta: out of memory" (code OutOfMemory; every other error is BadDocument) and
  /// the view is unchanged.
  [[nodiscard]] std::expected<DeltaOutcome, Error> apply_delta(std::string_view text);

  /// Applies a snapshot document ({"turns":[...], "after_predates_window":true?}).
  /// Replaced when flagged with the boolean true or when the view holds no rows; otherwise
  /// Merged: held rows without any sequence number (the open turn) are dropped; an incoming
  /// row overwrites in place the first held row with the same key (see RowKey: its
  /// input_seq, or for a row without one its first sequence number), and the rest are
  /// appended.
  /// Errors: "bad snapshot: " + the reader's message, or "snapshot has no turns array";
  /// the view is then unchanged. Running out of memory gives "bad snapshot: out of memory"
  /// (code OutOfMemory), the view unchanged. The version is never touched.
  [[nodiscard]] std::expected<SnapshotOutcome, Error> apply_snapshot(std::string_view text);

  /// The same two, also saying what changed in `changes`, for an app that updates a list on
  /// screen. `changes` is cleared first, and filled only on Applied, Replaced (one Reset) or
  /// Merged: applying its changes in order to a copy of the rows before the call gives
  /// exactly the rows after it. Removed drops `count` rows at `index`; Inserted inserts at
  /// `index` the `count` rows that stand there in turns() after the call; Changed replaces
  /// the `count` rows at `index` by those that stand there after the call. Each index is
  /// in the list as it stands when that change is applied, and no change moves rows that an
  /// earlier one inserted or changed. A row whose text is the same afterwards is never
  /// reported: an idle resync reports nothing, and the usual open-turn delta one Changed.
  [[nodiscard]] std::expected<DeltaOutcome, Error> apply_delta(std::string_view text,
                                                               RowChanges& changes);
  [[nodiscard]] std::expected<SnapshotOutcome, Error> apply_snapshot(std::string_view text,
                                                                     RowChanges& changes);

  /// The repair of a view that has drifted (see inconsistency): its rows replaced whole by
  /// the snapshot's, whatever the snapshot's flag says, with outcome Replaced and, in
  /// `changes`, one Reset. The noted sends and the version are kept, so echoes already
  /// held are still recognised as this client's and pending_sends() is settled against the
  /// new rows. Errors, messages and the unchanged view on error as for apply_snapshot.
  [[nodiscard]] std::expected<SnapshotOutcome, Error> replace_with_snapshot(std::string_view text);
  [[nodiscard]] std::expected<SnapshotOutcome, Error> replace_with_snapshot(std::string_view text,
                                                                            RowChanges& changes);

  // The held rows, in transcript order, read-only.
  [[nodiscard]] std::span<const Row> turns() const;
  // The largest sequence number held; absent when no row carries one. Kept by the applies
  // (each from the first row it changed), so this call costs the same whatever the number
  // of rows, drifted or not (see docs/performance.md).
  [[nodiscard]] std::optional<Seq> cursor() const;
  // Every sequence number held, row by row (turn_seqs of each row, concatenated).
  [[nodiscard]] std::vector<Seq> seqs() const;
  // The version of the last delta applied; 0 until one is.
  [[nodiscard]] std::uint64_t version() const;

  // Records the msg-id of a message this client sent, so that its echo is recognised.
  // Should memory run out, the msg-id is not recorded and nothing else changes.
  void note_own_send(std::string_view msg_id);
  // True when the msg-id is noted (and not forgotten since): for a caller that must know
  // that a note_own_send took.
  [[nodiscard]] bool is_noted(std::string_view msg_id) const;
  // True when the entry is the gateway's echo of a message noted with note_own_send.
  [[nodiscard]] bool is_own_echo(const Json& entry) const;
  // The same for an entry given by address; a null pointer is never an echo.
  [[nodiscard]] bool is_own_echo(const Json* entry) const;
  // True when one of the row's entries is the echo of a noted message.
  [[nodiscard]] bool is_own_echo(const Row& row) const;
  /// The same for an entry given as JSON text. Errors: "bad entry: " + the reader's message
  /// for a text that is not one JSON value, "bad entry: out of memory".
  [[nodiscard]] std::expected<bool, Error> is_own_echo_text(std::string_view entry_text) const;

  // The noted msg-ids, in the order noted, whose echo is not among the held rows: the sends
  // still waiting for the gateway. A resync that drops the row holding an echo makes its
  // send pending again.
  [[nodiscard]] std::vector<std::string> pending_sends() const;
  // True when one of the held rows carries the echo of `msg_id` (see own_echo_msg_id),
  // noted or not. Costs one hash of the msg-id and about one probe, whatever the number of
  // rows and echoes held; pending_sends() makes one such lookup per noted send.
  [[nodiscard]] bool is_echoed(std::string_view msg_id) const;
  // Every noted msg-id, in the order noted, whether its echo has arrived or not: what a
  // saved view must keep to be restored with the same sends (see restore).
  [[nodiscard]] std::vector<std::string> own_sends() const;
  // Forgets a noted msg-id (a send that failed): its echo is no longer recognised. True
  // when it was noted and is forgotten; while a checkpoint is held, should memory run out,
  // false and nothing is forgotten (is_noted() tells the two apart).
  bool forget_own_send(std::string_view msg_id);

  // Where the view stands in its own history, for a copy of it kept elsewhere (link_store).
  struct Mark {
    std::uint64_t lineage = 0;  // 0: a view that has no history yet
    std::uint64_t applies = 0;
    std::uint64_t send_changes = 0;
  };
  [[nodiscard]] Mark mark() const noexcept;
  // The first row position that what happened since `mark` (taken of this view) may have
  // changed: the rows before it are the same rows at the same positions. Absent when the view
  // cannot tell: a mark of another view or of a copy, or one further back than the view
  // remembers; compare every row (by Row::identity) then.
  [[nodiscard]] std::optional<std::size_t> first_row_changed_since(const Mark& mark) const;
  // The sends noted (true) and forgotten (false) since `mark`, oldest first; absent when the
  // view cannot tell (as above): compare own_sends() then.
  [[nodiscard]] std::optional<std::vector<std::pair<std::string, bool>>> sends_changed_since(
      const Mark& mark) const;

  // A point the view can be taken back to, for a caller that must undo a whole operation of
  // its own when a later part of it fails (a session whose save ran out of memory after the
  // apply). While a checkpoint is held, the changes of the view (applies, noted and
  // forgotten sends) keep what they replace, so a change that cannot keep it fails as out of
  // memory and changes nothing. roll_back() returns the view to the rows, version and noted
  // sends (in their order) it had when the checkpoint was taken; it cannot fail, and what
  // turns() returned before the checkpoint is valid again. A checkpoint that goes without
  // roll_back() keeps the changes. Checkpoints may nest: an inner one takes back only what
  // came after it. A checkpoint belongs to the view it was taken of, which must outlive it
  // and stay in place; assigning to the view drops what was kept (roll_back() then leaves
  // the view as assigned). The marks (see mark) move on with a roll_back, as for a change.
  class Checkpoint {
   public:
    Checkpoint(const Checkpoint&) = delete;
    Checkpoint& operator=(const Checkpoint&) = delete;
    Checkpoint(Checkpoint&& other) noexcept
        : view_(std::exchange(other.view_, nullptr)), depth_(other.depth_) {}
    Checkpoint& operator=(Checkpoint&&) = delete;
    ~Checkpoint() {
      // The outermost checkpoint gone, nothing can be taken back any more: what was kept goes.
      if (view_ != nullptr && --view_->checkpoints_held_ == 0) view_->drop_kept_changes();
    }

    void roll_back() noexcept;

   private:
    friend class DigestView;
    Checkpoint(DigestView& view, std::size_t depth) noexcept : view_(&view), depth_(depth) {}

    DigestView* view_;
    std::size_t depth_;  // the changes kept before this checkpoint
  };
  [[nodiscard]] Checkpoint checkpoint() noexcept;

  // The first thing about the held rows that a well-behaved gateway never produces, in
  // words: sequence numbers that do not increase from entry to entry and row to row, a row
  // without sequence numbers that is not the last row, two rows with the same key. Absent
  // for a consistent view. When it answers, the view has drifted from the gateway's copy
  // (a delta was lost or misapplied): ask the gateway for a snapshot and repair with
  // replace_with_snapshot, which keeps the noted sends.
  // The answer is kept by the applies, each checking only the rows it changed (and the row
  // before them), so this call costs the same whatever the number of rows: a few
  // nanoseconds, or the making of the words when it answers (see docs/performance.md).
  // Check it after every apply.
  [[nodiscard]] std::optional<std::string> inconsistency() const;

 private:
  // While a checkpoint is held: the record for the next change, which kept_change() counts
  // once the change is made (raises std::bad_alloc when out of memory). nullptr otherwise.
  detail::UndoRecord* change_record() {
    return checkpoints_held_ == 0 ? nullptr : next_change_record();
  }
  detail::UndoRecord* next_change_record();
  void kept_change() noexcept;
  void roll_back_to(std::size_t depth) noexcept;
  void drop_kept_changes() noexcept;

  // The noted sends, the consistency answer, the history and the changes kept for the
  // checkpoints: made by the first change that needs them (raises std::bad_alloc when out
  // of memory); an empty one is read until then.
  detail::ViewState& changing_state();
  [[nodiscard]] const detail::ViewState& state() const noexcept;

  std::expected<DeltaOutcome, Error> apply_delta_text(std::string_view text, RowChanges* changes);
  // How a snapshot meets held rows: by its flag (merged unless flagged or the view is
  // empty), or replacing them whatever the flag says.
  enum class SnapshotMode { ByFlag, Replace };
  std::expected<SnapshotOutcome, Error> apply_snapshot_text(std::string_view text,
                                                            SnapshotMode mode, RowChanges* changes);

  std::vector<Row> rows_;
  std::uint64_t version_ = 0;
  std::unique_ptr<detail::ViewState> state_;  // null until first needed, and once moved from
  std::size_t checkpoints_held_ = 0;
};

// The msg-id carried by the echo of a user message: a Context entry of kind
// "drovan_message" whose body is EVENT markup with a "json" attribute holding a JSON object
// with a string "msg-id". Absent for every other entry (and when memory runs out); never an
// error.
[[nodiscard]] std::optional<std::string> own_echo_msg_id(const Json& entry);

/// The same for an entry given as JSON text: its msg-id, or nothing when it is not an echo.
/// Errors: "bad entry: " + the reader's message for a text that is not one JSON value,
/// "bad entry: out of memory".
[[nodiscard]] std::expected<std::optional<std::string>, Error> read_own_echo_msg_id(
    std::string_view entry_text);

}  // namespace link_client::digest

template <>
struct std::hash<link_client::digest::RowKey> {
  std::size_t operator()(const link_client::digest::RowKey& key) const noexcept {
    return std::hash<link_client::digest::Seq>{}(key.value * 2 + static_cast<unsigned>(key.kind));
  }
};
