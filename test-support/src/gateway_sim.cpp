#include "test_support/gateway_sim.hpp"

#include <array>
#include <utility>

#include "test_support/rows.hpp"

namespace test_support {

namespace {

// Bytes no JSON text may hold where the corruption puts them: control characters are
// refused inside and outside strings, and 0xFF and 0xC0 are never UTF-8.
constexpr std::array<char, 4> foreign_bytes{'\x01', '\x1f', '\xff', '\xc0'};

// Inputs of the client's messages and other turns, some beyond ASCII.
constexpr std::array<std::string_view, 4> input_words{"hello", "what next?", "caf\u00e9",
                                                      "\u2713 done"};

Json agent_without_seq(std::string text) {
  return Json::object({{"Agent", Json::object({{"text", std::move(text)}})}});
}

}  // namespace

GatewaySim::GatewaySim(std::uint64_t seed, Faults faults, std::size_t window)
    : random_(seed), faults_(faults), window_(window) {}

bool GatewaySim::happens(unsigned per_thousand) {
  return per_thousand > 0 && below(1000) < per_thousand;
}

std::uint64_t GatewaySim::below(std::uint64_t bound) {
  return std::uniform_int_distribution<std::uint64_t>(0, bound - 1)(random_);
}

std::vector<std::string> GatewaySim::texts() const {
  std::vector<std::string> texts;
  texts.reserve(rows_.size());
  for (const Json& row : rows_) texts.push_back(row.dump());
  return texts;
}

std::size_t GatewaySim::turns() const { return rows_.size() - (open_ ? 1 : 0); }

void GatewaySim::close_open_turn() {
  if (!open_) return;
  Json& row = rows_.back();
  row.erase("partial");
  row["input_seq"] = next_seq_++;
  Json& entries = row["entries"];
  entries.push_back(agent_without_seq("reply " + std::to_string(++serial_)));
  // The gateway numbers the entries as it closes the turn; the echo (a Context entry) has
  // no number.
  for (Json& entry : entries) {
    if (entry.contains("Agent")) entry["Agent"]["seq"] = next_seq_++;
  }
  open_ = false;
}

void GatewaySim::open_turn_for(const Message& message) {
  rows_.push_back(Json::object({{"input", message.text},
                                {"entries", Json::array({echo_entry(message.msg_id)})},
                                {"partial", true}}));
  open_ = true;
}

std::size_t GatewaySim::change_transcript() {
  const std::size_t open_at = open_ ? rows_.size() - 1 : rows_.size();
  if (!inbox_.empty() && below(2) == 0) {
    const Message message = std::move(inbox_.front());
    inbox_.erase(inbox_.begin());
    close_open_turn();
    open_turn_for(message);
    echoed_ids_.push_back(message.msg_id);
    ++figures_.own_messages;
    return open_at;
  }
  switch (below(8)) {
    case 0:
    case 1:  // the open turn grows
      if (open_) {
        rows_.back()["entries"].push_back(agent_without_seq("part " + std::to_string(++serial_)));
        return open_at;
      }
      [[fallthrough]];
    case 2: {  // a new open turn
      close_open_turn();
      const std::string input(input_words[below(input_words.size())]);
      rows_.push_back(Json::object({{"input", input + " " + std::to_string(++serial_)},
                                    {"entries", Json::array({agent_without_seq("thinking")})},
                                    {"partial", true}}));
      open_ = true;
      return open_at;
    }
    case 3:  // a closed turn whose input is null
      close_open_turn();
      rows_.push_back(null_input_turn(next_seq_++));
      ++figures_.null_input_turns;
      return open_at;
    case 4: {  // another device's message
      close_open_turn();
      Message message{"other-device-" + std::to_string(++serial_), "from elsewhere"};
      open_turn_for(message);
      other_ids_.push_back(std::move(message.msg_id));
      ++figures_.other_device_messages;
      return open_at;
    }
    default:  // the open turn closes, or a closed turn arrives whole
      if (open_) {
        close_open_turn();
      } else {
        rows_.push_back(Json::object(
            {{"input", "input " + std::to_string(++serial_)}, {"entries", Json::array()}}));
        open_ = true;
        close_open_turn();
      }
      return open_at;
  }
}

std::string GatewaySim::delta_from(std::size_t from) {
  Json turns = Json::array();
  for (std::size_t i = from; i < rows_.size(); ++i) turns.push_back(rows_[i]);
  return Json::object({{"version", ++version_}, {"from", from}, {"turns", std::move(turns)}})
      .dump();
}

std::string GatewaySim::corrupt(std::string text) {
  if (text.size() > 1 && below(2) == 0) {
    // Cut short: a proper prefix of an object's text never closes it.
    text.resize(below(text.size()));
  } else {
    // A foreign byte inside the document, before its closing brace.
    const std::size_t at = text.empty() ? 0 : below(text.size());
    text.insert(text.begin() + static_cast<std::ptrdiff_t>(at),
                foreign_bytes[below(foreign_bytes.size())]);
  }
  return text;
}

void GatewaySim::send(Frame frame, std::vector<Frame>& out) {
  ++figures_.frames_sent;
  if (outage_left_ > 0) {
    ++figures_.frames_lost_in_outages;
    return;
  }
  if (happens(faults_.corrupted_frame)) {
    frame.text = corrupt(std::move(frame.text));
    frame.corrupted = true;
    ++figures_.corrupted_frames;
  }
  out.push_back(std::move(frame));
}

std::vector<Frame> GatewaySim::next() {
  ++figures_.events;
  std::vector<Frame> out;
  if (outage_left_ == 0 && happens(faults_.outage)) {
    outage_left_ = 1 + below(8);
    requests_.clear();  // lost with the connection
    ++figures_.outages;
  }

  std::size_t from = change_transcript();
  // Now and then the gateway sends more than it must, from an earlier row.
  if (from > 0 && below(4) == 0) from = below(from + 1);
  ++figures_.deltas;
  Frame delta{Frame::Kind::Delta, delta_from(from), false};
  if (outage_left_ == 0 && happens(faults_.lost_delta)) {
    ++figures_.frames_sent;
    ++figures_.lost_deltas;
  } else if (outage_left_ == 0 && happens(faults_.duplicated_delta)) {
    ++figures_.duplicated_deltas;
    send(delta, out);
    send(std::move(delta), out);
  } else {
    send(std::move(delta), out);
  }

  std::vector<Request> waiting;
  for (Request& request : requests_) {
    if (request.wait > 0) {
      --request.wait;
      waiting.push_back(request);
      continue;
    }
    send(Frame{Frame::Kind::Snapshot, snapshot(request.cursor), false}, out);
  }
  requests_ = std::move(waiting);

  if (outage_left_ > 0 && --outage_left_ == 0) reconnect_due_ = true;
  if (reconnect_due_) {
    reconnect_due_ = false;
    out.push_back(Frame{Frame::Kind::Reconnected, {}, false});
  }
  return out;
}

std::string GatewaySim::snapshot(std::optional<Seq> cursor) {
  ++figures_.snapshots;
  // The window starts at the first row with a sequence number among the last window_ rows.
  bool before_window = false;
  if (cursor && rows_.size() > window_) {
    for (std::size_t i = rows_.size() - window_; i < rows_.size(); ++i) {
      const std::vector<Seq> seqs = link_client::digest::turn_seqs(rows_[i]);
      if (!seqs.empty()) {
        before_window = *cursor < seqs.front();
        break;
      }
    }
  }
  Json document = Json::object({{"turns", rows_}});
  if (before_window || happens(faults_.flagged_snapshot)) {
    document["after_predates_window"] = true;
    ++figures_.flagged_snapshots;
  }
  return document.dump();
}

void GatewaySim::request_snapshot(std::optional<Seq> cursor) {
  if (outage_left_ > 0) return;
  requests_.push_back(
      Request{cursor, happens(faults_.late_snapshot) ? static_cast<std::size_t>(1 + below(3)) : 0});
}

void GatewaySim::receive_message(std::string msg_id, std::string text) {
  inbox_.push_back(Message{std::move(msg_id), std::move(text)});
}

void GatewaySim::settle() {
  faults_ = Faults::none();
  if (outage_left_ > 0) {
    outage_left_ = 0;
    reconnect_due_ = true;
  }
  for (Request& request : requests_) request.wait = 0;
}

}  // namespace test_support
