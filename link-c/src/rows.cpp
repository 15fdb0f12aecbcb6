// One row of a view: its text, its key, its sequence numbers and whether it echoes an own
// send, all read in place.
#include <cstddef>
#include <optional>
#include <span>

#include "handles.hpp"
#include "link_client/link_client.h"

namespace {

using link_client::digest::Row;
using link_client::digest::RowKey;

// The row at `index`, or NULL when the index is at or past the row count.
const Row* row_at(const link_view& view, std::size_t index) noexcept {
  const std::span<const Row> rows = link_c::digest(view).turns();
  return index < rows.size() ? &rows[index] : nullptr;
}

}  // namespace

extern "C" {

LINK_CLIENT_API link_status link_view_row_text(const link_view* view, size_t index,
                                               const char** text, size_t* length) noexcept {
  if (view == nullptr || text == nullptr || length == nullptr) return LINK_NULL_ARGUMENT;
  const Row* row = row_at(*view, index);
  if (row == nullptr) return LINK_OUT_OF_RANGE;
  *text = row->text().data();
  *length = row->text().size();
  return LINK_OK;
}

LINK_CLIENT_API link_status link_view_row_key(const link_view* view, size_t index,
                                              link_key_kind* kind, uint64_t* value) noexcept {
  if (view == nullptr || kind == nullptr || value == nullptr) return LINK_NULL_ARGUMENT;
  const Row* row = row_at(*view, index);
  if (row == nullptr) return LINK_OUT_OF_RANGE;
  const std::optional<RowKey> key = row->key();
  if (!key) {
    *kind = LINK_KEY_NONE;
    *value = 0;
  } else {
    *kind = key->kind == RowKey::Kind::InputSeq ? LINK_KEY_INPUT_SEQ : LINK_KEY_FIRST_SEQ;
    *value = key->value;
  }
  return LINK_OK;
}

LINK_CLIENT_API link_status link_view_row_seqs(const link_view* view, size_t index,
                                               const uint64_t** seqs, size_t* count) noexcept {
  if (view == nullptr || seqs == nullptr || count == nullptr) return LINK_NULL_ARGUMENT;
  const Row* row = row_at(*view, index);
  if (row == nullptr) return LINK_OUT_OF_RANGE;
  const std::span<const std::uint64_t> held = row->seqs();
  *seqs = held.empty() ? nullptr : held.data();
  *count = held.size();
  return LINK_OK;
}

LINK_CLIENT_API link_status link_view_row_is_own_echo(const link_view* view, size_t index,
                                                      bool* is_own) noexcept {
  if (view == nullptr || is_own == nullptr) return LINK_NULL_ARGUMENT;
  const Row* row = row_at(*view, index);
  if (row == nullptr) return LINK_OUT_OF_RANGE;
  // The row's echo msg-ids were read when it arrived: this looks each up, allocating nothing.
  *is_own = link_c::digest(*view).is_own_echo(*row);
  return LINK_OK;
}

}  // extern "C"
