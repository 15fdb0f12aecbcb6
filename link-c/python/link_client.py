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

Every call that the library refuses raises LinkError, whose `status` is the status's name
("LINK_BAD_DOCUMENT", ...) and whose `message` is the library's message ("bad delta: ...").
What the library hands out is copied into Python objects and freed at once: rows, change
lists and sequence numbers stay valid whatever the view does next.

The library is found from an explicit path (Library(path), View(library=...)), else the
environment variable LINK_CLIENT_LIBRARY, else ctypes.util.find_library("link_client_c").
"""

from __future__ import annotations

import ctypes
import ctypes.util
import enum
import functools
import operator
import os
from typing import NamedTuple

__all__ = [
    "ChangeKind",
    "Change",
    "KeyKind",
    "Library",
    "LinkError",
    "Store",
    "View",
    "own_echo_msg_id",
]

LIBRARY_ENVIRONMENT_VARIABLE = "LINK_CLIENT_LIBRARY"

_LINK_OK = 0
_LINK_OUT_OF_RANGE_NAME = "LINK_OUT_OF_RANGE"


class LinkError(Exception):
    """A status other than LINK_OK: `status` is its name, `message` the library's text."""

    def __init__(self, status: str, message: str):
        super().__init__(status, message)
        self.status = status
        self.message = message

    def __str__(self) -> str:
        return f"{self.status}: {self.message}" if self.message else self.status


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


# ---- The C declarations ---------------------------------------------------------------


class _Change(ctypes.Structure):
    _fields_ = [("kind", ctypes.c_int), ("index", ctypes.c_size_t), ("count", ctypes.c_size_t)]


class _StringList(ctypes.Structure):
    _fields_ = [
        ("count", ctypes.c_size_t),
        ("items", ctypes.POINTER(ctypes.c_void_p)),
        ("lengths", ctypes.POINTER(ctypes.c_size_t)),
    ]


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
    "link_view_is_own_echo": (
        _status, [_handle, _text, _size, ctypes.POINTER(ctypes.c_bool), _out_message]
    ),
    "link_own_echo_msg_id": (_status, [_text, _size, _out_message, _out_message]),
    "link_view_inconsistency": (_status, [_handle, _out_message, _out_message]),
    "link_store_open": (_status, [ctypes.c_char_p, _out_handle, _out_message]),
    "link_store_close": (None, [_handle]),
    "link_store_load": (_status, [_handle, _out_handle, _out_message]),
    "link_store_save": (_status, [_handle, _handle, _out_message]),
}


def _find_library_path(path: str | os.PathLike | None) -> str:
    if path is not None:
        return os.fspath(path)
    from_environment = os.environ.get(LIBRARY_ENVIRONMENT_VARIABLE)
    if from_environment:
        return from_environment
    found = ctypes.util.find_library("link_client_c")
    if found is None:
        raise OSError(
            "liblink_client_c not found: pass its path, or set "
            f"{LIBRARY_ENVIRONMENT_VARIABLE} to it"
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
            raise LinkError(self.status_name(status), text if text is not None else detail)


def _text_argument(text: str | bytes | bytearray | memoryview) -> bytes:
    """Text as the library takes it: UTF-8 bytes. A str that has no UTF-8 form (a lone
    surrogate) is passed on as it is, so that the library refuses it as LINK_INVALID_UTF8."""
    if isinstance(text, str):
        return text.encode("utf-8", "surrogatepass")
    return bytes(text)


_SIZE_T_LIMIT = 1 << (8 * ctypes.sizeof(ctypes.c_size_t))


def _row_index(index: int) -> int:
    """A row index for size_t: ctypes would wrap a negative or too large number silently."""
    index = operator.index(index)
    if not 0 <= index < _SIZE_T_LIMIT:
        raise LinkError(_LINK_OUT_OF_RANGE_NAME, f"no row {index}")
    return index


def _changes_from(pointer, count: int) -> list[Change]:
    return [
        Change(ChangeKind(pointer[i].kind), pointer[i].index, pointer[i].count)
        for i in range(count)
    ]


def own_echo_msg_id(entry: str | bytes, library: Library | None = None) -> str | None:
    """The msg-id a transcript entry (JSON text) carries when it echoes a user message."""
    lib = library or Library.default()
    data = _text_argument(entry)
    msg_id, message = ctypes.c_void_p(), ctypes.c_void_p()
    status = lib.link_own_echo_msg_id(data, len(data), ctypes.byref(msg_id), ctypes.byref(message))
    lib.check(status, message)
    return lib.take_text(msg_id)


# ---- The view -------------------------------------------------------------------------


class View:
    """A link_view: the rows of a conversation, updated by the gateway's deltas and snapshots.

    Use it in a `with` block or call close(); a closed view raises ValueError."""

    def __init__(self, library: Library | None = None, *, _handle: ctypes.c_void_p | None = None):
        self._lib = library or Library.default()
        if _handle is None:
            _handle = ctypes.c_void_p()
            self._lib.check(self._lib.link_view_new(ctypes.byref(_handle)))
        self._view = _handle

    def close(self) -> None:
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
        status = function(self._handle, data, len(data), ctypes.byref(outcome),
                          ctypes.byref(changes), ctypes.byref(count), ctypes.byref(message))
        self._lib.check(status, message)
        return self._lib.outcome_name(outcome.value), _changes_from(changes, count.value)

    def apply_delta(self, text: str | bytes) -> tuple[str, list[Change]]:
        """Applies a delta document: ("Applied" or "GapResync", the change list)."""
        return self._apply(self._lib.link_view_apply_delta, text)

    def apply_snapshot(self, text: str | bytes) -> tuple[str, list[Change]]:
        """Applies a snapshot document: ("Replaced" or "Merged", the change list)."""
        return self._apply(self._lib.link_view_apply_snapshot, text)

    # -- rows

    def row_count(self) -> int:
        count = ctypes.c_size_t()
        self._lib.check(self._lib.link_view_row_count(self._handle, ctypes.byref(count)))
        return count.value

    def __len__(self) -> int:
        return self.row_count()

    def row(self, index: int) -> bytes:
        """Row `index`'s JSON text, byte for byte as the gateway sent it."""
        index = _row_index(index)
        text, length = ctypes.c_void_p(), ctypes.c_size_t()
        status = self._lib.link_view_row_text(self._handle, index, ctypes.byref(text),
                                              ctypes.byref(length))
        self._lib.check(status, detail=f"no row {index}")
        return ctypes.string_at(text.value, length.value) if length.value else b""

    def row_str(self, index: int) -> str:
        """Row `index`'s JSON text as str."""
        return self.row(index).decode("utf-8")

    def rows(self) -> list[bytes]:
        return [self.row(i) for i in range(self.row_count())]

    def row_strs(self) -> list[str]:
        return [self.row_str(i) for i in range(self.row_count())]

    def row_key(self, index: int) -> tuple[KeyKind, int]:
        """Row `index`'s key: (KeyKind, value); value 0 for KeyKind.NONE."""
        index = _row_index(index)
        kind, value = ctypes.c_int(), ctypes.c_uint64()
        status = self._lib.link_view_row_key(self._handle, index, ctypes.byref(kind),
                                             ctypes.byref(value))
        self._lib.check(status, detail=f"no row {index}")
        return KeyKind(kind.value), value.value

    def row_seqs(self, index: int) -> list[int]:
        """Row `index`'s sequence numbers: its input_seq first, then each entry's."""
        index = _row_index(index)
        seqs, count = ctypes.POINTER(ctypes.c_uint64)(), ctypes.c_size_t()
        status = self._lib.link_view_row_seqs(self._handle, index, ctypes.byref(seqs),
                                              ctypes.byref(count))
        self._lib.check(status, detail=f"no row {index}")
        return seqs[: count.value] if count.value else []

    # -- where the view stands

    def cursor(self) -> int | None:
        """The largest sequence number held; None when no row carries one."""
        has_cursor, cursor = ctypes.c_bool(), ctypes.c_uint64()
        self._lib.check(self._lib.link_view_cursor(self._handle, ctypes.byref(has_cursor),
                                                   ctypes.byref(cursor)))
        return cursor.value if has_cursor.value else None

    def version(self) -> int:
        """The version of the last delta applied; 0 until one is."""
        version = ctypes.c_uint64()
        self._lib.check(self._lib.link_view_version(self._handle, ctypes.byref(version)))
        return version.value

    def seqs(self) -> list[int]:
        """Every sequence number held, row by row."""
        seqs, count = ctypes.POINTER(ctypes.c_uint64)(), ctypes.c_size_t()
        message = ctypes.c_void_p()
        status = self._lib.link_view_seqs(self._handle, ctypes.byref(seqs), ctypes.byref(count),
                                          ctypes.byref(message))
        self._lib.check(status, message)
        try:
            return seqs[: count.value] if count.value else []
        finally:
            self._lib.link_free(ctypes.cast(seqs, ctypes.c_void_p))

    def inconsistency(self) -> str | None:
        """What about the held rows a well-behaved gateway never produces; None if nothing."""
        description, message = ctypes.c_void_p(), ctypes.c_void_p()
        status = self._lib.link_view_inconsistency(self._handle, ctypes.byref(description),
                                                   ctypes.byref(message))
        self._lib.check(status, message)
        return self._lib.take_text(description)

    # -- own sends

    def note_own_send(self, msg_id: str | bytes) -> None:
        """Records the msg-id of a message this client sent, so that its echo is recognised."""
        data = _text_argument(msg_id)
        message = ctypes.c_void_p()
        status = self._lib.link_view_note_own_send(self._handle, data, len(data),
                                                   ctypes.byref(message))
        self._lib.check(status, message)

    def forget_own_send(self, msg_id: str | bytes) -> bool:
        """Forgets a noted msg-id (a send that failed); whether it was noted."""
        data = _text_argument(msg_id)
        was_noted, message = ctypes.c_bool(), ctypes.c_void_p()
        status = self._lib.link_view_forget_own_send(self._handle, data, len(data),
                                                     ctypes.byref(was_noted),
                                                     ctypes.byref(message))
        self._lib.check(status, message)
        return was_noted.value

    def pending_sends(self) -> list[str]:
        """The noted msg-ids, in the order noted, whose echo is not among the held rows."""
        sends = ctypes.POINTER(_StringList)()
        message = ctypes.c_void_p()
        status = self._lib.link_view_pending_sends(self._handle, ctypes.byref(sends),
                                                   ctypes.byref(message))
        self._lib.check(status, message)
        if not sends:
            return []
        try:
            listed = sends.contents
            return [
                ctypes.string_at(listed.items[i], listed.lengths[i]).decode("utf-8")
                for i in range(listed.count)
            ]
        finally:
            self._lib.link_free(ctypes.cast(sends, ctypes.c_void_p))

    def is_own_echo(self, entry: str | bytes) -> bool:
        """Whether a transcript entry (JSON text) echoes a message noted with note_own_send."""
        data = _text_argument(entry)
        is_own, message = ctypes.c_bool(), ctypes.c_void_p()
        status = self._lib.link_view_is_own_echo(self._handle, data, len(data),
                                                 ctypes.byref(is_own), ctypes.byref(message))
        self._lib.check(status, message)
        return is_own.value


# ---- The store ------------------------------------------------------------------------


class Store:
    """A link_store: a view kept in an SQLite file. Open it with Store.open(path)."""

    def __init__(self, library: Library, handle: ctypes.c_void_p):
        self._lib = library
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
        lib.check(lib.link_store_open(encoded, ctypes.byref(handle), ctypes.byref(message)),
                  message)
        return cls(lib, handle)

    def close(self) -> None:
        if self._store is not None:
            self._lib.link_store_close(self._store)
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
        if self._store is None:
            raise ValueError("the store is closed")
        return self._store

    def load(self) -> View:
        """The view as last saved, as a new View."""
        view, message = ctypes.c_void_p(), ctypes.c_void_p()
        self._lib.check(self._lib.link_store_load(self._handle, ctypes.byref(view),
                                                  ctypes.byref(message)), message)
        return View(self._lib, _handle=view)

    def save(self, view: View) -> None:
        """Saves `view`: the store finds what changed since the last save and writes that."""
        message = ctypes.c_void_p()
        self._lib.check(self._lib.link_store_save(self._handle, view._handle,
                                                  ctypes.byref(message)), message)
