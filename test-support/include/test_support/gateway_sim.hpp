// gateway_sim.hpp: a simulated gateway for property tests of a client: it holds the true
// transcript and produces the frames a gateway sends, with faults.
//
// The transcript is numbered as a well-behaved gateway numbers it: a closed turn takes the
// next number for its input and the next ones for its entries, a closed turn whose input is
// null numbers only its entries, and the open turn, always the last row, has none. Messages
// the client sends (receive_message) and other devices' messages open a turn whose first
// entry is the message's echo. Every frame is a valid gateway document, except the ones
// corrupted on purpose, which no JSON reader takes.
//
// Faults, each drawn from the seed (no clocks): a delta lost on the way, a delta delivered
// twice (a retransmission), a frame corrupted (cut short, or with a byte no JSON text may
// hold inserted), an outage (every frame lost until the connection comes back, announced by
// a Reconnected frame), a snapshot answered late (after more deltas). Deltas are never
// reordered: the connection keeps their order, and a lost one is simply missing.
//
//   test_support::GatewaySim gateway(seed);
//   while (gateway.turns() < 1000) {
//     for (const test_support::Frame& frame : gateway.next()) deliver(frame);
//     if (client_asked_for_a_snapshot) gateway.request_snapshot(cursor);
//   }
//   gateway.settle();   // faults off: what follows arrives as sent
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "link_client/digest.hpp"

namespace test_support {

using link_client::digest::Json;
using link_client::digest::Seq;

// What a client receives.
struct Frame {
  enum class Kind {
    Delta,        // a delta document ({"version","from","turns"})
    Snapshot,     // a snapshot document ({"turns":[...]}, flagged or not)
    Reconnected,  // the connection came back after an outage; `text` is empty
  };
  Kind kind = Kind::Delta;
  std::string text;
  bool corrupted = false;  // `text` was damaged on purpose: no JSON reader takes it
};

// How often each fault strikes, in parts per thousand of the frames (or events) concerned.
struct Faults {
  unsigned lost_delta = 60;        // a delta is not delivered
  unsigned duplicated_delta = 30;  // a delta is delivered twice in a row
  unsigned corrupted_frame = 30;   // a delta or snapshot is damaged
  unsigned outage = 8;             // per event: the connection drops for 1 to 8 events
  unsigned late_snapshot = 300;    // a requested snapshot waits for 1 to 3 more events
  unsigned flagged_snapshot = 50;  // a snapshot is flagged although the client is in the window

  // No faults at all: every frame arrives as sent, snapshots at once.
  static Faults none() { return {0, 0, 0, 0, 0, 0}; }
};

// What happened so far, for a run's report.
struct GatewayFigures {
  std::size_t events = 0;
  std::size_t frames_sent = 0;  // documents sent, whether they arrived or not
  std::size_t deltas = 0;
  std::size_t snapshots = 0;
  std::size_t flagged_snapshots = 0;
  std::size_t lost_deltas = 0;
  std::size_t duplicated_deltas = 0;
  std::size_t corrupted_frames = 0;
  std::size_t outages = 0;
  std::size_t frames_lost_in_outages = 0;
  std::size_t own_messages = 0;
  std::size_t other_device_messages = 0;
  std::size_t null_input_turns = 0;
};

class GatewaySim {
 public:
  // A gateway with an empty transcript. Snapshots are flagged after_predates_window when the
  // client's cursor lies before the last `window` rows (or at random, see Faults).
  explicit GatewaySim(std::uint64_t seed, Faults faults = {}, std::size_t window = 200);

  // One event: the transcript changes (a turn opens, grows or closes, a closed turn whose
  // input is null arrives, a message received earlier opens its turn, another device's
  // message arrives), and the frames the client receives for it, in order: the delta (or
  // none, if lost), a snapshot answering an earlier request, a Reconnected frame at the end
  // of an outage.
  [[nodiscard]] std::vector<Frame> next();

  // The client asks for a snapshot, telling its cursor (absent: it holds no rows). The
  // answer comes with the next events; a request made during an outage is lost with it.
  void request_snapshot(std::optional<Seq> cursor);
  // The snapshot as the gateway would answer `cursor` now, without faults.
  [[nodiscard]] std::string snapshot(std::optional<Seq> cursor);

  // The client's message reached the gateway: a later event opens a turn with `text` as its
  // input and the message's echo (carrying `msg_id`) as its first entry.
  void receive_message(std::string msg_id, std::string text);

  // From now on no fault strikes, any outage is over (with its Reconnected frame at the next
  // event) and snapshots are answered at once.
  void settle();

  // The true transcript.
  [[nodiscard]] const std::vector<Json>& rows() const { return rows_; }
  // Each row's text, as a client that took the gateway's documents holds it.
  [[nodiscard]] std::vector<std::string> texts() const;
  // Closed turns so far (rows with a sequence number).
  [[nodiscard]] std::size_t turns() const;
  // The msg-ids of other devices' messages in the transcript.
  [[nodiscard]] const std::vector<std::string>& other_device_ids() const { return other_ids_; }
  // The msg-ids of the client's messages whose echo is in the transcript.
  [[nodiscard]] const std::vector<std::string>& echoed_ids() const { return echoed_ids_; }
  // Whether an outage is under way.
  [[nodiscard]] bool in_outage() const { return outage_left_ > 0; }
  // Messages received and not yet in the transcript.
  [[nodiscard]] std::size_t messages_waiting() const { return inbox_.size(); }
  [[nodiscard]] const GatewayFigures& figures() const { return figures_; }

 private:
  struct Message {
    std::string msg_id;
    std::string text;
  };

  bool happens(unsigned per_thousand);
  std::uint64_t below(std::uint64_t bound);
  std::size_t change_transcript();  // returns the first row changed
  void close_open_turn();
  void open_turn_for(const Message& message);
  std::string delta_from(std::size_t from);
  std::string corrupt(std::string text);
  void send(Frame frame, std::vector<Frame>& out);

  std::mt19937_64 random_;
  Faults faults_;
  std::size_t window_;
  std::vector<Json> rows_;
  bool open_ = false;  // the last row is the open turn
  Seq next_seq_ = 1;
  std::uint64_t version_ = 0;
  std::uint64_t serial_ = 0;
  std::vector<Message> inbox_;
  std::vector<std::string> other_ids_;
  std::vector<std::string> echoed_ids_;
  std::size_t outage_left_ = 0;
  bool reconnect_due_ = false;
  struct Request {
    std::optional<Seq> cursor;
    std::size_t wait = 0;
  };
  std::vector<Request> requests_;
  GatewayFigures figures_;
};

}  // namespace test_support
