// Reading an echo's msg-id from its body's markup in place. The rules of the markup are
// link_proto's (link-proto/src/event.cpp): this reads the same elements the same way, for
// the case that a gateway writes, and hands anything else to link_proto's parser.
#include "echo_markup.hpp"

#include <array>
#include <cstddef>
#include <expected>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#include "json/checked_sink.hpp"
#include "json/json_walk.hpp"
#include "json/string_targets.hpp"
#include "link_proto/event.hpp"

namespace link_client::digest::detail {

namespace {

constexpr std::string_view start_tag_open = "<EVENT";
constexpr std::string_view end_tag = "</EVENT>";

bool is_ascii_white_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

std::string_view trim_ascii_white_space(std::string_view text) {
  while (!text.empty() && is_ascii_white_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_ascii_white_space(text.back())) text.remove_suffix(1);
  return text;
}

struct Escape {
  std::string_view pattern;
  char replacement;
};

// The markup's five escapes, undone in one scan from left to right (see link_proto's
// unescape for why one scan gives what its passes give).
constexpr std::array<Escape, 5> escapes{{
    {"<br>", '\n'},
    {"&lt;", '<'},
    {"&gt;", '>'},
    {"&quot;", '"'},
    {"&amp;", '&'},
}};

void unescape(std::string_view text, std::string& result) {
  result.clear();
  std::size_t copied = 0;
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (text[at] != '<' && text[at] != '&') continue;
    for (const Escape& escape : escapes) {
      if (text.substr(at).starts_with(escape.pattern)) {
        result.append(text.substr(copied, at - copied));
        result.push_back(escape.replacement);
        copied = at + escape.pattern.size();
        at = copied - 1;
        break;
      }
    }
  }
  result.append(text.substr(copied));
}

// What reading the markup found: not one element, or one element and whether it has a
// "json" attribute (its text, unescaped, is then in the scratch string).
struct Markup {
  bool is_element = false;
  bool has_json = false;
};

// The markup read in place, when it starts with '<' and ends with '>' (so that no
// whitespace surrounds it) and its start tag is ASCII (so that whitespace in it is ASCII
// whitespace); absent when it needs link_proto's parser.
std::optional<Markup> read_plain_markup(std::string_view body, std::string& json_text) {
  if (body.empty() || body.front() != '<' || body.back() != '>') return std::nullopt;
  if (!body.starts_with(start_tag_open)) return Markup{};
  const std::string_view after_tag_name = body.substr(start_tag_open.size());
  const std::size_t start_tag_close = after_tag_name.find('>');
  if (start_tag_close == std::string_view::npos) return Markup{};
  if (!after_tag_name.substr(start_tag_close + 1).ends_with(end_tag)) return Markup{};
  const std::string_view region = after_tag_name.substr(0, start_tag_close);
  for (const char c : region) {
    if (static_cast<unsigned char>(c) >= 0x80) return std::nullopt;
  }
  // Every attribute must be well formed, as link_proto's parser requires; the first one
  // named "json" is the one that counts.
  Markup markup;
  std::optional<std::string_view> json;
  std::string_view rest = trim_ascii_white_space(region);
  while (!rest.empty()) {
    const std::size_t equals = rest.find('=');
    if (equals == std::string_view::npos) return Markup{};
    const std::string_view name = trim_ascii_white_space(rest.substr(0, equals));
    const std::string_view quoted = rest.substr(equals + 1);
    if (!quoted.starts_with('"')) return Markup{};
    const std::size_t closing_quote = quoted.find('"', 1);
    if (closing_quote == std::string_view::npos) return Markup{};
    if (!json && name == "json") json = quoted.substr(1, closing_quote - 1);
    rest = trim_ascii_white_space(quoted.substr(closing_quote + 1));
  }
  markup.is_element = true;
  if (json) {
    unescape(*json, json_text);
    markup.has_json = true;
  }
  return markup;
}

Markup read_markup(std::string_view body, std::string& json_text) {
  if (const std::optional<Markup> markup = read_plain_markup(body, json_text)) return *markup;
  const std::expected<std::optional<link_proto::event::Event>, std::string> event =
      link_proto::event::read_event(body);
  if (!event) throw std::bad_alloc();
  const std::optional<link_proto::event::Event>& element = *event;
  if (!element.has_value()) return Markup{};
  Markup markup{.is_element = true, .has_json = false};
  if (const std::optional<std::string_view> json = element->attr("json")) {
    json_text.assign(*json);
    markup.has_json = true;
  }
  return markup;
}

// The string "msg-id" of the JSON object `payload`, checked as the reader checks a whole
// document; absent for any other text.
std::optional<std::string> payload_msg_id(std::string_view payload) {
  JsonWalk<Checked> walk(payload);
  Checked::Value nothing;
  if (!walk.skip_whitespace()) return std::nullopt;
  if (walk.peek() != '{') {
    (void)(walk.read_value(nothing, 0) && walk.read_end());
    return std::nullopt;  // not an object, whether JSON or not
  }
  walk.advance();
  std::optional<std::string> msg_id;
  StringContents key;
  StringContents value;
  for (bool first = true;; first = false) {
    switch (walk.next_member(first, key)) {
      case Next::fault: return std::nullopt;
      case Next::end: return walk.read_end() ? std::move(msg_id) : std::nullopt;
      case Next::item: break;
    }
    // A repeated key counts by its last value, as in the reader's objects.
    if (!key.is("msg-id")) {
      if (!walk.read_value(nothing, 1)) return std::nullopt;
      continue;
    }
    if (walk.skip_whitespace() && walk.peek() == '"') {
      if (!walk.read_string(value)) return std::nullopt;
      msg_id = std::string(value.view());
    } else {
      if (!walk.read_value(nothing, 1)) return std::nullopt;
      msg_id.reset();
    }
  }
}

}  // namespace

std::optional<std::string> echo_body_msg_id(std::string_view body, std::string& scratch) {
  const Markup markup = read_markup(body, scratch);
  if (!markup.is_element || !markup.has_json) return std::nullopt;
  return payload_msg_id(scratch);
}

}  // namespace link_client::digest::detail
