"""View: a link_view, the rows of a conversation; and own_echo_msg_id, which needs none."""

from __future__ import annotations

import ctypes
import threading

from . import _c_interface as c
from ._arguments import exclusive, row_index, text_argument
from ._c_interface import ChangeKind, KeyKind
from ._library import Library
from ._types import Change


def changes_from(pointer, count: int) -> list[Change]:
    return [
        Change(ChangeKind(pointer[i].kind), pointer[i].index, pointer[i].count)
        for i in range(count)
    ]


def own_echo_msg_id(entry: str | bytes, library: Library | None = None) -> str | None:
    """The msg-id a transcript entry (JSON text) carries when it echoes a user message."""
    lib = library or Library.default()
    data = text_argument(entry)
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


class View:
    """A link_view: the rows of a conversation, updated by the gateway's deltas and snapshots.

    Use it in a `with` block or call close(); a closed view raises ValueError. Safe to share
    between threads: every call holds the view's lock (see the module's thread rules)."""

    def __init__(self, library: Library | None = None, *, _handle: ctypes.c_void_p | None = None):
        self._lib = library or Library.default()
        self._lock = threading.RLock()  # an RLock knows its owner: see exclusive
        if _handle is None:
            _handle = ctypes.c_void_p()
            self._lib.check(self._lib.link_view_new(ctypes.byref(_handle)))
        self._view = _handle

    def close(self) -> None:
        with exclusive(self._lock):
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
        data = text_argument(text)
        outcome = ctypes.c_int()
        changes = ctypes.POINTER(c.Change)()
        count = ctypes.c_size_t()
        message = ctypes.c_void_p()
        with exclusive(self._lock):
            status = function(self._handle, data, len(data), ctypes.byref(outcome),
                              ctypes.byref(changes), ctypes.byref(count), ctypes.byref(message))
            self._lib.check(status, message)
            # The list is the view's until its next apply: copied before the lock is let go.
            return self._lib.outcome_name(outcome.value), changes_from(changes, count.value)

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
        with exclusive(self._lock):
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
        index = row_index(index)
        with exclusive(self._lock):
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
        with exclusive(self._lock):
            return [self._row_held(i) for i in range(self._row_count_held())]

    def row_strs(self) -> list[str]:
        """Every row's JSON text as str, all read at one moment."""
        return [row.decode("utf-8") for row in self.rows()]

    def row_key(self, index: int) -> tuple[KeyKind, int]:
        """Row `index`'s key: (KeyKind, value); value 0 for KeyKind.NONE."""
        index = row_index(index)
        kind, value = ctypes.c_int(), ctypes.c_uint64()
        with exclusive(self._lock):
            status = self._lib.link_view_row_key(self._handle, index, ctypes.byref(kind),
                                                 ctypes.byref(value))
        self._lib.check(status, detail=f"no row {index}")
        return KeyKind(kind.value), value.value

    def row_seqs(self, index: int) -> list[int]:
        """Row `index`'s sequence numbers: its input_seq first, then each entry's."""
        index = row_index(index)
        seqs, count = ctypes.POINTER(ctypes.c_uint64)(), ctypes.c_size_t()
        with exclusive(self._lock):
            status = self._lib.link_view_row_seqs(self._handle, index, ctypes.byref(seqs),
                                                  ctypes.byref(count))
            self._lib.check(status, detail=f"no row {index}")
            return seqs[: count.value] if count.value else []

    def row_is_own_echo(self, index: int) -> bool:
        """Whether one of row `index`'s entries echoes a message noted with note_own_send."""
        index = row_index(index)
        is_own = ctypes.c_bool()
        with exclusive(self._lock):
            status = self._lib.link_view_row_is_own_echo(self._handle, index,
                                                         ctypes.byref(is_own))
        self._lib.check(status, detail=f"no row {index}")
        return is_own.value

    # -- where the view stands

    def cursor(self) -> int | None:
        """The largest sequence number held; None when no row carries one."""
        has_cursor, cursor = ctypes.c_bool(), ctypes.c_uint64()
        with exclusive(self._lock):
            status = self._lib.link_view_cursor(self._handle, ctypes.byref(has_cursor),
                                                ctypes.byref(cursor))
        self._lib.check(status)
        return cursor.value if has_cursor.value else None

    def version(self) -> int:
        """The version of the last delta applied; 0 until one is."""
        version = ctypes.c_uint64()
        with exclusive(self._lock):
            status = self._lib.link_view_version(self._handle, ctypes.byref(version))
        self._lib.check(status)
        return version.value

    def seqs(self) -> list[int]:
        """Every sequence number held, row by row."""
        seqs, count = ctypes.POINTER(ctypes.c_uint64)(), ctypes.c_size_t()
        message = ctypes.c_void_p()
        with exclusive(self._lock):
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
        with exclusive(self._lock):
            status = self._lib.link_view_inconsistency(self._handle, ctypes.byref(description),
                                                       ctypes.byref(message))
        self._lib.check(status, message)
        return self._lib.take_text(description)

    # -- own sends

    def note_own_send(self, msg_id: str | bytes) -> None:
        """Records the msg-id of a message this client sent, so that its echo is recognised."""
        data = text_argument(msg_id)
        message = ctypes.c_void_p()
        with exclusive(self._lock):
            status = self._lib.link_view_note_own_send(self._handle, data, len(data),
                                                       ctypes.byref(message))
        self._lib.check(status, message)

    def forget_own_send(self, msg_id: str | bytes) -> bool:
        """Forgets a noted msg-id (a send that failed); whether it was noted."""
        data = text_argument(msg_id)
        was_noted, message = ctypes.c_bool(), ctypes.c_void_p()
        with exclusive(self._lock):
            status = self._lib.link_view_forget_own_send(self._handle, data, len(data),
                                                         ctypes.byref(was_noted),
                                                         ctypes.byref(message))
        self._lib.check(status, message)
        return was_noted.value

    def is_noted(self, msg_id: str | bytes) -> bool:
        """Whether a msg-id is noted (and not forgotten since)."""
        data = text_argument(msg_id)
        noted, message = ctypes.c_bool(), ctypes.c_void_p()
        with exclusive(self._lock):
            status = self._lib.link_view_is_noted(self._handle, data, len(data),
                                                  ctypes.byref(noted), ctypes.byref(message))
        self._lib.check(status, message)
        return noted.value

    def pending_sends(self) -> list[str | bytes]:
        """The noted msg-ids, in the order noted, whose echo is not among the held rows (bytes
        for one that is not UTF-8)."""
        sends = ctypes.POINTER(c.StringList)()
        message = ctypes.c_void_p()
        with exclusive(self._lock):
            status = self._lib.link_view_pending_sends(self._handle, ctypes.byref(sends),
                                                       ctypes.byref(message))
        self._lib.check(status, message)
        return self._lib.take_string_list(sends)

    def own_sends(self) -> list[str | bytes]:
        """Every noted msg-id, in the order noted, whether its echo has arrived or not (bytes
        for one that is not UTF-8)."""
        sends = ctypes.POINTER(c.StringList)()
        message = ctypes.c_void_p()
        with exclusive(self._lock):
            status = self._lib.link_view_own_sends(self._handle, ctypes.byref(sends),
                                                   ctypes.byref(message))
        self._lib.check(status, message)
        return self._lib.take_string_list(sends)

    def is_own_echo(self, entry: str | bytes) -> bool:
        """Whether a transcript entry (JSON text) echoes a message noted with note_own_send."""
        data = text_argument(entry)
        is_own, message = ctypes.c_bool(), ctypes.c_void_p()
        with exclusive(self._lock):
            status = self._lib.link_view_is_own_echo(self._handle, data, len(data),
                                                     ctypes.byref(is_own), ctypes.byref(message))
        self._lib.check(status, message)
        return is_own.value
