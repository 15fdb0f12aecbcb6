// rows_model.hpp: sequence numbers and the snapshot merge as a deliberately simple reference
// for tests: nothing here calls the library's own row functions, the merge is a linear scan
// of the held rows for every incoming row, with no tables and no planning.
#pragma once

#include <optional>
#include <span>
#include <vector>

#include "link_client/digest.hpp"

namespace test_support {

using link_client::digest::Json;
using link_client::digest::Seq;

// A usable sequence number: a plain JSON integer from 0 to 2^64-1.
[[nodiscard]] std::optional<Seq> model_sequence_number(const Json& value);
// A row's input_seq: a plain JSON integer from 0 to 2^64-1 under "input_seq" of an object.
[[nodiscard]] std::optional<Seq> model_input_seq(const Json& row);
// The "seq" of the body under an entry's first key (keys in ascending byte order).
[[nodiscard]] std::optional<Seq> model_entry_seq(const Json& entry);
// input_seq, then each entry's seq in entry order.
[[nodiscard]] std::vector<Seq> model_turn_seqs(const Json& row);
// Every row's turn_seqs, concatenated.
[[nodiscard]] std::vector<Seq> model_seqs(std::span<const Json> rows);

// Merges a snapshot's rows into the held rows:
//   1. drop every held row without any sequence number;
//   2. for each incoming row in order: a row with input_seq k overwrites the first row
//      (held or appended earlier) whose input_seq is k; a row without input_seq but with a
//      first sequence number f overwrites the first row that has no input_seq and whose
//      first sequence number is f (a closed turn whose input is null); otherwise, and for
//      a row without any sequence number, it is appended.
[[nodiscard]] std::vector<Json> model_merge(std::span<const Json> held,
                                            std::span<const Json> incoming);

}  // namespace test_support
