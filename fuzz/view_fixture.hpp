// view_fixture.hpp: a DigestView in one of a few states, set up from the fuzzer's input, and
// the whole observable state of a view for before/after comparisons.
#pragma once

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "link_client/digest.hpp"

namespace fuzz {

using link_client::digest::DigestView;
using link_client::digest::Json;
using link_client::digest::Seq;

// Everything a caller can observe of a view. Own sends are observed through is_own_echo on
// the echoes of a fixed list of identifiers, some noted and some not.
struct ViewState {
  std::vector<Json> rows;
  std::string rows_text;           // text_of(rows): compares numbers by kind as well as value
  std::vector<std::string> texts;  // each row's text as the view holds it
  std::uint64_t version = 0;
  std::optional<Seq> cursor;
  std::vector<Seq> seqs;
  std::vector<bool> echoes;

  friend bool operator==(const ViewState& a, const ViewState& b) {
    return a.rows_text == b.rows_text && a.texts == b.texts && a.version == b.version &&
           a.cursor == b.cursor && a.seqs == b.seqs && a.echoes == b.echoes;
  }
};

// Captures `view`, and checks on the way that its cursor and seqs are those of its rows.
[[nodiscard]] ViewState capture(const DigestView& view);

// Checks a change list against the states before and after the apply that produced it:
// replayed on the rows before, it gives the rows after, reporting no row whose text stayed.
void check_changes(const link_client::digest::RowChanges& changes, const ViewState& before,
                   const DigestView& view);

// A readable account of a state for failure reports.
[[nodiscard]] std::string describe(const ViewState& state);

// Sets `view` up from bytes taken off the end of the input (FuzzedDataProvider reads
// integers from the back): one byte chooses one of a few fixed states (the rows of the
// test program's scenarios, odd rows, repeated sequence numbers) or rows generated from the
// following bytes; then a version and the noted own sends. Builds through apply_snapshot
// and apply_delta, and fails if the view does not take the rows exactly.
void set_up_view(FuzzedDataProvider& input, DigestView& view);

}  // namespace fuzz
