// Session: the policy of the sync loop over a DigestView and, when opened on a file, its store.
#include "link_session/session.hpp"

#include <algorithm>
#include <new>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "device_id.hpp"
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
    Step step;
    step.error.emplace(out_of_memory);
    return step;
  }
}

// ---- what every call shares ------------------------------------------------------------

// pending() again from the view's noted sends, the echoes held, the texts and the earlier
// run's msg-ids; true when it differs from before.
bool refresh_pending(detail::SessionState& state) {
  if (state.stale) state.echoes.rebuild(state.view.turns());
  std::vector<PendingSend> pending;
  for (std::string& msg_id : state.view.own_sends()) {
    if (state.echoes.echoed(msg_id)) continue;
    const auto text = state.keep.texts.find(msg_id);
    const bool earlier = std::ranges::find(state.earlier_run, msg_id) != state.earlier_run.end();
    pending.push_back(PendingSend{.msg_id = std::move(msg_id),
                                  .text = text == state.keep.texts.end() ? "" : text->second,
                                  .from_earlier_run = earlier});
  }
  state.stale = false;
  // Only pending sends keep their texts: an echo that arrived is the text the gateway holds.
  if (state.keep.texts.size() > pending.size()) {
    std::unordered_set<std::string_view> still;
    for (const PendingSend& send : pending) still.insert(send.msg_id);
    std::erase_if(state.keep.texts,
                  [&still](const auto& entry) { return !still.contains(entry.first); });
  }
  if (pending == state.pending) return false;
  state.pending = std::move(pending);
  return true;
}

// The echoes of the rows a call's changes touched read again (only those: a change at
// `index` touches no row before it, so the rows before the lowest index are as they were);
// true when the msg-ids echoed changed.
bool echoes_changed(detail::SessionState& state, const RowChanges& changes) {
  if (changes.empty()) return false;
  std::size_t first = changes.front().index;
  for (const RowChange& change : changes) first = std::min(first, change.index);
  return state.echoes.rows_changed(state.view.turns(), first);
}

// After a call: pending() settled when the sends or the echoes held changed, and the view
// saved when anything changed (or an earlier save failed).
void finish(detail::SessionState& state, Step& step, bool changed, bool sends_changed,
            bool echoes_changed = false) {
  if (state.stale || sends_changed || echoes_changed) {
    step.pending_changed = refresh_pending(state) || step.pending_changed;
  }
  if (!state.file || (!changed && !state.unsaved)) return;
  std::expected<void, Error> saved = state.file->save(state.view, state.keep);
  state.unsaved = !saved.has_value();
  if (!saved) step.save_error = std::move(saved).error();
}

// Notes `msg_id` with its text; an id already noted is sent again.
Step note(State& state, std::string_view text, std::string_view msg_id) {
  Step step;
  if (msg_id.empty()) {
    step.error.emplace("bad msg-id: empty");
    return step;
  }
  state.view.note_own_send(msg_id);
  if (!state.view.is_noted(msg_id)) {
    step.error.emplace(out_of_memory);
    return step;
  }
  state.keep.texts.insert_or_assign(std::string(msg_id), std::string(text));
  std::erase(state.earlier_run, msg_id);
  finish(state, step, true, true);
  return step;
}

}  // namespace

// ---- construction -----------------------------------------------------------------------

Session::Session() noexcept {
  // Should memory run out, the session starts empty at its first call instead (see state()),
  // and send() draws the device id then.
  try {
    auto state = std::make_unique<State>();
    state->keep.device_id = detail::draw_device_id();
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
  try {
    std::expected<detail::SessionFile, Error> opened = detail::SessionFile::open(file);
    if (!opened) return std::unexpected(std::move(opened).error());
    std::expected<detail::Loaded, Error> loaded = opened->load();
    if (!loaded) return std::unexpected(std::move(loaded).error());
    auto state = std::make_unique<State>();
    state->view = std::move(loaded->view);
    state->keep = std::move(loaded->keep);
    state->file.emplace(std::move(*opened));
    if (state->keep.device_id.empty()) state->keep.device_id = detail::draw_device_id();
    state->earlier_run = state->view.own_sends();
    state->echoes.rebuild(state->view.turns());
    refresh_pending(*state);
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
    finish(s, save_step, false, false);
    step.save_error = std::move(save_step.save_error);
    step.pending_changed = step.pending_changed || save_step.pending_changed;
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
    const bool echoes = echoes_changed(s, step.changes);
    finish(s, step, !step.changes.empty() || s.view.version() != version, false, echoes);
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
    const bool echoes = echoes_changed(s, step.changes);
    finish(s, step, !step.changes.empty(), false, echoes);
    return step;
  });
}

Step Session::on_reconnect() {
  State& s = state();
  return guarded(s, [&s] {
    Step step;
    ask_resync(step, s.view);
    finish(s, step, false, false);
    return step;
  });
}

// ---- sends ------------------------------------------------------------------------------

Sent Session::send(std::string_view text) {
  State& s = state();
  Sent sent;
  sent.step = guarded(s, [&] {
    if (s.keep.device_id.empty()) s.keep.device_id = detail::draw_device_id();
    std::string msg_id = detail::make_msg_id(s.keep.device_id, s.keep.next_send);
    while (s.view.is_noted(msg_id)) {
      msg_id = detail::make_msg_id(s.keep.device_id, ++s.keep.next_send);
    }
    ++s.keep.next_send;
    Step step = note(s, text, msg_id);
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
      finish(s, step, false, false);
      return step;
    }
    if (const auto text = s.keep.texts.find(msg_id); text != s.keep.texts.end()) {
      s.keep.texts.erase(text);
    }
    std::erase(s.earlier_run, msg_id);
    finish(s, step, true, true);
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

bool Session::has_file() const { return state_ && state_->file.has_value(); }

std::optional<link_client::digest::Seq> Session::cursor() const { return view().cursor(); }

bool Session::drifted() const { return state_ && state_->drifted; }

}  // namespace link_session
