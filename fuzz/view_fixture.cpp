/*
 * Puts a DigestView into a state chosen by fuzzer input and takes comparable pictures of such
 * views. set_up_view picks fixed or generated rows, feeds them in through a snapshot and, for a
 * nonzero version, an empty delta, notes own sends, then uses capture to confirm that the view
 * holds just that. capture checks the view's seqs and cursor against a model computed from its
 * rows, and check_changes replays a change list on texts captured earlier. The order of the known
 * identifiers gives each flag in ViewState::echoes its meaning.
 */
#include "view_fixture.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <limits>
#include <string_view>
#include <utility>

#include "check.hpp"
#include "json_text.hpp"
#include "test_support/change_replay.hpp"
#include "test_support/rows.hpp"
#include "test_support/rows_model.hpp"

namespace fuzz {

namespace {

using test_support::agent_entry;
using test_support::closed_turn;
using test_support::echo_entry;
using test_support::null_input_turn;
using test_support::open_turn;

// Identifiers whose echoes capture() asks is_own_echo about; set_up_view notes the first
// three. The second needs escaping both as JSON and as markup.
constexpr std::array<std::string_view, 5> known_ids{"u-1", "q\"a&lt;<br>\n\\/\xC3\xA9", "", "u-2",
                                                    "U-1"};
// Splits known_ids by position, so its order matters: indexes 0 to 2 are noted, while "u-2" and
// "U-1" must stay unknown. "U-1" differs from the noted "u-1" only in case, which exposes a match
// that ignores case.
constexpr std::size_t noted_ids = 3;

const std::vector<Json>& known_echoes() {
  static const std::vector<Json> echoes = [] {
    std::vector<Json> built;
    built.reserve(known_ids.size());
    for (std::string_view id : known_ids) built.push_back(echo_entry(id));
    return built;
  }();
  return echoes;
}

constexpr Seq max_seq = std::numeric_limits<Seq>::max();

// The fixed states: the scenarios' rows, then rows that stress the rules.
std::vector<Json> preset_rows(std::size_t which) {
  switch (which) {
    case 0: return {};
    case 1: return {closed_turn(1, {2}), open_turn("open")};
    case 2: return {closed_turn(1, {2}), closed_turn(3, {4}), closed_turn(5, {6})};
    case 3: return {closed_turn(1, {2}), null_input_turn(3, "ctx3"), open_turn("open")};
    case 4:
      return {
          5,
          "row",
          Json::array({1, 2}),
          nullptr,
          Json{{"input_seq", 3.0}},
          Json{{"input_seq", "3"}, {"entries", Json::array({Json{{"Agent", Json{{"seq", 4}}}}})}},
          Json{{"input_seq", -3}},
          Json{{"input_seq", 1}, {"entries", Json{{"Agent", Json{{"seq", 2}}}}}},
          Json{{"entries", Json::array({Json{{"B", Json{{"seq", 2}}}, {"A", Json{{"seq", 1}}}}})}},
      };
    case 5:
      return {closed_turn(1, {2}),          closed_turn(1, {3}), null_input_turn(4, "first"),
              null_input_turn(4, "second"), open_turn("a"),      open_turn("b")};
    default:
      return {Json{{"input_seq", max_seq}, {"entries", Json::array()}}, closed_turn(0, {0, 0}),
              Json{{"input_seq", 1.5}}};
  }
}
// Counts cases 0 to 5 of preset_rows plus its default, which serves 6. A state added there needs
// its own case and a higher count here, or one state is never selected.
constexpr std::uint8_t preset_count = 7;

// Small numbers so that rows collide; now and then the largest one.
Seq small_seq(FuzzedDataProvider& input) {
  const auto n = input.ConsumeIntegralInRange<unsigned>(0, 6);
  return n == 6 ? max_seq : n;
}

Json generated_row(FuzzedDataProvider& input, std::size_t serial) {
  // The serial is the row's index, so rows that draw the same sequence numbers still differ in
  // text: "g0", "g1" and so on.
  const std::string text = "g" + std::to_string(serial);
  switch (input.ConsumeIntegralInRange<int>(0, 7)) {
    case 0: {  // a closed turn
      Json entries = Json::array();
      for (auto n = input.ConsumeIntegralInRange<int>(0, 2); n > 0; --n) {
        entries.push_back(agent_entry(small_seq(input), text));
      }
      return Json{{"input", text}, {"input_seq", small_seq(input)}, {"entries", entries}};
    }
    case 1:  // a closed turn whose input is null
      return null_input_turn(small_seq(input), text);
    case 2:  // the open turn
      return open_turn(text);
    case 3:  // a closed turn whose first entry has no seq
      return Json{{"input_seq", small_seq(input)},
                  {"entries", Json::array({Json{{"Boundary", Json{{"kind", "clear"}}}},
                                           agent_entry(small_seq(input), text)})}};
    case 4:  // a null-input turn whose first entry has no seq
      return Json{{"input", nullptr},
                  {"entries", Json::array({Json{{"Context", Json{{"kind", "file"}, {"body", "x"}}}},
                                           agent_entry(small_seq(input), text)})}};
    case 5: {  // an input_seq that does not count
      const std::array<Json, 5> odd{3.0, "3", -3, nullptr, true};
      Json row{{"input", text},
               {"input_seq", odd[input.ConsumeIntegralInRange<std::size_t>(0, 4)]}};
      if (input.ConsumeBool()) row["entries"] = Json::array({agent_entry(small_seq(input), text)});
      return row;
    }
    case 6: {  // not an object
      const std::array<Json, 5> odd{5, text, Json::array({1}), nullptr, Json::object()};
      return odd[input.ConsumeIntegralInRange<std::size_t>(0, 4)];
    }
    // Taken for the draw 7. The echo carries the first known identifier, which set_up_view notes
    // only after the snapshot has been applied.
    default:  // a closed turn holding an echo
      return Json{{"input", text},
                  {"input_seq", small_seq(input)},
                  {"entries", Json::array({echo_entry(known_ids[0])})}};
  }
}

// Gives an empty view on success. On failure the view refers to text held by the result, so the
// result must outlive its use; set_up_view keeps it in the scope of the if statement.
std::string_view apply_error(const auto& result) {
  return result ? std::string_view() : std::string_view(result.error());
}

}  // namespace

ViewState capture(const DigestView& view) {
  ViewState state;
  for (const auto& row : view.turns()) {
    state.rows.push_back(row.json());
    state.texts.emplace_back(row.text());
  }
  state.rows_text = text_of_all(state.rows);
  state.version = view.version();
  state.cursor = view.cursor();
  state.seqs = view.seqs();
  for (const Json& echo : known_echoes()) state.echoes.push_back(view.is_own_echo(echo));

  const std::vector<Seq> seqs = test_support::model_seqs(state.rows);
  // Stays empty when the rows have no sequence numbers, so the cursor must then be empty too; seqs
  // 3, 1, 4 call for a cursor of 4.
  std::optional<Seq> highest;
  if (!seqs.empty()) highest = *std::ranges::max_element(seqs);
  if (state.seqs != seqs || state.cursor != highest) {
    fail("seqs and cursor must be those of the rows", describe(state));
  }
  return state;
}

void check_changes(const link_client::digest::RowChanges& changes, const ViewState& before,
                   const DigestView& view) {
  std::vector<std::string> shown = before.texts;
  if (const std::optional<std::string> fault = test_support::replay(changes, shown, view)) {
    fail("a change list replayed on the rows before gives the rows after", *fault);
  }
}

std::string describe(const ViewState& state) {
  std::string text = "rows: " + state.rows_text + "\nversion: " + std::to_string(state.version);
  text += "\ncursor: " + (state.cursor ? std::to_string(*state.cursor) : std::string("none"));
  text += "\nseqs:";
  for (const Seq seq : state.seqs) text += " " + std::to_string(seq);
  text += "\nown echoes:";
  for (const bool echo : state.echoes) text += echo ? " yes" : " no";
  return text;
}

void set_up_view(FuzzedDataProvider& input, DigestView& view) {
  const auto choice = input.ConsumeIntegral<std::uint8_t>();
  std::vector<Json> rows;
  // A fixed state uses its own number as version, so choice 3 gives version 3 and choice 0 needs
  // no delta. Generated rows replace this with a byte read after them; changing the order of reads
  // changes what saved inputs mean.
  std::uint64_t version = choice;
  if (choice < preset_count) {
    rows = preset_rows(choice);
  } else {
    for (auto n = input.ConsumeIntegralInRange<std::size_t>(0, 6); n > 0; --n) {
      rows.push_back(generated_row(input, rows.size()));
    }
    version = input.ConsumeIntegral<std::uint8_t>();
  }

  const Json snapshot{{"after_predates_window", true}, {"turns", rows}};
  if (const auto result = view.apply_snapshot(text_of(snapshot)); !result) {
    fail("setting up: the snapshot must be taken", apply_error(result));
  }
  // An empty delta starting at the end of the rows moves the version without touching a row: three
  // rows and version 9 give from 3 and no turns. Version 0 skips this, so the view must then
  // report 0 straight after the snapshot.
  if (version != 0) {
    const Json delta{{"version", version}, {"from", rows.size()}, {"turns", Json::array()}};
    if (const auto result = view.apply_delta(text_of(delta)); !result) {
      fail("setting up: the delta must be taken", apply_error(result));
    }
  }
  for (std::size_t i = 0; i < noted_ids; ++i) view.note_own_send(known_ids[i]);

  const ViewState state = capture(view);
  if (state.rows_text != text_of_all(rows) || state.version != version) {
    fail("setting up: the view must hold the rows and version given", describe(state));
  }
  // For the five identifiers the flags must read yes, yes, yes, no, no; a view that had noted
  // "u-2" or "U-1" beforehand fails here.
  for (std::size_t i = 0; i < known_ids.size(); ++i) {
    if (state.echoes[i] != (i < noted_ids)) {
      fail("setting up: exactly the noted identifiers are own echoes", describe(state));
    }
  }
}

}  // namespace fuzz
