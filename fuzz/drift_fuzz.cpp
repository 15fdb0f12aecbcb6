// fuzz-drift: the consistency answer a view keeps as it applies, against the full check.
// The input is the choices of a gateway that drifts (test_support::DriftingGateway: lost
// deltas, rows sent twice, numbers out of order, open turns in the middle, snapshots missing
// rows, deltas from any position, odd rows), whose documents a view applies one by one.
//   - After every apply, inconsistency() gives exactly what the full check
//     (test_support::reference_inconsistency) gives for the rows held, word for word.
//   - A GapResync or an error leaves the answer as it was.
//   - The same for the kept cursor against the walk over every row's numbers.
//   - A view restored from the rows gives the same answer.
//   - Replacing the rows with the gateway's own snapshot leaves nothing to report.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "check.hpp"
#include "link_client/digest.hpp"
#include "test_support/drift.hpp"

namespace {

using link_client::digest::DeltaOutcome;
using link_client::digest::DigestView;
using link_client::digest::Row;

void require_same_answer(const DigestView& view, std::string_view document) {
  const std::optional<std::string> kept = view.inconsistency();
  const std::optional<std::string> full = test_support::reference_inconsistency(view.turns());
  if (kept != full) {
    fuzz::fail("the kept answer differs from the full check",
               "kept: " + kept.value_or("none") + "\nfull: " + full.value_or("none") +
                   "\nafter: " + std::string(document));
  }
  if (view.cursor() != test_support::reference_cursor(view.turns())) {
    fuzz::fail("the kept cursor differs from the walk over every row", std::string(document));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  test_support::DriftingGateway gateway([&](std::uint64_t bound) {
    return input.ConsumeIntegralInRange<std::uint64_t>(0, bound - 1);
  });
  DigestView view;
  // Enough documents to grow a few dozen rows; each consumes some of the input, and an input
  // used up gives zeros, so the loop also ends on its own.
  for (int step = 0; step < 64 && input.remaining_bytes() > 0; ++step) {
    const test_support::Document document = gateway.next_document();
    const std::optional<std::string> before = view.inconsistency();
    bool changed = true;
    switch (document.kind) {
      case test_support::Document::Kind::Delta: {
        const auto outcome = view.apply_delta(document.text);
        fuzz::require(outcome.has_value(), "a gateway's delta is refused");
        changed = *outcome == DeltaOutcome::Applied;
        break;
      }
      case test_support::Document::Kind::Snapshot:
        fuzz::require(view.apply_snapshot(document.text).has_value(),
                      "a gateway's snapshot is refused");
        break;
      case test_support::Document::Kind::Replacement:
        fuzz::require(view.replace_with_snapshot(document.text).has_value(),
                      "a gateway's snapshot is refused");
        fuzz::require(!view.inconsistency().has_value(), "the repair leaves drift");
        break;
    }
    require_same_answer(view, document.text);
    if (!changed) fuzz::require(view.inconsistency() == before, "a GapResync moved the answer");
    // A malformed document changes nothing, the answer included.
    fuzz::require(!view.apply_delta(document.text.substr(0, document.text.size() / 2)),
                  "half a delta is taken");
    fuzz::require(view.inconsistency() == test_support::reference_inconsistency(view.turns()),
                  "an error moved the answer");
  }
  std::vector<std::string_view> rows;
  for (const Row& row : view.turns()) rows.push_back(row.text());
  const auto restored = DigestView::restore(rows, view.version(), {});
  fuzz::require(restored.has_value(), "the view's own rows are refused");
  fuzz::require(restored->inconsistency() == view.inconsistency(), "restored: another answer");
  fuzz::require(restored->cursor() == view.cursor(), "restored: another cursor");
  return 0;
}
