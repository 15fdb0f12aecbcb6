// Unit tests of ViewStore on good files: what is loaded is what was last saved, whatever
// happened to the view in between (saves skipped, views swapped, restored or loaded); an idle
// save writes nothing.
#define HARNESS_MODULE "link_store::store_tests"

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "harness/harness.hpp"
#include "link_client/digest.hpp"
#include "link_store/store.hpp"
#include "support/store_test_support.hpp"
#include "test_support/rows.hpp"

namespace link_store::store_tests {

namespace {

using test_support::delta;
using test_support::snapshot;

namespace fs = std::filesystem;
using link_client::digest::DigestView;
using link_client::digest::Json;
using link_client::digest::RowChange;
using link_client::digest::RowChanges;
using Kind = RowChange::Kind;
using store_test_support::ScratchFolder;
using store_test_support::view_difference;

// The error of a save, or "" for success, for a check that names the step.
std::string error_of(const std::expected<void, link_store::Error>& result) {
  return result ? std::string() : result.error().message;
}

std::string contents(const fs::path& file) {
  std::error_code error;
  std::string bytes(static_cast<std::size_t>(fs::file_size(file, error)), '\0');
  if (error) return "(absent)";
  std::ifstream in(file, std::ios::binary);
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

// The bytes of the store's file and of the write-ahead log beside it.
std::pair<std::string, std::string> files_of(const fs::path& file) {
  // SQLite names the log by adding -wal to the whole file name, so the suffix is appended and the
  // extension kept: store.db gives store.db-wal.
  fs::path log = file;
  log += "-wal";
  return {contents(file), contents(log)};
}

// A view of closed turns 1, 3, 5 and the open turn, at version 4, with two noted sends.
DigestView four_rows() {
  using test_support::closed_turn;
  // Several tests lean on these exact rows, on version 4 and on the two sends; changing any of
  // them changes what the sequences below exercise.
  DigestView view;
  (void)view.apply_delta(delta(4, 0,
                               {closed_turn(1, {2}), closed_turn(3, {4}), closed_turn(5, {6}),
                                test_support::open_turn("o")}));
  view.note_own_send("u-1");
  view.note_own_send("u-2");
  return view;
}

}  // namespace

// Drives two stores from one stream of steps: one is saved and loaded back at every step, the
// other only now and then. The second must therefore bridge several changes with one save and
// still end up equal to the view in memory.
HARNESS_TEST(saved_views_load_as_they_were_in_memory_saved_always_or_now_and_then) {
  for (std::uint64_t seed = 1; seed <= 40; ++seed) {
    // Each seed gets its own folder, so no file of an earlier round is found by a later one.
    const ScratchFolder folder("round-trip");
    ViewStore always = HARNESS_CHECK_OK(ViewStore::open(folder / "always.db"));
    ViewStore sometimes = HARNESS_CHECK_OK(ViewStore::open(folder / "sometimes.db"));
    store_test_support::DocumentStream stream(seed);
    DigestView view;
    RowChanges changes;
    for (int step = 1; step <= 60; ++step) {
      // The stream is told how many turns the view holds at present. The step it returns is
      // applied to the one view that both stores save.
      const store_test_support::Step next = stream.next(view.turns().size());
      next.apply(view, changes);
      // Seed and step go into each message because the seed is what starts the stream again on the
      // same run.
      const std::string where = "seed " + std::to_string(seed) + ", step " + std::to_string(step);
      HARNESS_CHECK_EQ(error_of(always.save(view)), "", where);
      // The load goes through the store that has just saved, while it is still open; reading the
      // file with a new store is tested after the loop.
      const DigestView loaded = HARNESS_CHECK_OK(always.load());
      HARNESS_CHECK_EQ(view_difference(loaded, view), std::nullopt, where + ", always");
      // The other store skips saves, one to four in a row.
      if ((step * 7 + static_cast<int>(seed)) % 5 != 0) continue;
      // With seed 1 the condition holds at step 2, since 2 * 7 + 1 = 15, then at 7, 12 and so on
      // up to 57. Each of these saves has to carry the changes of all the steps since the one
      // before.
      HARNESS_CHECK_EQ(error_of(sometimes.save(view)), "", where);
      HARNESS_CHECK_EQ(view_difference(HARNESS_CHECK_OK(sometimes.load()), view), std::nullopt,
                       where + ", sometimes");
    }
    // Closed and opened again, the file still holds the last view, and saving goes on.
    always = HARNESS_CHECK_OK(ViewStore::open(folder / "other.db"));
    // Assigning another store to `always` has let go of always.db. That has to come first, because
    // a store locks its file exclusively and this open would meet the lock.
    ViewStore reopened = HARNESS_CHECK_OK(ViewStore::open(folder / "always.db"));
    // From here on the loaded view takes the place of the one built in memory, so the saves below
    // start from what the file gave back.
    DigestView resumed = HARNESS_CHECK_OK(reopened.load());
    HARNESS_CHECK_EQ(view_difference(resumed, view), std::nullopt, "reopened");
    for (int step = 1; step <= 10; ++step) {
      stream.next(resumed.turns().size()).apply(resumed, changes);
      // Nothing is loaded between these ten saves; the comparison after the loop covers them
      // together.
      HARNESS_CHECK_OK(reopened.save(resumed));
    }
    HARNESS_CHECK_EQ(view_difference(HARNESS_CHECK_OK(reopened.load()), resumed), std::nullopt,
                     "resumed");
  }
}

// Covers both ends of what a store may hold: nothing at all, then the largest version and turn
// number together with sends that are not text.
HARNESS_TEST(a_new_store_is_empty_and_keeps_every_version_and_send_byte) {
  const ScratchFolder folder("new");
  ViewStore store = HARNESS_CHECK_OK(ViewStore::open(folder / "new.db"));
  // Loading before any save is a success that gives a default view, not an error.
  HARNESS_CHECK_EQ(view_difference(HARNESS_CHECK_OK(store.load()), DigestView()), std::nullopt);
  // Nothing but the store and its log stands in the folder.
  for (const fs::directory_entry& entry : fs::directory_iterator(folder.path())) {
    // The store is still open here, so its log may stand beside it. A rollback journal or a shared
    // memory file would fail the check, and the message names it.
    const std::string name = entry.path().filename().string();
    HARNESS_CHECK(name == "new.db" || name == "new.db-wal", name);
  }

  DigestView view;
  // This is 18446744073709551615, above the largest integer SQLite stores, 9223372036854775807. A
  // version or turn number that went through a signed column without care would come back changed.
  const std::uint64_t top = std::numeric_limits<std::uint64_t>::max();
  HARNESS_CHECK_OK(view.apply_delta(delta(top, 0, {test_support::closed_turn(top, {})})));
  // The length is given because a plain literal would end at its leading zero byte. The six bytes
  // are zero, ff, c3, a space, i and d; ff never occurs in UTF-8 and c3 lacks its second byte, so
  // sends have to be kept as bytes.
  view.note_own_send(std::string_view("\0\xff\xc3 id", 6));
  view.note_own_send("");
  HARNESS_CHECK_OK(store.save(view));
  // Moves the variable on to another file, which closes new.db before it is opened again below.
  store = HARNESS_CHECK_OK(ViewStore::open(folder / "other.db"));
  const ViewStore again = HARNESS_CHECK_OK(ViewStore::open(folder / "new.db"));
  const DigestView loaded = HARNESS_CHECK_OK(again.load());
  HARNESS_CHECK_EQ(view_difference(loaded, view), std::nullopt);
  // Checked on its own as well, so that the largest version does not rest on the comparison helper
  // alone.
  HARNESS_CHECK_EQ(loaded.version(), top);
}

// Sequences of what can happen to a view between two saves; after each, the store holds
// exactly the view saved last. The store is saved with four_rows() first, and loaded when
// `load_first`.
HARNESS_TEST(each_save_leaves_the_store_holding_the_view_whatever_came_before) {
  using test_support::closed_turn;
  using test_support::open_turn;
  // One way for a view to reach its next save. The lambdas capture nothing, as they are kept as
  // plain function pointers, so whatever they need comes in through the two parameters.
  struct Case {
    std::string_view name;
    // Makes the save under test follow a load by the same store; otherwise it follows directly on
    // the save of four_rows().
    bool load_first;
    // Turns the view saved last into the next one to save (and may save views on the way).
    DigestView (*next)(ViewStore& store, const DigestView& saved);
  };
  const Case cases[] = {
      {"a delta, the row changed", false,
       [](ViewStore&, const DigestView& saved) {
         DigestView view = saved;
         (void)view.apply_delta(delta(5, 3, {closed_turn(7, {8})}));
         return view;
       }},
      {"a save skipped, then a delta", false,
       [](ViewStore&, const DigestView& saved) {
         // Two deltas are applied and only the result is handed back, so the store never sees the
         // version in between.
         DigestView view = saved;
         (void)view.apply_delta(delta(5, 1, {closed_turn(9, {10})}));  // not saved
         (void)view.apply_delta(delta(6, 3, {closed_turn(11, {12}), open_turn("q")}));
         return view;
       }},
      {"a merge with scattered changes", true,
       [](ViewStore&, const DigestView& saved) {
         // Turns 1 and 5 come back without entries, 3 comes as four_rows() built it and 13 is new.
         // The changed rows thus lie on both sides of one that stayed the same.
         DigestView view = saved;
         (void)view.apply_snapshot(
             snapshot({Json::parse(R"({"input_seq":1,"entries":[]})"), closed_turn(3, {4}),
                       Json::parse(R"({"input_seq":5,"entries":[]})"), closed_turn(13, {14})}));
         return view;
       }},
      {"a replacing snapshot", false,
       [](ViewStore&, const DigestView& saved) {
         // The snapshot is written out as text because it needs the after_predates_window flag.
         // Its single turn, 40, shares no number with the rows saved before.
         DigestView view = saved;
         (void)view.apply_snapshot(R"({"after_predates_window":true,"turns":[{"input_seq":40}]})");
         return view;
       }},
      {"rows removed from the middle and the end", true,
       [](ViewStore&, const DigestView& saved) {
         DigestView view = saved;
         (void)view.apply_delta(delta(5, 1, {closed_turn(5, {6})}));
         return view;
       }},
      {"rows inserted before the last", true,
       [](ViewStore&, const DigestView& saved) {
         DigestView view = saved;
         (void)view.apply_delta(delta(
             5, 3,
             {closed_turn(21, {}), closed_turn(23, {}), closed_turn(25, {26}), open_turn("o")}));
         return view;
       }},
      {"another view swapped in", false,
       [](ViewStore&, const DigestView&) {
         // Built from nothing, at version 2 while the store holds version 4. A save must therefore
         // not depend on versions going up.
         DigestView view;
         (void)view.apply_delta(delta(2, 0, {closed_turn(3, {4}), open_turn("x")}));
         view.note_own_send("u-9");
         return view;
       }},
      {"a copy that went its own way, after the original was saved", false,
       [](ViewStore& store, const DigestView& saved) {
         // Both branches reach version 5 from the same start, one with turn 7 and the other with
         // turn 31. The store holds the first when it is given the second, so an equal version
         // number does not mean equal rows.
         DigestView original = saved;
         DigestView copy = saved;
         (void)original.apply_delta(delta(5, 3, {closed_turn(7, {8})}));
         (void)store.save(original);
         (void)copy.apply_delta(delta(5, 3, {closed_turn(31, {32})}));
         return copy;
       }},
      {"a view restored from the same rows", false,
       [](ViewStore&, const DigestView& saved) {
         // These views point into the text held by `saved`, which has to outlive the restore()
         // call below.
         std::vector<std::string_view> rows;
         for (const auto& row : saved.turns()) rows.push_back(row.text());
         // Rows, version and sends equal what was saved, but this object was built from text and
         // not copied from the saved view, so the store cannot count on a shared origin.
         DigestView view =
             DigestView::restore(rows, saved.version(), saved.own_sends()).value_or(DigestView());
         (void)view.apply_delta(delta(5, 2, {closed_turn(5, {6})}));
         return view;
       }},
      {"the view loaded, then changed", false,
       [](ViewStore& store, const DigestView&) {
         // The changes start from the object the store itself handed out, and u-1, the older of
         // the two sends, is taken away with them.
         DigestView view = store.load().value_or(DigestView());
         (void)view.apply_delta(delta(5, 0, {closed_turn(1, {2})}));
         view.forget_own_send("u-1");
         return view;
       }},
      {"more deltas and sends unsaved than the view remembers", true,
       [](ViewStore&, const DigestView& saved) {
         DigestView view = saved;
         // The versions run from 5 to 74 and the closed turns from 7 to 145, all without a save.
         // The single save that follows has to be right without a full list of what changed.
         for (std::uint64_t n = 0; n < 70; ++n) {
           (void)view.apply_delta(delta(5 + n, 3, {closed_turn(7 + 2 * n, {}), open_turn("o")}));
           view.note_own_send("s-" + std::to_string(n));
         }
         // Takes one out from among the seventy, so the remaining sends are not simply the old
         // ones with new ones added at the end.
         view.forget_own_send("s-3");
         return view;
       }},
      {"sends noted and forgotten, the rows as they were", true,
       [](ViewStore&, const DigestView& saved) {
         DigestView view = saved;
         // u-1 is forgotten and noted again, which makes it the latest send, after u-2 and u-3.
         // The turns are not touched, so the save has only sends to write.
         view.note_own_send("u-3");
         view.forget_own_send("u-1");
         view.note_own_send("u-1");
         return view;
       }},
  };
  for (const Case& c : cases) {
    // A fresh folder and store for each case keep the history of one sequence out of the next.
    const ScratchFolder folder("sequences");
    ViewStore store = HARNESS_CHECK_OK(ViewStore::open(folder / "store.db"));
    const DigestView saved = four_rows();
    HARNESS_CHECK_OK(store.save(saved));
    // The loaded view is dropped; the load matters only for what it does to the store before the
    // next save.
    if (c.load_first) (void)HARNESS_CHECK_OK(store.load());
    const DigestView view = c.next(store, saved);
    HARNESS_CHECK_OK(store.save(view));
    HARNESS_CHECK_EQ(view_difference(HARNESS_CHECK_OK(store.load()), view), std::nullopt, c.name);
    // And in a store opened again.
    store = HARNESS_CHECK_OK(ViewStore::open(folder / "other.db"));
    // The first comparison could be met from what the store remembers; this one can only be met
    // from the file.
    const ViewStore reopened = HARNESS_CHECK_OK(ViewStore::open(folder / "store.db"));
    HARNESS_CHECK_EQ(view_difference(HARNESS_CHECK_OK(reopened.load()), view), std::nullopt,
                     std::string(c.name) + ", reopened");
  }
}

HARNESS_TEST(an_idle_save_writes_nothing_and_a_real_one_writes) {
  const ScratchFolder folder("idle");
  const fs::path file = folder / "store.db";
  ViewStore store = HARNESS_CHECK_OK(ViewStore::open(file));
  DigestView view = four_rows();
  HARNESS_CHECK_OK(store.save(view));
  // Both files are read because a commit in write-ahead mode goes to the log first and may leave
  // the main file as it was.
  const auto before = files_of(file);
  // The time catches a main file rewritten with the same bytes, which comparing contents would
  // miss.
  const auto modified = fs::last_write_time(file);

  // An idle resync, a gap, a send already noted, a save of the same view, a load and a save
  // of the view loaded: none of them changes the file.
  RowChanges changes;
  std::vector<Json> rows;
  // The snapshot is made of the view's own rows, so applying it must report no row change, as
  // checked below.
  for (const auto& row : view.turns()) rows.push_back(row.json());
  HARNESS_CHECK_OK(view.apply_snapshot(snapshot(rows), changes));
  HARNESS_CHECK(changes.empty());
  HARNESS_CHECK_OK(store.save(view));
  // A delta that does not join on to the view is no error, but it must leave the view as it was
  // saved; otherwise the save after it would write.
  HARNESS_CHECK_OK(view.apply_delta(delta(9, 7, {}), changes));
  HARNESS_CHECK_OK(store.save(view));
  view.note_own_send("u-1");  // already noted
  HARNESS_CHECK_OK(store.save(view));
  HARNESS_CHECK_OK(store.save(view));
  // The view saved here is a new object read from the file, so an idle save has to be recognised
  // by more than the object's identity.
  HARNESS_CHECK_OK(store.save(HARNESS_CHECK_OK(store.load())));
  HARNESS_CHECK(files_of(file) == before, "an idle save wrote");
  HARNESS_CHECK(fs::last_write_time(file) == modified);

  // A version alone, and a send alone, are written.
  HARNESS_CHECK_OK(view.apply_delta(delta(5, 4, {}), changes));
  // No row changed although the version went from 4 to 5, so an empty change list alone must not
  // make the store skip a save.
  HARNESS_CHECK(changes.empty());
  HARNESS_CHECK_OK(store.save(view));
  // The new baseline separates the two writes: the send noted next has to change the files once
  // more by itself.
  const auto after_version = files_of(file);
  HARNESS_CHECK(after_version != before, "the new version was not written");
  view.note_own_send("u-3");
  HARNESS_CHECK_OK(store.save(view));
  HARNESS_CHECK(files_of(file) != after_version, "the new send was not written");
  // A store that has taken over another's file must go on reading it.
  const ViewStore moved = std::move(store);
  HARNESS_CHECK_EQ(view_difference(HARNESS_CHECK_OK(moved.load()), view), std::nullopt);
}

// Moving a store away leaves an object that may still be called: load and save both return the
// same fixed error, while the new owner keeps working.
HARNESS_TEST(a_moved_from_store_answers_with_an_error) {
  const ScratchFolder folder("moved");
  ViewStore store = HARNESS_CHECK_OK(ViewStore::open(folder / "store.db"));
  const ViewStore taken = std::move(store);
  const link_store::Error error{link_store::ErrorCode::Failed,
                                "store error: the store was moved from"};
  HARNESS_CHECK_EQ(store.load().error(), error);  // NOLINT(bugprone-use-after-move)
  HARNESS_CHECK_EQ(store.save(DigestView()).error(), error);
  HARNESS_CHECK_OK(taken.load());
}

}  // namespace link_store::store_tests

namespace {

namespace tests = link_store::store_tests;

// Sorted by name.
constexpr std::array registry{
    &tests::a_moved_from_store_answers_with_an_error_test,
    &tests::a_new_store_is_empty_and_keeps_every_version_and_send_byte_test,
    &tests::an_idle_save_writes_nothing_and_a_real_one_writes_test,
    &tests::each_save_leaves_the_store_holding_the_view_whatever_came_before_test,
    &tests::saved_views_load_as_they_were_in_memory_saved_always_or_now_and_then_test,
};
HARNESS_VERIFY_REGISTRY(registry);

}  // namespace

// The harness is handed the list above, so a new test needs its entry there: its name with _test
// added, in its sorted place.
int main(int argc, char** argv) { return harness::test_main(argc, argv, registry); }
