// row_access.hpp: making and reading Row objects inside the library.
//
// A Row owns one heap block holding, in this order: a small header, the row's sequence
// numbers, the row's text and the msg-ids of its echo entries (each its length and its
// bytes). One allocation per row, and nothing kept of the document it came from.
#pragma once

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

  // The highest of the row's sequence numbers; 0 when it has none.
  [[nodiscard]] static Seq highest_seq_or_zero(const Row& row) noexcept { return row.highest_seq_; }
  [[nodiscard]] static bool has_seqs(const Row& row) noexcept { return row.key_kind_ != 0; }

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
