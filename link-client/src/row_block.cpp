// Row: one held row in one heap block (see row_access.hpp for the layout).
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>
#include <utility>

#include "boundary.hpp"
#include "json/json_reader.hpp"
#include "row_access.hpp"

namespace link_client::digest {

namespace detail {

// The header's counts locate what follows it: the text starts after seq_count sequence numbers,
// the echo entries after text_size more bytes. RowAccess::make fills a block once; after that,
// copying, moving and destroying rows only passes the pointer on or changes holders. A Row keeps
// its key, its highest number and its flags beside the pointer, so reading those does not touch
// the block.
struct RowBlock {
  // The rows that share the block (a copy of a row shares it): it never changes once made,
  // and goes with the last of them, whichever thread that is on.
  std::atomic<std::size_t> holders{1};
  std::uint64_t identity = 0;  // see Row::identity
  std::size_t text_size = 0;
  std::uint32_t seq_count = 0;
  std::uint32_t echo_count = 0;
};

namespace {

// The sequence numbers start right behind the header, so its size must keep them aligned. The
// parts after them are read as bytes and need no alignment.
static_assert(sizeof(RowBlock) % alignof(Seq) == 0);

Seq* seqs_of(RowBlock* block) noexcept { return std::launder(reinterpret_cast<Seq*>(block + 1)); }
char* text_of(RowBlock* block) noexcept {
  return reinterpret_cast<char*>(seqs_of(block) + block->seq_count);
}

// With an 8-byte std::size_t, the ids "ab" and "cde" take 8 + 2 + 8 + 3 = 21 bytes.
std::size_t echo_area_size(std::span<const std::string> echo_ids) {
  std::size_t size = 0;
  for (const std::string& id : echo_ids) size += sizeof(std::size_t) + id.size();
  return size;
}

// Relaxed order is enough: the caller already holds a share, so the block cannot go away
// meanwhile, and its contents no longer change.
RowBlock* share_block(RowBlock* block) noexcept {
  if (block != nullptr) block->holders.fetch_add(1, std::memory_order_relaxed);
  return block;
}

// fetch_sub returns the count before the subtraction, so 1 means this was the last holder. The
// acquire and release order makes the other holders' use of the block happen before it is freed.
void release_block(RowBlock* block) noexcept {
  if (block == nullptr || block->holders.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  block->~RowBlock();
  ::operator delete(block);
}

}  // namespace

// What can throw, the count check and the allocation, comes before the block is built, so no
// half-made block has to be cleaned up. highest_so_far_ and seqs_so_far_ are not worked out here:
// they depend on the rows before this one, and keep_cursor_from sets them.
Row RowAccess::make(std::string_view text, std::span<const Seq> seqs, bool has_input_seq,
                    std::span<const std::string> echo_ids, std::uint64_t identity) {
  constexpr std::size_t most = std::numeric_limits<std::uint32_t>::max();
  if (seqs.size() > most || echo_ids.size() > most) throw std::length_error("row too large");
  const std::size_t echo_area = echo_area_size(echo_ids);
  const std::size_t size = sizeof(RowBlock) + seqs.size() * sizeof(Seq) + text.size() + echo_area;
  void* memory = ::operator new(size);
  auto* block = new (memory) RowBlock{.holders{1},
                                      .identity = identity,
                                      .text_size = text.size(),
                                      .seq_count = static_cast<std::uint32_t>(seqs.size()),
                                      .echo_count = static_cast<std::uint32_t>(echo_ids.size())};
  std::uninitialized_copy(seqs.begin(), seqs.end(), reinterpret_cast<Seq*>(block + 1));
  // text_of relies on seq_count, already set in the header. The copy ends where the echo entries
  // begin.
  char* at = std::copy(text.begin(), text.end(), text_of(block));
  for (const std::string& id : echo_ids) {
    const std::size_t length = id.size();
    // The length may fall on any address after the text, so it is copied as bytes;
    // for_each_echo_id reads it back the same way.
    std::memcpy(at, &length, sizeof length);
    at = std::copy(id.begin(), id.end(), at + sizeof length);
  }

  Row row;
  row.block_ = block;
  row.holds_echo_ = !echo_ids.empty();
  if (!seqs.empty()) {
    // The numbers need not be sorted: 7, 9, 8 give a highest of 9 and a key value of 7.
    row.highest_seq_ = *std::ranges::max_element(seqs);
    row.key_value_ = seqs.front();
    const RowKey::Kind kind = has_input_seq ? RowKey::Kind::InputSeq : RowKey::Kind::FirstSeq;
    // Zero is kept for "no key", so the kind is stored one higher; Row::key takes the one off
    // again.
    row.key_kind_ = static_cast<std::uint8_t>(1 + static_cast<unsigned>(kind));
  }
  return row;
}

const char* RowAccess::echo_ids(const Row& row, std::size_t& count) noexcept {
  count = row.block_ == nullptr ? 0 : row.block_->echo_count;
  return row.block_ == nullptr ? nullptr : text_of(row.block_) + row.block_->text_size;
}

}  // namespace detail

Row::Row(const Row& other) noexcept
    : block_(detail::share_block(other.block_)),
      highest_seq_(other.highest_seq_),
      key_value_(other.key_value_),
      highest_so_far_(other.highest_so_far_),
      key_kind_(other.key_kind_),
      holds_echo_(other.holds_echo_),
      seqs_so_far_(other.seqs_so_far_) {}

// The row moved from reads as empty, with no text, key or echoes. Its key_value_ may stay, since a
// key_kind_ of 0 keeps key from reading it.
Row::Row(Row&& other) noexcept
    : block_(std::exchange(other.block_, nullptr)),
      highest_seq_(std::exchange(other.highest_seq_, 0)),
      key_value_(other.key_value_),
      highest_so_far_(std::exchange(other.highest_so_far_, 0)),
      key_kind_(std::exchange(other.key_kind_, 0)),
      holds_echo_(std::exchange(other.holds_echo_, false)),
      seqs_so_far_(std::exchange(other.seqs_so_far_, false)) {}

Row& Row::operator=(const Row& other) noexcept {
  // The temporary takes its share before the move assignment releases the old block, so the count
  // cannot reach zero between when both rows share one block.
  if (this != &other) *this = Row(other);
  return *this;
}

Row& Row::operator=(Row&& other) noexcept {
  // Without this check, a self-move would give up the row's share, and perhaps free the block,
  // before taking the pointer back.
  if (this != &other) {
    detail::release_block(block_);
    block_ = std::exchange(other.block_, nullptr);
    highest_seq_ = std::exchange(other.highest_seq_, 0);
    key_value_ = other.key_value_;
    highest_so_far_ = std::exchange(other.highest_so_far_, 0);
    key_kind_ = std::exchange(other.key_kind_, 0);
    holds_echo_ = std::exchange(other.holds_echo_, false);
    seqs_so_far_ = std::exchange(other.seqs_so_far_, false);
  }
  return *this;
}

Row::~Row() { detail::release_block(block_); }

std::string_view Row::text() const noexcept {
  if (block_ == nullptr) return {};
  return {detail::text_of(block_), block_->text_size};
}

std::uint64_t Row::identity() const noexcept { return block_ == nullptr ? 0 : block_->identity; }

std::size_t Row::echo_count() const noexcept { return block_ == nullptr ? 0 : block_->echo_count; }

// Walks the entries from the first, as their lengths vary. An index past the last gives an empty
// view; a found one points into the block and lasts while some row holds it.
std::string_view Row::echo_msg_id(std::size_t index) const noexcept {
  std::string_view found;
  std::size_t at = 0;
  detail::RowAccess::for_each_echo_id(*this, [&](std::string_view msg_id) {
    if (at++ == index) found = msg_id;
  });
  return found;
}

std::span<const Seq> Row::seqs() const noexcept {
  if (block_ == nullptr) return {};
  return {detail::seqs_of(block_), block_->seq_count};
}

std::optional<RowKey> Row::key() const noexcept {
  if (key_kind_ == 0) return std::nullopt;
  return RowKey{.kind = static_cast<RowKey::Kind>(key_kind_ - 1), .value = key_value_};
}

Json Row::json() const {
  // The text was checked when the row arrived, so only running out of memory can fail here.
  try {
    std::expected<Json, std::string> value = detail::parse_json(text());
    // A failed parse and an exception both end as a discarded value, which a caller can tell by
    // is_discarded().
    return value ? std::move(*value) : Json(Json::value_t::discarded);
  } catch (...) {
    return Json(Json::value_t::discarded);
  }
}

// A key taken from the first sequence number of a row without an input_seq does not count here.
std::optional<Seq> input_seq(const Row& row) {
  const std::optional<RowKey> key = row.key();
  if (!key || key->kind != RowKey::Kind::InputSeq) return std::nullopt;
  return key->value;
}

// Copies the numbers out, so the result outlives the row, unlike the span from seqs.
std::vector<Seq> turn_seqs(const Row& row) {
  const std::span<const Seq> seqs = row.seqs();
  return {seqs.begin(), seqs.end()};
}

}  // namespace link_client::digest
