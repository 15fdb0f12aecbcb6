// Tests of the simulated gateway: its frames are the documents a well-behaved gateway sends
// (a plain view takes every one that is not corrupted on purpose, and refuses every one that
// is), its transcript stays consistent, and it is the same for the same seed.
#define HARNESS_MODULE "test_support::gateway_sim_tests"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "harness/harness.hpp"
#include "link_client/digest.hpp"
#include "test_support/gateway_sim.hpp"
#include "test_support/rows.hpp"

namespace test_support::gateway_sim_tests {

namespace {

using link_client::digest::DeltaOutcome;
using link_client::digest::DigestView;

// The result is compared with GatewaySim::texts(), so a row matches only if its text is byte for
// byte what the simulator's dump() gives.
std::vector<std::string> texts_of(const DigestView& view) {
  std::vector<std::string> texts;
  for (const link_client::digest::Row& row : view.turns()) texts.emplace_back(row.text());
  return texts;
}

// With exceptions turned off, a failed parse returns a discarded value, which is what is tested
// here.
bool parses(const std::string& text) { return !Json::parse(text, nullptr, false).is_discarded(); }

}  // namespace

// Plays a client against the simulator at its default fault rates. The client asks for a snapshot
// at the start, after a reconnection, a refused frame or a gap, and when its view has drifted.
HARNESS_TEST(every_frame_is_a_valid_document_unless_corrupted_on_purpose) {
  // Summed over the twenty seeds, so no single seed has to meet every kind of fault.
  std::size_t corrupted = 0, gaps = 0, flagged = 0;
  for (std::uint64_t seed = 1; seed <= 20; ++seed) {
    GatewaySim gateway(seed);
    DigestView view;
    for (int event = 1; event <= 400; ++event) {
      const std::string where = "seed " + std::to_string(seed) + ", event " + std::to_string(event);
      // The view starts empty, so the first event asks for a snapshot. It can arrive with the next
      // call of next() at the earliest.
      bool resync = event == 1;
      for (const Frame& frame : gateway.next()) {
        if (frame.kind == Frame::Kind::Reconnected) {
          HARNESS_CHECK(frame.text.empty(), where);
          resync = true;
          continue;
        }
        if (frame.corrupted) {
          ++corrupted;
          // An independent parser must reject the text as well, which shows that the simulator
          // really broke the document and the view is not merely being strict.
          HARNESS_CHECK(!parses(frame.text), where + ": " + frame.text);
          const bool refused = frame.kind == Frame::Kind::Delta
                                   ? !view.apply_delta(frame.text).has_value()
                                   : !view.apply_snapshot(frame.text).has_value();
          HARNESS_CHECK(refused, where + ": a corrupted frame was taken: " + frame.text);
          // The refused content is lost to the view, so it needs a snapshot just as after a gap.
          resync = true;
          continue;
        }
        HARNESS_CHECK(parses(frame.text), where);
        if (frame.kind == Frame::Kind::Delta) {
          const DeltaOutcome outcome = HARNESS_CHECK_OK(view.apply_delta(frame.text));
          // A gap is a successful outcome, not an error, so HARNESS_CHECK_OK lets it pass and the
          // resync has to be requested here.
          if (outcome == DeltaOutcome::GapResync) ++gaps, resync = true;
        } else {
          // Adds one when the key is present. No text that the simulator generates contains this
          // name, so a plain search is enough.
          flagged += frame.text.find("after_predates_window") != std::string::npos;
          HARNESS_CHECK_OK(view.apply_snapshot(frame.text));
        }
      }
      if (view.inconsistency()) {
        // Drift: the plain view's remedy, a fresh view from a snapshot, replaces it.
        view = DigestView();
        resync = true;
      }
      // Asked once per event, after any replacement of the view, so that the cursor describes the
      // view as it now stands. During an outage the simulator drops the request, and the later
      // Reconnected frame causes another.
      if (resync) gateway.request_snapshot(view.cursor());
    }
    // Once the faults stop, one snapshot brings the client to the truth.
    gateway.settle();
    // snapshot() is called directly and so bypasses the loss and corruption in send(). With no
    // cursor and the fault rates at zero, the document is not flagged either.
    DigestView fresh;
    HARNESS_CHECK_OK(fresh.apply_snapshot(gateway.snapshot(std::nullopt)));
    HARNESS_CHECK_EQ(fresh.inconsistency(), std::nullopt, "the transcript is consistent");
    HARNESS_CHECK(texts_of(fresh) == gateway.texts());
  }
  // Every fault of the default rates struck.
  HARNESS_CHECK(corrupted > 0);
  HARNESS_CHECK(gaps > 0);
  HARNESS_CHECK(flagged > 0);
}

// No snapshot is ever requested here: the transcript begins empty, so the first delta starts at
// row 0 and the view can be built from deltas alone.
HARNESS_TEST(without_faults_every_delta_applies_and_the_view_follows_the_truth) {
  for (std::uint64_t seed = 1; seed <= 20; ++seed) {
    GatewaySim gateway(seed, Faults::none());
    DigestView view;
    for (int event = 1; event <= 300; ++event) {
      const std::string where = "seed " + std::to_string(seed) + ", event " + std::to_string(event);
      const std::vector<Frame> frames = gateway.next();
      // With no outages and no requests waiting, next() has nothing but its one delta to send.
      HARNESS_CHECK_EQ(frames.size(), 1U, where);
      HARNESS_CHECK(frames[0].kind == Frame::Kind::Delta && !frames[0].corrupted, where);
      HARNESS_CHECK_EQ(HARNESS_CHECK_OK(view.apply_delta(frames[0].text)), DeltaOutcome::Applied,
                       where);
      HARNESS_CHECK_EQ(view.inconsistency(), std::nullopt, where);
      HARNESS_CHECK(texts_of(view) == gateway.texts(), where);
    }
    // turns() leaves out a turn that is still open. This and the figures below are checked per
    // seed, so that a run with too little variety cannot pass unnoticed.
    HARNESS_CHECK(gateway.turns() > 100);
    const GatewayFigures& figures = gateway.figures();
    HARNESS_CHECK_EQ(figures.lost_deltas + figures.corrupted_frames + figures.outages, 0U);
    HARNESS_CHECK(figures.null_input_turns > 0 && figures.other_device_messages > 0);
  }
}

HARNESS_TEST(messages_received_come_back_as_echoes_and_other_devices_are_not_own) {
  GatewaySim gateway(7, Faults::none());
  DigestView view;
  std::vector<std::string> sent;
  for (int event = 1; event <= 300; ++event) {
    // Thirty messages, from "mine-10" to "mine-300".
    if (event % 10 == 0) {
      sent.push_back("mine-" + std::to_string(event));
      // Noted before the gateway gets the message, because the call of next() in this same round
      // may already bring its echo.
      view.note_own_send(sent.back());
      gateway.receive_message(sent.back(), "typed " + std::to_string(event));
    }
    for (const Frame& frame : gateway.next()) HARNESS_CHECK_OK(view.apply_delta(frame.text));
  }
  // While messages wait, an event takes one with a chance of one in two, so emptying the inbox
  // takes a varying number of events, though the same number for a given seed.
  while (gateway.messages_waiting() > 0) {
    for (const Frame& frame : gateway.next()) HARNESS_CHECK_OK(view.apply_delta(frame.text));
  }
  // The order counts too: the simulator takes messages from the front of its inbox.
  HARNESS_CHECK(gateway.echoed_ids() == sent);
  HARNESS_CHECK(view.pending_sends().empty());
  HARNESS_CHECK(!gateway.other_device_ids().empty());
  std::size_t own_rows = 0;
  // Counts rows, not entries. Equality with the number sent means that no echo is missing and no
  // other row is taken for one.
  for (const link_client::digest::Row& row : view.turns()) own_rows += view.is_own_echo(row);
  HARNESS_CHECK_EQ(own_rows, sent.size());
  for (const std::string& other : gateway.other_device_ids()) {
    // The ids come from the simulator but the entry is built anew, so this tests recognition by
    // id, apart from what the view holds.
    HARNESS_CHECK(!view.is_own_echo(echo_entry(other)), other);
  }
}

HARNESS_TEST(the_same_seed_gives_the_same_frames) {
  GatewaySim a(42), b(42), c(43);
  bool differs_from_other_seed = false;
  for (int event = 1; event <= 200; ++event) {
    if (event % 7 == 0) {
      // A request may itself use up a random draw, so a and b must get the same calls at the same
      // events to stay in step.
      for (GatewaySim* gateway : {&a, &b, &c}) gateway->request_snapshot(std::nullopt);
    }
    const std::vector<Frame> from_a = a.next();
    const std::vector<Frame> from_b = b.next();
    const std::vector<Frame> from_c = c.next();
    HARNESS_CHECK_EQ(from_a.size(), from_b.size());
    // Bounded by both sizes, so the loop stays in range even when the lists differ in length.
    for (std::size_t i = 0; i < from_a.size() && i < from_b.size(); ++i) {
      HARNESS_CHECK_EQ(from_a[i].text, from_b[i].text);
    }
    // One difference at any event is enough. It shows that the seed matters, without which the
    // equality of a and b would prove little.
    differs_from_other_seed |= a.texts() != c.texts();
  }
  HARNESS_CHECK(differs_from_other_seed);
}

}  // namespace test_support::gateway_sim_tests

namespace {

namespace tests = test_support::gateway_sim_tests;

// Sorted by name.
constexpr std::array registry{
    &tests::every_frame_is_a_valid_document_unless_corrupted_on_purpose_test,
    &tests::messages_received_come_back_as_echoes_and_other_devices_are_not_own_test,
    &tests::the_same_seed_gives_the_same_frames_test,
    &tests::without_faults_every_delta_applies_and_the_view_follows_the_truth_test,
};
HARNESS_VERIFY_REGISTRY(registry);

}  // namespace

int main(int argc, char** argv) { return harness::test_main(argc, argv, registry); }
