// fuzz-snapshot: apply_snapshot on any text, over a view in one of a few states.
//   - An error leaves the whole state as it was; its message is "snapshot has no turns
//     array" or "bad snapshot: " + the reader's message with its position.
//   - Replaced (flagged with true, or an empty view) holds exactly the incoming rows;
//     Merged holds what the reference merge of test_support/rows_model.hpp gives; either way the
//     version and own sends stay.
//   - After a merge the only rows without sequence numbers are the incoming ones.
//   - Re-applying an unflagged snapshot settles: when its rows without sequence numbers all
//     come last, a second merge leaves the rows as the first merge did; a third application
//     always leaves them as the second did.
//   - Text the reader takes is JSON to nlohmann/json too; a plain document with a turns array
//     written out compactly is always taken.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "check.hpp"
#include "json_text.hpp"
#include "link_client/digest.hpp"
#include "test_support/rows_model.hpp"
#include "view_fixture.hpp"

namespace {

using fuzz::Json;
using link_client::digest::SnapshotOutcome;

constexpr std::string_view no_turns_array = "snapshot has no turns array";
constexpr std::string_view bad_snapshot = "bad snapshot: ";

const Json::array_t* turns_of(const Json& document) {
  if (!document.is_object()) return nullptr;
  const auto turns = document.find("turns");
  return turns == document.end() ? nullptr : turns->get_ptr<const Json::array_t*>();
}

bool predates_window(const Json& document) {
  const auto flag = document.find("after_predates_window");
  return flag != document.end() && flag->is_boolean() && flag->get<bool>();
}

bool has_seqs(const Json& row) { return !test_support::model_turn_seqs(row).empty(); }

std::string seqless_text(std::span<const Json> rows) {
  std::vector<Json> seqless;
  for (const Json& row : rows) {
    if (!has_seqs(row)) seqless.push_back(row);
  }
  return fuzz::text_of_all(seqless);
}

// Whether every row without sequence numbers comes after every row with some, as the
// gateway's open turn does.
bool seqless_rows_last(std::span<const Json> rows) {
  bool seen_seqless = false;
  for (const Json& row : rows) {
    if (!has_seqs(row)) {
      seen_seqless = true;
    } else if (seen_seqless) {
      return false;
    }
  }
  return true;
}

[[noreturn]] void fail_with_states(std::string_view what, std::string_view text,
                                   const fuzz::ViewState& before, const fuzz::ViewState& after) {
  fuzz::fail(what, "text: [" + std::string(text) + "]\nbefore:\n" + fuzz::describe(before) +
                       "\nafter:\n" + fuzz::describe(after));
}

// Applies `text`, which nlohmann/json reads as `document`, and checks the outcome and the
// view against the model. Absent when the view refused the text.
std::optional<SnapshotOutcome> apply_and_check(fuzz::DigestView& view, std::string_view text,
                                               const Json& document) {
  const fuzz::ViewState before = fuzz::capture(view);
  link_client::digest::RowChanges changes;
  const auto result = view.apply_snapshot(text, changes);
  const fuzz::ViewState after = fuzz::capture(view);
  if (result) {
    fuzz::check_changes(changes, before, view);
  } else {
    fuzz::require(changes.empty(), "an error reports no change");
  }

  if (!result) {
    if (after != before)
      fail_with_states("an error leaves the view as it was", text, before, after);
    const std::string& error = result.error();
    if (error == no_turns_array) {
      fuzz::require(!document.is_discarded(), "text read as JSON is JSON to nlohmann/json too");
      fuzz::require(turns_of(document) == nullptr, "no turns array only when there is none");
    } else {
      const std::string_view message =
          std::string_view(error).substr(error.starts_with(bad_snapshot) ? bad_snapshot.size() : 0);
      fuzz::require(error.starts_with(bad_snapshot) &&
                        (fuzz::has_position(message) || message == "out of memory"),
                    "a malformed snapshot is \"bad snapshot: \" + a message with a position");
    }
    return std::nullopt;
  }

  fuzz::require(!document.is_discarded(), "text read as JSON is JSON to nlohmann/json too");
  const Json::array_t* incoming = turns_of(document);
  fuzz::require(incoming != nullptr, "a snapshot taken has a turns array");
  const bool replaces = predates_window(document) || before.rows.empty();
  fuzz::require(*result == (replaces ? SnapshotOutcome::Replaced : SnapshotOutcome::Merged),
                "Replaced exactly when flagged with true or when the view is empty");

  const std::string expected =
      fuzz::text_of_all(replaces ? *incoming : test_support::model_merge(before.rows, *incoming));
  if (after.rows_text != expected) {
    fail_with_states(replaces ? "Replaced holds the incoming rows"
                              : "Merged holds what the reference merge gives",
                     text, before, after);
  }
  if (after.version != before.version || after.echoes != before.echoes) {
    fail_with_states("a snapshot leaves the version and own sends alone", text, before, after);
  }
  if (!replaces && seqless_text(after.rows) != seqless_text(*incoming)) {
    fail_with_states("after a merge only incoming rows lack sequence numbers", text, before, after);
  }
  return *result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  fuzz::DigestView view;
  fuzz::set_up_view(input, view);
  const std::string text = input.ConsumeRemainingBytesAsString();
  const Json document = fuzz::parse_leniently(text);
  const fuzz::DigestView set_up = view;

  const std::optional<SnapshotOutcome> first = apply_and_check(view, text, document);
  if (!first) {
    if (turns_of(document) != nullptr && fuzz::plain_document(document)) {
      // A plain document that only the form of the original text kept out (a byte-order
      // mark, text after a NUL byte): written out compactly, it must be taken.
      fuzz::DigestView again = set_up;
      fuzz::require(apply_and_check(again, fuzz::text_of(document), document).has_value(),
                    "a plain snapshot document with a turns array is taken");
    }
    return 0;
  }
  if (predates_window(document)) return 0;

  const std::string first_rows = fuzz::capture(view).rows_text;
  const std::optional<SnapshotOutcome> second = apply_and_check(view, text, document);
  fuzz::require(second.has_value(), "a snapshot taken once is taken again");
  const std::string second_rows = fuzz::capture(view).rows_text;
  if (*first == SnapshotOutcome::Merged && seqless_rows_last(*turns_of(document)) &&
      second_rows != first_rows) {
    fuzz::fail("a merge repeated settles at once when rows without numbers come last",
               "text: [" + text + "]\nfirst:  " + first_rows + "\nsecond: " + second_rows);
  }
  fuzz::require(apply_and_check(view, text, document).has_value(),
                "a snapshot taken twice is taken a third time");
  const std::string third_rows = fuzz::capture(view).rows_text;
  if (third_rows != second_rows) {
    fuzz::fail("a third application leaves the rows as the second did",
               "text: [" + text + "]\nsecond: " + second_rows + "\nthird:  " + third_rows);
  }
  return 0;
}
