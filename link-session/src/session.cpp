// Session: the policy of the sync loop over a DigestView and, when opened on a file, its store.
#include "link_session/session.hpp"

#include <algorithm>
#include <new>
#include <ostream>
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
using State = detail::SessionState;

namespace {

constexpr std::string_view out_of_memory = "session error: out of memory";

void ask_resync(Step& step, const DigestView& view) {
  step.resync = true;
  step.cursor = view.cursor();
}

// The Step of a call that ran out of memory. Should even its message not fit, a shorter one
// that needs no allocation.
[[gnu::cold]] Step out_of_memory_step() noexcept {
  Step step;
  try {
    step.error.emplace(ErrorCode::OutOfMemory, std::string(out_of_memory));
  } catch (const std::bad_alloc&) {
    step.error.emplace();
    step.error->code = ErrorCode::OutOfMemory;
    step.error->message = "out of memory";  // kept in place: no allocation
  }
  return step;
}

// Puts back what a failed call changed: the view (through its checkpoint) and the session's
// own part. The echo index, should it have moved with the rows, is worked out again at the
// next call.
[[gnu::cold]] void put_back(State& state, DigestView::Checkpoint& checkpoint) noexcept {
  checkpoint.roll_back();
  detail::CallUndo& undo = state.undo;
  state.drifted = undo.drifted;
  state.unsaved = undo.unsaved;
  state.stale = undo.stale || undo.echoes_touched;
  if (!undo.had_device_id) state.keep.device_id.clear();
  state.keep.next_send = undo.next_send;
  if (undo.texts) state.keep.texts.swap(*undo.texts);
  if (undo.earlier_run) state.earlier_run.swap(*undo.earlier_run);
}

// What a call may change, held while it runs: the view's checkpoint, and the session's own
// part as it was (see CallUndo), whose copies go when the call returns.
class CallScope {
 public:
  explicit CallScope(State& state) noexcept : state_(state), checkpoint_(state.view.checkpoint()) {
    detail::CallUndo& undo = state.undo;
    undo.drifted = state.drifted;
    undo.unsaved = state.unsaved;
    undo.stale = state.stale;
    undo.had_device_id = !state.keep.device_id.empty();
    undo.next_send = state.keep.next_send;
    undo.echoes_touched = false;
  }
  CallScope(const CallScope&) = delete;
  CallScope& operator=(const CallScope&) = delete;
  CallScope(CallScope&&) = delete;
  CallScope& operator=(CallScope&&) = delete;
  ~CallScope() {
    state_.undo.texts.reset();
    state_.undo.earlier_run.reset();
  }

  void roll_back() noexcept { put_back(state_, checkpoint_); }

 private:
  State& state_;
  DigestView::Checkpoint checkpoint_;
};

// Runs one call, all or nothing: should memory run out anywhere in it (std::bad_alloc, or a
// save that reports OutOfMemory, which finish() raises), everything it changed is put back
// and the Step says OutOfMemory.
template <class Call>
Step guarded(std::unique_ptr<State>& held, Call&& call) noexcept {
  try {
    if (!held) held = std::make_unique<State>();  // a moved-from session starts again
  } catch (const std::bad_alloc&) {
    return out_of_memory_step();
  }
  CallScope scope(*held);
  try {
    return std::forward<Call>(call)(*held);
  } catch (const std::bad_alloc&) {
    scope.roll_back();
    return out_of_memory_step();
  }
}

// ---- what every call shares ------------------------------------------------------------

// pending() as the call leaves it, from the view's noted sends, the echoes held, the texts
// and the earlier run's msg-ids. The texts of sends no longer pending are dropped.
std::vector<PendingSend> settled_pending(State& state) {
  if (state.stale) {
    state.undo.echoes_touched = true;
    state.echoes.rebuild(state.view.turns());
  }
  std::vector<PendingSend> pending;
  for (std::string& msg_id : state.view.own_sends()) {
    if (state.echoes.echoed(msg_id)) continue;
    const auto text = state.keep.texts.find(msg_id);
    const bool earlier = std::ranges::find(state.earlier_run, msg_id) != state.earlier_run.end();
    pending.push_back(PendingSend{.msg_id = std::move(msg_id),
                                  .text = text == state.keep.texts.end() ? "" : text->second,
                                  .from_earlier_run = earlier});
  }
  // Only pending sends keep their texts: an echo that arrived is the text the gateway holds.
  if (state.keep.texts.size() > pending.size()) {
    std::unordered_set<std::string_view> still;
    for (const PendingSend& send : pending) still.insert(send.msg_id);
    state.keep_texts();
    std::erase_if(state.keep.texts,
                  [&still](const auto& entry) { return !still.contains(entry.first); });
  }
  return pending;
}

// The echoes of the rows a call's changes touched read again (only those: a change at
// `index` touches no row before it, so the rows before the lowest index are as they were);
// true when the msg-ids echoed changed.
bool echoes_changed(State& state, const RowChanges& changes) {
  if (changes.empty()) return false;
  std::size_t first = changes.front().index;
  for (const RowChange& change : changes) first = std::min(first, change.index);
  state.undo.echoes_touched = true;
  return state.echoes.rows_changed(state.view.turns(), first);
}

// After a call: pending() settled when the sends or the echoes held changed, and the view
// saved when anything changed (or an earlier save failed). A save that ran out of memory
// raises std::bad_alloc, for guarded() to take the call back; what the call leaves is
// committed only once everything that can fail has succeeded.
void finish(State& state, Step& step, bool changed, bool sends_changed,
            bool echoes_changed = false) {
  std::optional<std::vector<PendingSend>> pending;
  if (state.stale || sends_changed || echoes_changed) pending = settled_pending(state);
  if (state.file && (changed || state.unsaved)) {
    std::expected<void, link_store::Error> saved = state.file->save(state.view, state.keep);
    if (!saved && saved.error().code == link_store::ErrorCode::OutOfMemory) {
      throw std::bad_alloc();
    }
    state.unsaved = !saved.has_value();
    if (!saved) step.save_error = std::move(saved).error();
  }
  if (pending) {
    step.pending_changed = *pending != state.pending || step.pending_changed;
    state.pending = std::move(*pending);
    state.stale = false;
  }
}

// Notes `msg_id` with its text; an id already noted is sent again.
Step note(State& state, std::string_view text, std::string_view msg_id) {
  Step step;
  if (msg_id.empty()) {
    step.error.emplace(ErrorCode::BadArgument, "bad msg-id: empty");
    return step;
  }
  state.view.note_own_send(msg_id);
  if (!state.view.is_noted(msg_id)) throw std::bad_alloc();
  state.keep_texts();
  state.keep.texts.insert_or_assign(std::string(msg_id), std::string(text));
  if (std::ranges::find(state.earlier_run, msg_id) != state.earlier_run.end()) {
    state.keep_earlier_run();
    std::erase(state.earlier_run, msg_id);
  }
  finish(state, step, true, true);
  return step;
}

// A view's refusal in a Step: a document that does not read (or a fault of the view) asks for
// a resync; memory running out fails the call.
[[gnu::cold]] void refused(Step& step, link_client::digest::Error error, const DigestView& view) {
  ErrorCode code = ErrorCode::Internal;
  switch (error.code) {
    case link_client::digest::ErrorCode::OutOfMemory: throw std::bad_alloc();
    case link_client::digest::ErrorCode::BadDocument: code = ErrorCode::BadDocument; break;
    case link_client::digest::ErrorCode::Internal: code = ErrorCode::Internal; break;
  }
  step.error.emplace(code, std::move(error.message));
  ask_resync(step, view);
}

}  // namespace

std::string_view to_string(ErrorCode code) noexcept {
  switch (code) {
    case ErrorCode::BadDocument: return "BadDocument";
    case ErrorCode::BadArgument: return "BadArgument";
    case ErrorCode::OutOfMemory: return "OutOfMemory";
    case ErrorCode::Internal: return "Internal";
  }
  return "ErrorCode(?)";
}

std::ostream& operator<<(std::ostream& out, ErrorCode code) { return out << to_string(code); }
std::ostream& operator<<(std::ostream& out, const Error& error) { return out << error.message; }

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

std::expected<Session, link_store::Error> Session::open(const std::filesystem::path& file) {
  using link_store::Error;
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
    state->pending = settled_pending(*state);
    state->undo.texts.reset();
    return Session(std::move(state));
  } catch (const std::bad_alloc&) {
    return std::unexpected(Error{link_store::ErrorCode::OutOfMemory, "store error: out of memory"});
  }
}

// ---- the documents ----------------------------------------------------------------------

Step Session::start() {
  return guarded(state_, [](State& s) {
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
  return guarded(state_, [text](State& s) {
    Step step;
    const std::uint64_t version = s.view.version();
    auto outcome = s.view.apply_delta(text, step.changes);
    if (!outcome) {
      refused(step, std::move(outcome).error(), s.view);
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
  return guarded(state_, [text](State& s) {
    Step step;
    auto outcome = s.drifted ? s.view.replace_with_snapshot(text, step.changes)
                             : s.view.apply_snapshot(text, step.changes);
    if (outcome && *outcome == SnapshotOutcome::Merged && s.view.inconsistency()) {
      // The merge kept rows the gateway no longer has: the snapshot alone is the truth.
      RowChanges replaced;
      outcome = s.view.replace_with_snapshot(text, replaced);
      // The text read once, so only memory (or a fault of the view) can stop it now.
      if (!outcome) throw std::bad_alloc();
      step.changes = std::move(replaced);
    }
    s.drifted = !outcome.has_value() && (s.drifted || s.view.inconsistency().has_value());
    if (!outcome) refused(step, std::move(outcome).error(), s.view);
    const bool echoes = echoes_changed(s, step.changes);
    finish(s, step, !step.changes.empty(), false, echoes);
    return step;
  });
}

Step Session::on_reconnect() {
  return guarded(state_, [](State& s) {
    Step step;
    ask_resync(step, s.view);
    finish(s, step, false, false);
    return step;
  });
}

// ---- sends ------------------------------------------------------------------------------

Sent Session::send(std::string_view text) {
  Sent sent;
  sent.step = guarded(state_, [&](State& s) {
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
  Sent sent;
  sent.step = guarded(state_, [&](State& s) {
    Step step = note(s, text, msg_id);
    if (!step.error) sent.msg_id = std::string(msg_id);
    return step;
  });
  return sent;
}

Step Session::send_failed(std::string_view msg_id) {
  return guarded(state_, [msg_id](State& s) {
    Step step;
    if (!s.view.is_noted(msg_id)) {
      finish(s, step, false, false);
      return step;
    }
    if (!s.view.forget_own_send(msg_id)) throw std::bad_alloc();  // see DigestView::Checkpoint
    if (const auto text = s.keep.texts.find(msg_id); text != s.keep.texts.end()) {
      s.keep_texts();
      s.keep.texts.erase(s.keep.texts.find(msg_id));
    }
    if (std::ranges::find(s.earlier_run, msg_id) != s.earlier_run.end()) {
      s.keep_earlier_run();
      std::erase(s.earlier_run, msg_id);
    }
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
