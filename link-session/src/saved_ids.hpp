// saved_ids.hpp: the ids of the items on screen, kept in the session's file: what a save
// writes with the rows and sends, and what the first screen after an open takes back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "link_client/digest.hpp"
#include "link_session/screen.hpp"
#include "link_session/session.hpp"
#include "link_store/store.hpp"

namespace link_session::detail {

// The ids the file kept, as the first screen after the open takes them: every id at most
// once (a row first, then a send), 0 where an item gets a new id, and a counter above them.
struct RestoredIds {
  std::vector<std::uint64_t> rows;                       // by row
  std::unordered_map<std::string, std::uint64_t> sends;  // by msg-id of a pending send
  std::uint64_t next = 1;                                // above every id kept

  // The id kept for row `row`, or for the pending send `msg_id`; 0 when none was.
  [[nodiscard]] std::uint64_t row(std::size_t row) const noexcept;
  [[nodiscard]] std::uint64_t send(std::string_view msg_id) const;
};

// From what the store loaded for `view` (its noted sends, in the order noted) and the sends
// pending in it. Raises std::bad_alloc.
[[nodiscard]] RestoredIds restored_ids(const link_store::SavedIds& saved,
                                       const link_client::digest::DigestView& view,
                                       std::span<const PendingSend> pending);

// The ids a save writes: each row's and each pending send's on `screen` (whose first `rows`
// items are the view's rows), and `next_id`, the next id the screen's keeper hands out, as
// the counter: every id handed out up to this save is below it, so that no later run hands
// one out again. (An id handed out after the last save that succeeded, to an open turn that
// began since, or in a call whose save failed, was in no file: a run after a kill may hand it
// out again, first to that open turn when its resync brings it back first.) Reads `screen`,
// which must outlive the ids.
[[nodiscard]] link_store::ItemIds ids_to_save(const Screen& screen, std::size_t rows,
                                              std::uint64_t next_id);

}  // namespace link_session::detail
