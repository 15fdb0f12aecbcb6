// merge.hpp: folding a document's rows into the rows a view holds, and saying what changed.
#pragma once

#include <vector>

#include "document_index.hpp"
#include "link_client/digest.hpp"
#include "undo_log.hpp"

namespace link_client::digest::detail {

// Merges the rows of `incoming` into `held`, in two steps:
//   1. Every held row without a key (no sequence number at all: the gateway's open turn) is
//      dropped; the others keep their order.
//   2. Each incoming row, in order, takes the place of the first row with its key (see
//      RowKey), or is appended when no row has it. Rows appended earlier in the same merge
//      count as held for the rows after them. A row without a key is always appended.
// A held row whose text equals the row that takes its place stays as it is, and so does a
// dropped row at the end of the list whose text equals the appended row that takes its
// position (the open turn that every resync repeats).
//
// Runs in time linear in the number of rows. A gateway's keys grow from row to row, so the
// held and the incoming keys are walked side by side as two sorted lists; only when either
// list turns out not to be strictly increasing does the merge go on through a hash table of
// keys built for the call. Everything that can run out of memory happens before the first
// held row changes, so on std::bad_alloc `held` is as it was. With `changes`, appends what
// changed (see RowChange); rows whose text did not change are never reported. Returns the
// first position of `held` that does not hold the row it held before (its new size when
// there is none): the rows before it are the same rows at the same places.
// With `undo`, keeps in it what the merge replaced (see UndoRecord).
std::size_t merge_rows(std::vector<Row>& held, const DocumentIndex& incoming, RowChanges* changes,
                       UndoRecord* undo = nullptr);

// Keeps the first `from` held rows (from <= held.size()) and puts the delta's rows after them.
// Held rows past `from` whose text equals the incoming row at their position stay as they
// are. The same guarantees as merge_rows; the time grows with the rows the delta brings and
// drops, not with the rows kept.
void splice_rows(std::vector<Row>& held, std::size_t from, const DocumentIndex& incoming,
                 RowChanges* changes, UndoRecord* undo = nullptr);

// Builds the rows of a document for a view as each is indexed (raises std::bad_alloc when
// out of memory).
class RowBuilder final : public RowObserver {
 public:
  void row_indexed(const DocumentIndex& index, std::size_t row) override;
  void rows_restarted() override { rows.clear(); }

  std::vector<Row> rows;
};

}  // namespace link_client::digest::detail
