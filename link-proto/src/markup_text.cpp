#include "markup_text.hpp"

#include <array>
#include <cstddef>

namespace link_proto::event::detail {

namespace {

bool is_ascii_white_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

bool is_ascii(char c) { return static_cast<unsigned char>(c) < 0x80; }

// The UTF-8 encodings of the White_Space characters beyond ASCII. Each begins with a lead
// byte, never a continuation byte, so a match at either end of a text is a whole character
// however the bytes before it are formed.
constexpr std::array<std::string_view, 19> non_ascii_white_space{
    "\xC2\x85",      // U+0085 next line
    "\xC2\xA0",      // U+00A0 no-break space
    "\xE1\x9A\x80",  // U+1680 ogham space mark
    "\xE2\x80\x80",  // U+2000 .. U+200A, the typographic spaces
    "\xE2\x80\x81", "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85",
    "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A",
    "\xE2\x80\xA8",  // U+2028 line separator
    "\xE2\x80\xA9",  // U+2029 paragraph separator
    "\xE2\x80\xAF",  // U+202F narrow no-break space
    "\xE2\x81\x9F",  // U+205F medium mathematical space
    "\xE3\x80\x80",  // U+3000 ideographic space
};

// The size in bytes of the whitespace character that `text` begins with; 0 when none.
std::size_t leading_white_space_size(std::string_view text) {
  if (text.empty()) return 0;
  if (is_ascii(text.front())) return is_ascii_white_space(text.front()) ? 1 : 0;
  for (std::string_view encoding : non_ascii_white_space)
    if (text.starts_with(encoding)) return encoding.size();
  return 0;
}

// The size in bytes of the whitespace character that `text` ends with; 0 when none.
std::size_t trailing_white_space_size(std::string_view text) {
  if (text.empty()) return 0;
  if (is_ascii(text.back())) return is_ascii_white_space(text.back()) ? 1 : 0;
  for (std::string_view encoding : non_ascii_white_space)
    if (text.ends_with(encoding)) return encoding.size();
  return 0;
}

struct Escape {
  std::string_view pattern;
  char replacement;
};

// In the order in which the escapes are undone: the line break first, the ampersand last.
constexpr std::array<Escape, 5> escapes{{
    {"<br>", '\n'},
    {"&lt;", '<'},
    {"&gt;", '>'},
    {"&quot;", '"'},
    {"&amp;", '&'},
}};

bool may_start_escape(char c) { return c == '<' || c == '&'; }

std::size_t find_escape_start(std::string_view text, std::size_t from) {
  for (; from < text.size(); ++from)
    if (may_start_escape(text[from])) return from;
  return std::string_view::npos;
}

// The escape that `text` begins with, or nullptr.
const Escape* escape_at_start(std::string_view text) {
  for (const Escape& escape : escapes)
    if (text.starts_with(escape.pattern)) return &escape;
  return nullptr;
}

}  // namespace

std::string_view trim_white_space(std::string_view text) {
  while (std::size_t size = leading_white_space_size(text)) text.remove_prefix(size);
  while (std::size_t size = trailing_white_space_size(text)) text.remove_suffix(size);
  return text;
}

// The escapes are defined as five replace-all passes in the order of `escapes`, each pass
// working on the previous one's output. One left-to-right scan over the input gives the same
// text, because a pass never creates or destroys a match for a later pass:
//   - no two patterns can overlap: "<br>" shares no character with the others, and each
//     other pattern holds its only "&" at the front, so none can begin inside another;
//   - no replacement character occurs in a pattern of a later pass ("<" and ">" are in none
//     of "&gt;", "&quot;", "&amp;"; the double quote is not in "&amp;").
// So each pass replaces exactly the occurrences of its pattern in the input, which is what
// the scan replaces. The scan never rereads its own output, just as a pass never revisits
// an earlier pass: "&lt;br&gt;" stays "<br>" and "&amp;lt;" stays "&lt;".
std::string unescape(std::string_view text) {
  std::size_t next = find_escape_start(text, 0);
  if (next == std::string_view::npos) return std::string(text);

  std::string result;
  result.reserve(text.size());
  std::size_t copied = 0;  // text before this offset is already in `result`
  while (next != std::string_view::npos) {
    if (const Escape* escape = escape_at_start(text.substr(next))) {
      result.append(text.substr(copied, next - copied));
      result.push_back(escape->replacement);
      copied = next + escape->pattern.size();
      next = copied;
    } else {
      ++next;
    }
    next = find_escape_start(text, next);
  }
  result.append(text.substr(copied));
  return result;
}

}  // namespace link_proto::event::detail
