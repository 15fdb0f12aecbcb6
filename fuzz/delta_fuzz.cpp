// fuzz-delta: read_delta and apply_delta on any text, over a view holding a few rows.
//   - An error or GapResync leaves the whole state as it was: rows, version, cursor, seqs
//     and own sends.
//   - The error is "bad delta: " + read_delta's message, which ends with a position.
//   - Applied leaves the first `from` old rows followed by the delta's rows, and the
//     delta's version; GapResync comes exactly when `from` is past the last row.
//   - What the reader takes agrees with nlohmann/json's reading of the same text, and a
//     plain document of the Delta shape written out compactly is always taken.
#include <fuzzer/FuzzedDataProvider.h>

#include <array>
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

using link_client::digest::Delta;
using link_client::digest::DeltaOutcome;
using link_client::digest::Error;
using link_client::digest::read_delta;

// The delta a document holds by nlohmann/json's reading: the object form (other members
// skipped) or the array of three; absent for any other shape.
std::optional<Delta> model_delta(const fuzz::Json& document) {
  std::array<const fuzz::Json*, 3> fields{};
  if (document.is_object()) {
    constexpr std::array<std::string_view, 3> names{"version", "from", "turns"};
    for (std::size_t i = 0; i < 3; ++i) {
      const auto found = document.find(names[i]);
      if (found == document.end()) return std::nullopt;
      fields[i] = &*found;
    }
  } else if (document.is_array() && document.size() == 3) {
    for (std::size_t i = 0; i < 3; ++i) fields[i] = &document[i];
  } else {
    return std::nullopt;
  }
  const std::optional<std::uint64_t> version = test_support::model_sequence_number(*fields[0]);
  const std::optional<std::uint64_t> from = test_support::model_sequence_number(*fields[1]);
  if (!version || !from || !fields[2]->is_array()) return std::nullopt;
  return Delta{.version = *version,
               .from = *from,
               .turns = fields[2]->get_ref<const fuzz::Json::array_t&>()};
}

std::string describe(const Delta& delta) {
  return "version " + std::to_string(delta.version) + ", from " + std::to_string(delta.from) +
         ", turns " + fuzz::text_of_all(delta.turns);
}

void require_same(const Delta& seen, const Delta& expected, std::string_view what,
                  std::string_view text) {
  if (seen.version == expected.version && seen.from == expected.from &&
      fuzz::text_of_all(seen.turns) == fuzz::text_of_all(expected.turns)) {
    return;
  }
  fuzz::fail(what, "text: [" + std::string(text) + "]\nseen:     " + describe(seen) +
                       "\nexpected: " + describe(expected));
}

// The reader against nlohmann/json: what it takes, nlohmann/json reads the same way; and
// any plain document of the Delta shape, written out compactly, it takes.
void check_reader(std::string_view text, const std::expected<Delta, Error>& delta) {
  const fuzz::Json document = fuzz::parse_leniently(text);
  const std::optional<Delta> expected = model_delta(document);
  if (delta) {
    if (!expected) fuzz::fail("a delta taken is a valid Delta document", std::string(text));
    require_same(*delta, *expected, "the reader reads a delta as nlohmann/json does", text);
  }
  if (expected && fuzz::plain_document(document)) {
    const std::string compact = fuzz::text_of(document);
    const auto again = read_delta(compact);
    if (!again)
      fuzz::fail("a plain Delta document is taken", compact + "\n" + again.error().message);
    require_same(*again, *expected, "the reader reads a plain delta as written", compact);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  fuzz::DigestView view;
  fuzz::set_up_view(input, view);
  const std::string text = input.ConsumeRemainingBytesAsString();

  const fuzz::ViewState before = fuzz::capture(view);
  const auto delta = read_delta(text);
  link_client::digest::RowChanges changes;
  const auto result = view.apply_delta(text, changes);
  const fuzz::ViewState after = fuzz::capture(view);
  if (result && *result == DeltaOutcome::Applied) {
    fuzz::check_changes(changes, before, view);
  } else {
    fuzz::require(changes.empty(), "an error or a gap reports no change");
  }
  check_reader(text, delta);

  const auto unchanged = [&](std::string_view what) {
    if (after != before) {
      fuzz::fail(what, "before:\n" + fuzz::describe(before) + "\nafter:\n" + fuzz::describe(after));
    }
  };
  if (!delta) {
    fuzz::require(!result && result.error() == "bad delta: " + delta.error().message,
                  "a malformed delta is \"bad delta: \" + the reader's message");
    fuzz::require(fuzz::has_position(delta.error()) || delta.error() == "out of memory",
                  "the reader's message ends with its position");
    unchanged("an error leaves the view as it was");
    return 0;
  }
  fuzz::require(result.has_value(), "a delta that reads is applied");
  if (delta->from > before.rows.size()) {
    fuzz::require(*result == DeltaOutcome::GapResync, "from past the last row is GapResync");
    unchanged("GapResync leaves the view as it was");
    return 0;
  }
  fuzz::require(*result == DeltaOutcome::Applied, "from within the rows is Applied");
  std::vector<fuzz::Json> expected(before.rows.begin(),
                                   before.rows.begin() + static_cast<std::ptrdiff_t>(delta->from));
  expected.insert(expected.end(), delta->turns.begin(), delta->turns.end());
  if (after.rows_text != fuzz::text_of_all(expected)) {
    fuzz::fail("Applied keeps the first `from` rows and appends the delta's",
               "before:\n" + fuzz::describe(before) + "\nafter:\n" + fuzz::describe(after));
  }
  fuzz::require(after.version == delta->version, "Applied takes the delta's version");
  fuzz::require(after.echoes == before.echoes, "a delta leaves own sends alone");
  return 0;
}
