// fuzz-index: the indexing pass that applies read against the reader, on any text, read both
// as a snapshot and as a delta, with both ways of skipping string contents. Both compile the
// one walk of the grammar (json_walk.hpp), over sinks of their own: this holds the pass's sink
// and its reading of a document's shape against the reader's values.
//   - The pass takes a text exactly when the reader does (parse_json for a snapshot,
//     read_delta for a delta).
//   - For a snapshot it finds a "turns" array and the flag exactly where the reader's value
//     has them; for a delta the same version and from.
//   - It finds as many rows as the reader, and each row's text reads back as the reader's
//     row, without whitespace around it.
//   - Each row's index is what the library's functions read from the reader's row: its
//     sequence numbers (turn_seqs, and the reference model's), whether it has an input_seq,
//     and the msg-ids of the echoes among its entries (own_echo_msg_id, in entry order).
//   - The steps that skip string text sixteen bytes at a time (string_scan.hpp) agree in
//     their vector and portable forms and skip only text that reads as valid.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "check.hpp"
#include "document_index.hpp"
#include "json/json_grammar.hpp"
#include "json/json_reader.hpp"
#include "json/string_scan.hpp"
#include "json_text.hpp"
#include "link_client/digest.hpp"
#include "test_support/rows_model.hpp"

namespace {

using link_client::digest::Json;
using link_client::digest::Seq;
namespace detail = link_client::digest::detail;

bool is_whitespace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The msg-ids of the echoes among a row's entries, as own_echo_msg_id reads them.
std::vector<std::string> echo_ids(const Json& row) {
  std::vector<std::string> ids;
  if (!row.is_object()) return ids;
  const auto entries = row.find("entries");
  if (entries == row.end() || !entries->is_array()) return ids;
  for (const Json& entry : *entries) {
    if (std::optional<std::string> id = link_client::digest::own_echo_msg_id(entry)) {
      ids.push_back(std::move(*id));
    }
  }
  return ids;
}

void check_rows(const detail::DocumentIndex& index, std::span<const Json> rows) {
  fuzz::require(index.rows.size() == rows.size(), "as many rows as the reader finds");
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const detail::IndexedRow& indexed = index.rows[i];
    const std::string_view text = index.text_of(indexed);
    const std::string expected = fuzz::text_of(rows[i]);
    fuzz::require(!text.empty() && !is_whitespace(text.front()) && !is_whitespace(text.back()),
                  "a row's text has no whitespace around it");
    const std::expected<Json, std::string> again = detail::parse_json(text);
    if (!again || fuzz::text_of(*again) != expected) {
      fuzz::fail("a row's text reads back as the reader's row",
                 std::string(text) + "\nexpected " + expected);
    }
    const std::span<const Seq> seqs = index.seqs_of(indexed);
    const std::vector<Seq> library = link_client::digest::turn_seqs(rows[i]);
    if (!std::ranges::equal(seqs, library) ||
        !std::ranges::equal(seqs, test_support::model_turn_seqs(rows[i]))) {
      fuzz::fail("a row's sequence numbers are its turn_seqs", expected);
    }
    fuzz::require(indexed.has_input_seq == link_client::digest::input_seq(rows[i]).has_value(),
                  "a row has an input_seq exactly when input_seq finds one");
    const std::vector<std::string> ids = echo_ids(rows[i]);
    if (!std::ranges::equal(index.echo_ids_of(indexed), ids)) {
      fuzz::fail("a row's echo msg-ids are those own_echo_msg_id finds", expected);
    }
  }
}

void check_snapshot(std::string_view text, detail::StringScan scan) {
  const std::expected<Json, std::string> document = detail::parse_json(text);
  detail::SnapshotIndex index;
  const bool taken = detail::index_snapshot(text, index, scan);
  if (taken != document.has_value()) {
    fuzz::fail("the pass takes a snapshot exactly when the reader does",
               document ? "the reader took it" : document.error());
  }
  if (!taken) return;
  const Json* turns = nullptr;
  bool flagged = false;
  if (document->is_object()) {
    if (const auto found = document->find("turns"); found != document->end()) turns = &*found;
    if (const auto found = document->find("after_predates_window"); found != document->end()) {
      flagged = found->is_boolean() && found->get<bool>();
    }
  }
  const bool has_turns = turns != nullptr && turns->is_array();
  fuzz::require(index.has_turns == has_turns, "the pass finds a turns array where the reader does");
  fuzz::require(index.predates_window == flagged, "the pass reads the flag as the reader does");
  if (has_turns) check_rows(index, turns->get_ref<const Json::array_t&>());
}

void check_delta(std::string_view text, detail::StringScan scan) {
  const std::expected<link_client::digest::Delta, link_client::digest::Error> delta =
      link_client::digest::read_delta(text);
  detail::DeltaIndex index;
  const bool taken = detail::index_delta(text, index, scan);
  if (taken != delta.has_value()) {
    fuzz::fail("the pass takes a delta exactly when read_delta does",
               delta ? "read_delta took it" : delta.error().message);
  }
  if (!taken) return;
  fuzz::require(index.version == delta->version && index.from == delta->from,
                "the pass reads version and from as read_delta does");
  check_rows(index, delta->turns);
}

// The sixteen-byte steps over string text: the vector form this build has and the portable
// one stop at the same byte, and never past where reading one character at a time stops.
void check_string_text_steps(std::string_view text) {
  const char* const begin = text.data();
  const char* const end = begin + text.size();
  const char* valid_end = begin;
  while (valid_end != end) {
    const auto c = static_cast<unsigned char>(*valid_end);
    if (c < 0x20 || c == '"' || c == '\\') break;
    const std::size_t length = c < 0x80 ? 1 : detail::utf8_sequence_length(valid_end, end);
    if (length == 0) break;
    valid_end += length;
  }
  const char* const portable =
      detail::skip_string_text_by<detail::string_scan::PortableBlock>(begin, end);
  fuzz::require(portable <= valid_end, "the portable blocks skip past a byte to look at");
  fuzz::require(detail::skip_string_text(begin, end) == portable,
                "the vector blocks stop where the portable ones do");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  check_string_text_steps(text);
  for (const detail::StringScan scan : {detail::StringScan::words, detail::StringScan::bytes}) {
    check_snapshot(text, scan);
    check_delta(text, scan);
  }
  return 0;
}
