// fuzz-echo: own_echo_msg_id on any JSON value, on any markup as the body of an echo, and on
// echoes generated from the input.
//   - An identifier found is the one the markup's first json attribute carries, and the echo
//     built for that identifier yields it again; is_own_echo agrees once it is noted.
//   - A generated echo yields its identifier exactly when it is whole (no flaw: another kind,
//     a non-string msg-id, a broken element...) and its JSON is valid UTF-8, however the JSON
//     and the markup are escaped and laid out.
#include <fuzzer/FuzzedDataProvider.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "check.hpp"
#include "echo_model.hpp"
#include "json_text.hpp"
#include "link_client/digest.hpp"
#include "markup_model.hpp"
#include "test_support/rows.hpp"

namespace {

using fuzz::Json;
using link_client::digest::DigestView;
using link_client::digest::own_echo_msg_id;

std::string describe(const std::optional<std::string>& id) {
  return id ? "[" + *id + "]" : std::string("absent");
}

void check_echo(const Json& entry) {
  const std::optional<std::string> id = own_echo_msg_id(entry);
  DigestView view;
  view.note_own_send("u-1");
  view.note_own_send("");
  if (!id) {
    fuzz::require(!view.is_own_echo(entry), "no identifier, no own echo");
    return;
  }
  const std::optional<std::string> model = fuzz::model_echo_msg_id(entry);
  if (model != id) {
    fuzz::fail("the identifier is the json attribute's msg-id",
               "entry: " + fuzz::text_of(entry) + "\nseen: " + describe(id) +
                   "\nexpected: " + describe(model));
  }
  const Json again = test_support::echo_entry(*id);
  if (own_echo_msg_id(again) != id) {
    fuzz::fail("the echo built for an identifier yields it again",
               "echo: " + fuzz::text_of(again) + "\nexpected: " + describe(id));
  }
  view.note_own_send(*id);
  fuzz::require(view.is_own_echo(entry) && view.is_own_echo(&entry),
                "an echo of a noted identifier is an own echo");
  fuzz::require(!DigestView().is_own_echo(entry), "nothing is an own echo of a fresh view");
}

std::string json_white_space(FuzzedDataProvider& input) {
  constexpr std::array<char, 4> characters{' ', '\t', '\n', '\r'};
  std::string text;
  for (auto n = input.ConsumeIntegralInRange<int>(0, 2); n > 0; --n) {
    text += characters[input.ConsumeIntegralInRange<std::size_t>(0, 3)];
  }
  return text;
}

fuzz::StringStyle string_style(FuzzedDataProvider& input) {
  return {.ascii_only = input.ConsumeBool(),
          .escape_solidus = input.ConsumeBool(),
          .short_escapes = input.ConsumeBool(),
          .upper_hex = input.ConsumeBool()};
}

// JSON text of a value generated from the input; `valid` turns false when a string in it is
// not valid UTF-8.
std::string json_value(FuzzedDataProvider& input, int depth, bool& valid) {
  constexpr std::array<std::string_view, 6> numbers{"0.5",  "-1.25e-3", "1E+2",
                                                    "-0.0", "6.02e23",  "-0"};
  constexpr std::array<std::string_view, 3> literals{"true", "false", "null"};
  switch (input.ConsumeIntegralInRange<int>(0, depth > 0 ? 6 : 4)) {
    case 0: return std::to_string(input.ConsumeIntegral<std::int64_t>());
    case 1: return std::to_string(input.ConsumeIntegral<std::uint64_t>());
    case 2: return std::string(numbers[input.ConsumeIntegralInRange<std::size_t>(0, 5)]);
    case 3: return std::string(literals[input.ConsumeIntegralInRange<std::size_t>(0, 2)]);
    case 4: {
      const std::string text = input.ConsumeRandomLengthString(12);
      valid = valid && fuzz::valid_utf8(text);
      return fuzz::json_string(text, string_style(input));
    }
    case 5: {
      std::string text = "[";
      for (auto n = input.ConsumeIntegralInRange<int>(0, 3); n > 0; --n) {
        if (text.size() > 1) text += ',';
        text += json_white_space(input) + json_value(input, depth - 1, valid);
      }
      return text + "]";
    }
    default: {
      std::string text = "{";
      for (auto n = input.ConsumeIntegralInRange<int>(0, 2); n > 0; --n) {
        if (text.size() > 1) text += ',';
        text +=
            fuzz::json_string("k" + std::to_string(n)) + ":" + json_value(input, depth - 1, valid);
      }
      return text + "}";
    }
  }
}

// One thing that makes an echo yield nothing, or none.
enum class Flaw {
  none,
  other_kind,          // a kind other than drovan_message (unless it happens to be that)
  no_kind,             // no kind member
  body_not_string,     // the body is a number
  context_not_object,  // the Context value is an array
  context_key,         // "context" instead of "Context"
  entry_not_object,    // the entry is an array holding the echo
  msg_id_not_string,   // msg-id is a number
  json_trailing_text,  // text after the json attribute's value
  no_closing_tag,      // the markup lacks "</EVENT>"
};

// An echo of a generated identifier, escaped and laid out as the input says, and perhaps
// flawed in one respect.
void check_generated(FuzzedDataProvider& input) {
  const std::string id = input.ConsumeRandomLengthString(24);
  bool valid = fuzz::valid_utf8(id);
  const auto flaw_index =
      input.ConsumeIntegralInRange<int>(-6, static_cast<int>(Flaw::no_closing_tag));
  const Flaw flaw = flaw_index < 0 ? Flaw::none : static_cast<Flaw>(flaw_index);

  const std::string id_text = flaw == Flaw::msg_id_not_string
                                  ? std::string("7")
                                  : fuzz::json_string(id, string_style(input));
  std::vector<std::string> members{fuzz::json_string("msg-id") + json_white_space(input) + ":" +
                                   json_white_space(input) + id_text};
  constexpr std::array<std::string_view, 4> other_keys{"origin", "msg_id", "Msg-id", "nested"};
  for (auto n = input.ConsumeIntegralInRange<int>(0, 3); n > 0; --n) {
    const std::string key(other_keys[input.ConsumeIntegralInRange<std::size_t>(0, 3)]);
    std::string member = fuzz::json_string(key) + ":" + json_value(input, 2, valid);
    if (input.ConsumeBool()) {
      members.push_back(std::move(member));
    } else {
      members.insert(members.begin(), std::move(member));
    }
  }
  std::string payload = json_white_space(input) + "{";
  for (const std::string& member : members) {
    if (payload.back() != '{') payload += ",";
    payload += json_white_space(input) + member + json_white_space(input);
  }
  payload += "}" + json_white_space(input);
  if (flaw == Flaw::json_trailing_text) payload += "x";

  // The json attribute among others; only the first one named json counts.
  fuzz::Event event;
  constexpr std::array<std::string_view, 5> other_names{"type", "from", "JSON", "jsonx", "x json"};
  for (auto n = input.ConsumeIntegralInRange<int>(0, 3); n > 0; --n) {
    event.attrs.emplace_back(other_names[input.ConsumeIntegralInRange<std::size_t>(0, 4)],
                             input.ConsumeRandomLengthString(8));
  }
  event.attrs.emplace_back("json", payload);
  if (input.ConsumeBool()) event.attrs.emplace_back("json", R"({"msg-id":"decoy"})");
  if (input.ConsumeBool()) event.attrs.emplace_back("from", "mobile-gw");
  fuzz::Layout layout;
  layout.line_break_escape = input.ConsumeBool();
  layout.escape_optional = input.ConsumeBool();
  event.content = input.ConsumeRandomLengthString(16);

  std::string markup = fuzz::write_element(event, layout);
  if (flaw == Flaw::no_closing_tag) markup.pop_back();
  Json entry = test_support::echo_with_body(std::move(markup));
  if (input.ConsumeBool()) entry["Context"]["seq"] = 3;
  if (input.ConsumeBool()) entry["Agent"] = Json{{"text", "ignored"}};
  Json& context = entry["Context"];
  switch (flaw) {
    case Flaw::other_kind: {
      context["kind"] = input.ConsumeRandomLengthString(16);
      valid = valid && context["kind"] == "drovan_message";
      break;
    }
    case Flaw::no_kind: context.erase("kind"); break;
    case Flaw::body_not_string: context["body"] = 7; break;
    case Flaw::context_not_object: context = Json::array({context}); break;
    case Flaw::context_key: {
      entry["context"] = std::move(context);
      entry.erase("Context");
      break;
    }
    case Flaw::entry_not_object: entry = Json::array({entry}); break;
    default: break;
  }
  const bool yields = valid && (flaw == Flaw::none || flaw == Flaw::other_kind);

  const std::optional<std::string> expected = yields ? std::optional(id) : std::nullopt;
  const std::optional<std::string> seen = own_echo_msg_id(entry);
  if (seen != expected) {
    fuzz::fail("an echo yields its identifier when it is whole and its JSON valid UTF-8",
               "entry: " + fuzz::text_of(entry) + "\nseen: " + describe(seen) +
                   "\nexpected: " + describe(expected));
  }
  check_echo(entry);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  // The input as a JSON value, and each value directly inside it.
  const Json value = fuzz::parse_leniently(text);
  if (!value.is_discarded()) {
    check_echo(value);
    if (value.is_structured()) {
      for (const Json& child : value) check_echo(child);
    }
  }
  // The input as the markup of an echo.
  check_echo(test_support::echo_with_body(std::string(text)));

  FuzzedDataProvider input(data, size);
  check_generated(input);
  return 0;
}
