/*
 * Builds JSON and markup test documents by appending to a std::string, with numbers and text
 * derived from a row index, so the same arguments give the same bytes on every run. Row builders
 * write one closed turn; the snapshot builders join such rows with commas and put the open turn
 * last, while the delta builder joins closed rows alone. Two further builders produce escape-heavy
 * strings of a requested size through a shared block filler. Nothing is parsed or escaped as JSON
 * here: the pieces are already escaped, so an edit must keep quotes, brackets and commas balanced
 * by hand.
 */
#include "transcript.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <numeric>
#include <random>
#include <string_view>
#include <utility>
#include <vector>

namespace link_bench {

namespace {

constexpr std::size_t block_size = 16;

// Fills `out` up to `size` bytes with blocks of `block_size` bytes, each an escape followed
// by plain letters; a last block too short for its escape is plain letters only.
void append_escaped_blocks(std::string& out, std::size_t size,
                           const std::array<std::string_view, 5>& escapes) {
  // The block number picks both the escape and the filler letter. With five escapes, block 5 uses
  // the first escape again but fills with 'f' instead of 'a', so a pairing comes back after 130
  // blocks.
  std::size_t block = 0;
  while (out.size() < size) {
    const std::string_view escape = escapes[block % escapes.size()];
    // The size counts what the caller already put in the string, and the last block is cut to what
    // is left, so the loop ends exactly on it and never beyond.
    const std::size_t room = std::min(block_size, size - out.size());
    // Cutting an escape short would leave malformed text. With 3 bytes left and a 6-byte escape,
    // three 'z' are written instead.
    if (room >= escape.size()) {
      out.append(escape);
      out.append(room - escape.size(), static_cast<char>('a' + block % 26));
    } else {
      out.append(room, 'z');
    }
    ++block;
  }
}

}  // namespace

std::string closed_row_text(std::uint64_t index) {
  // Three sequence numbers per row keep rows from overlapping: index 2 takes 7, 8 and 9, and index
  // 3 starts at 10.
  const std::uint64_t seq = 3 * index + 1;
  std::string module = std::to_string(index);
  // Pads to at least four digits: 42 becomes 0042, while 12345 stays as it is and makes the row a
  // little longer.
  if (module.size() < 4) module.insert(0, 4 - module.size(), '0');
  std::string text = R"({"input":"Turn )";
  text += std::to_string(index);
  text += ": please check module " + module + R"( and tell me what changed.","input_seq":)";
  text += std::to_string(seq);
  text += R"(,"entries":[{"Agent":{"text":"I read src/module_)" + module;
  text += R"(/notes.md and ran the build. The compiler printed \"warning: unused variable\")"
          R"( twice, both in the parser; every other step passed.\nShall I fix both warnings )"
          R"(next, before the tests?","seq":)";
  text += std::to_string(seq + 1);
  text += R"(}},{"ToolSprint":{"calls":)" + std::to_string(index % 7 + 1) + R"(,"seq":)";
  text += std::to_string(seq + 2);
  text += R"(}},{"Context":{"kind":"file","body":"src/module_)" + module + R"(/notes.md"}}]})";
  return text;
}

std::string echo_row_text(std::uint64_t index, std::string_view msg_id) {
  std::string text = closed_row_text(index);
  // Cuts off the file entry together with the brackets that close the row; the comma before it
  // stays, so the new entry can follow directly and must write those brackets again. This relies
  // on closed_row_text ending in a Context entry: without a match rfind returns npos and resize
  // throws.
  text.resize(text.rfind(R"({"Context":)"));
  text += R"({"Context":{"kind":"drovan_message","body":"<EVENT type=\"user-msg\" )"
          R"(from=\"mobile-gw\" json=\"{&quot;msg-id&quot;:&quot;)";
  text += msg_id;
  text += R"(&quot;}\">hello</EVENT>"}}]})";
  return text;
}

namespace {

// The texts of a chat row in one script, as they stand inside JSON strings (escapes
// written out). Each is used with the row's number or module name in between, so that no
// two rows have the same text.
struct ChatTexts {
  // The module number goes between the two halves of a pair, as in src/module_ + 0042 +
  // /parser.cpp.
  std::string_view question_before_module, question_after_module;
  std::string_view reply_before_module, reply_after_module;
  std::string_view command_before_module, command_after_module;
};

constexpr ChatTexts latin_texts{
    .question_before_module = R"(could you check the café menu parser in module )",
    .question_after_module = R"(? It says \"naïve\" dates fail — see the log from Zürich.)",
    .reply_before_module = R"(I read src/module_)",
    .reply_after_module =
        R"(/parser.cpp and ran the build. The compiler printed \"warning: unused variable )"
        R"(‘naïve_offset’\" twice, both in the date parser; every other step passed.\n\n)"
        R"(Here is what I found:\n1. The parser treats \"Zürich\" and \"São Paulo\" as two )"
        R"(words each, because it splits on bytes rather than on characters.\n2. The path )"
        R"(C:\\Users\\chloé\\menus is escaped twice before it reaches the loader.\n3. The )"
        R"(tests in tests/dates_test.cpp cover only ASCII names: “Málaga”, “Kraków” and )"
        R"(“Łódź” are missing, and so is a name with a tab (\t) in it.\n\nShall I fix both )"
        R"(warnings next, before the tests? I would also add a case for the résumé upload, )"
        R"(which failed with \"status 413\" at 10:42 — the limit is 1 MiB and the file was )"
        R"(1.3 MiB. Nothing else in the log looks wrong to me.)",
    .command_before_module = R"(grep -n \"TODO\\|FIXME\" src/module_)",
    .command_after_module = R"(/*.cpp | head -n 20)",
};

constexpr ChatTexts cjk_texts{
    .question_before_module = R"(你能检查一下模块 )",
    .question_after_module = R"( 里的菜单解析器吗？日志说\"日期\"解析失败——请看東京的记录。)",
    .reply_before_module = R"(我读了 src/module_)",
    .reply_after_module =
        R"(/parser.cpp 并运行了构建。编译器两次打印了 \"warning: unused variable\"，)"
        R"(都在日期解析器里；其他步骤都通过了。\n\n我发现的问题：\n1. 解析器把\"苏黎世\"和)"
        R"(\"圣保罗\"各当成两个词，因为它按字节而不是按字符切分。\n2. 路径 C:\\Users\\用户)"
        R"(\\菜单 在到达加载器之前被转义了两次。\n3. tests/dates_test.cpp 里的测试只覆盖)"
        R"(了 ASCII 名称：缺少「東京」「大阪」和「名古屋」，也缺少带制表符（\t）的名称。\n\n)"
        R"(要不要我先修复这两个警告，再处理测试？我还会为简历上传加一个用例，它在 10:42 以)"
        R"( \"status 413\" 失败了——上限是 1 MiB，而文件有 1.3 MiB。日志里其他内容看起来都)"
        R"(没有问题。)",
    .command_before_module = R"(grep -n \"TODO\\|FIXME\" src/module_)",
    .command_after_module = R"(/*.cpp | head -n 20)",
};

// The user's message as its EVENT markup carries it: JSON escapes undone, markup escapes
// for '"' and line breaks.
std::string markup_content(std::string_view question) {
  std::string content;
  for (std::size_t i = 0; i < question.size(); ++i) {
    // Just the pair of backslash and quote is rewritten, to the markup's quote entity. Other
    // characters are copied as they stand, since the result goes back inside a JSON string in
    // chat_row_text.
    if (question[i] == '\\' && i + 1 < question.size() && question[i + 1] == '"') {
      content += "&quot;";
      ++i;
    } else {
      content += question[i];
    }
  }
  return content;
}

}  // namespace

std::string chat_msg_id(std::uint64_t index) {
  // The shape of the app's msg-ids: a prefix and 32 hexadecimal digits.
  constexpr std::uint64_t mix = 0x9E3779B97F4A7C15;
  constexpr std::string_view digits = "0123456789abcdef";
  std::string id = "m-";
  // Two 64-bit words give 16 digits each. The products wrap modulo 2^64, and because the
  // multiplier is odd, different indexes still give different first words.
  for (std::uint64_t word : {index * mix + 1, (index + 7) * mix ^ 0x5A5A5A5A}) {
    // Highest four bits first, leading zeros kept, so the id is always 34 characters long; index 0
    // starts with m-0000000000000001. The shift is signed so that the loop can end below zero.
    for (int shift = 60; shift >= 0; shift -= 4) id += digits[(word >> shift) & 0xF];
  }
  return id;
}

std::string chat_row_text(std::uint64_t index, Script script) {
  const ChatTexts& texts = script == Script::latin ? latin_texts : cjk_texts;
  const std::uint64_t seq = 3 * index + 1;
  std::string module = std::to_string(index);
  if (module.size() < 4) module.insert(0, 4 - module.size(), '0');
  std::string question = "Turn " + std::to_string(index) + ": ";
  question += texts.question_before_module;
  question += module;
  question += texts.question_after_module;

  std::string text = R"({"input":")" + question + R"(","input_seq":)" + std::to_string(seq);
  text += R"(,"entries":[)";
  // The echo repeats the question of this same row and has no seq, so the numbering is the same
  // with or without it. It ends in a comma because the Agent entry always follows.
  if (index % 2 == 1) {
    text += R"({"Context":{"kind":"drovan_message","body":"<EVENT type=\"user-msg\" )"
            R"(from=\"mobile-gw\" json=\"{&quot;origin&quot;:&quot;text&quot;,)"
            R"(&quot;msg-id&quot;:&quot;)";
    text += chat_msg_id(index);
    text += R"(&quot;}\">)" + markup_content(question) + R"(</EVENT>"}},)";
  }
  text += R"({"Agent":{"text":")";
  text += texts.reply_before_module;
  text += module;
  text += texts.reply_after_module;
  text += R"(","seq":)" + std::to_string(seq + 1);
  text += R"(}},{"ToolSprint":{"calls":)" + std::to_string(index % 7 + 1);
  text += R"(,"command":")";
  text += texts.command_before_module;
  text += module;
  text += texts.command_after_module;
  text += R"(","exit_status":0,"seq":)" + std::to_string(seq + 2);
  text += R"(}},{"Context":{"kind":"file","body":"src/module_)" + module + R"(/parser.cpp"}}]})";
  return text;
}

std::string chat_snapshot_text(std::size_t rows, Script script) {
  std::string text = R"({"turns":[)";
  // Comparing i + 1 with the row count avoids subtracting from an unsigned zero: 0 and 1 both give
  // the open turn alone, and 3 gives closed turns 0 and 1 before it. The comma after each closed
  // row is valid because the open turn comes next.
  for (std::uint64_t i = 0; i + 1 < rows; ++i) {
    text += chat_row_text(i, script);
    text += ',';
  }
  text += open_row_text();
  text += "]}";
  return text;
}

std::string open_row_text() {
  return R"({"input":"And the tests?","entries":[{"Agent":{"text":"Looking at the tests now"}}],)"
         R"("partial":true})";
}

std::string snapshot_text(std::size_t rows) {
  std::string text = R"({"turns":[)";
  for (std::uint64_t i = 0; i + 1 < rows; ++i) {
    text += closed_row_text(i);
    text += ',';
  }
  text += open_row_text();
  text += "]}";
  return text;
}

std::string shuffled_snapshot_text(std::size_t rows) {
  // Needs at least one row, as the subtraction is unsigned. With exactly one the order is empty
  // and just the open turn is written.
  std::vector<std::uint64_t> order(rows - 1);
  std::iota(order.begin(), order.end(), std::uint64_t{0});
  // A fixed seed and a shuffle written out here rather than std::shuffle, whose order differs
  // between standard libraries: every build measures the same document.
  std::mt19937_64 random(20261215);
  // Fisher-Yates from the back: each step settles slot i - 1 with a pick from slots 0 to i - 1,
  // itself included. For three closed turns, slot 2 is settled first, then slot 1, and slot 0
  // keeps what remains.
  for (std::size_t i = order.size(); i > 1; --i) {
    std::swap(order[i - 1], order[random() % i]);
  }
  std::string text = R"({"turns":[)";
  for (const std::uint64_t index : order) {
    text += closed_row_text(index);
    text += ',';
  }
  text += open_row_text();
  text += "]}";
  return text;
}

std::string delta_text(std::uint64_t version, std::uint64_t from, std::uint64_t first_index,
                       std::size_t row_count) {
  std::string text = R"({"version":)" + std::to_string(version) + R"(,"from":)";
  text += std::to_string(from) + R"(,"turns":[)";
  for (std::uint64_t i = 0; i < row_count; ++i) {
    // No open turn follows here, so the comma goes before every row but the first; a row count of
    // 0 gives an empty turns array. For instance, first index 5 and count 2 write closed turns 5
    // and 6.
    if (i != 0) text += ',';
    text += closed_row_text(first_index + i);
  }
  text += "]}";
  return text;
}

std::string escaped_markup(std::size_t size) {
  constexpr std::string_view start = R"(<EVENT type="tool-output" from="mobile-gw">)";
  constexpr std::string_view end = "</EVENT>";
  std::string text(start);
  // Room for the end tag is held back before filling. The start tag takes 43 bytes and the end tag
  // 8, so the exact size is reached from 51 bytes up; below 8 the unsigned subtraction would wrap.
  append_escaped_blocks(text, size - end.size(), {"&lt;", "&gt;", "&quot;", "&amp;", "<br>"});
  text += end;
  return text;
}

std::string escaped_json_string(std::size_t size) {
  std::string text = "\"";
  // One byte is held back for the closing quote, and the opening one is already counted, so the
  // size must be at least 2, which gives an empty JSON string.
  append_escaped_blocks(text, size - 1, {R"(\n)", R"(\")", R"(\\)", R"(\t)", R"(\u00e9)"});
  text += '"';
  return text;
}

}  // namespace link_bench
