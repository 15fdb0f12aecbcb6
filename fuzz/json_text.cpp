/*
 * Writes JSON text and judges JSON values, UTF-8 and error messages by means other than the
 * library's reader, so a target can compare the two. One strict UTF-8 decoder serves both the
 * validity check and the string writer, which therefore agree on what counts as a character.
 * Dumping and parsing go straight to nlohmann/json, set up so that bad UTF-8 or bad syntax gives a
 * result instead of an exception. The functions share no state.
 */
#include "json_text.hpp"

#include <cmath>
#include <cstdint>
#include <optional>

#include "json/json_reader.hpp"

namespace fuzz {

namespace {

struct CodePoint {
  std::uint32_t value = 0;
  std::size_t size = 0;
};

// The well-formed UTF-8 character at the start of `text`, if any.
std::optional<CodePoint> decode(std::string_view text) {
  // `text` must not be empty, because the lead byte is read before any size check; both callers
  // test for that first.
  const auto byte = [&text](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return CodePoint{lead, 1};
  std::size_t size = 0;
  std::uint32_t value = 0;
  std::uint32_t minimum = 0;
  if (lead >= 0xC0 && lead < 0xE0) {
    size = 2, value = lead & 0x1Fu, minimum = 0x80;
  } else if (lead >= 0xE0 && lead < 0xF0) {
    size = 3, value = lead & 0x0Fu, minimum = 0x800;
  } else if (lead >= 0xF0 && lead < 0xF8) {
    size = 4, value = lead & 0x07u, minimum = 0x10000;
  } else {
    return std::nullopt;
  }
  if (text.size() < size) return std::nullopt;
  for (std::size_t i = 1; i < size; ++i) {
    if ((byte(i) & 0xC0u) != 0x80u) return std::nullopt;
    value = (value << 6) | (byte(i) & 0x3Fu);
  }
  // The minimum rejects overlong forms: C0 80 decodes to 0, below the 0x80 that two bytes must
  // reach.
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    return std::nullopt;
  }
  return CodePoint{value, size};
}

void append_hex4(std::string& out, std::uint32_t unit, bool upper) {
  const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out += digits[(unit >> shift) & 0xFu];
}

const char* short_escape(char c) {
  switch (c) {
    case '\b': return "\\b";
    case '\f': return "\\f";
    case '\n': return "\\n";
    case '\r': return "\\r";
    case '\t': return "\\t";
    default: return nullptr;
  }
}

// A scalar has depth 0 and an empty array 1. The result never exceeds `limit` + 1, which bounds
// the recursion, and `finite` is only ever cleared, so the caller must set it to true first.
std::size_t depth_of(const Json& value, std::size_t limit, bool& finite) {
  if (value.is_number_float() && !std::isfinite(value.get<double>())) finite = false;
  if (!value.is_structured()) return 0;
  if (limit == 0) return 1;  // deeper than the caller cares about
  std::size_t deepest = 0;
  for (const Json& child : value) {
    const std::size_t depth = depth_of(child, limit - 1, finite);
    if (depth > deepest) deepest = depth;
  }
  return deepest + 1;
}

}  // namespace

std::string text_of(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string text_of_all(std::span<const Json> values) {
  std::string text = "[";
  for (const Json& value : values) {
    if (text.size() > 1) text += ',';
    text += text_of(value);
  }
  return text + "]";
}

Json parse_leniently(std::string_view text) { return Json::parse(text, nullptr, false); }

bool valid_utf8(std::string_view text) {
  while (!text.empty()) {
    const std::optional<CodePoint> character = decode(text);
    if (!character) return false;
    text.remove_prefix(character->size);
  }
  return true;
}

std::string json_string(std::string_view text, StringStyle style) {
  // One malformed byte turns `ascii_only` off for the whole text, so `decode` below only runs on
  // text already known to be valid.
  const bool ascii_only = style.ascii_only && valid_utf8(text);
  std::string out = "\"";
  while (!text.empty()) {
    const char c = text.front();
    const auto byte = static_cast<unsigned char>(c);
    std::size_t used = 1;
    const std::optional<CodePoint> wide =
        byte >= 0x80 && ascii_only ? decode(text) : std::optional<CodePoint>();
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '/' && style.escape_solidus) {
      out += "\\/";
    } else if (byte < 0x20) {
      const char* escape = style.short_escapes ? short_escape(c) : nullptr;
      if (escape != nullptr) {
        out += escape;
      } else {
        append_hex4(out, byte, style.upper_hex);
      }
    } else if (wide) {
      used = wide->size;
      if (wide->value < 0x10000) {
        append_hex4(out, wide->value, style.upper_hex);
      } else {
        // Splits the 20-bit offset into two halves of ten bits: U+1F600 gives offset 0xF600, hence
        // D83D and DE00.
        const std::uint32_t offset = wide->value - 0x10000;
        append_hex4(out, 0xD800 + (offset >> 10), style.upper_hex);
        append_hex4(out, 0xDC00 + (offset & 0x3FFu), style.upper_hex);
      }
    } else {
      out += c;
    }
    text.remove_prefix(used);
  }
  return out + "\"";
}

bool plain_document(const Json& value) {
  constexpr std::size_t limit = link_client::digest::detail::max_nesting_depth;
  bool finite = true;
  // The depth call must stay left of `finite`, since it is what clears the flag. Numbers below the
  // limit go unvisited, but the depth alone already fails such a value.
  return depth_of(value, limit, finite) <= limit && finite;
}

bool has_position(std::string_view message) {
  // From the end: digits, " column ", digits, " at line ".
  const auto strip_digits = [&message] {
    std::size_t count = 0;
    while (!message.empty() && message.back() >= '0' && message.back() <= '9') {
      message.remove_suffix(1);
      ++count;
    }
    return count > 0;
  };
  const auto strip = [&message](std::string_view suffix) {
    if (!message.ends_with(suffix)) return false;
    message.remove_suffix(suffix.size());
    return true;
  };
  return strip_digits() && strip(" column ") && strip_digits() && strip(" at line ") &&
         !message.empty();
}

}  // namespace fuzz
