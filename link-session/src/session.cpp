// Session: the policy of the sync loop over a DigestView and, when opened on a file, its store.
#include "link_session/session.hpp"

#include <algorithm>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "device_id.hpp"
#include "opener.hpp"
#include "state.hpp"

namespace link_session {

using link_client::digest::DeltaOutcome;
using link_client::digest::DigestView;
using link_client::digest::RowChange;
using link_client::digest::RowChanges;
using link_client::digest::SnapshotOutcome;
using link_store::Error;
using State = detail::SessionState;

namespace {

constexpr std::string_view out_of_memory = "session error: out of memory";

void ask_resync(Step& step, const DigestView& view) {
  step.resync = true;
  step.cursor = view.cursor();
}

// Runs one call; should memory run out on the way, the Step says so and the session rebuilds
// what it derives (pending(), the file) at its next call.
template <class Call>
Step guarded(detail::SessionState& state, Call&& call) {
  try {
    return std::forward<Call>(call)();
  } catch (const std::bad_alloc&) {
    state.unsaved = true;
    state.stale = true;
    state.screen.mark_stale();
    Step step;
    step.error.emplace(out_of_memory);
    step.screen = state.screen.screen();
    return step;
  }
}

// ---- what every call shares ------------------------------------------------------------

// The pending send `msg_id` is done with (its echo was seen, or the transport gave up): no
// longer pending, its text dropped. True when it was pending.
bool settle(detail::SessionState& state, std::string_view msg_id) {
  const auto text = state.keep.texts.find(msg_id);
  if (text == state.keep.texts.end()) return false;
  const auto send = std::ranges::find(state.pending, msg_id, &PendingSend::msg_id);
  if (send != state.pending.end()) state.pending.erase(send);
  state.texts_bytes -= detail::text_bytes(text->first, text->second);
  state.keep.texts.erase(text);
  return true;
}

// After memory ran out in a call: the echoes read again from every row, and the pending
// sends whose echo the rows now hold settled. True when pending() changed.
bool recover(detail::SessionState& state) {
  state.echoes.rebuild(state.view.turns());
  std::vector<std::string> echoed;
  for (const PendingSend& send : state.pending) {
    if (state.echoes.echoed(send.msg_id)) echoed.push_back(send.msg_id);
  }
  for (const std::string& msg_id : echoed) (void)settle(state, msg_id);
  state.stale = false;
  return !echoed.empty();
}

// The echoes of the rows a call's changes touched read again (only those: a change at
// `index` touches no row before it, so the rows before the lowest index are as they were),
// and the pending sends whose echo they brought settled; true when pending() changed. An
// echo that goes later does not make its send pending again: it was delivered.
bool settle_echoes(detail::SessionState& state, const RowChanges& changes) {
  if (changes.empty()) return false;
  std::size_t first = changes.front().index;
  for (const RowChange& change : changes) first = std::min(first, change.index);
  bool settled = false;
  for (const std::string_view msg_id : state.echoes.rows_changed(state.view.turns(), first)) {
    settled = settle(state, msg_id) || settled;
  }
  return settled;
}

// The first row a change list touches; none for an empty list.
std::size_t first_changed(const RowChanges& changes) {
  std::size_t first = detail::ScreenCall::no_row;
  for (const RowChange& change : changes) first = std::min(first, change.index);
  return first;
}

// What a call did, for the screen.
detail::ScreenCall screen_call(std::size_t first_row = detail::ScreenCall::no_row,
                               std::string_view failed = {}, std::string_view dismissed = {},
                               std::string_view sent = {}) {
  return {.first_row = first_row, .failed = failed, .dismissed = dismissed, .sent = sent};
}

// The screen made again at the end of a call: the rows from `call.first_row` on, and the
// sends.
void show(State& state, Step& step, const detail::ScreenCall& call) {
  state.screen.update(state.view, state.pending, call, step);
}

// The first row a call about `msg_id` may show differently: a row holding its echo names the
// own send it echoes, which noting or forgetting the send changes.
std::size_t rows_echoing(const State& state, std::string_view msg_id) {
  return state.echoes.echoed(msg_id) ? 0 : detail::ScreenCall::no_row;
}

// After a call: the view saved when anything changed (or an earlier save failed).
void finish(detail::SessionState& state, Step& step, bool changed) {
  if (state.stale) step.pending_changed = recover(state) || step.pending_changed;
  if (!state.file || (!changed && !state.unsaved)) return;
  std::expected<void, Error> saved = state.file->save(state.view, state.keep);
  state.unsaved = !saved.has_value();
  if (!saved) step.save_error = std::move(saved).error();
}

// Why the session cannot keep `text` for `msg_id`: the texts of its pending sends would take
// more than a file holds. Absent when it can.
std::optional<std::string> refusal(const State& state, std::string_view text,
                                   std::string_view msg_id) {
  std::size_t others = state.texts_bytes;
  if (const auto held = state.keep.texts.find(msg_id); held != state.keep.texts.end()) {
    others -= detail::text_bytes(held->first, held->second);
  }
  const std::size_t needed = detail::text_bytes(msg_id, text);
  const std::size_t free = others < detail::texts_room ? detail::texts_room - others : 0;
  if (needed <= free) return std::nullopt;
  const std::size_t framing = needed - text.size();
  const std::size_t left = free > framing ? free - framing : 0;
  return "send refused: a text of " + std::to_string(text.size()) +
         " bytes does not fit: the texts of pending sends have room for " + std::to_string(left) +
         " more bytes";
}

// Notes `msg_id`, which is neither noted nor echoed, as a new pending send with its text,
// which fits the room left.
Step note_new(State& state, std::string_view text, std::string_view msg_id) {
  Step step;
  state.pending.reserve(state.pending.size() + 1);
  PendingSend send{
      .msg_id = std::string(msg_id), .text = std::string(text), .from_earlier_run = false};
  const auto held = state.keep.texts.emplace(std::string(msg_id), std::string(text)).first;
  state.view.note_own_send(msg_id);
  if (!state.view.is_noted(msg_id)) {
    state.keep.texts.erase(held);
    step.error.emplace(out_of_memory);
    return step;
  }
  state.pending.push_back(std::move(send));  // the room is reserved: this cannot fail
  state.texts_bytes += detail::text_bytes(msg_id, text);
  step.pending_changed = true;
  finish(state, step, true);
  return step;
}

// Notes `msg_id` with its text; an id already pending is sent again, an id whose echo was
// seen stays settled.
Step note(State& state, std::string_view text, std::string_view msg_id) {
  Step step;
  if (msg_id.empty()) {
    step.error.emplace("bad msg-id: empty");
    return step;
  }
  if (std::optional<std::string> refused = refusal(state, text, msg_id)) {
    step.error = std::move(refused);
    return step;
  }
  if (const auto held = state.keep.texts.find(msg_id); held != state.keep.texts.end()) {
    // Sent again: it keeps its place and takes the text.
    const auto send = std::ranges::find(state.pending, msg_id, &PendingSend::msg_id);
    std::string kept(text);
    std::string shown(text);
    step.pending_changed = send->text != text || send->from_earlier_run;
    state.texts_bytes += detail::text_bytes(msg_id, text);
    state.texts_bytes -= detail::text_bytes(held->first, held->second);
    held->second.swap(kept);
    send->text.swap(shown);
    send->from_earlier_run = false;
    finish(state, step, true);
    return step;
  }
  if (state.echoes.echoed(msg_id)) {
    // Its echo is held: delivered, and recognised as this client's from now on.
    state.view.note_own_send(msg_id);
    if (!state.view.is_noted(msg_id)) step.error.emplace(out_of_memory);
    finish(state, step, !step.error);
    return step;
  }
  if (state.view.is_noted(msg_id)) {
    // Noted and not pending: its echo was seen once, so it stays settled.
    finish(state, step, false);
    return step;
  }
  return note_new(state, text, msg_id);
}

// pending() of a session just opened on `loaded`: the sends the file lists (those a store no
// session saved yet holds are the noted sends whose echo is not held, without their texts),
// all from an earlier run.
void take_pending(State& state, bool lists_pending) {
  decltype(state.keep.texts) texts;
  for (std::string& msg_id : state.view.own_sends()) {
    if (state.echoes.echoed(msg_id)) continue;
    const auto text = state.keep.texts.find(msg_id);
    if (lists_pending && text == state.keep.texts.end()) continue;  // settled
    std::string kept = text == state.keep.texts.end() ? "" : text->second;
    state.texts_bytes += detail::text_bytes(msg_id, kept);
    texts.emplace(msg_id, kept);
    state.pending.push_back(PendingSend{
        .msg_id = std::move(msg_id), .text = std::move(kept), .from_earlier_run = true});
  }
  state.keep.texts = std::move(texts);
}

}  // namespace

// ---- construction -----------------------------------------------------------------------

Session::Session() noexcept {
  // Should memory run out, the session starts empty at its first call instead (see state()),
  // and send() draws the device id then.
  try {
    auto state = std::make_unique<State>();
    state->keep.device_id = detail::draw_device_id();
    state->run_id = detail::draw_run_id();
    state_ = std::move(state);
  } catch (const std::bad_alloc&) {
    state_.reset();
  }
}

Session::Session(std::unique_ptr<State> state) noexcept : state_(std::move(state)) {}
Session::Session(Session&& other) noexcept = default;
Session& Session::operator=(Session&& other) noexcept = default;
Session::~Session() = default;

std::expected<Session, Error> Session::open(const std::filesystem::path& file) {
  return detail::Opener::open(link_store::ViewStore::open(file));
}

std::expected<Session, Error> detail::Opener::open(
    std::expected<link_store::ViewStore, Error> store) {
  try {
    if (!store) return std::unexpected(std::move(store).error());
    std::optional<detail::SessionFile> opened(std::in_place, std::move(*store));
    std::expected<detail::Loaded, Error> loaded = opened->load();
    if (!loaded) return std::unexpected(std::move(loaded).error());
    auto state = std::make_unique<State>();
    state->view = std::move(loaded->view);
    state->keep = std::move(loaded->keep);
    state->file.emplace(std::move(*opened));
    if (state->keep.device_id.empty()) state->keep.device_id = detail::draw_device_id();
    state->run_id = detail::draw_run_id();
    state->echoes.rebuild(state->view.turns());
    take_pending(*state, loaded->lists_pending);
    Step shown;
    show(*state, shown, screen_call(0));
    return Session(std::move(state));
  } catch (const std::bad_alloc&) {
    return std::unexpected(Error{link_store::ErrorCode::OutOfMemory, "store error: out of memory"});
  }
}

State& Session::state() {
  if (!state_) state_ = std::make_unique<State>();
  return *state_;
}

// ---- the documents ----------------------------------------------------------------------

Step Session::start() {
  State& s = state();
  return guarded(s, [&s] {
    Step step;
    step.changes.push_back(
        RowChange{.kind = RowChange::Kind::Reset, .index = 0, .count = s.view.turns().size()});
    ask_resync(step, s.view);
    step.pending_changed = !s.pending.empty();
    // The Reset describes no change to the file, so it is not what a retried save is given.
    Step save_step;
    finish(s, save_step, false);
    step.save_error = std::move(save_step.save_error);
    step.pending_changed = step.pending_changed || save_step.pending_changed;
    show(s, step, screen_call());
    // The app fills its list anew from this screen.
    const std::size_t items = step.screen->size();
    step.screen_changes.assign(
        1, ScreenChange{.kind = ScreenChange::Kind::Reset, .index = 0, .count = items});
    step.screen_batch = {};
    for (std::size_t i = 0; i < items; ++i) step.screen_batch.inserted.push_back(i);
    return step;
  });
}

Step Session::on_delta(std::string_view text) {
  State& s = state();
  return guarded(s, [&s, text] {
    Step step;
    const std::uint64_t version = s.view.version();
    const auto outcome = s.view.apply_delta(text, step.changes);
    if (!outcome) {
      step.error = outcome.error();
      ask_resync(step, s.view);
    } else if (*outcome == DeltaOutcome::GapResync) {
      ask_resync(step, s.view);
    } else if (!s.drifted && s.view.inconsistency()) {
      s.drifted = true;
      ask_resync(step, s.view);
    }
    step.pending_changed = settle_echoes(s, step.changes);
    finish(s, step, !step.changes.empty() || s.view.version() != version);
    show(s, step, screen_call(first_changed(step.changes)));
    return step;
  });
}

Step Session::on_snapshot(std::string_view text) {
  State& s = state();
  return guarded(s, [&s, text] {
    Step step;
    auto outcome = s.drifted ? s.view.replace_with_snapshot(text, step.changes)
                             : s.view.apply_snapshot(text, step.changes);
    if (outcome && *outcome == SnapshotOutcome::Merged && s.view.inconsistency()) {
      // The merge kept rows the gateway no longer has: the snapshot alone is the truth.
      RowChanges replaced;
      outcome = s.view.replace_with_snapshot(text, replaced);
      // Should that fail (memory), the merge stands and the next snapshot replaces it.
      if (outcome) step.changes = std::move(replaced);
    }
    s.drifted = !outcome.has_value() && (s.drifted || s.view.inconsistency().has_value());
    if (!outcome) {
      step.error = outcome.error();
      ask_resync(step, s.view);
    }
    step.pending_changed = settle_echoes(s, step.changes);
    finish(s, step, !step.changes.empty());
    show(s, step, screen_call(first_changed(step.changes)));
    return step;
  });
}

Step Session::on_reconnect() {
  State& s = state();
  return guarded(s, [&s] {
    Step step;
    ask_resync(step, s.view);
    finish(s, step, false);
    show(s, step, screen_call());
    return step;
  });
}

// ---- sends ------------------------------------------------------------------------------

Sent Session::send(std::string_view text) {
  State& s = state();
  Sent sent;
  sent.step = guarded(s, [&] {
    if (s.keep.device_id.empty()) s.keep.device_id = detail::draw_device_id();
    if (s.run_id.empty()) s.run_id = detail::draw_run_id();
    std::uint64_t counter = s.keep.next_send;
    std::string msg_id = detail::make_msg_id(s.keep.device_id, s.run_id, counter);
    while (s.view.is_noted(msg_id) || s.echoes.echoed(msg_id)) {
      msg_id = detail::make_msg_id(s.keep.device_id, s.run_id, ++counter);
    }
    if (std::optional<std::string> refused = refusal(s, text, msg_id)) {
      Step step;
      step.error = std::move(refused);
      return step;
    }
    s.keep.next_send = counter + 1;
    Step step = note_new(s, text, msg_id);
    show(s, step, screen_call(detail::ScreenCall::no_row, {}, {}, msg_id));
    if (!step.error) sent.msg_id = std::move(msg_id);
    return step;
  });
  return sent;
}

Sent Session::send(std::string_view text, std::string_view msg_id) {
  State& s = state();
  Sent sent;
  sent.step = guarded(s, [&] {
    Step step = note(s, text, msg_id);
    show(s, step, screen_call(rows_echoing(s, msg_id), {}, {}, msg_id));
    if (!step.error) sent.msg_id = std::string(msg_id);
    return step;
  });
  return sent;
}

Step Session::send_failed(std::string_view msg_id) {
  State& s = state();
  return guarded(s, [&s, msg_id] {
    Step step;
    if (!s.view.forget_own_send(msg_id)) {
      finish(s, step, false);
      show(s, step, screen_call());
      return step;
    }
    step.pending_changed = settle(s, msg_id);
    finish(s, step, true);
    show(s, step, screen_call(rows_echoing(s, msg_id), msg_id));
    return step;
  });
}

Step Session::dismiss(std::string_view msg_id) {
  State& s = state();
  return guarded(s, [&s, msg_id] {
    Step step;
    finish(s, step, false);
    show(s, step,
         screen_call(detail::ScreenCall::no_row, {},
                     s.screen.is_failed(msg_id) ? msg_id : std::string_view{}, {}));
    return step;
  });
}

// ---- reading ----------------------------------------------------------------------------

const DigestView& Session::view() const {
  if (state_) return state_->view;
  static const DigestView empty;  // the view of a moved-from session
  return empty;
}

std::span<const PendingSend> Session::pending() const {
  if (!state_) return {};
  return state_->pending;
}

std::shared_ptr<const Screen> Session::screen() const {
  if (state_) return state_->screen.screen();
  static const std::shared_ptr<const Screen> empty = std::make_shared<const Screen>();
  return empty;  // the screen of a moved-from session
}

bool Session::has_file() const { return state_ && state_->file.has_value(); }

std::optional<link_client::digest::Seq> Session::cursor() const { return view().cursor(); }

bool Session::drifted() const { return state_ && state_->drifted; }

}  // namespace link_session
