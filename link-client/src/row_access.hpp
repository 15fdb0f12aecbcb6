// row_access.hpp: making and reading Row objects inside the library.
//
// A Row owns one heap block holding, in this order: a small header, the row's sequence
// numbers, the row's text and the msg-ids of its echo entries (each its length and its
// bytes). One allocation per row, shared by its copies, and nothing kept of the document it
// came from.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "link_client/digest.hpp"

namespace link_client::digest::detail {

struct RowAccess {
  // A row with `text`, its sequence numbers (the first of which is its input_seq when
  // `has_input_seq`), the msg-ids of its echoes and its identity (see Row::identity). Raises
  // std::bad_alloc when out of memory.
  [[nodiscard]] static Row make(std::string_view text, std::span<const Seq> seqs,
                                bool has_input_seq, std::span<const std::string> echo_ids,
                                std::uint64_t identity);

  // Sets what each row from `from` on keeps of the rows up to it (see Row::highest_so_far_),
  // given that the rows before `from` hold theirs: the view's cursor is then the last row's.
  // Takes time in the rows from `from` on.
  static void keep_cursor_from(std::span<Row> rows, std::size_t from) noexcept {
    Seq highest = from > 0 ? rows[from - 1].highest_so_far_ : 0;
    bool any = from > 0 && rows[from - 1].seqs_so_far_;
    for (std::size_t i = from; i < rows.size(); ++i) {
      Row& row = rows[i];
      highest = std::max(highest, row.highest_seq_);
      any = any || row.key_kind_ != 0;
      row.highest_so_far_ = highest;
      row.seqs_so_far_ = any;
    }
  }
  // The highest sequence number of `rows`, from the last row's; absent when none has one.
  [[nodiscard]] static std::optional<Seq> cursor(std::span<const Row> rows) noexcept {
    if (rows.empty() || !rows.back().seqs_so_far_) return std::nullopt;
    return rows.back().highest_so_far_;
  }

  // Calls `visit` with each msg-id the row's echo entries carry.
  template <class Visit>
  static void for_each_echo_id(const Row& row, Visit&& visit);

  // The msg-ids, each its length (a std::size_t, unaligned) and its bytes, one after another.
  [[nodiscard]] static const char* echo_ids(const Row& row, std::size_t& count) noexcept;
};

template <class Visit>
void RowAccess::for_each_echo_id(const Row& row, Visit&& visit) {
  if (!row.holds_echo_) return;
  std::size_t count = 0;
  const char* at = echo_ids(row, count);
  for (; count > 0; --count) {
    std::size_t length = 0;
    std::memcpy(&length, at, sizeof length);
    at += sizeof length;
    visit(std::string_view(at, length));
    at += length;
  }
}

}  // namespace link_client::digest::detail
