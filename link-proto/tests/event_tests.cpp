#define HARNESS_MODULE "link_proto::event::tests"

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "harness/harness.hpp"
#include "link_proto/event.hpp"

namespace link_proto::event::tests {

namespace {

using namespace std::string_literals;

// An event in a form that check reports can print: one "name=value" line per attribute, in
// order, then the content as the last line. Names never hold "=", so the lines are unambiguous.
using Lines = std::vector<std::string>;

std::optional<Lines> lines_of(const std::optional<Event>& event) {
  if (!event) return std::nullopt;
  Lines lines;
  for (const auto& [name, value] : event->attrs) lines.push_back(name + "=" + value);
  lines.push_back(event->content);
  return lines;
}

std::string element_with_content(std::string_view content) {
  return "<EVENT>"s.append(content).append("</EVENT>");
}

// The escapes as they are defined: five replace-all passes, in this order, each over the
// previous pass's output.
std::string unescape_by_five_passes(std::string text) {
  constexpr std::array<std::pair<std::string_view, std::string_view>, 5> passes{{
      {"<br>", "\n"},
      {"&lt;", "<"},
      {"&gt;", ">"},
      {"&quot;", "\""},
      {"&amp;", "&"},
  }};
  for (const auto& [pattern, replacement] : passes) {
    std::string replaced;
    std::size_t from = 0;
    for (std::size_t at = text.find(pattern); at != std::string::npos;
         at = text.find(pattern, from)) {
      replaced.append(text, from, at - from).append(replacement);
      from = at + pattern.size();
    }
    text = replaced.append(text, from);
  }
  return text;
}

constexpr std::string_view echo_markup =
    R"(<EVENT type="user-msg" from="mobile-gw" )"
    R"(json="{&quot;origin&quot;:&quot;voice&quot;,&quot;msg-id&quot;:&quot;u-1&quot;}">)"
    R"(hello</EVENT>)";

}  // namespace

HARNESS_TEST(accepts_well_formed_elements) {
  struct Case {
    std::string_view label;
    std::string text;
    Lines expected;
  };
  const Case cases[] = {
      {"no attributes, empty content", "<EVENT></EVENT>", {""}},
      {"no attributes", "<EVENT>hi</EVENT>", {"hi"}},
      {"space before the tag end", R"(<EVENT a="1" >x</EVENT>)", {"a=1", "x"}},
      {"whitespace around names and before =",
       "<EVENT \t a \n=\"1\"\xC2\x85\r\n b\xE3\x80\x80=\"2\">x</EVENT>",
       {"a=1", "b=2", "x"}},
      {"no whitespace between attributes", R"(<EVENT a="1"b="2">x</EVENT>)", {"a=1", "b=2", "x"}},
      {"name right after the tag name", R"(<EVENTX a="1">x</EVENT>)", {"X a=1", "x"}},
      {"name glued to the tag name", R"(<EVENTa="1">x</EVENT>)", {"a=1", "x"}},
      {"names are not validated",
       R"(<EVENT ="1" a'b="2" "q"="3" -/?="4">x</EVENT>)",
       {"=1", "a'b=2", "\"q\"=3", "-/?=4", "x"}},
      {"duplicates kept in place",
       R"(<EVENT a="1" b="2" a="3">x</EVENT>)",
       {"a=1", "b=2", "a=3", "x"}},
      {"empty value", R"(<EVENT a="">x</EVENT>)", {"a=", "x"}},
      {"= and single quotes inside a value", R"(<EVENT a="x='y'=z">c</EVENT>)", {"a=x='y'=z", "c"}},
      {"raw < and > in content", "<EVENT>a < b > c</EVENT>", {"a < b > c"}},
      {"inner end tag in content", "<EVENT></EVENT></EVENT>", {"</EVENT>"}},
      {"inner start tag in content",
       R"(<EVENT a="1"><EVENT b="2">y</EVENT>)",
       {"a=1", "<EVENT b=\"2\">y"}},
      {"content whitespace kept",
       "<EVENT> \n\xC2\xA0x\xE3\x80\x80\t</EVENT>",
       {" \n\xC2\xA0x\xE3\x80\x80\t"}},
      {"whitespace around the element",
       " \r\n\xC2\xA0<EVENT a=\"1\">x</EVENT>\xE3\x80\x80\n\t",
       {"a=1", "x"}},
      {"non-ASCII names, values and content",
       "<EVENT \xC3\xA9t\xC3\xA9=\"\xE2\x82\xAC\">\xF0\x9F\x99\x82</EVENT>",
       {"\xC3\xA9t\xC3\xA9=\xE2\x82\xAC", "\xF0\x9F\x99\x82"}},
      {"names are not unescaped", R"(<EVENT a&amp;b="&amp;">&amp;</EVENT>)", {"a&amp;b=&", "&"}},
  };
  for (const Case& c : cases) {
    HARNESS_CHECK_EQ(lines_of(parse_event(c.text)), std::optional(c.expected), c.label);
    // read_event answers the same, wrapped: only memory running out would tell them apart.
    const auto read = read_event(c.text);
    HARNESS_CHECK(read.has_value() && *read == parse_event(c.text), c.label);
  }
}

HARNESS_TEST(attr_finds_the_first_pair_with_exactly_that_name) {
  const auto event = parse_event(R"(<EVENT a="1" b="" a="2" A="3" a&amp;b="4" a&b="5">x</EVENT>)");
  HARNESS_CHECK(event.has_value());
  struct Case {
    std::string_view name;
    std::optional<std::string_view> value;
  };
  constexpr Case cases[] = {
      {"a", "1"},            // the first of two
      {"A", "3"},            // case-sensitive
      {"b", ""},             // an empty value is present
      {"a&amp;b", "4"},      // names keep their escapes
      {"a&b", "5"},          // a different name from the escaped spelling
      {" a", std::nullopt},  // the argument is not trimmed
      {"a ", std::nullopt},
      {"", std::nullopt},
      {"c", std::nullopt},
  };
  for (const Case& c : cases) HARNESS_CHECK_EQ(event->attr(c.name), c.value, c.name);
}

HARNESS_TEST(ignores_only_unicode_white_space_around_the_element) {
  constexpr std::string_view white_space[] = {
      "\t",           "\n",           "\v",
      "\f",           "\r",           " ",
      "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80",
      "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82",
      "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85",
      "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88",
      "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8",
      "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F",
      "\xE3\x80\x80",
  };
  const std::string element = R"(<EVENT a="1"> x </EVENT>)";
  const std::optional<Lines> expected = Lines{"a=1", " x "};
  for (std::string_view space : white_space) {
    const std::string around = std::string(space) + std::string(space);
    HARNESS_CHECK_EQ(lines_of(parse_event(around + element)), expected, space);
    HARNESS_CHECK_EQ(lines_of(parse_event(element + around)), expected, space);
    HARNESS_CHECK_EQ(lines_of(parse_event(around + element + around)), expected, space);
  }

  // Characters that look like space but lack the property, and bytes that are not valid
  // UTF-8 (including broken or overlong forms of real whitespace), are not trimmed.
  constexpr std::string_view not_white_space[] = {
      "\xE2\x80\x8B",             // U+200B zero width space
      "\xE2\x81\xA0",             // U+2060 word joiner
      "\xEF\xBB\xBF",             // U+FEFF byte order mark
      "\xE1\xA0\x8E",             // U+180E Mongolian vowel separator
      "\xC2\x84",                 // U+0084, next to U+0085
      "\xE2\x80\x8C",             // U+200C, right after the typographic spaces
      "\x1F",                     // a control character between CR and space
      std::string_view("\0", 1),  // NUL
      "\xC0\xA0",                 // overlong space
      "\xE0\x80\xA0",             // overlong space, three bytes
      "\xC2",                     // U+00A0 cut short
      "\xA0",                     // its continuation byte alone
      "\xE3\x80",                 // U+3000 cut short
      "\x80\x80",                 // the tail of U+3000 without its lead byte
  };
  for (std::string_view junk : not_white_space) {
    HARNESS_CHECK_EQ(lines_of(parse_event(std::string(junk) + element)), std::nullopt, junk);
    HARNESS_CHECK_EQ(lines_of(parse_event(element + std::string(junk))), std::nullopt, junk);
  }
}

HARNESS_TEST(parses_the_echo_markup) {
  const auto event = parse_event(echo_markup);
  HARNESS_CHECK_EQ(lines_of(event),
                   std::optional(Lines{"type=user-msg", "from=mobile-gw",
                                       R"(json={"origin":"voice","msg-id":"u-1"})", "hello"}));
  HARNESS_CHECK_EQ(event->attr("json"),
                   std::optional<std::string_view>(R"({"origin":"voice","msg-id":"u-1"})"));
}

HARNESS_TEST(rejects_every_proper_prefix_of_an_element) {
  for (std::size_t size = 0; size < echo_markup.size(); ++size)
    HARNESS_CHECK_EQ(lines_of(parse_event(echo_markup.substr(0, size))), std::nullopt,
                     echo_markup.substr(0, size));
}

HARNESS_TEST(rejects_malformed_elements) {
  struct Case {
    std::string_view label;
    std::string_view text;
  };
  constexpr Case cases[] = {
      // The trimmed text does not begin with "<EVENT".
      {"empty", ""},
      {"only whitespace", " \t\r\n\xC2\xA0\xE3\x80\x80"},
      {"lower-case tag", R"(<event a="1">x</event>)"},
      {"mixed-case tag", R"(<Event a="1">x</EVENT>)"},
      {"text before the tag", R"(x<EVENT a="1">x</EVENT>)"},
      {"space inside the tag name", R"(< EVENT a="1">x</EVENT>)"},
      // No ">" after "<EVENT".
      {"tag name alone", "<EVENT"},
      {"start tag never ends", R"(<EVENT a="1")"},
      // The text after the first ">" does not end with "</EVENT>".
      {"start tag alone", R"(<EVENT a="1">)"},
      {"self-closing", R"(<EVENT a="1"/>)"},
      {"missing end tag", R"(<EVENT a="1">x)"},
      {"lower-case end tag", R"(<EVENT a="1">x</event>)"},
      {"end tag with a space", R"(<EVENT a="1">x</EVENT >)"},
      {"text after the end tag", R"(<EVENT a="1">x</EVENT>y)"},
      {"second element after the end tag", "<EVENT>x</EVENT><EVENT>y</EVENT>z"},
      // Text in the start tag without a following "=".
      {"bare name", R"(<EVENT a>x</EVENT>)"},
      {"bare name after an attribute", R"(<EVENT a="1" b>x</EVENT>)"},
      {"slash of a self-closing tag", R"(<EVENT a="1"/></EVENT>)"},
      {"text after the last value", R"(<EVENT a="1"x>y</EVENT>)"},
      {"stray quote after a value", R"(<EVENT a="1"b="2"">x</EVENT>)"},
      // "=" not followed at once by a double quote.
      {"space after =", R"(<EVENT a= "1">x</EVENT>)"},
      {"no-break space after =", "<EVENT a=\xC2\xA0\"1\">x</EVENT>"},
      {"single-quoted value", R"(<EVENT a='1'>x</EVENT>)"},
      {"unquoted value", R"(<EVENT a=1>x</EVENT>)"},
      {"nothing after =", R"(<EVENT a=>x</EVENT>)"},
      {"bad second attribute", R"(<EVENT a="1" b=2>x</EVENT>)"},
      // An opening double quote without a closing one before the start tag ends.
      {"unterminated value", R"(<EVENT a="1>x</EVENT>)"},
      {"raw > inside a value", R"(<EVENT a="x>y">z</EVENT>)"},
      {"value opened at the end of the start tag", R"(<EVENT a="1" b=">x</EVENT>)"},
  };
  for (const Case& c : cases) {
    HARNESS_CHECK_EQ(lines_of(parse_event(c.text)), std::nullopt, c.label);
    const auto read = read_event(c.text);
    HARNESS_CHECK(read.has_value() && !read->has_value(), c.label);
  }
}

HARNESS_TEST(unescapes_content_like_five_replace_all_passes) {
  // Every sequence of up to four pieces: whole escapes, their parts, near misses and plain
  // text, so that escapes meet, nest and break each other in every way the pieces allow.
  constexpr std::string_view pieces[] = {"<",    ">", "&",    ";",    "br",    "lt",  "amp",
                                         "quot", "x", "<br>", "&lt;", "&amp;", "&gt", "quot;"};
  constexpr std::size_t piece_count = std::size(pieces);
  constexpr std::size_t max_pieces = 4;
  std::vector<std::size_t> choice;  // indices into `pieces`, counted like digits
  for (std::size_t length = 0; length <= max_pieces; ++length) {
    choice.assign(length, 0);
    while (true) {
      std::string text;
      for (std::size_t index : choice) text += pieces[index];
      HARNESS_CHECK_EQ(lines_of(parse_event(element_with_content(text))),
                       std::optional(Lines{unescape_by_five_passes(text)}), text);

      std::size_t digit = 0;
      while (digit < length && ++choice[digit] == piece_count) choice[digit++] = 0;
      if (digit == length) break;
    }
  }
}

HARNESS_TEST(unescapes_values_and_content) {
  struct Case {
    std::string_view escaped;
    std::string_view unescaped;
  };
  constexpr Case cases[] = {
      {"", ""},
      {"plain text", "plain text"},
      {"&lt;&gt;&quot;&amp;", "<>\"&"},
      {"a<br>b<br><br>", "a\nb\n\n"},
      {"&amp;lt;", "&lt;"},  // an escaped "&" does not start another escape
      {"&amp;amp;", "&amp;"},
      {"&amp;quot;", "&quot;"},
      {"&&lt;", "&<"},
      {"&lt;br&gt;", "<br>"},  // an escaped line break stays text
      {"<<br>>", "<\n>"},
      {"&LT;&Gt;&QUOT;&AMP;<BR><Br>", "&LT;&Gt;&QUOT;&AMP;<BR><Br>"},
      {"<br/><br >", "<br/><br >"},
      {"&lt &lt;;", "&lt <;"},
      {"&apos;&nbsp;", "&apos;&nbsp;"},
      {"&#60;&#x3C;&#34;", "&#60;&#x3C;&#34;"},
      {"\xC3\xA9&amp;\xE2\x82\xAC", "\xC3\xA9&\xE2\x82\xAC"},
  };
  for (const Case& c : cases) {
    const auto in_content = parse_event(element_with_content(c.escaped));
    HARNESS_CHECK_EQ(lines_of(in_content), std::optional(Lines{std::string(c.unescaped)}),
                     c.escaped);
    // Values cannot hold a raw double quote or ">", so only the other rows apply to them.
    if (c.escaped.find_first_of("\">") != std::string_view::npos) continue;
    const auto in_value = parse_event("<EVENT v=\""s.append(c.escaped).append("\"></EVENT>"));
    HARNESS_CHECK_EQ(in_value.has_value() ? in_value->attr("v") : std::nullopt,
                     std::optional(c.unescaped), c.escaped);
  }
}

}  // namespace link_proto::event::tests

namespace {

constexpr std::array registry{
    &link_proto::event::tests::accepts_well_formed_elements_test,
    &link_proto::event::tests::attr_finds_the_first_pair_with_exactly_that_name_test,
    &link_proto::event::tests::ignores_only_unicode_white_space_around_the_element_test,
    &link_proto::event::tests::parses_the_echo_markup_test,
    &link_proto::event::tests::rejects_every_proper_prefix_of_an_element_test,
    &link_proto::event::tests::rejects_malformed_elements_test,
    &link_proto::event::tests::unescapes_content_like_five_replace_all_passes_test,
    &link_proto::event::tests::unescapes_values_and_content_test,
};
HARNESS_VERIFY_REGISTRY(registry);

}  // namespace

int main(int argc, char** argv) { return harness::test_main(argc, argv, registry); }
