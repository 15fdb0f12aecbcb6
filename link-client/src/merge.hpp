// merge.hpp: folding the rows of a snapshot into the rows a view already holds.
#pragma once

#include <vector>

#include "link_client/digest.hpp"

namespace link_client::digest::detail {

// Merges `incoming` into `held`, in two steps:
//   1. Every held row that carries no sequence number at all (the gateway's open turn) is
//      dropped; the others keep their order.
//   2. Each incoming row, in order, overwrites in place the first held row that it matches,
//      or is appended when it matches none. Rows appended earlier in the same merge count as
//      held for the rows after them.
//        - A row with input_seq k matches the first held row whose input_seq is k.
//        - A row without input_seq whose first sequence number (the first of its turn_seqs)
//          is f matches the first held row that has no input_seq either and starts with f:
//          a closed turn with a null input, repeated by every resync, is held once.
//        - A row without any sequence number matches nothing.
//
// Runs in time linear in the number of rows: matches are found through a hash table built
// for this call and dropped after it. Rows are moved, never copied. Everything that can run
// out of memory happens before the first row moves, so on std::bad_alloc `held` is as it was.
void merge_rows(std::vector<Json>& held, std::vector<Json> incoming);

}  // namespace link_client::digest::detail
