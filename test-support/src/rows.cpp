/*
 * Builds turns and entries as Json values and packs them into snapshot and delta texts. The
 * builders nest: entries go into a turn's "entries" array, and rows go into the "turns" array of a
 * document that snapshot() and delta() serialise. Sequence numbers and positions come from the
 * caller and are written as given, with no check of order or repetition. No state is kept between
 * calls.
 */
#include "test_support/rows.hpp"

#include <utility>

namespace test_support {

namespace {

// The markup escapes for an attribute value, so that the value reads back unchanged.
std::string escape_attribute(std::string_view value) {
  std::string escaped;
  escaped.reserve(value.size());
  // Each input character is looked at once, so the ampersand of an escape just added is not
  // escaped again.
  for (const char c : value) {
    switch (c) {
      case '&': escaped += "&amp;"; break;
      case '"': escaped += "&quot;"; break;
      case '<': escaped += "&lt;"; break;
      case '>': escaped += "&gt;"; break;
      default: escaped += c;
    }
  }
  return escaped;
}

}  // namespace

Json agent_entry(Seq s, std::string text) {
  return Json::object({{"Agent", Json::object({{"text", std::move(text)}, {"seq", s}})}});
}

Json agent_entry(Seq s) { return agent_entry(s, "t" + std::to_string(s)); }

Json closed_turn(Seq n, std::initializer_list<Seq> entry_seqs) {
  Json entries = Json::array();
  for (const Seq s : entry_seqs) entries.push_back(agent_entry(s));
  return Json::object(
      {{"input", "input-" + std::to_string(n)}, {"input_seq", n}, {"entries", std::move(entries)}});
}

Json open_turn(std::string_view tag) {
  const Json entry = Json::object({{"Agent", Json::object({{"text", "t" + std::string(tag)}})}});
  return Json::object({{"input", "input-" + std::string(tag)},
                       {"entries", Json::array({entry})},
                       {"partial", true}});
}

// The number goes on the agent entry alone; the turn itself gets no "input_seq".
Json null_input_turn(Seq n, std::string text) {
  return Json::object(
      {{"input", nullptr}, {"entries", Json::array({agent_entry(n, std::move(text))})}});
}

Json null_input_turn(Seq n) { return null_input_turn(n, "ctx" + std::to_string(n)); }

Json context_entry(std::string_view kind, std::string body) {
  return Json::object(
      {{"Context", Json::object({{"kind", std::string(kind)}, {"body", std::move(body)}})}});
}

Json echo_with_body(std::string body) { return context_entry("drovan_message", std::move(body)); }

Json echo_entry(std::string_view msg_id) {
  // Invalid UTF-8 cannot be a msg-id the reader hands out; replace it rather than throw.
  const std::string id_text =
      Json(std::string(msg_id)).dump(-1, ' ', false, Json::error_handler_t::replace);
  // Two layers of quoting, to be undone in reverse: the id is a JSON string first, then the whole
  // payload is escaped for the attribute. An id of a"b is a\"b in the payload, and its quote then
  // becomes &quot; in the attribute.
  const std::string payload = R"({"origin":"voice","msg-id":)" + id_text + "}";
  return echo_with_body(R"(<EVENT type="user-msg" from="mobile-gw" json=")" +
                        escape_attribute(payload) + R"(">hello</EVENT>)");
}

std::string snapshot(const std::vector<Json>& rows, bool flagged) {
  Json document = Json::object({{"turns", rows}});
  // When not flagged the key is absent, not false.
  if (flagged) document["after_predates_window"] = true;
  return document.dump();
}

std::string delta(std::uint64_t version, std::size_t from, const std::vector<Json>& rows) {
  return Json::object({{"version", version}, {"from", from}, {"turns", rows}}).dump();
}

}  // namespace test_support
