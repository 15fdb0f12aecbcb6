"""link_client: the client's copy of a conversation, from Python, through the C interface.

A ctypes binding of liblink_client_c (link_client/link_client.h), standard library only:

    from link_client import View, Store, LinkError

    with View() as view:
        outcome, changes = view.apply_delta(text)   # ("Applied", [Change(...), ...])
        for row in view.rows():                     # each row's JSON text, as bytes
            ...

    with Store.open("view.db") as store, store.load() as view:
        outcome, changes = view.apply_delta(text)
        store.save(view)

    with Session.open("chat.db") as session:       # or Session() in memory only
        step = session.start()                      # Step(changes=[RESET], resync=True, ...)
        step = session.on_delta(text)               # after each frame: update the list, and
        if step.resync: ask_for_snapshot(step.cursor)   # ask for a snapshot when told to
        sent = session.send("hello")                # Sent(msg_id="...", step=Step(...))
        rows = session.view().rows()                # the session's view, read-only

Every call that the library refuses raises LinkError, whose `status` is the status's name
("LINK_BAD_DOCUMENT", ...) and whose `message` is the library's message ("bad delta: ...").
What the library hands out is copied into Python objects and freed at once: rows, change
lists and sequence numbers stay valid whatever the view does next. The texts it kept for
the app (a pending send's text and msg-id, noted msg-ids) are str, or bytes for one that is
not UTF-8: the C++ interface takes any bytes, and a file it wrote may hold such a text.

Arguments: a text (a document, an entry, a msg-id) is a str, encoded as UTF-8, or a
bytes-like object (bytes, bytearray, memoryview, array, ...) taken as its bytes; anything
else, an int or a list for instance, raises TypeError before the library is called. A row
index outside the rows raises LinkError "LINK_OUT_OF_RANGE", which is also an IndexError;
an index or count that is not an int raises TypeError, and a count in a change list that
does not fit the library's size_t raises ValueError.

Threads: a View, a Store and a Session may each be shared between threads. Each holds a lock across
every call into the library and the copying out of what it hands out, so calls on one
object run one after another: a row read while another thread applies is the row before the
apply or after it, never a mix, and closing waits for a call in progress. rows() and
row_strs() read all the rows under the lock at once, so they are the rows of one moment;
reading row by row with row(i) may see an apply between two reads (an index past the end
then raises LinkError "LINK_OUT_OF_RANGE"). Store.save holds the store's lock, then the
view's. Different objects are independent and their calls run in parallel, since the
library's calls release the GIL. own_echo_msg_id takes no handle and needs no lock. The view
a Session lends shares the session's lock.

A call on an object made while the same thread is inside a call on it raises LinkError
"LINK_BUSY" and runs nothing: a signal handler (Python runs it in the main thread between
two steps of whatever that thread runs, a call into this binding too) or a debugger's or
tracer's hook calling the object it interrupted. Run such a call later instead: a handler
sets a flag that the app's loop reads, say. The call interrupted returns its own result;
a handler's call that came before it took the lock, or after it let go, runs whole. A
handler catches that LinkError: what a signal handler raises comes out of the call it
interrupted (as KeyboardInterrupt does), which may have done its work by then.

The library is found from an explicit path (Library(path), View(library=...)), else the
environment variable LINK_CLIENT_LIBRARY, else in this package's folder (where `pip install`
puts the one it builds: liblink_client_c.so), else ctypes.util.find_library("link_client_c").
"""

from __future__ import annotations

import ctypes
import ctypes.util
import enum
import functools
import operator
import os
import threading
from typing import NamedTuple

__all__ = [
    "ChangeKind",
    "Change",
    "KeyKind",
    "Library",
    "LinkError",
    "LinkIndexError",
    "ItemKind",
    "PendingSend",
    "ScreenBatch",
    "ScreenChange",
    "ScreenChangeKind",
    "ScreenItem",
    "Sent",
    "Session",
    "Step",
    "Store",
    "Summary",
    "View",
    "own_echo_msg_id",
]

LIBRARY_ENVIRONMENT_VARIABLE = "LINK_CLIENT_LIBRARY"

_LINK_OK = 0
_LINK_OUT_OF_RANGE_NAME = "LINK_OUT_OF_RANGE"
_LINK_BUSY = 16  # link_status LINK_BUSY: raised by this binding's locks, never by the library
_LINK_BUSY_NAME = "LINK_BUSY"


class LinkError(Exception):
    """A status other than LINK_OK: `status` is its name, `message` the library's text."""

    def __init__(self, status: str, message: str):
        super().__init__(status, message)
        self.status = status
        self.message = message

    def __str__(self) -> str:
        return f"{self.status}: {self.message}" if self.message else self.status


class LinkIndexError(LinkError, IndexError):
    """LINK_OUT_OF_RANGE: a row index outside the rows. Caught as LinkError or IndexError."""


class ChangeKind(enum.IntEnum):
    """What one step of a change list did (link_change_kind)."""

    RESET = 0
    REMOVED = 1
    INSERTED = 2
    CHANGED = 3


class KeyKind(enum.IntEnum):
    """What identifies a row (link_key_kind)."""

    NONE = 0
    INPUT_SEQ = 1
    FIRST_SEQ = 2


class Change(NamedTuple):
    """One step of a change list: `count` rows at `index` reset, removed, inserted or changed."""

    kind: ChangeKind
    index: int
    count: int


class ItemKind(enum.IntEnum):
    """What an item on screen is (link_screen_item_kind)."""

    ROW = 0
    SENDING = 1
    FAILED = 2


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


class ScreenChangeKind(enum.IntEnum):
    """A step of the sequential form of the screen's changes (link_screen_change_kind)."""

    RESET = 0
    REMOVED = 1
    INSERTED = 2
    CHANGED = 3
    MOVED = 4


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


# ---- The C declarations ---------------------------------------------------------------


class _Change(ctypes.Structure):
    _fields_ = [("kind", ctypes.c_int), ("index", ctypes.c_size_t), ("count", ctypes.c_size_t)]


class _StringList(ctypes.Structure):
    _fields_ = [
        ("count", ctypes.c_size_t),
        ("items", ctypes.POINTER(ctypes.c_void_p)),
        ("lengths", ctypes.POINTER(ctypes.c_size_t)),
    ]


class _Step(ctypes.Structure):
    _fields_ = [
        ("changes", ctypes.POINTER(_Change)),
        ("change_count", ctypes.c_size_t),
        ("pending_changed", ctypes.c_bool),
        ("resync", ctypes.c_bool),
        ("has_cursor", ctypes.c_bool),
        ("cursor", ctypes.c_uint64),
        ("error", ctypes.c_void_p),
        ("error_length", ctypes.c_size_t),
        ("save_error", ctypes.c_int),
        ("save_error_message", ctypes.c_void_p),
        ("msg_id", ctypes.c_void_p),
        ("msg_id_length", ctypes.c_size_t),
        ("error_status", ctypes.c_int),
    ]


class _ScreenItem(ctypes.Structure):
    _fields_ = [
        ("id", ctypes.c_uint64),
        ("kind", ctypes.c_int),
        ("text", ctypes.c_void_p),
        ("text_length", ctypes.c_size_t),
        ("msg_id", ctypes.c_void_p),
        ("msg_id_length", ctypes.c_size_t),
        ("from_earlier_run", ctypes.c_bool),
    ]


class _ScreenChange(ctypes.Structure):
    _fields_ = [
        ("kind", ctypes.c_int),
        ("index", ctypes.c_size_t),
        ("count", ctypes.c_size_t),
        ("to", ctypes.c_size_t),
    ]


class _ScreenBatch(ctypes.Structure):
    _fields_ = [
        ("removed", ctypes.POINTER(ctypes.c_size_t)),
        ("removed_count", ctypes.c_size_t),
        ("inserted", ctypes.POINTER(ctypes.c_size_t)),
        ("inserted_count", ctypes.c_size_t),
        ("reloaded", ctypes.POINTER(ctypes.c_size_t)),
        ("reloaded_count", ctypes.c_size_t),
        ("moved_from", ctypes.POINTER(ctypes.c_size_t)),
        ("moved_to", ctypes.POINTER(ctypes.c_size_t)),
        ("moved_count", ctypes.c_size_t),
    ]


class _PendingSend(ctypes.Structure):
    _fields_ = [
        ("msg_id", ctypes.c_void_p),
        ("msg_id_length", ctypes.c_size_t),
        ("text", ctypes.c_void_p),
        ("text_length", ctypes.c_size_t),
        ("from_earlier_run", ctypes.c_bool),
    ]


class _Summary(ctypes.Structure):
    _fields_ = [
        ("rows", ctypes.c_size_t),
        ("last_row", ctypes.c_void_p),
        ("last_row_length", ctypes.c_size_t),
        ("version", ctypes.c_uint64),
        ("pending", ctypes.c_size_t),
        ("last_item", ctypes.c_void_p),
        ("last_item_length", ctypes.c_size_t),
        ("last_is_pending", ctypes.c_bool),
    ]


class _PendingList(ctypes.Structure):
    _fields_ = [("count", ctypes.c_size_t), ("items", ctypes.POINTER(_PendingSend))]


_status = ctypes.c_int
_handle = ctypes.c_void_p
_text = ctypes.c_char_p  # a text argument: given with its length, never read to a NUL
_size = ctypes.c_size_t
_out_handle = ctypes.POINTER(ctypes.c_void_p)
# char* outputs are taken as void* so that the pointer itself is kept for link_free.
_out_message = ctypes.POINTER(ctypes.c_void_p)
_out_changes = ctypes.POINTER(ctypes.POINTER(_Change))
_out_seqs = ctypes.POINTER(ctypes.POINTER(ctypes.c_uint64))

# name: (restype, argtypes), for every function in link_client.h.
_SIGNATURES = {
    "link_status_name": (ctypes.c_char_p, [_status]),
    "link_version": (ctypes.c_char_p, []),
    "link_version_number": (ctypes.c_uint32, []),
    "link_free": (None, [ctypes.c_void_p]),
    "link_outcome_name": (ctypes.c_char_p, [ctypes.c_int]),
    "link_view_new": (_status, [_out_handle]),
    "link_view_free": (None, [_handle]),
    "link_view_apply_delta": (
        _status,
        [_handle, _text, _size, ctypes.POINTER(ctypes.c_int), _out_changes,
         ctypes.POINTER(_size), _out_message],
    ),
    "link_view_apply_snapshot": (
        _status,
        [_handle, _text, _size, ctypes.POINTER(ctypes.c_int), _out_changes,
         ctypes.POINTER(_size), _out_message],
    ),
    "link_view_replace_with_snapshot": (
        _status,
        [_handle, _text, _size, ctypes.POINTER(ctypes.c_int), _out_changes,
         ctypes.POINTER(_size), _out_message],
    ),
    "link_view_row_count": (_status, [_handle, ctypes.POINTER(_size)]),
    "link_view_row_text": (
        _status, [_handle, _size, ctypes.POINTER(ctypes.c_void_p), ctypes.POINTER(_size)]
    ),
    "link_view_row_key": (
        _status, [_handle, _size, ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_uint64)]
    ),
    "link_view_row_seqs": (_status, [_handle, _size, _out_seqs, ctypes.POINTER(_size)]),
    "link_view_cursor": (
        _status, [_handle, ctypes.POINTER(ctypes.c_bool), ctypes.POINTER(ctypes.c_uint64)]
    ),
    "link_view_version": (_status, [_handle, ctypes.POINTER(ctypes.c_uint64)]),
    "link_view_seqs": (_status, [_handle, _out_seqs, ctypes.POINTER(_size), _out_message]),
    "link_view_note_own_send": (_status, [_handle, _text, _size, _out_message]),
    "link_view_forget_own_send": (
        _status, [_handle, _text, _size, ctypes.POINTER(ctypes.c_bool), _out_message]
    ),
    "link_view_pending_sends": (
        _status, [_handle, ctypes.POINTER(ctypes.POINTER(_StringList)), _out_message]
    ),
    "link_view_own_sends": (
        _status, [_handle, ctypes.POINTER(ctypes.POINTER(_StringList)), _out_message]
    ),
    "link_view_is_noted": (
        _status, [_handle, _text, _size, ctypes.POINTER(ctypes.c_bool), _out_message]
    ),
    "link_view_is_own_echo": (
        _status, [_handle, _text, _size, ctypes.POINTER(ctypes.c_bool), _out_message]
    ),
    "link_view_row_is_own_echo": (_status, [_handle, _size, ctypes.POINTER(ctypes.c_bool)]),
    "link_own_echo_msg_id": (
        _status, [_text, _size, _out_message, ctypes.POINTER(_size), _out_message]
    ),
    "link_view_inconsistency": (_status, [_handle, _out_message, _out_message]),
    "link_view_store_open": (_status, [ctypes.c_char_p, _out_handle, _out_message]),
    "link_view_store_close": (None, [_handle]),
    "link_view_store_load": (_status, [_handle, _out_handle, _out_message]),
    "link_view_store_save": (_status, [_handle, _handle, _out_message]),
    "link_view_store_set_value": (_status, [_handle, _text, _size, _text, _size, _out_message]),
    "link_view_store_value": (
        _status,
        [_handle, _text, _size, _out_message, ctypes.POINTER(ctypes.c_size_t), _out_message],
    ),
    "link_sync_session_open": (_status, [ctypes.c_char_p, _out_handle, _out_message]),
    "link_sync_session_new": (_status, [_out_handle]),
    "link_sync_session_free": (None, [_handle]),
    "link_sync_session_start": (_status, [_handle, ctypes.POINTER(_Step), _out_message]),
    "link_sync_session_on_reconnect": (_status, [_handle, ctypes.POINTER(_Step), _out_message]),
    "link_sync_session_flush": (_status, [_handle, ctypes.POINTER(_Step), _out_message]),
    "link_sync_session_summary": (
        _status, [ctypes.c_char_p, ctypes.POINTER(ctypes.POINTER(_Summary)), _out_message]
    ),
    "link_sync_session_on_delta": (
        _status, [_handle, _text, _size, ctypes.POINTER(_Step), _out_message]
    ),
    "link_sync_session_on_snapshot": (
        _status, [_handle, _text, _size, ctypes.POINTER(_Step), _out_message]
    ),
    "link_sync_session_send": (
        _status, [_handle, _text, _size, ctypes.POINTER(_Step), _out_message]
    ),
    "link_sync_session_send_with_id": (
        _status, [_handle, _text, _size, _text, _size, ctypes.POINTER(_Step), _out_message]
    ),
    "link_sync_session_send_failed": (
        _status, [_handle, _text, _size, ctypes.POINTER(_Step), _out_message]
    ),
    "link_sync_session_view": (_status, [_handle, _out_handle]),
    "link_sync_session_dismiss": (
        _status, [_handle, _text, _size, ctypes.POINTER(_Step), _out_message]
    ),
    "link_sync_session_screen": (_status, [_handle, _out_handle]),
    "link_sync_session_screen_changes": (
        _status,
        [_handle, ctypes.POINTER(ctypes.POINTER(_ScreenChange)), ctypes.POINTER(ctypes.c_size_t)],
    ),
    "link_sync_session_screen_batch": (_status, [_handle, ctypes.POINTER(_ScreenBatch)]),
    "link_screen_free": (None, [_handle]),
    "link_screen_count": (_size, [_handle]),
    "link_screen_item_at": (_status, [_handle, _size, ctypes.POINTER(_ScreenItem)]),
    "link_sync_session_pending": (
        _status, [_handle, ctypes.POINTER(ctypes.POINTER(_PendingList)), _out_message]
    ),
}


# The library as `pip install` puts it into the package's folder, by platform.
_BUNDLED_LIBRARY_NAMES = ("liblink_client_c.so", "link_client_c.dll", "liblink_client_c.dylib")


def _bundled_library_path() -> str | None:
    folder = os.path.dirname(os.path.abspath(__file__))
    for name in _BUNDLED_LIBRARY_NAMES:
        candidate = os.path.join(folder, name)
        if os.path.isfile(candidate):
            return candidate
    return None


def _find_library_path(path: str | os.PathLike | None) -> str:
    if path is not None:
        return os.fspath(path)
    from_environment = os.environ.get(LIBRARY_ENVIRONMENT_VARIABLE)
    if from_environment:
        return from_environment
    bundled = _bundled_library_path()
    if bundled is not None:
        return bundled
    found = ctypes.util.find_library("link_client_c")
    if found is None:
        raise OSError(
            "liblink_client_c not found: pass its path, or set "
            f"{LIBRARY_ENVIRONMENT_VARIABLE} to it, or install the package with pip "
            "(which puts the library into it)"
        )
    return found


class Library:
    """The loaded liblink_client_c with every function of link_client.h declared."""

    def __init__(self, path: str | os.PathLike | None = None):
        self.path = _find_library_path(path)
        self._dll = ctypes.CDLL(self.path)
        for name, (restype, argtypes) in _SIGNATURES.items():
            function = getattr(self._dll, name)
            function.restype = restype
            function.argtypes = argtypes
            setattr(self, name, function)

    @staticmethod
    @functools.cache
    def default() -> Library:
        """The library found without an explicit path, loaded once."""
        return Library()

    def version(self) -> str:
        return self.link_version().decode("utf-8")

    def version_number(self) -> int:
        """The version as a number: MAJOR * 10000 + MINOR * 100 + PATCH (0.1.0 is 100)."""
        return self.link_version_number()

    def status_name(self, status: int) -> str:
        return self.link_status_name(status).decode("utf-8")

    def outcome_name(self, outcome: int) -> str:
        return self.link_outcome_name(outcome).decode("utf-8")

    def take_text(self, pointer: ctypes.c_void_p) -> str | None:
        """The NUL-terminated text at `pointer`, which is then freed; None for NULL."""
        if not pointer.value:
            return None
        try:
            return ctypes.string_at(pointer.value).decode("utf-8")
        finally:
            self.link_free(pointer)

    def check(self, status: int, message: ctypes.c_void_p | None = None, detail: str = ""):
        """Raises LinkError for a status other than LINK_OK, freeing the message either way.

        `detail` stands in for the message of a function that gives none."""
        text = self.take_text(message) if message is not None else None
        if status != _LINK_OK:
            name = self.status_name(status)
            error = LinkIndexError if name == _LINK_OUT_OF_RANGE_NAME else LinkError
            raise error(name, text if text is not None else detail)

    def take_string_list(self, pointer) -> list[str | bytes]:
        """The texts of the link_string_list at `pointer`, which is then freed; [] for NULL.
        Each is a str, or bytes for one that is not UTF-8 (see _kept_text)."""
        if not pointer:
            return []
        try:
            listed = pointer.contents
            return [
                _kept_text(ctypes.string_at(listed.items[i], listed.lengths[i]))
                for i in range(listed.count)
            ]
        finally:
            self.link_free(ctypes.cast(pointer, ctypes.c_void_p))


def _text_argument(text: str | bytes | bytearray | memoryview) -> bytes:
    """Text as the library takes it: UTF-8 bytes. A str that has no UTF-8 form (a lone
    surrogate) is passed on as it is, so that the library refuses it as LINK_INVALID_UTF8.
    Only a str or a bytes-like object is a text: bytes(5) would be five NUL bytes and
    bytes([104, 105]) "hi", so anything else raises TypeError."""
    if isinstance(text, str):
        return text.encode("utf-8", "surrogatepass")
    if isinstance(text, bytes):
        return text
    try:
        view = memoryview(text)
    except TypeError:
        raise TypeError(
            f"a text must be str or a bytes-like object, not {type(text).__name__}"
        ) from None
    with view:
        return view.tobytes()


def _kept_text(data: bytes) -> str | bytes:
    """A text the library kept for the app (a pending send's text or msg-id, a noted msg-id):
    a str, or the bytes as they are when they are not UTF-8. The C interface takes UTF-8 only,
    but the C++ one takes any bytes, and a file it wrote is read here too."""
    try:
        return data.decode("utf-8")
    except UnicodeDecodeError:
        return data


def _exclusive(lock: threading.RLock) -> threading.RLock:
    """`lock`, to hold across one call on its object: LinkError "LINK_BUSY", before anything
    runs, when this thread holds it already. Then the thread is inside a call on the object
    (a signal handler or a tracer's hook runs between two steps of that call): were the new
    call to run, it would run in the middle of the other, between the library's call and the
    copying out of what it handed out. Another thread's call waits for the lock instead.

    The check comes before the lock is taken, and the lock is the with statement's, so that a
    signal cannot come between taking the lock and being inside the call (a handler's call
    made before the lock is taken runs whole, before the call it interrupted)."""
    if lock._is_owned():  # threading.Condition asks RLocks the same
        raise LinkError(_LINK_BUSY_NAME,
                        "called inside another call on the same object on this thread (from "
                        "a signal handler?): nothing ran; call again once that call returned")
    return lock


_SIZE_T_LIMIT = 1 << (8 * ctypes.sizeof(ctypes.c_size_t))


def _row_index(index: int) -> int:
    """A row index for size_t: ctypes would wrap a negative or too large number silently."""
    index = operator.index(index)
    if not 0 <= index < _SIZE_T_LIMIT:
        raise LinkIndexError(_LINK_OUT_OF_RANGE_NAME, f"no row {index}")
    return index


def _size_argument(value: int, name: str) -> int:
    """A count or index for size_t, which ctypes would wrap silently: ValueError outside it."""
    value = operator.index(value)
    if not 0 <= value < _SIZE_T_LIMIT:
        raise ValueError(f"{name} {value} does not fit size_t")
    return value


def _changes_from(pointer, count: int) -> list[Change]:
    return [
        Change(ChangeKind(pointer[i].kind), pointer[i].index, pointer[i].count)
        for i in range(count)
    ]


def own_echo_msg_id(entry: str | bytes, library: Library | None = None) -> str | None:
    """The msg-id a transcript entry (JSON text) carries when it echoes a user message."""
    lib = library or Library.default()
    data = _text_argument(entry)
    msg_id, length, message = ctypes.c_void_p(), ctypes.c_size_t(), ctypes.c_void_p()
    status = lib.link_own_echo_msg_id(data, len(data), ctypes.byref(msg_id), ctypes.byref(length),
                                      ctypes.byref(message))
    lib.check(status, message)
    if not msg_id.value:
        return None
    try:
        return ctypes.string_at(msg_id.value, length.value).decode("utf-8")
    finally:
        lib.link_free(msg_id)


# ---- The view ------------------------------------------------------------------------


class View:
    """A link_view: the rows of a conversation, updated by the gateway's deltas and snapshots.

    Use it in a `with` block or call close(); a closed view raises ValueError. Safe to share
    between threads: every call holds the view's lock (see the module's thread rules)."""

    def __init__(self, library: Library | None = None, *, _handle: ctypes.c_void_p | None = None):
        self._lib = library or Library.default()
        self._lock = threading.RLock()  # an RLock knows its owner: see _exclusive
        if _handle is None:
            _handle = ctypes.c_void_p()
            self._lib.check(self._lib.link_view_new(ctypes.byref(_handle)))
        self._view = _handle

    def close(self) -> None:
        with _exclusive(self._lock):
            if self._view is not None:
                self._lib.link_view_free(self._view)
                self._view = None

    def __enter__(self) -> View:
        return self

    def __exit__(self, *exc_info) -> None:
        self.close()

    def __del__(self) -> None:
        if getattr(self, "_view", None) is not None:
            self.close()

    @property
    def _handle(self) -> ctypes.c_void_p:
        """The C handle; read it, and use it, only with the lock held."""
        if self._view is None:
            raise ValueError("the view is closed")
        return self._view

    # -- applies

    def _apply(self, function, text) -> tuple[str, list[Change]]:
        data = _text_argument(text)
        outcome = ctypes.c_int()
        changes = ctypes.POINTER(_Change)()
        count = ctypes.c_size_t()
        message = ctypes.c_void_p()
        with _exclusive(self._lock):
            status = function(self._handle, data, len(data), ctypes.byref(outcome),
                              ctypes.byref(changes), ctypes.byref(count), ctypes.byref(message))
            self._lib.check(status, message)
            # The list is the view's until its next apply: copied before the lock is let go.
            return self._lib.outcome_name(outcome.value), _changes_from(changes, count.value)

    def apply_delta(self, text: str | bytes) -> tuple[str, list[Change]]:
        """Applies a delta document: ("Applied" or "GapResync", the change list)."""
        return self._apply(self._lib.link_view_apply_delta, text)

    def apply_snapshot(self, text: str | bytes) -> tuple[str, list[Change]]:
        """Applies a snapshot document: ("Replaced" or "Merged", the change list)."""
        return self._apply(self._lib.link_view_apply_snapshot, text)

    def replace_with_snapshot(self, text: str | bytes) -> tuple[str, list[Change]]:
        """Replaces the rows whole by a snapshot's: ("Replaced", [one RESET]). The noted
        sends and the version are kept: the repair of a view that inconsistency() flags."""
        return self._apply(self._lib.link_view_replace_with_snapshot, text)

    # -- rows

    def row_count(self) -> int:
        with _exclusive(self._lock):
            return self._row_count_held()

    def _row_count_held(self) -> int:
        """row_count(), called with the lock held."""
        count = ctypes.c_size_t()
        self._lib.check(self._lib.link_view_row_count(self._handle, ctypes.byref(count)))
        return count.value

    def __len__(self) -> int:
        return self.row_count()

    def row(self, index: int) -> bytes:
        """Row `index`'s JSON text, byte for byte as the gateway sent it."""
        index = _row_index(index)
        with _exclusive(self._lock):
            return self._row_held(index)

    def _row_held(self, index: int) -> bytes:
        """row(index), called with the lock held."""
        text, length = ctypes.c_void_p(), ctypes.c_size_t()
        status = self._lib.link_view_row_text(self._handle, index, ctypes.byref(text),
                                              ctypes.byref(length))
        self._lib.check(status, detail=f"no row {index}")
        # The text is the view's: copied before another thread may apply.
        return ctypes.string_at(text.value, length.value) if length.value else b""

    def row_str(self, index: int) -> str:
        """Row `index`'s JSON text as str."""
        return self.row(index).decode("utf-8")

    def rows(self) -> list[bytes]:
        """Every row's JSON text, all read at one moment."""
        with _exclusive(self._lock):
            return [self._row_held(i) for i in range(self._row_count_held())]

    def row_strs(self) -> list[str]:
        """Every row's JSON text as str, all read at one moment."""
        return [row.decode("utf-8") for row in self.rows()]

    def row_key(self, index: int) -> tuple[KeyKind, int]:
        """Row `index`'s key: (KeyKind, value); value 0 for KeyKind.NONE."""
        index = _row_index(index)
        kind, value = ctypes.c_int(), ctypes.c_uint64()
        with _exclusive(self._lock):
            status = self._lib.link_view_row_key(self._handle, index, ctypes.byref(kind),
                                                 ctypes.byref(value))
        self._lib.check(status, detail=f"no row {index}")
        return KeyKind(kind.value), value.value

    def row_seqs(self, index: int) -> list[int]:
        """Row `index`'s sequence numbers: its input_seq first, then each entry's."""
        index = _row_index(index)
        seqs, count = ctypes.POINTER(ctypes.c_uint64)(), ctypes.c_size_t()
        with _exclusive(self._lock):
            status = self._lib.link_view_row_seqs(self._handle, index, ctypes.byref(seqs),
                                                  ctypes.byref(count))
            self._lib.check(status, detail=f"no row {index}")
            return seqs[: count.value] if count.value else []

    def row_is_own_echo(self, index: int) -> bool:
        """Whether one of row `index`'s entries echoes a message noted with note_own_send."""
        index = _row_index(index)
        is_own = ctypes.c_bool()
        with _exclusive(self._lock):
            status = self._lib.link_view_row_is_own_echo(self._handle, index,
                                                         ctypes.byref(is_own))
        self._lib.check(status, detail=f"no row {index}")
        return is_own.value

    # -- where the view stands

    def cursor(self) -> int | None:
        """The largest sequence number held; None when no row carries one."""
        has_cursor, cursor = ctypes.c_bool(), ctypes.c_uint64()
        with _exclusive(self._lock):
            status = self._lib.link_view_cursor(self._handle, ctypes.byref(has_cursor),
                                                ctypes.byref(cursor))
        self._lib.check(status)
        return cursor.value if has_cursor.value else None

    def version(self) -> int:
        """The version of the last delta applied; 0 until one is."""
        version = ctypes.c_uint64()
        with _exclusive(self._lock):
            status = self._lib.link_view_version(self._handle, ctypes.byref(version))
        self._lib.check(status)
        return version.value

    def seqs(self) -> list[int]:
        """Every sequence number held, row by row."""
        seqs, count = ctypes.POINTER(ctypes.c_uint64)(), ctypes.c_size_t()
        message = ctypes.c_void_p()
        with _exclusive(self._lock):
            status = self._lib.link_view_seqs(self._handle, ctypes.byref(seqs),
                                              ctypes.byref(count), ctypes.byref(message))
        self._lib.check(status, message)
        try:
            return seqs[: count.value] if count.value else []
        finally:
            self._lib.link_free(ctypes.cast(seqs, ctypes.c_void_p))

    def inconsistency(self) -> str | None:
        """What about the held rows a well-behaved gateway never produces; None if nothing.

        Check it after every apply: when it answers, the view has drifted (a delta was lost);
        ask the gateway for a snapshot and give it to replace_with_snapshot."""
        description, message = ctypes.c_void_p(), ctypes.c_void_p()
        with _exclusive(self._lock):
            status = self._lib.link_view_inconsistency(self._handle, ctypes.byref(description),
                                                       ctypes.byref(message))
        self._lib.check(status, message)
        return self._lib.take_text(description)

    # -- own sends

    def note_own_send(self, msg_id: str | bytes) -> None:
        """Records the msg-id of a message this client sent, so that its echo is recognised."""
        data = _text_argument(msg_id)
        message = ctypes.c_void_p()
        with _exclusive(self._lock):
            status = self._lib.link_view_note_own_send(self._handle, data, len(data),
                                                       ctypes.byref(message))
        self._lib.check(status, message)

    def forget_own_send(self, msg_id: str | bytes) -> bool:
        """Forgets a noted msg-id (a send that failed); whether it was noted."""
        data = _text_argument(msg_id)
        was_noted, message = ctypes.c_bool(), ctypes.c_void_p()
        with _exclusive(self._lock):
            status = self._lib.link_view_forget_own_send(self._handle, data, len(data),
                                                         ctypes.byref(was_noted),
                                                         ctypes.byref(message))
        self._lib.check(status, message)
        return was_noted.value

    def is_noted(self, msg_id: str | bytes) -> bool:
        """Whether a msg-id is noted (and not forgotten since)."""
        data = _text_argument(msg_id)
        noted, message = ctypes.c_bool(), ctypes.c_void_p()
        with _exclusive(self._lock):
            status = self._lib.link_view_is_noted(self._handle, data, len(data),
                                                  ctypes.byref(noted), ctypes.byref(message))
        self._lib.check(status, message)
        return noted.value

    def pending_sends(self) -> list[str | bytes]:
        """The noted msg-ids, in the order noted, whose echo is not among the held rows (bytes
        for one that is not UTF-8)."""
        sends = ctypes.POINTER(_StringList)()
        message = ctypes.c_void_p()
        with _exclusive(self._lock):
            status = self._lib.link_view_pending_sends(self._handle, ctypes.byref(sends),
                                                       ctypes.byref(message))
        self._lib.check(status, message)
        return self._lib.take_string_list(sends)

    def own_sends(self) -> list[str | bytes]:
        """Every noted msg-id, in the order noted, whether its echo has arrived or not (bytes
        for one that is not UTF-8)."""
        sends = ctypes.POINTER(_StringList)()
        message = ctypes.c_void_p()
        with _exclusive(self._lock):
            status = self._lib.link_view_own_sends(self._handle, ctypes.byref(sends),
                                                   ctypes.byref(message))
        self._lib.check(status, message)
        return self._lib.take_string_list(sends)

    def is_own_echo(self, entry: str | bytes) -> bool:
        """Whether a transcript entry (JSON text) echoes a message noted with note_own_send."""
        data = _text_argument(entry)
        is_own, message = ctypes.c_bool(), ctypes.c_void_p()
        with _exclusive(self._lock):
            status = self._lib.link_view_is_own_echo(self._handle, data, len(data),
                                                     ctypes.byref(is_own), ctypes.byref(message))
        self._lib.check(status, message)
        return is_own.value


# ---- The store ------------------------------------------------------------------------


class Store:
    """A link_store: a view kept in an SQLite file. Open it with Store.open(path).

    Safe to share between threads: every call holds the store's lock, and a save also the
    view's (see the module's thread rules)."""

    def __init__(self, library: Library, handle: ctypes.c_void_p):
        self._lib = library
        self._lock = threading.RLock()  # an RLock knows its owner: see _exclusive
        self._store = handle

    @classmethod
    def open(cls, path: str | os.PathLike, library: Library | None = None) -> Store:
        """Opens the store in the file at `path`, creating an empty one when there is none."""
        lib = library or Library.default()
        encoded = os.fspath(path)
        encoded = encoded.encode("utf-8") if isinstance(encoded, str) else encoded
        if b"\0" in encoded:
            raise ValueError("embedded null byte in the store's path")
        handle, message = ctypes.c_void_p(), ctypes.c_void_p()
        lib.check(lib.link_view_store_open(encoded, ctypes.byref(handle), ctypes.byref(message)),
                  message)
        return cls(lib, handle)

    def close(self) -> None:
        with _exclusive(self._lock):
            if self._store is not None:
                self._lib.link_view_store_close(self._store)
                self._store = None

    def __enter__(self) -> Store:
        return self

    def __exit__(self, *exc_info) -> None:
        self.close()

    def __del__(self) -> None:
        if getattr(self, "_store", None) is not None:
            self.close()

    @property
    def _handle(self) -> ctypes.c_void_p:
        """The C handle; read it, and use it, only with the lock held."""
        if self._store is None:
            raise ValueError("the store is closed")
        return self._store

    def load(self) -> View:
        """The view as last saved, as a new View."""
        view, message = ctypes.c_void_p(), ctypes.c_void_p()
        with _exclusive(self._lock):
            status = self._lib.link_view_store_load(self._handle, ctypes.byref(view),
                                                    ctypes.byref(message))
        self._lib.check(status, message)
        return View(self._lib, _handle=view)

    def save(self, view: View) -> None:
        """Saves `view`: the store finds what changed since the last save and writes that."""
        message = ctypes.c_void_p()
        with _exclusive(self._lock), _exclusive(view._lock):
            status = self._lib.link_view_store_save(self._handle, view._handle,
                                                    ctypes.byref(message))
        self._lib.check(status, message)

    def set_value(self, key: str | bytes, value: bytes | str) -> None:
        """Stages an app value; the next save writes it with the view."""
        key_bytes, value_bytes = _text_argument(key), _text_argument(value)
        message = ctypes.c_void_p()
        with _exclusive(self._lock):
            status = self._lib.link_view_store_set_value(self._handle, key_bytes, len(key_bytes),
                                                         value_bytes, len(value_bytes),
                                                         ctypes.byref(message))
        self._lib.check(status, message)

    def value(self, key: str | bytes) -> bytes | None:
        """The app value under `key` (staged, else saved), or None."""
        key_bytes = _text_argument(key)
        value, length, message = ctypes.c_void_p(), ctypes.c_size_t(), ctypes.c_void_p()
        with _exclusive(self._lock):
            status = self._lib.link_view_store_value(self._handle, key_bytes, len(key_bytes),
                                                     ctypes.byref(value), ctypes.byref(length),
                                                     ctypes.byref(message))
        self._lib.check(status, message)
        if value.value is None:
            return None
        try:
            return ctypes.string_at(value.value, length.value)
        finally:
            self._lib.link_free(value)


# ---- The session ----------------------------------------------------------------------


def _bytes_at(pointer: int | None, length: int) -> bytes:
    return ctypes.string_at(pointer, length) if pointer and length else b""


class _LentView(View):
    """The view a Session lends: read-only, valid while the session is open, guarded by the
    session's lock. Calls that would change it raise LinkError "LINK_VIEW_LENT"; close()
    does nothing (the session frees it)."""

    def __init__(self, session: Session):
        self._lib = session._lib
        self._lock = session._lock
        self._session = session
        self._view = None  # nothing of its own to free
        self._lent = ctypes.c_void_p()

    def close(self) -> None:
        pass

    def __del__(self) -> None:
        pass

    @property
    def _handle(self) -> ctypes.c_void_p:
        handle = self._session._handle  # ValueError once the session is closed
        if not self._lent.value:
            self._lib.check(self._lib.link_sync_session_view(handle, ctypes.byref(self._lent)))
        return self._lent


class Session:
    """A link_sync_session: the sync policy over a view, kept in memory (Session()) or in an
    SQLite file (Session.open(path)). Hand it every document the gateway sends; after each
    call, do what the Step says.

    Use it in a `with` block or call close(); a closed session raises ValueError, and so does
    its view. Safe to share between threads: every call holds the session's lock, across the
    C call and the copying out of its step."""

    def __init__(self, library: Library | None = None, *, _handle: ctypes.c_void_p | None = None):
        self._lib = library or Library.default()
        self._lock = threading.RLock()  # an RLock knows its owner: see _exclusive
        if _handle is None:
            _handle = ctypes.c_void_p()
            self._lib.check(self._lib.link_sync_session_new(ctypes.byref(_handle)))
        self._session = _handle
        self._view = _LentView(self)

    @classmethod
    def open(cls, path: str | os.PathLike, library: Library | None = None) -> Session:
        """Opens the session kept in the file at `path`, creating one when there is none."""
        lib = library or Library.default()
        encoded = os.fspath(path)
        encoded = encoded.encode("utf-8") if isinstance(encoded, str) else encoded
        if b"\0" in encoded:
            raise ValueError("embedded null byte in the session's path")
        handle, message = ctypes.c_void_p(), ctypes.c_void_p()
        lib.check(lib.link_sync_session_open(encoded, ctypes.byref(handle), ctypes.byref(message)),
                  message)
        return cls(lib, _handle=handle)

    @staticmethod
    def summary(path: str | os.PathLike, library: Library | None = None) -> Summary:
        """What the session file at `path` holds for a list of conversations, read without
        loading its rows. Refused files raise LinkError as open() does; a file another
        session holds raises "LINK_STORE_IN_USE"; no file: an empty session's summary."""
        lib = library or Library.default()
        encoded = os.fspath(path)
        encoded = encoded.encode("utf-8") if isinstance(encoded, str) else encoded
        if b"\0" in encoded:
            raise ValueError("embedded null byte in the session's path")
        read, message = ctypes.POINTER(_Summary)(), ctypes.c_void_p()
        lib.check(lib.link_sync_session_summary(encoded, ctypes.byref(read), ctypes.byref(message)),
                  message)
        try:
            held = read.contents

            def text(pointer: int | None, length: int) -> str | bytes | None:
                return None if not pointer else _kept_text(_bytes_at(pointer, length))

            return Summary(held.rows, text(held.last_row, held.last_row_length), held.version,
                           held.pending, text(held.last_item, held.last_item_length),
                           held.last_is_pending)
        finally:
            lib.link_free(ctypes.cast(read, ctypes.c_void_p))

    def close(self) -> None:
        with _exclusive(self._lock):
            if self._session is not None:
                self._lib.link_sync_session_free(self._session)
                self._session = None

    def __enter__(self) -> Session:
        return self

    def __exit__(self, *exc_info) -> None:
        self.close()

    def __del__(self) -> None:
        if getattr(self, "_session", None) is not None:
            self.close()

    @property
    def _handle(self) -> ctypes.c_void_p:
        """The C handle; read it, and use it, only with the lock held."""
        if self._session is None:
            raise ValueError("the session is closed")
        return self._session

    def _step_from(self, step: _Step) -> Step:
        """The step copied out of the session (called with the lock held)."""
        save_error = None
        if step.save_error != _LINK_OK:
            text = (ctypes.string_at(step.save_error_message) if step.save_error_message
                    else b"")
            save_error = LinkError(self._lib.status_name(step.save_error),
                                   text.decode("utf-8", "replace"))
        return Step(
            changes=_changes_from(step.changes, step.change_count),
            pending_changed=step.pending_changed,
            resync=step.resync,
            cursor=step.cursor if step.has_cursor else None,
            error=(_bytes_at(step.error, step.error_length).decode("utf-8", "replace")
                   if step.error else None),
            save_error=save_error,
            error_status=self._lib.status_name(step.error_status) if step.error else None,
        )

    def _screen_changes(self) -> tuple[list[ScreenChange], ScreenBatch]:
        """The last call's screen changes, copied (called with the lock held)."""
        changes, count = ctypes.POINTER(_ScreenChange)(), ctypes.c_size_t()
        self._lib.check(self._lib.link_sync_session_screen_changes(
            self._handle, ctypes.byref(changes), ctypes.byref(count)))
        in_order = [
            ScreenChange(ScreenChangeKind(changes[i].kind), changes[i].index, changes[i].count,
                         changes[i].to)
            for i in range(count.value)
        ]
        batch = _ScreenBatch()
        self._lib.check(self._lib.link_sync_session_screen_batch(self._handle,
                                                                 ctypes.byref(batch)))
        return in_order, ScreenBatch(
            [batch.removed[i] for i in range(batch.removed_count)],
            [batch.inserted[i] for i in range(batch.inserted_count)],
            [batch.reloaded[i] for i in range(batch.reloaded_count)],
            [(batch.moved_from[i], batch.moved_to[i]) for i in range(batch.moved_count)],
        )

    def _call(self, function, *arguments) -> tuple[Step, str | None]:
        step, message = _Step(), ctypes.c_void_p()
        with _exclusive(self._lock):
            status = function(self._handle, *arguments, ctypes.byref(step), ctypes.byref(message))
            self._lib.check(status, message)
            # The step's list and texts are the session's until its next call: copied now.
            msg_id = (_bytes_at(step.msg_id, step.msg_id_length).decode("utf-8")
                      if step.msg_id else None)
            in_order, batch = self._screen_changes()
            return self._step_from(step)._replace(screen_changes=in_order,
                                                  screen_batch=batch), msg_id

    def start(self) -> Step:
        """The first call: a RESET to the rows held, and a resync."""
        return self._call(self._lib.link_sync_session_start)[0]

    def on_delta(self, text: str | bytes) -> Step:
        """A delta document from the gateway."""
        data = _text_argument(text)
        return self._call(self._lib.link_sync_session_on_delta, data, len(data))[0]

    def on_snapshot(self, text: str | bytes) -> Step:
        """A snapshot document from the gateway (the answer to a resync)."""
        data = _text_argument(text)
        return self._call(self._lib.link_sync_session_on_snapshot, data, len(data))[0]

    def on_reconnect(self) -> Step:
        """The connection came back: a resync."""
        return self._call(self._lib.link_sync_session_on_reconnect)[0]

    def flush(self) -> Step:
        """Writes the open turn's latest text, kept in memory while a reply streams in, so
        that a kill loses nothing; for when the app goes to the background."""
        return self._call(self._lib.link_sync_session_flush)[0]

    def send(self, text: str | bytes, msg_id: str | bytes | None = None) -> Sent:
        """The user sent `text`: noted (and saved) under a new msg-id, unique across runs and
        devices, or under `msg_id` when the app's transport made one. Send the text with
        the returned msg-id."""
        data = _text_argument(text)
        if msg_id is None:
            step, made = self._call(self._lib.link_sync_session_send, data, len(data))
        else:
            given = _text_argument(msg_id)
            step, made = self._call(self._lib.link_sync_session_send_with_id, data, len(data),
                                    given, len(given))
        return Sent(made, step)

    def send_failed(self, msg_id: str | bytes) -> Step:
        """The transport gave up on a send: its msg-id is forgotten."""
        data = _text_argument(msg_id)
        return self._call(self._lib.link_sync_session_send_failed, data, len(data))[0]

    def dismiss(self, msg_id: str | bytes) -> Step:
        """Takes a failed send's item off the screen; any other msg-id changes nothing."""
        data = _text_argument(msg_id)
        return self._call(self._lib.link_sync_session_dismiss, data, len(data))[0]

    def screen(self) -> tuple[ScreenItem, ...]:
        """The list on screen after the last call: every row held, then the sends whose echo
        has not arrived, as an immutable tuple of items (a copy: it stays as it is while the
        session goes on)."""
        handle = ctypes.c_void_p()
        with _exclusive(self._lock):
            self._lib.check(self._lib.link_sync_session_screen(self._handle, ctypes.byref(handle)))
        # The screen handle never changes: read without the session's lock.
        try:
            item = _ScreenItem()
            items = []
            for i in range(self._lib.link_screen_count(handle)):
                self._lib.check(self._lib.link_screen_item_at(handle, i, ctypes.byref(item)))
                items.append(ScreenItem(
                    item.id,
                    ItemKind(item.kind),
                    _bytes_at(item.text, item.text_length).decode("utf-8", "replace"),
                    _bytes_at(item.msg_id, item.msg_id_length).decode("utf-8", "replace"),
                    item.from_earlier_run,
                ))
            return tuple(items)
        finally:
            self._lib.link_screen_free(handle)

    def view(self) -> View:
        """The session's view, read-only (rows, cursor, echoes), valid while it is open."""
        return self._view

    def pending(self) -> list[PendingSend]:
        """The sends whose echo has not arrived, in the order sent (see PendingSend for a text
        that is not UTF-8)."""
        listed, message = ctypes.POINTER(_PendingList)(), ctypes.c_void_p()
        with _exclusive(self._lock):
            status = self._lib.link_sync_session_pending(self._handle, ctypes.byref(listed),
                                                         ctypes.byref(message))
        self._lib.check(status, message)
        try:
            items = listed.contents.items
            return [
                PendingSend(
                    _kept_text(_bytes_at(items[i].msg_id, items[i].msg_id_length)),
                    _kept_text(_bytes_at(items[i].text, items[i].text_length)),
                    items[i].from_earlier_run,
                )
                for i in range(listed.contents.count)
            ]
        finally:
            self._lib.link_free(ctypes.cast(listed, ctypes.c_void_p))
