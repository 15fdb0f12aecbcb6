// fuzz-markup: parse_event on any bytes agrees with a step-by-step model, and a parsed event
// written out again reads back the same; names, values and content generated from the
// input, escaped and written as an element, read back exactly, in order.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "check.hpp"
#include "link_proto/event.hpp"
#include "markup_model.hpp"

namespace {

using fuzz::Event;
using link_proto::event::parse_event;

// Gives "absent" for refused markup, so it can't be mistaken for an event with no attributes and
// no content, which gives "content []". Names and values are shown unescaped.
std::string describe(const std::optional<Event>& event) {
  if (!event) return "absent";
  std::string text;
  for (const auto& [name, value] : event->attrs) {
    text.append("[").append(name).append("]=[").append(value).append("] ");
  }
  return text.append("content [").append(event->content).append("]");
}

// Two absent events are equal, so markup that both sides refuse counts as agreement.
void require_same(const std::optional<Event>& seen, const std::optional<Event>& expected,
                  std::string_view what, std::string_view markup) {
  if (seen == expected) return;
  fuzz::fail(what, "markup: [" + std::string(markup) + "]\nseen:     " + describe(seen) +
                       "\nexpected: " + describe(expected));
}

// attr() answers with the value of the first pair of that name, or nothing.
void check_attr(const Event& event) {
  // Scans the pairs in order, so for a="1" a="2" it expects "1" on both turns of the loop below.
  const auto first_value = [&event](std::string_view name) -> std::optional<std::string_view> {
    for (const auto& [other, value] : event.attrs) {
      if (other == name) return value;
    }
    return std::nullopt;
  };
  for (const auto& [name, value] : event.attrs) {
    fuzz::require(event.attr(name) == first_value(name), "attr gives the first value of a name");
    // The longer name is usually absent, but another pair may really bear it, so the expected
    // answer comes from the same scan and not from a fixed nullopt.
    const std::string longer = name + '\x01';
    fuzz::require(event.attr(longer) == first_value(longer), "attr matches whole names only");
  }
}

// Zero to `most` characters, each one to three bytes long; an empty result is normal.
std::string white_space(FuzzedDataProvider& input, std::size_t most) {
  const auto characters = fuzz::white_space_characters();
  std::string text;
  for (auto n = input.ConsumeIntegralInRange<std::size_t>(0, most); n > 0; --n) {
    text += characters[input.ConsumeIntegralInRange<std::size_t>(0, characters.size() - 1)];
  }
  return text;
}

std::string writable_name(FuzzedDataProvider& input) {
  std::string name = input.ConsumeRandomLengthString(16);
  // Removal has to come before the trim: from "= a" it leaves " a", whose space only then stands
  // at the end. The result may be empty, which still reads back as an empty name.
  std::erase_if(name, [](char c) { return c == '=' || c == '>'; });
  return std::string(fuzz::model_trim(name));
}

// Generated names, values, content and layout, written and read back.
void check_round_trip(FuzzedDataProvider& input) {
  Event event;
  fuzz::Layout layout;
  for (auto n = input.ConsumeIntegralInRange<int>(0, 6); n > 0; --n) {
    std::string name = writable_name(input);
    std::string value = input.ConsumeRandomLengthString(32);
    event.attrs.emplace_back(std::move(name), std::move(value));
    // Both layout lists grow by one entry per attribute, because write_element pairs them by
    // index. An empty gap sets a name right against "<EVENT" or the previous closing quote, which
    // must parse too.
    layout.gaps.push_back(white_space(input, 2));
    layout.before_equals.push_back(white_space(input, 1));
  }
  layout.before = white_space(input, 2);
  layout.before_close = white_space(input, 1);
  layout.after = white_space(input, 2);
  layout.line_break_escape = input.ConsumeBool();
  layout.escape_optional = input.ConsumeBool();
  // Takes all that is left, so every other choice has to be drawn before it.
  event.content = input.ConsumeRemainingBytesAsString();

  const std::string markup = fuzz::write_element(event, layout);
  require_same(parse_event(markup), event, "a written element reads back as written", markup);
  check_attr(event);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  const std::optional<Event> parsed = parse_event(text);
  require_same(parsed, fuzz::model_parse_event(text),
               "parse_event agrees with the step-by-step model", text);
  if (parsed) {
    check_attr(*parsed);
    for (const auto& [name, value] : parsed->attrs) {
      // write_element needs writable names, so this is checked before the event is written out
      // again.
      fuzz::require(fuzz::writable_name(name), "parsed names have no '=', '>' or outer space");
    }
    // The new markup may differ from the input while the event must not: &quot; in the content,
    // for one, comes out as a raw quote.
    const std::string again = fuzz::write_element(*parsed);
    require_same(parse_event(again), parsed, "a parsed event written out reads back the same",
                 again);
  }

  // Starts again at the first byte, so the round trip runs on every input, whether or not it
  // parsed as markup.
  FuzzedDataProvider input(data, size);
  check_round_trip(input);
  return 0;
}
