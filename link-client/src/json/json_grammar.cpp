/*
 * Works out single facts about JSON text for the walk: a hex digit's value, the direction in which
 * a number left a double's range, a code point's bytes, and how far a string runs. The functions
 * share no state and report no faults; they rely on the caller having checked the grammar or range
 * first.
 */
#include "json/json_grammar.hpp"

#include <cstdint>
#include <cstring>

namespace link_client::digest::detail {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The decimal magnitude is that of the leading significant digit plus the exponent.
bool overflows_double(std::string_view number) {
  // The value is 0.d... times ten to the magnitude: "123.4" gives 3, "0.00012" gives -3. The sign
  // alone decides, since an out-of-range number lies hundreds of powers of ten from 1.
  std::size_t i = number.starts_with('-') ? 1 : 0;
  std::int64_t magnitude = 0;
  if (number[i] != '0') {
    for (; i < number.size() && is_digit(number[i]); ++i) ++magnitude;
  } else {
    ++i;
    if (i < number.size() && number[i] == '.') {
      for (++i; i < number.size() && number[i] == '0'; ++i) --magnitude;
    }
  }
  while (i < number.size() && number[i] != 'e' && number[i] != 'E') ++i;
  if (i == number.size()) return magnitude > 0;
  ++i;
  const bool negative_exponent = number[i] == '-';
  if (number[i] == '-' || number[i] == '+') ++i;
  std::int64_t exponent = 0;
  constexpr std::int64_t saturation = 1'000'000'000;  // far beyond any double's exponent
  for (; i < number.size(); ++i) {
    // Later digits are dropped once saturated, so the exponent stays below 10^10 and cannot
    // overflow however many are written.
    if (exponent < saturation) exponent = exponent * 10 + (number[i] - '0');
  }
  return magnitude + (negative_exponent ? -exponent : exponent) > 0;
}

void append_utf8(std::string& out, std::uint32_t code_point) {
  if (code_point < 0x80) {
    out += static_cast<char>(code_point);
  } else if (code_point < 0x800) {
    out += static_cast<char>(0xC0 | (code_point >> 6));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else if (code_point < 0x10000) {
    out += static_cast<char>(0xE0 | (code_point >> 12));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else {
    // U+1F600 becomes F0 9F 98 80.
    out += static_cast<char>(0xF0 | (code_point >> 18));
    out += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  }
}

std::size_t raw_length_to_closing_quote(const char* from, const char* end) {
  // A quote closes the string when an even number of backslashes stands right before it
  // (counted from `from`, which is never inside an escape): escapes pair up backslashes.
  const char* p = from;
  while (true) {
    const void* found = std::memchr(p, '"', static_cast<std::size_t>(end - p));
    if (found == nullptr) return static_cast<std::size_t>(end - from);
    const char* quote = static_cast<const char*>(found);
    std::size_t backslashes = 0;
    // In `\"` the one backslash escapes the quote and the search goes on; in `\\"` the two pair up
    // and the quote closes.
    for (const char* q = quote; q != from && q[-1] == '\\'; --q) ++backslashes;
    if (backslashes % 2 == 0) return static_cast<std::size_t>(quote - from);
    p = quote + 1;
  }
}

}  // namespace link_client::digest::detail
