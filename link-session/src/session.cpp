// Session: the policy of the sync loop over a DigestView and, when opened on a file, its store.
#include "link_session/session.hpp"

#include <algorithm>
#include <new>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "device_id.hpp"
#include "link_client/utf8.hpp"
#include "opener.hpp"
#include "state.hpp"

namespace link_session {

using link_client::digest::DeltaOutcome;
using link_client::digest::DigestView;
using link_client::digest::RowChange;
using link_client::digest::RowChanges;
using link_client::digest::SnapshotOutcome;
using State = detail::SessionState;
using detail::Texts;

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
// own part.
[[gnu::cold]] void put_back(State& state, DigestView::Checkpoint& checkpoint) noexcept {
  checkpoint.roll_back();
  detail::CallUndo& undo = state.undo;
  state.drifted = undo.drifted;
  state.unsaved = undo.unsaved;
  if (!undo.had_device_id) state.keep.device_id.clear();
  if (!undo.had_run_id) state.run_id.clear();
  state.keep.next_send = undo.next_send;
  state.texts_bytes = undo.texts_bytes;
  // The copies, when taken, are the whole part as it was; else the sends settled go back,
  // the last settled first, into room they had.
  if (undo.texts) {
    state.keep.texts.swap(*undo.texts);
  } else {
    for (Texts::node_type& node : undo.settled_texts) state.keep.texts.insert(std::move(node));
  }
  if (undo.pending) {
    state.pending.swap(*undo.pending);
  } else {
    for (auto settled = undo.settled_sends.rbegin(); settled != undo.settled_sends.rend();
         ++settled) {
      state.pending.insert(state.pending.begin() + static_cast<std::ptrdiff_t>(settled->first),
                           std::move(settled->second));
    }
  }
}

// What a call may change, held while it runs: the view's checkpoint, and the session's own
// part as it was (see CallUndo), whose copies go when the call returns.
class CallScope {
 public:
  explicit CallScope(State& state) noexcept : state_(state), checkpoint_(state.view.checkpoint()) {
    detail::CallUndo& undo = state.undo;
    undo.drifted = state.drifted;
    undo.unsaved = state.unsaved;
    undo.had_device_id = !state.keep.device_id.empty();
    undo.had_run_id = !state.run_id.empty();
    undo.next_send = state.keep.next_send;
    undo.texts_bytes = state.texts_bytes;
  }
  CallScope(const CallScope&) = delete;
  CallScope& operator=(const CallScope&) = delete;
  CallScope(CallScope&&) = delete;
  CallScope& operator=(CallScope&&) = delete;
  ~CallScope() {
    state_.undo.texts.reset();
    state_.undo.pending.reset();
    state_.undo.settled_texts.clear();
    state_.undo.settled_sends.clear();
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
    held->screen_call.reset();
    held->next_screen.reset();
    Step step = std::forward<Call>(call)(*held);
    if (!step.screen) step.screen = held->screen.screen();  // a call refused: as it was
    return step;
  } catch (const std::bad_alloc&) {
    scope.roll_back();
    held->screen_call.reset();
    held->next_screen.reset();
    Step step = out_of_memory_step();
    step.screen = held->screen.screen();  // made last in a call: as it was before it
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
  state.texts_bytes -= detail::text_bytes(text->first, text->second);
  detail::CallUndo& undo = state.undo;
  if (undo.texts || undo.pending) {
    // The call keeps copies: these go as they are.
    if (send != state.pending.end()) state.pending.erase(send);
    state.keep.texts.erase(text);
    return true;
  }
  // Kept aside for taking the call back, in room made first.
  undo.settled_texts.reserve(undo.settled_texts.size() + 1);
  undo.settled_sends.reserve(undo.settled_sends.size() + 1);
  if (send != state.pending.end()) {
    undo.settled_sends.emplace_back(static_cast<std::size_t>(send - state.pending.begin()),
                                    std::move(*send));
    state.pending.erase(send);
  }
  undo.settled_texts.push_back(state.keep.texts.extract(text));
  return true;
}

// The pending sends whose echo the rows a call's changes touched now hold, settled (only
// those rows are read: a change at `index` touches no row before it); true when pending()
// changed. An echo that goes later does not make its send pending again: it was delivered.
bool settle_echoes(detail::SessionState& state, const RowChanges& changes) {
  if (changes.empty() || state.keep.texts.empty()) return false;
  std::size_t first = changes.front().index;
  for (const RowChange& change : changes) first = std::min(first, change.index);
  const std::span<const link_client::digest::Row> rows = state.view.turns();
  bool settled = false;
  for (std::size_t row = first; row < rows.size(); ++row) {
    for (std::size_t echo = 0; echo < rows[row].echo_count(); ++echo) {
      settled = settle(state, rows[row].echo_msg_id(echo)) || settled;
    }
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

// The screen made again at the end of a call, for the rows from `call.first_row` on and the
// sends: made by finish() before the save when the call said so (see before_save), else now,
// and taken last.
void show(State& state, Step& step, const detail::ScreenCall& call) {
  state.screen_call.reset();
#ifdef LINK_SESSION_BENCH_WITHOUT_SCREEN
  // The benchmarks' build of the calls without their screen (bench/unscreened_bench.cpp).
  (void)call;
  step.screen = state.screen.screen();
  return;
#endif
  if (state.next_screen) {
    state.screen.commit(*state.next_screen, step);
    state.next_screen.reset();
    return;
  }
  state.screen.update(state.view, state.pending, call, step);
}

// What the call will show, given before a finish() that may save: the screen is then made
// before the save, so that running out of memory for it leaves the file untouched.
void before_save(State& state, const detail::ScreenCall& call) {
#ifndef LINK_SESSION_BENCH_WITHOUT_SCREEN
  state.screen_call = call;
#else
  (void)state, (void)call;
#endif
}

// The first row a call about `msg_id` may show differently: a row holding its echo names the
// own send it echoes, which noting or forgetting the send changes.
std::size_t rows_echoing(const State& state, std::string_view msg_id) {
  return state.view.is_echoed(msg_id) ? 0 : detail::ScreenCall::no_row;
}

// What a call changed, for deciding whether it is saved at once.
enum class Change {
  None,      // nothing: saved only to retry a failed save
  OpenTurn,  // only the text of the open turn: kept in memory until something else is saved
  Saved,     // anything else: saved at once
};

// After a call: the view saved when anything changed (or an earlier save failed). A change
// of the open turn alone waits for the next save, or for flush(). A save that ran out of
// memory raises std::bad_alloc, for guarded() to take the whole call back.
void finish(detail::SessionState& state, Step& step, Change change) {
  if (state.screen_call) {
    state.next_screen = state.screen.prepare(state.view, state.pending, *state.screen_call);
    state.screen_call.reset();
  }
  if (!state.file) return;
  if (change == Change::OpenTurn && !state.unsaved) {
    state.open_turn_unsaved = true;
    return;
  }
  if (change == Change::None && !state.unsaved) return;
  // The ids of the screen the call shows: the one made for it, else the one shown now.
  const detail::NextScreen* next = state.next_screen ? &*state.next_screen : nullptr;
  const bool remade = next != nullptr && next->screen != nullptr;
  const link_store::ItemIds ids = detail::ids_to_save(
      remade ? *next->screen : *state.screen.screen(), remade ? next->rows : state.screen.rows(),
      remade ? next->next_id : state.screen.next_id());
  std::expected<void, link_store::Error> saved = state.file->save(state.view, state.keep, ids);
  if (!saved && saved.error().code == link_store::ErrorCode::OutOfMemory) throw std::bad_alloc();
  state.unsaved = !saved.has_value();
  if (saved) state.open_turn_unsaved = false;
  if (!saved) step.save_error = std::move(saved).error();
}

void finish(detail::SessionState& state, Step& step, bool changed) {
  finish(state, step, changed ? Change::Saved : Change::None);
}

// Whether a row is the open turn: it carries no sequence number.
bool is_open_turn(const link_client::digest::Row& row) { return row.seqs().empty(); }

// Whether an applied delta's `changes` touched the open turn only: the last row, without
// sequence numbers before and after, changed in place, or such a row added after the rows
// held (`rows_before` of them, the last of which was no open turn then).
bool only_open_turn(const DigestView& view, const RowChanges& changes, std::size_t rows_before,
                    bool open_before) {
  if (changes.size() != 1) return false;
  const RowChange& change = changes.front();
  const std::span<const link_client::digest::Row> rows = view.turns();
  if (change.count != 1 || rows.empty() || !is_open_turn(rows.back())) return false;
  if (change.kind == RowChange::Kind::Changed) {
    return open_before && rows.size() == rows_before && change.index == rows_before - 1;
  }
  return change.kind == RowChange::Kind::Inserted && !open_before &&
         rows.size() == rows_before + 1 && change.index == rows_before;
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
  state.keep_texts();
  state.keep_pending();
  state.pending.push_back(PendingSend{
      .msg_id = std::string(msg_id), .text = std::string(text), .from_earlier_run = false});
  state.keep.texts.emplace(std::string(msg_id), std::string(text));
  state.view.note_own_send(msg_id);
  if (!state.view.is_noted(msg_id)) throw std::bad_alloc();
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
    step.error.emplace(ErrorCode::BadArgument, "bad msg-id: empty");
    return step;
  }
  // An echo carries its msg-id in JSON, which is UTF-8: no echo could settle such a send.
  if (link_client::utf8::first_invalid(msg_id)) {
    step.error.emplace(ErrorCode::BadArgument, "bad msg-id: not UTF-8");
    return step;
  }
  if (std::optional<std::string> refused = refusal(state, text, msg_id)) {
    step.error.emplace(ErrorCode::BadArgument, std::move(*refused));
    return step;
  }
  if (state.keep.texts.contains(msg_id)) {
    // Sent again: it keeps its place and takes the text.
    state.keep_texts();
    state.keep_pending();
    const auto held = state.keep.texts.find(msg_id);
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
  if (state.view.is_echoed(msg_id)) {
    // Its echo is held: delivered, and recognised as this client's from now on.
    state.view.note_own_send(msg_id);
    if (!state.view.is_noted(msg_id)) throw std::bad_alloc();
    finish(state, step, true);
    return step;
  }
  if (state.view.is_noted(msg_id)) {
    // Noted and not pending: its echo was seen once, so it stays settled.
    finish(state, step, false);
    return step;
  }
  return note_new(state, text, msg_id);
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

// pending() of a session just opened on `loaded`: the sends the file lists (those a store no
// session saved yet holds are the noted sends whose echo is not held, without their texts),
// all from an earlier run.
void take_pending(State& state, bool lists_pending) {
  decltype(state.keep.texts) texts;
  for (std::string& msg_id : state.view.own_sends()) {
    if (state.view.is_echoed(msg_id)) continue;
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

std::expected<Session, link_store::Error> Session::open(const std::filesystem::path& file) {
  return detail::Opener::open(link_store::ViewStore::open(file));
}

std::expected<Session, link_store::Error> detail::Opener::open(
    std::expected<link_store::ViewStore, link_store::Error> store) {
  using link_store::Error;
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
    take_pending(*state, loaded->lists_pending);
    state->screen.restore(detail::restored_ids(loaded->ids, state->view, state->pending));
    Step shown;
    show(*state, shown, screen_call(0));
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
    // The app fills its list anew from the screen, which holds no more items than the rows,
    // the pending sends and the screen before (its failed items): room made first, since
    // nothing may fail once the file is saved.
    std::vector<ScreenChange> reset(1);
    std::vector<std::size_t> inserted;
    inserted.reserve(s.view.turns().size() + s.pending.size() + s.screen.screen()->size());
    Step save_step;
    before_save(s, screen_call());
    finish(s, save_step, false);
    step.save_error = std::move(save_step.save_error);
    step.pending_changed = step.pending_changed || save_step.pending_changed;
    show(s, step, screen_call());
    const std::size_t items = step.screen->size();
    reset.front() = ScreenChange{.kind = ScreenChange::Kind::Reset, .index = 0, .count = items};
    for (std::size_t i = 0; i < items; ++i) inserted.push_back(i);
    step.screen_changes = std::move(reset);
    step.screen_batch = ScreenBatch{};
    step.screen_batch.inserted = std::move(inserted);
    return step;
  });
}

Step Session::on_delta(std::string_view text) {
  return guarded(state_, [text](State& s) {
    Step step;
    const std::uint64_t version = s.view.version();
    const std::size_t rows_before = s.view.turns().size();
    const bool open_before = rows_before > 0 && is_open_turn(s.view.turns().back());
    auto outcome = s.view.apply_delta(text, step.changes);
    const bool applied = outcome.has_value() && *outcome == DeltaOutcome::Applied;
    if (!outcome) {
      refused(step, std::move(outcome).error(), s.view);
    } else if (*outcome == DeltaOutcome::GapResync) {
      ask_resync(step, s.view);
    } else if (!s.drifted && s.view.inconsistency()) {
      s.drifted = true;
      ask_resync(step, s.view);
    }
    step.pending_changed = settle_echoes(s, step.changes);
    Change change =
        !step.changes.empty() || s.view.version() != version ? Change::Saved : Change::None;
    if (change == Change::Saved && applied && !step.resync && !step.pending_changed &&
        only_open_turn(s.view, step.changes, rows_before, open_before)) {
      change = Change::OpenTurn;
    }
    before_save(s, screen_call(first_changed(step.changes)));
    finish(s, step, change);
    show(s, step, screen_call(first_changed(step.changes)));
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
    step.pending_changed = settle_echoes(s, step.changes);
    before_save(s, screen_call(first_changed(step.changes)));
    finish(s, step, !step.changes.empty());
    show(s, step, screen_call(first_changed(step.changes)));
    return step;
  });
}

Step Session::on_reconnect() {
  return guarded(state_, [](State& s) {
    Step step;
    ask_resync(step, s.view);
    before_save(s, screen_call());
    finish(s, step, false);
    show(s, step, screen_call());
    return step;
  });
}

Step Session::flush() {
  return guarded(state_, [](State& s) {
    Step step;
    before_save(s, screen_call());
    finish(s, step, s.open_turn_unsaved ? Change::Saved : Change::None);
    show(s, step, screen_call());
    return step;
  });
}

// ---- sends ------------------------------------------------------------------------------

Sent Session::send(std::string_view text) {
  Sent sent;
  sent.step = guarded(state_, [&](State& s) {
    if (s.keep.device_id.empty()) s.keep.device_id = detail::draw_device_id();
    if (s.run_id.empty()) s.run_id = detail::draw_run_id();
    std::uint64_t counter = s.keep.next_send;
    std::string msg_id = detail::make_msg_id(s.keep.device_id, s.run_id, counter);
    while (s.view.is_noted(msg_id) || s.view.is_echoed(msg_id)) {
      msg_id = detail::make_msg_id(s.keep.device_id, s.run_id, ++counter);
    }
    if (std::optional<std::string> refused = refusal(s, text, msg_id)) {
      Step step;
      step.error.emplace(ErrorCode::BadArgument, std::move(*refused));
      return step;
    }
    s.keep.next_send = counter + 1;
    detail::ScreenCall shown = screen_call(detail::ScreenCall::no_row, {}, {}, msg_id);
    shown.only_appended = true;  // a msg-id never noted nor echoed: one new pending send
    before_save(s, shown);
    Step step = note_new(s, text, msg_id);
    show(s, step, shown);
    if (!step.error) sent.msg_id = std::move(msg_id);
    return step;
  });
  return sent;
}

Sent Session::send(std::string_view text, std::string_view msg_id) {
  Sent sent;
  sent.step = guarded(state_, [&](State& s) {
    const detail::ScreenCall shown = screen_call(rows_echoing(s, msg_id), {}, {}, msg_id);
    before_save(s, shown);
    Step step = note(s, text, msg_id);
    std::string made = step.error ? std::string() : std::string(msg_id);
    show(s, step, shown);
    if (!step.error) sent.msg_id = std::move(made);
    return step;
  });
  return sent;
}

Step Session::send_failed(std::string_view msg_id) {
  return guarded(state_, [msg_id](State& s) {
    Step step;
    if (!s.view.forget_own_send(msg_id)) {
      // Under the call's checkpoint, a send still noted could not be kept for taking back.
      if (s.view.is_noted(msg_id)) throw std::bad_alloc();
      before_save(s, screen_call());
      finish(s, step, false);
      show(s, step, screen_call());
      return step;
    }
    // `msg_id` may be a view of the pending send it names, which settling drops.
    const std::string failed(msg_id);
    step.pending_changed = settle(s, failed);
    before_save(s, screen_call(rows_echoing(s, failed), failed));
    finish(s, step, true);
    show(s, step, screen_call(rows_echoing(s, failed), failed));
    return step;
  });
}

Step Session::dismiss(std::string_view msg_id) {
  return guarded(state_, [msg_id](State& s) {
    Step step;
    before_save(s, screen_call(detail::ScreenCall::no_row, {},
                               s.screen.is_failed(msg_id) ? msg_id : std::string_view{}, {}));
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
