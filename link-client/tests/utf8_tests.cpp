// Unit tests of the UTF-8 check: the table of well-formed sequences against a decoder written
// from the definition (the code point's value, its shortest form, the surrogates and the
// top of the range), over every code point and over byte strings of every short shape.
#define HARNESS_MODULE "link_client::utf8_tests"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>

#include "harness/harness.hpp"
#include "link_client/utf8.hpp"

namespace link_client::utf8_tests {

namespace {

// The UTF-8 form of a code point, by the encoding's rules alone.
std::string encode(std::uint32_t cp) {
  std::string out;
  const auto byte = [&out](std::uint32_t value) { out += static_cast<char>(value); };
  if (cp < 0x80) {
    byte(cp);
  } else if (cp < 0x800) {
    byte(0xC0 | (cp >> 6));
    byte(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    byte(0xE0 | (cp >> 12));
    byte(0x80 | ((cp >> 6) & 0x3F));
    byte(0x80 | (cp & 0x3F));
  } else {
    byte(0xF0 | (cp >> 18));
    byte(0x80 | ((cp >> 12) & 0x3F));
    byte(0x80 | ((cp >> 6) & 0x3F));
    byte(0x80 | (cp & 0x3F));
  }
  return out;
}

// The reference: decodes by lead byte and continuation bytes, then refuses what the value
// forbids (a longer form than needed, a surrogate, past U+10FFFF).
std::optional<std::size_t> reference_first_invalid(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size()) {
    const auto lead = static_cast<unsigned char>(text[at]);
    std::size_t length = 0;
    std::uint32_t cp = 0;
    if (lead < 0x80) {
      length = 1;
      cp = lead;
    } else if ((lead & 0xE0) == 0xC0) {
      length = 2;
      cp = lead & 0x1Fu;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3;
      cp = lead & 0x0Fu;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4;
      cp = lead & 0x07u;
    } else {
      return at;
    }
    if (text.size() - at < length) return at;
    for (std::size_t i = 1; i < length; ++i) {
      const auto next = static_cast<unsigned char>(text[at + i]);
      if ((next & 0xC0) != 0x80) return at;
      cp = (cp << 6) | (next & 0x3Fu);
    }
    constexpr std::array<std::uint32_t, 5> shortest_below{0, 0, 0x80, 0x800, 0x10000};
    if (cp < shortest_below[length] || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) {
      return at;
    }
    at += length;
  }
  return std::nullopt;
}

}  // namespace

HARNESS_TEST(known_texts_are_taken_or_refused_where_they_go_wrong) {
  struct Case {
    std::string_view name;
    std::string text;
    std::optional<std::size_t> first_invalid;
  };
  const Case cases[] = {
      {"empty", "", std::nullopt},
      {"ASCII longer than a word", "hello, world, hello", std::nullopt},
      {"every length", "a\u00e9\u2713\U0001F600", std::nullopt},
      {"the last code point", "\xF4\x8F\xBF\xBF", std::nullopt},
      {"past the last code point", "ok\xF4\x90\x80\x80", 2},
      {"a surrogate", "\xED\xA0\x80", 0},
      {"the code point before the surrogates", "\xED\x9F\xBF", std::nullopt},
      {"an overlong slash", "\xC0\xAF", 0},
      {"an overlong three-byte form", "\xE0\x80\xAF", 0},
      {"an overlong four-byte form", "\xF0\x80\x80\xAF", 0},
      {"0xC1", "\xC1\xBF", 0},
      {"0xF5", "\xF5\x80\x80\x80", 0},
      {"0xFF", "\xFF", 0},
      {"a stray continuation byte", "ab\x80", 2},
      {"cut short at the end", "abc\xE2\x9C", 3},
      {"cut short before ASCII",
       "\xE2\x9C"
       "a",
       0},
      {"after a run of ASCII read a word at a time", "0123456789abcdefgh\xC3", 18},
      {"a NUL byte is text", std::string("a\0b", 3), std::nullopt},
  };
  for (const Case& c : cases) {
    HARNESS_CHECK_EQ(utf8::first_invalid(c.text), c.first_invalid, c.name);
    HARNESS_CHECK_EQ(reference_first_invalid(c.text), c.first_invalid, c.name);
  }
}

HARNESS_TEST(every_code_point_but_the_surrogates_is_one_well_formed_sequence) {
  std::size_t wrong = 0;
  for (std::uint32_t cp = 0; cp <= 0x10FFFF; ++cp) {
    const std::string text = encode(cp);
    const bool surrogate = cp >= 0xD800 && cp <= 0xDFFF;
    const std::optional<std::size_t> expected =
        surrogate ? std::optional<std::size_t>(0) : std::nullopt;
    if (utf8::first_invalid(text) != expected) ++wrong;
    if (cp >= 0x80 && utf8::sequence_length(text) != (surrogate ? 0 : text.size())) ++wrong;
  }
  HARNESS_CHECK_EQ(wrong, 0U);
}

HARNESS_TEST(short_byte_strings_are_judged_as_the_definition_judges_them) {
  // Bytes drawn mostly from the ones that decide (leads, continuations, the edges of the
  // ranges), in strings of up to 12 bytes so that the word-at-a-time path is crossed too.
  constexpr std::array<unsigned char, 20> telling{0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F,
                                                  0xA0, 0xBF, 0xC0, 0xC1, 0xC2, 0xDF, 0xE0,
                                                  0xED, 0xEF, 0xF0, 0xF4, 0xF5, 0xFF};
  std::mt19937_64 random(7);
  std::size_t disagreements = 0;
  std::string first_disagreement;
  for (int round = 0; round < 200000; ++round) {
    std::string text(random() % 13, 'x');
    for (char& c : text) {
      c = static_cast<char>(random() % 4 == 0 ? random() % 256
                                              : telling[random() % telling.size()]);
    }
    if (utf8::first_invalid(text) != reference_first_invalid(text)) {
      if (disagreements++ == 0) first_disagreement = text;
    }
  }
  HARNESS_CHECK_EQ(disagreements, 0U, first_disagreement);
}

}  // namespace link_client::utf8_tests

namespace {

namespace tests = link_client::utf8_tests;

// Sorted by name.
constexpr std::array registry{
    &tests::every_code_point_but_the_surrogates_is_one_well_formed_sequence_test,
    &tests::known_texts_are_taken_or_refused_where_they_go_wrong_test,
    &tests::short_byte_strings_are_judged_as_the_definition_judges_them_test,
};
HARNESS_VERIFY_REGISTRY(registry);

}  // namespace

int main(int argc, char** argv) { return harness::test_main(argc, argv, registry); }
