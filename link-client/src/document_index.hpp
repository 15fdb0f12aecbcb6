// document_index.hpp: one pass over a delta or snapshot document that checks it and finds its
// rows.
//
// The pass takes exactly the texts that the reader (json_reader.hpp, and read_delta for
// deltas) takes, without building any JSON value: it walks the text once, with the reader's
// own walk of the grammar (json_walk.hpp) over a sink that builds nothing, and notes for each
// row of the "turns" array where its text stands and what the view needs of it: its sequence
// numbers (turn_seqs), whether it has an input_seq, and the msg-ids of the own-send echoes
// among its entries. On a text it refuses, the caller runs the reader to learn the fault's
// message.
//
//   SnapshotIndex index;
//   if (!index_snapshot(text, index)) return "bad snapshot: " + parse_json(text).error();
//   if (!index.has_turns) return "snapshot has no turns array";
//   for (const IndexedRow& row : index.rows) use(index.text_of(row), index.seqs_of(row));
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "json/string_scan.hpp"
#include "link_client/digest.hpp"
#include "view_history.hpp"

namespace link_client::digest::detail {

// One row of a document: where its text stands, and where its index fields stand in the
// document's lists.
struct IndexedRow {
  std::size_t offset = 0;  // of the row's first byte in the document
  std::size_t size = 0;    // of the row's text, from its first byte to its last
  std::size_t seq_begin = 0;
  std::size_t seq_count = 0;
  std::size_t echo_begin = 0;
  std::size_t echo_count = 0;
  bool has_input_seq = false;  // the first of its seqs is its input_seq
};

struct DocumentIndex {
  std::string_view text;
  std::vector<IndexedRow> rows;
  std::vector<Seq> seqs;              // every row's turn_seqs, row after row
  std::vector<std::string> echo_ids;  // the msg-ids of echoes, row after row
  // Where the identities of the rows built from the document come from (see Row::identity);
  // none: rows without one.
  ViewHistory* history = nullptr;

  [[nodiscard]] std::string_view text_of(const IndexedRow& row) const {
    return text.substr(row.offset, row.size);
  }
  [[nodiscard]] std::span<const Seq> seqs_of(const IndexedRow& row) const {
    return std::span<const Seq>(seqs).subspan(row.seq_begin, row.seq_count);
  }
  [[nodiscard]] std::span<const std::string> echo_ids_of(const IndexedRow& row) const {
    return std::span<const std::string>(echo_ids).subspan(row.echo_begin, row.echo_count);
  }
};

struct SnapshotIndex : DocumentIndex {
  bool has_turns = false;        // the document is an object whose "turns" is an array
  bool predates_window = false;  // its "after_predates_window" is the boolean true
};

struct DeltaIndex : DocumentIndex {
  std::uint64_t version = 0;
  std::uint64_t from = 0;
};

// Told of each row as soon as it is indexed, while its text is still in the processor's
// cache: a snapshot that will replace the view's rows builds each row there and then.
class RowObserver {
 public:
  // Row `row` of `index.rows` is complete.
  virtual void row_indexed(const DocumentIndex& index, std::size_t row) = 0;
  // A repeated "turns" key starts the rows over: forget those seen so far.
  virtual void rows_restarted() = 0;

 protected:
  RowObserver() = default;
  RowObserver(const RowObserver&) = default;
  RowObserver(RowObserver&&) = default;
  RowObserver& operator=(const RowObserver&) = default;
  RowObserver& operator=(RowObserver&&) = default;
  ~RowObserver() = default;
};

// Each returns false, with `index` in no particular state, exactly when the reader refuses
// the text: parse_json for a snapshot, read_delta for a delta. `scan` is how string contents
// are skipped (string_scan.hpp): eight bytes at a time, or one at a time for tests to hold the
// first against. Running out of memory raises std::bad_alloc.
[[nodiscard]] bool index_snapshot(std::string_view text, SnapshotIndex& index,
                                  StringScan scan = StringScan::words,
                                  RowObserver* observer = nullptr);
[[nodiscard]] bool index_delta(std::string_view text, DeltaIndex& index,
                               StringScan scan = StringScan::words);

}  // namespace link_client::digest::detail
