// The device id and the msg-ids made from it.
#include "device_id.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <random>
#include <string>
#include <string_view>

namespace link_session::detail {

namespace {

// Must stay a multiple of 8 and at most 32: draw_device_id divides it by 8 to get words, and
// draw_hex holds four.
constexpr std::size_t device_id_digits = 32;
constexpr std::string_view hex_digits = "0123456789abcdef";

void append_hex(std::string& out, std::uint32_t bits) {
  // Highest four bits first, leading zeros kept, so a word always gives eight digits: 0x1F becomes
  // "0000001f".
  for (int shift = 28; shift >= 0; shift -= 4) out += hex_digits[(bits >> shift) & 0xFU];
}

// Bits that differ between calls in one process, for a system without randomness.
std::array<std::uint32_t, 4> fallback_bits() {
  const auto probe = std::make_unique<int>(0);
  const auto here = reinterpret_cast<std::uintptr_t>(probe.get());
  const auto stack = reinterpret_cast<std::uintptr_t>(&probe);
  std::seed_seq seed{static_cast<std::uint32_t>(here), static_cast<std::uint32_t>(here >> 32U),
                     static_cast<std::uint32_t>(stack), static_cast<std::uint32_t>(stack >> 32U)};
  std::array<std::uint32_t, 4> bits{};
  seed.generate(bits.begin(), bits.end());
  return bits;
}

// `words` words of random bits as hex digits.
std::string draw_hex(std::size_t words) {
  std::array<std::uint32_t, 4> bits{};
  try {
    std::random_device device;
    for (std::uint32_t& word : bits) word = device();
  } catch (const std::exception&) {
    // Replaces all four words, also those drawn before the device threw.
    bits = fallback_bits();
  }
  std::string id;
  id.reserve(words * 8);
  // A count above 4 makes at() throw std::out_of_range instead of reading past the array.
  for (std::size_t word = 0; word < words; ++word) append_hex(id, bits.at(word));
  return id;
}

}  // namespace

std::string draw_device_id() { return draw_hex(device_id_digits / 8); }

std::string draw_run_id() { return draw_hex(2); }

bool is_device_id(std::string_view text) noexcept {
  // The length test turns away empty text, which the digit search alone would accept; upper-case
  // hex fails the search.
  return text.size() == device_id_digits &&
         text.find_first_not_of(hex_digits) == std::string_view::npos;
}

std::string make_msg_id(std::string_view device_id, std::string_view run_id,
                        std::uint64_t counter) {
  std::string id;
  // 22 is the two dashes plus the 20 digits of the largest counter, 18446744073709551615, so the
  // appends don't reallocate.
  id.reserve(device_id.size() + run_id.size() + 22);
  id += device_id;
  id += '-';
  id += run_id;
  id += '-';
  id += std::to_string(counter);
  return id;
}

}  // namespace link_session::detail
