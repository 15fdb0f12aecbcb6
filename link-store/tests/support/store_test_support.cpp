/*
 * Makes repeatable runs of view updates from a seed and tells two views apart, beside helpers that
 * make a folder, read it back and check error texts. DocumentStream::next turns random draws into
 * a Step, Step::apply carries it out on a DigestView, and views_along chains the two. The caller
 * hands next the current row count, because a delta's start depends on it. The stream's generator,
 * version and recent rows carry over between calls, so one extra call shifts what follows.
 */
#include "store_test_support.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <random>
#include <span>
#include <utility>

#include "test_support/change_replay.hpp"

namespace store_test_support {

namespace fs = std::filesystem;

ScratchFolder::ScratchFolder(std::string_view tag) {
  std::random_device random;
  const fs::path base = fs::temp_directory_path();
  for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
    fs::path candidate = base / ("link-store-" + std::string(tag) + "-" + std::to_string(random()));
    // create_directory returns false when the folder already exists, so a taken name is not
    // shared: path_ stays empty and the loop draws another number. Other failures throw from this
    // call.
    if (fs::create_directory(candidate)) path_ = candidate;
  }
  if (path_.empty()) {
    throw fs::filesystem_error("cannot make a scratch folder", base,
                               std::make_error_code(std::errc::file_exists));
  }
}

ScratchFolder::~ScratchFolder() {
  // With an error_code, a failed removal is dropped rather than thrown; an exception leaving a
  // destructor would end the test program.
  std::error_code error;
  fs::remove_all(path_, error);
}

std::vector<std::pair<std::string, std::string>> folder_contents(const fs::path& folder) {
  std::vector<std::pair<std::string, std::string>> files;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    std::string bytes;
    if (entry.is_regular_file()) {
      bytes.resize(static_cast<std::size_t>(entry.file_size()));
      std::ifstream in(entry.path(), std::ios::binary);
      in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    } else {
      bytes = "(not a file)";
    }
    files.emplace_back(entry.path().filename().string(), std::move(bytes));
  }
  // directory_iterator gives no fixed order; names are unique in a folder, so sorting the pairs
  // orders them by name.
  std::ranges::sort(files);
  return files;
}

bool code_fits_message(const link_store::Error& error) {
  using link_store::ErrorCode;
  std::string_view phrase;
  switch (error.code) {
    case ErrorCode::InUse: phrase = "store in use"; break;
    case ErrorCode::NotAStore: phrase = "not a store"; break;
    case ErrorCode::TooNew: phrase = "store too new"; break;
    case ErrorCode::Damaged: phrase = "store damaged"; break;
    case ErrorCode::NotWritable: phrase = "store not writable"; break;
    case ErrorCode::OutOfMemory:
    case ErrorCode::Failed: phrase = "store error"; break;
    case ErrorCode::Moved: phrase = "store file moved"; break;
  }
  const std::string_view message = error.message;
  // For Damaged, "store damaged" and "store damaged: x" pass, while "store damaged by x" does not.
  return message.starts_with(phrase) &&
         (message.size() == phrase.size() || message.substr(phrase.size()).starts_with(": "));
}

void Step::apply(DigestView& view, RowChanges& changes) const {
  // The two send cases do not touch changes, so without this the previous document's list would
  // still be there.
  changes.clear();
  switch (kind) {
    case Kind::Delta: (void)view.apply_delta(text, changes); break;
    case Kind::Snapshot: (void)view.apply_snapshot(text, changes); break;
    case Kind::NoteSend: view.note_own_send(text); break;
    case Kind::ForgetSend: (void)view.forget_own_send(text); break;
  }
}

Step DocumentStream::next(std::size_t held_rows) {
  const std::uint64_t roll = random_.below(100);
  if (roll < 8) return {Step::Kind::NoteSend, "u-" + std::to_string(random_.below(4))};
  if (roll < 11) return {Step::Kind::ForgetSend, "u-" + std::to_string(random_.below(4))};

  std::vector<Json> rows;
  if (roll < 15) {
    // A long document: a whole transcript's worth of rows.
    for (std::uint64_t n = 20 + random_.below(60); rows.size() < n;) {
      for (Json& row : random_.rows(sent_)) rows.push_back(std::move(row));
    }
  } else {
    rows = random_.rows(sent_);
  }
  sent_.insert(sent_.end(), rows.begin(), rows.end());
  // Keeps the newest 64 rows: with 64 held and 10 new, the oldest 10 go.
  if (sent_.size() > 64) sent_.erase(sent_.begin(), sent_.end() - 64);

  if (roll < 30) {
    Json document = Json::object({{"turns", rows}});
    if (random_.below(4) == 0) document["after_predates_window"] = true;
    return {Step::Kind::Snapshot, document.dump()};
  }
  // Mostly near the end, as a live conversation goes; now and then from the start, and
  // now and then past the end (a gap).
  std::uint64_t from = held_rows;
  // With 10 rows held, 0 to 3 start at row 9 and so cover the last row, 4 picks a start from 0 to
  // 10, 5 starts at 11 and leaves a gap, and the rest append at 10. With no rows held, the check
  // below keeps 0 - 1 from wrapping to a huge number.
  const std::uint64_t where = random_.below(10);
  if (where < 4 && held_rows > 0) from = held_rows - 1;
  if (where == 4) from = random_.below(held_rows + 1);
  if (where == 5) from = held_rows + 1;
  if (roll < 15) from = 0;
  return {Step::Kind::Delta,
          Json::object({{"version", ++version_}, {"from", from}, {"turns", rows}}).dump()};
}

std::vector<DigestView> views_along(std::uint64_t seed, std::size_t count) {
  DocumentStream stream(seed);
  std::vector<DigestView> views(1);
  views.reserve(count + 1);
  RowChanges changes;
  for (std::size_t k = 0; k < count; ++k) {
    // Works on a copy, so the views already stored stay as they were.
    DigestView next = views.back();
    stream.next(next.turns().size()).apply(next, changes);
    views.push_back(std::move(next));
  }
  return views;
}

std::optional<std::string> view_difference(const DigestView& actual, const DigestView& expected) {
  const std::vector<std::string> actual_rows = test_support::texts_of(actual);
  const std::vector<std::string> expected_rows = test_support::texts_of(expected);
  if (actual_rows != expected_rows) {
    std::size_t i = 0;
    // Stops at the shorter list's end: 3 rows that match the first 3 of 5 give "from row 3 (3
    // rows, expected 5)".
    while (i < actual_rows.size() && i < expected_rows.size() &&
           actual_rows[i] == expected_rows[i]) {
      ++i;
    }
    return "the rows differ from row " + std::to_string(i) + " (" +
           std::to_string(actual_rows.size()) + " rows, expected " +
           std::to_string(expected_rows.size()) + ")";
  }
  if (actual.version() != expected.version()) {
    return "version " + std::to_string(actual.version()) + ", expected " +
           std::to_string(expected.version());
  }
  if (actual.own_sends() != expected.own_sends()) return std::string("the noted sends differ");
  if (actual.pending_sends() != expected.pending_sends()) {
    return std::string("the pending sends differ");
  }
  if (actual.cursor() != expected.cursor()) return std::string("the cursor differs");
  if (actual.seqs() != expected.seqs()) return std::string("the sequence numbers differ");
  return std::nullopt;
}

}  // namespace store_test_support
