// rows.hpp: turn rows and entries built in memory, and the documents that carry them, for
// tests, fuzz targets and benchmarks.
//
// Every builder returns a new JSON value (the documents: its text); numbers are
// non-negative integers. What the row builders give:
//
//   closed_turn(1, {2})
//       {"entries":[{"Agent":{"seq":2,"text":"t2"}}],"input":"input-1","input_seq":1}
//   open_turn("open")
//       {"entries":[{"Agent":{"text":"topen"}}],"input":"input-open","partial":true}
//   null_input_turn(3)
//       {"entries":[{"Agent":{"seq":3,"text":"ctx3"}}],"input":null}
//   echo_entry("u-1")
//       {"Context":{"body":"<EVENT type=\"user-msg\" ...>hello</EVENT>","kind":"drovan_message"}}
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "link_client/digest.hpp"

namespace test_support {

using link_client::digest::Json;
using link_client::digest::Seq;

// An Agent entry with `text` and seq s.
[[nodiscard]] Json agent_entry(Seq s, std::string text);
// An Agent entry with text "t<s>" and seq s.
[[nodiscard]] Json agent_entry(Seq s);

// A closed turn: input "input-<n>", input_seq n, one agent_entry(s) per entry sequence number.
[[nodiscard]] Json closed_turn(Seq n, std::initializer_list<Seq> entry_seqs);

// The gateway's open turn: input "input-<tag>", one Agent entry with text "t<tag>" and no
// seq, "partial": true. It carries no sequence number.
[[nodiscard]] Json open_turn(std::string_view tag);

// A closed turn whose input is null: no input_seq, one Agent entry with `text` and seq n.
[[nodiscard]] Json null_input_turn(Seq n, std::string text);
// The same with the text "ctx<n>".
[[nodiscard]] Json null_input_turn(Seq n);

// {"Context":{"kind":kind,"body":body}}.
[[nodiscard]] Json context_entry(std::string_view kind, std::string body);

// A Context entry of kind "drovan_message" with `body`, which may or may not be markup.
[[nodiscard]] Json echo_with_body(std::string body);

// The gateway's echo of the user message `msg_id`: EVENT markup with type "user-msg", from
// "mobile-gw", a json attribute holding {"origin":"voice","msg-id":msg_id} (escaped as JSON,
// then as markup) and the content "hello".
[[nodiscard]] Json echo_entry(std::string_view msg_id);

// The text of a snapshot of `rows`: {"turns":[...]}, with "after_predates_window": true when
// `flagged`.
[[nodiscard]] std::string snapshot(const std::vector<Json>& rows, bool flagged = false);

// The text of a delta: {"version":version,"from":from,"turns":[...]}.
[[nodiscard]] std::string delta(std::uint64_t version, std::size_t from,
                                const std::vector<Json>& rows);

}  // namespace test_support
