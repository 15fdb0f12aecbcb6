// Lists handed out to C callers in single malloc blocks.
#include "texts.hpp"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace link_c {

namespace {

// a + b, or false when it overflows.
bool add(std::size_t& total, std::size_t more) {
  // Compares with the room left instead of adding first, since an unsigned sum would wrap
  // unnoticed. On false the total is unchanged.
  if (more > std::numeric_limits<std::size_t>::max() - total) return false;
  total += more;
  return true;
}

}  // namespace

link_string_list* make_string_list(std::span<const std::string> texts) noexcept {
  // The block: the struct, then the pointers and the lengths (both 8-byte aligned like the
  // struct, so no padding), then the texts.
  static_assert(alignof(const char*) <= alignof(link_string_list));
  static_assert(alignof(std::size_t) <= alignof(link_string_list));
  const std::size_t count = texts.size();
  // Guards the multiplication; the add() below guards the sum with the struct's size.
  if (count > std::numeric_limits<std::size_t>::max() / (sizeof(const char*) + sizeof(std::size_t)))
    return nullptr;
  std::size_t size = sizeof(link_string_list);
  if (!add(size, count * (sizeof(const char*) + sizeof(std::size_t)))) return nullptr;
  const std::size_t texts_at = size;
  for (const std::string& text : texts) {
    // The extra 1 is the NUL, so an empty string still takes one byte.
    if (!add(size, text.size()) || !add(size, 1)) return nullptr;
  }
  auto* block = static_cast<unsigned char*>(std::malloc(size));
  if (block == nullptr) return nullptr;

  auto* items = reinterpret_cast<const char**>(block + sizeof(link_string_list));
  auto* lengths = reinterpret_cast<std::size_t*>(block + sizeof(link_string_list) +
                                                 count * sizeof(const char*));
  char* next = reinterpret_cast<char*>(block + texts_at);
  // For "ab" and "" the texts start at offsets 0 and 3 of the text area, with lengths 2 and 0. The
  // recorded length leaves out the NUL, and it stays right for a text with a NUL inside.
  for (std::size_t i = 0; i < count; ++i) {
    const std::string& text = texts[i];
    std::memcpy(next, text.data(), text.size());
    next[text.size()] = '\0';
    items[i] = next;
    lengths[i] = text.size();
    next += text.size() + 1;
  }
  auto* list = reinterpret_cast<link_string_list*>(block);
  list->count = count;
  list->items = items;
  list->lengths = lengths;
  return list;
}

std::uint64_t* copy_seqs(std::span<const std::uint64_t> values) noexcept {
  // NULL here is not an error. A caller tells it from a failed malloc by whether it passed any
  // values, as link_view_seqs does.
  if (values.empty()) return nullptr;
  if (values.size() > std::numeric_limits<std::size_t>::max() / sizeof(std::uint64_t))
    return nullptr;
  auto* copy = static_cast<std::uint64_t*>(std::malloc(values.size() * sizeof(std::uint64_t)));
  if (copy == nullptr) return nullptr;
  std::memcpy(copy, values.data(), values.size() * sizeof(std::uint64_t));
  return copy;
}

}  // namespace link_c
