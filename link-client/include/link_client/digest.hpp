// digest.hpp: the client's copy of a conversation, kept in step by deltas and snapshots.
//
// The gateway describes the conversation as an ordered list of turn rows (JSON objects).
// A delta rewrites the rows from a position onward; a snapshot carries the whole
// transcript and is sent on resync. Rows stay JSON values as received; only Delta has a
// typed form. Every operation that reads outside input returns std::expected; on error
// the view is unchanged.
//
//   link_client::digest::DigestView v;
//   auto r = v.apply_delta(R"({"version":2,"from":0,"turns":[]})");
//   if (!r) std::cerr << r.error() << '\n';   // "bad delta: ..."
//   else if (*r == DeltaOutcome::GapResync) request_snapshot();
#pragma once

#include <cstdint>
#include <expected>
#include <iosfwd>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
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
// "out of memory".
[[nodiscard]] std::expected<Delta, std::string> read_delta(std::string_view text);

enum class DeltaOutcome { Applied, GapResync };
enum class SnapshotOutcome { Replaced, Merged };

[[nodiscard]] std::string_view to_string(DeltaOutcome outcome);     // "Applied", "GapResync"
[[nodiscard]] std::string_view to_string(SnapshotOutcome outcome);  // "Replaced", "Merged"
std::ostream& operator<<(std::ostream& out, DeltaOutcome outcome);
std::ostream& operator<<(std::ostream& out, SnapshotOutcome outcome);

class DigestView {
 public:
  // The empty view: no rows, no own sends, version 0.
  DigestView();

  /// Applies a delta document given as JSON text.
  /// Applied: keeps the first `from` rows, appends the delta's rows, takes its version.
  /// GapResync, leaving everything as it was, when `from` is past the last held row: the
  /// caller should resync with a snapshot. Malformed text: "bad delta: " + the reader's
  /// message, and the view is unchanged. Running out of memory is never fatal: the error is
  /// then "bad delta: out of memory" and the view is unchanged.
  [[nodiscard]] std::expected<DeltaOutcome, std::string> apply_delta(std::string_view text);

  /// Applies a snapshot document ({"turns":[...], "after_predates_window":true?}).
  /// Replaced when flagged with the boolean true or when the view holds no rows; otherwise
  /// Merged: held rows without any sequence number (the open turn) are dropped; an incoming
  /// row overwrites in place the first held row with the same input_seq (a row without
  /// input_seq: the first held row that has none either and starts with the same sequence
  /// number), and the rest are appended.
  /// Errors: "bad snapshot: " + the reader's message, or "snapshot has no turns array";
  /// the view is then unchanged. Running out of memory gives "bad snapshot: out of memory",
  /// the view unchanged. The version is never touched.
  [[nodiscard]] std::expected<SnapshotOutcome, std::string> apply_snapshot(std::string_view text);

  // The held rows, in transcript order, read-only.
  [[nodiscard]] std::span<const Json> turns() const;
  // The largest sequence number held; absent when no row carries one.
  [[nodiscard]] std::optional<Seq> cursor() const;
  // Every sequence number held, row by row (turn_seqs of each row, concatenated).
  [[nodiscard]] std::vector<Seq> seqs() const;
  // The version of the last delta applied; 0 until one is.
  [[nodiscard]] std::uint64_t version() const;

  // Records the msg-id of a message this client sent, so that its echo is recognised.
  // Should memory run out, the msg-id is not recorded and nothing else changes.
  void note_own_send(std::string_view msg_id);
  // True when the entry is the gateway's echo of a message noted with note_own_send.
  [[nodiscard]] bool is_own_echo(const Json& entry) const;
  // The same for an entry given by address; a null pointer is never an echo.
  [[nodiscard]] bool is_own_echo(const Json* entry) const;

 private:
  std::expected<DeltaOutcome, std::string> apply_delta_text(std::string_view text);
  std::expected<SnapshotOutcome, std::string> apply_snapshot_text(std::string_view text);

  std::vector<Json> turns_;
  std::unordered_set<std::string> own_sends_;
  std::uint64_t version_ = 0;
};

// The msg-id carried by the echo of a user message: a Context entry of kind
// "drovan_message" whose body is EVENT markup with a "json" attribute holding a JSON object
// with a string "msg-id". Absent for every other entry (and when memory runs out); never an
// error.
[[nodiscard]] std::optional<std::string> own_echo_msg_id(const Json& entry);

}  // namespace link_client::digest
