// transcript.hpp: realistic documents for the benchmarks, written as compact JSON text.
//
// A transcript of n rows holds n - 1 closed turns and, last, the gateway's open turn. Closed
// turn i (from 0) has input_seq 3i+1 and three entries: an Agent entry of about 200
// characters (seq 3i+2, with a quoted phrase and a line break to unescape), a ToolSprint
// entry (seq 3i+3) and a Context entry naming a file (no seq).
//
//   const std::string text = link_bench::snapshot_text(1000);
//   link_client::digest::DigestView view;
//   (void)view.apply_snapshot(text);   // Replaced: 999 closed turns and the open turn
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "link_client/digest.hpp"

namespace link_bench {

// Closed turn number `index` as one JSON object.
[[nodiscard]] std::string closed_row_text(std::uint64_t index);

// Closed turn number `index` whose Context entry is the echo of user message `msg_id` (a
// plain msg-id: letters, digits and dashes).
[[nodiscard]] std::string echo_row_text(std::uint64_t index, std::string_view msg_id);

// The open turn: no sequence number anywhere, "partial": true.
[[nodiscard]] std::string open_row_text();

// {"turns":[...]} with `rows` rows (rows - 1 closed turns, then the open turn); `rows` >= 1.
[[nodiscard]] std::string snapshot_text(std::size_t rows);

// The same transcript as snapshot_text, its closed turns in an order shuffled the same way
// on every call (the open turn stays last), so that a merge cannot walk its keys beside those
// of the rows held.
[[nodiscard]] std::string shuffled_snapshot_text(std::size_t rows);

// A delta bringing the transcript to `version`: `row_count` closed turns numbered from
// `first_index`, to be written from position `from`.
[[nodiscard]] std::string delta_text(std::uint64_t version, std::uint64_t from,
                                     std::uint64_t first_index, std::size_t row_count);

// The rows of a chat as an app meets them, about 1.2 KB each (1.5 KB with an echo): a
// user's input, an Agent reply of several paragraphs with escaped quotes, line breaks and
// backslashes, a ToolSprint entry with its command and a Context entry naming a file; every
// second row (odd `index`) also holds the echo of the user's message, as its first entry.
// `Script` picks
// the text: English with some words beyond ASCII (accents, curly quotes, a dash), or Chinese
// and Japanese (three bytes a character) of about the same size in bytes. Closed turn i has
// input_seq 3i+1, the Agent entry 3i+2 and the ToolSprint entry 3i+3.
enum class Script { latin, cjk };

// Closed chat turn number `index`; its echo, if any, carries the msg-id chat_msg_id(index).
[[nodiscard]] std::string chat_row_text(std::uint64_t index, Script script);
[[nodiscard]] std::string chat_msg_id(std::uint64_t index);

// {"turns":[...]} with `rows` chat rows (rows - 1 closed turns, then the open turn).
[[nodiscard]] std::string chat_snapshot_text(std::size_t rows, Script script);

// The EVENT markup of the echo of user message "u-1".
inline constexpr std::string_view echo_markup =
    R"(<EVENT type="user-msg" from="mobile-gw" json="{&quot;origin&quot;:&quot;voice&quot;,&quot;msg-id&quot;:&quot;u-1&quot;}">hello</EVENT>)";

// One EVENT element of exactly `size` bytes whose content has one of the five escapes in
// every 16 bytes.
[[nodiscard]] std::string escaped_markup(std::size_t size);

// One JSON string (quotes included) of exactly `size` bytes with one escape in every 16
// bytes: the same density as escaped_markup.
[[nodiscard]] std::string escaped_json_string(std::size_t size);

}  // namespace link_bench
