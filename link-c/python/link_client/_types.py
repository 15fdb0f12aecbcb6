"""What the binding hands out: change lists, the screen's items and changes, a session's
steps, sends and summaries, as immutable Python values copied out of the library."""

from __future__ import annotations

from typing import NamedTuple

from ._c_interface import ChangeKind, ItemKind, ScreenChangeKind
from ._errors import LinkError


class Change(NamedTuple):
    """One step of a change list: `count` rows at `index` reset, removed, inserted or changed."""

    kind: ChangeKind
    index: int
    count: int


class ScreenItem(NamedTuple):
    """An item of the list on screen: a row (text: its JSON text; msg_id: the own send it
    echoes, or "") or a send whose echo has not arrived, sending or failed (text: what was
    typed; msg_id: its msg-id). `id` stays the same while it is the same item, and no screen
    holds two items with the same id; a sending item's id passes to the row of its echo."""

    id: int
    kind: ItemKind
    text: str
    msg_id: str
    from_earlier_run: bool


class ScreenChange(NamedTuple):
    """`count` items at `index` (in the list as it stands when applied) reset, removed,
    inserted or changed; or the item at `index` moved to `to`."""

    kind: ScreenChangeKind
    index: int
    count: int
    to: int


class ScreenBatch(NamedTuple):
    """The same changes as one batch, as UIKit's performBatchUpdates takes them: removed and
    reloaded at positions before, inserted at positions after, moved (before, after)."""

    removed: list[int]
    inserted: list[int]
    reloaded: list[int]
    moved: list[tuple[int, int]]


class Step(NamedTuple):
    """What the app does after a call on a Session.

    changes: for the list on screen, as the view's change lists. pending_changed: pending()
    differs from before the call. resync: ask the gateway for a snapshot, telling it `cursor`
    (None: no cursor held). error: a refused document or argument, for the log (for a
    document, the resync is already asked), and error_status its kind, a status name:
    "LINK_BAD_DOCUMENT", "LINK_INTERNAL_ERROR" (both with the resync asked) or
    "LINK_BAD_ARGUMENT" (nothing changed); None without an error. save_error: a LinkError
    (not raised) when the call's changes were not saved; the session goes on in memory, and
    the next save that works writes everything missed. A call that runs out of memory
    raises LinkError "LINK_OUT_OF_MEMORY" and changes nothing."""

    changes: list[Change]
    pending_changed: bool
    resync: bool
    cursor: int | None
    error: str | None
    save_error: LinkError | None
    error_status: str | None = None
    # The changes to the list on screen (Session.screen()) from before the call, in order and
    # as a batch.
    screen_changes: list[ScreenChange] = []
    screen_batch: ScreenBatch = ScreenBatch([], [], [], [])


class Sent(NamedTuple):
    """A send: the msg-id to send the text with, and the step."""

    msg_id: str
    step: Step


class PendingSend(NamedTuple):
    """A send whose echo has not arrived: its msg-id, the text as given to send(), and whether
    it was noted before this session was opened (its fate is then unknown).

    The msg-id and the text are str, or bytes for one that is not UTF-8 (kept through the C++
    interface, which takes any bytes). The C interface takes UTF-8 texts only: to send such a
    text again, send a text made of it (p.text.decode("utf-8", "replace"), say) under the
    same msg-id, or give the send up with send_failed(p.msg_id). A msg-id that is not UTF-8
    is refused as an argument (LinkError "LINK_INVALID_UTF8")."""

    msg_id: str | bytes
    text: str | bytes
    from_earlier_run: bool


class Summary(NamedTuple):
    """What a list of conversations shows of one session file (Session.summary): its number
    of rows, the last row's text (None when there are none), its version, the number of
    pending sends, and the last item its screen shows: the last pending send's text when
    there is one (last_is_pending), else the last row's text (None when neither). Texts are
    str, or bytes for one that is not UTF-8."""

    rows: int
    last_row: str | bytes | None
    version: int
    pending: int
    last_item: str | bytes | None
    last_is_pending: bool
