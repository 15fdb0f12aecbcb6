/*
 * Reads and writes EVENT elements with plain string searches, giving fuzz targets an expected
 * answer to compare a parser with. Reading trims the text, splits it at the first ">", walks the
 * name="value" pairs and unescapes each value and the content only after they are cut out. Writing
 * goes the other way and escapes what would otherwise end a value or the start tag, or be read as
 * an escape. Both directions share the tag constants, and no state is kept between calls.
 */
#include "markup_model.hpp"

#include <array>
#include <cstddef>

namespace fuzz {

namespace {

// No entry begins or ends with another one, so the first match in a search is the only one and the
// order is free.
constexpr std::array<std::string_view, 25> white_space{
    "\t",           "\n",           "\v",           "\f",           "\r",           " ",
    "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82",
    "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88",
    "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F",
    "\xE3\x80\x80",
};

// The size of the White_Space character that `text` begins (ends) with; 0 when none. Each
// encoding begins with a byte that never continues another character, so a match at either
// end of a text is a whole character.
std::size_t leading_white_space(std::string_view text) {
  for (std::string_view character : white_space) {
    if (text.starts_with(character)) return character.size();
  }
  return 0;
}

std::size_t trailing_white_space(std::string_view text) {
  for (std::string_view character : white_space) {
    if (text.ends_with(character)) return character.size();
  }
  return 0;
}

// Goes left to right and never rescans what it put in: with "&amp;" to "&", the text "&amp;amp;"
// becomes "&amp;". `pattern` must not be empty, or the search would stay at one place forever.
std::string replace_all(std::string_view text, std::string_view pattern,
                        std::string_view replacement) {
  std::string out;
  std::size_t from = 0;
  for (std::size_t at = text.find(pattern); at != std::string_view::npos;
       at = text.find(pattern, from)) {
    out.append(text.substr(from, at - from)).append(replacement);
    from = at + pattern.size();
  }
  return out.append(text.substr(from));
}

constexpr std::string_view open_tag = "<EVENT";
constexpr std::string_view close_tag = "</EVENT>";

}  // namespace

std::span<const std::string_view> white_space_characters() { return white_space; }

// Each turn removes one character, until the size found is 0. The result points into the caller's
// text, which must outlive it.
std::string_view model_trim(std::string_view text) {
  while (const std::size_t size = leading_white_space(text)) text.remove_prefix(size);
  while (const std::size_t size = trailing_white_space(text)) text.remove_suffix(size);
  return text;
}

// "&amp;" goes last so that "&amp;lt;" ends as the text "&lt;" and not as "<". "<br>" goes first
// so that "&lt;br&gt;" ends as the text "<br>" and not as a line feed.
std::string model_unescape(std::string_view text) {
  std::string out = replace_all(text, "<br>", "\n");
  out = replace_all(out, "&lt;", "<");
  out = replace_all(out, "&gt;", ">");
  out = replace_all(out, "&quot;", "\"");
  return replace_all(out, "&amp;", "&");
}

std::optional<Event> model_parse_event(std::string_view text) {
  const std::string_view element = model_trim(text);
  if (!element.starts_with(open_tag)) return std::nullopt;
  const std::string_view rest = element.substr(open_tag.size());
  // The first ">" ends the start tag even inside quotes: a="x>y" is cut to a="x, which is refused
  // below for want of a closing quote.
  const std::size_t end_of_start_tag = rest.find('>');
  if (end_of_start_tag == std::string_view::npos) return std::nullopt;
  const std::string_view tail = rest.substr(end_of_start_tag + 1);
  // Looked for only after the start tag, and at the very end, so an earlier "</EVENT>" stays part
  // of the content.
  if (!tail.ends_with(close_tag)) return std::nullopt;

  Event event;
  std::string_view cursor = model_trim(rest.substr(0, end_of_start_tag));
  while (!cursor.empty()) {
    const std::size_t equals = cursor.find('=');
    if (equals == std::string_view::npos) return std::nullopt;
    const std::string_view after_equals = cursor.substr(equals + 1);
    if (!after_equals.starts_with('"')) return std::nullopt;
    // Starts at 1 to pass the opening quote; for "" it finds 1, and the value is empty.
    const std::size_t closing = after_equals.find('"', 1);
    if (closing == std::string_view::npos) return std::nullopt;
    // Names are trimmed but not unescaped, and repeated names are all kept, in order.
    event.attrs.emplace_back(model_trim(cursor.substr(0, equals)),
                             model_unescape(after_equals.substr(1, closing - 1)));
    cursor = model_trim(after_equals.substr(closing + 1));
  }
  event.content = model_unescape(tail.substr(0, tail.size() - close_tag.size()));
  return event;
}

bool writable_name(std::string_view name) {
  // Looks for either character, not for the pair "=>". An empty name passes.
  return name.find_first_of("=>") == std::string_view::npos && model_trim(name) == name;
}

// "<" may stay raw because ">" never does: the value <br> is written <br&gt;, which the "<br>"
// pass doesn't match.
std::string escape_value(std::string_view value, bool all) {
  std::string out;
  for (const char c : value) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      case '>': out += "&gt;"; break;
      case '<': out += all ? "&lt;" : "<"; break;
      default: out += c;
    }
  }
  return out;
}

// "<" is always escaped here, since a raw "<br>" in the content would read back as a line feed.
std::string escape_content(std::string_view content, bool all, bool line_break) {
  std::string out;
  for (const char c : content) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += all ? "&gt;" : ">"; break;
      case '"': out += all ? "&quot;" : "\""; break;
      case '\n': out += line_break ? "<br>" : "\n"; break;
      default: out += c;
    }
  }
  return out;
}

std::string write_element(const Event& event, const Layout& layout) {
  std::string out = layout.before;
  out += open_tag;
  for (std::size_t i = 0; i < event.attrs.size(); ++i) {
    const auto& [name, value] = event.attrs[i];
    // An entry that is present but empty writes nothing; only a missing one falls back to the
    // space.
    out += i < layout.gaps.size() ? layout.gaps[i] : " ";
    out += name;
    if (i < layout.before_equals.size()) out += layout.before_equals[i];
    out += "=\"";
    out += escape_value(value, layout.escape_optional);
    out += '"';
  }
  out += layout.before_close;
  out += '>';
  out += escape_content(event.content, layout.escape_optional, layout.line_break_escape);
  out += close_tag;
  return out + layout.after;
}

}  // namespace fuzz
