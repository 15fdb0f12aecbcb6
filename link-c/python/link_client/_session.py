"""Session: a link_sync_session, the sync policy over a view, and the view it lends."""

from __future__ import annotations

import ctypes
import os
import threading

from . import _c_interface as c
from ._arguments import bytes_at, exclusive, kept_text, text_argument
from ._c_interface import ItemKind, ScreenChangeKind
from ._errors import LinkError
from ._library import Library
from ._types import (PendingSend, ScreenBatch, ScreenChange, ScreenItem, Sent, Step,
                     Summary)
from ._view import View, changes_from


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
        self._lock = threading.RLock()  # an RLock knows its owner: see exclusive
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
        read, message = ctypes.POINTER(c.Summary)(), ctypes.c_void_p()
        lib.check(lib.link_sync_session_summary(encoded, ctypes.byref(read), ctypes.byref(message)),
                  message)
        try:
            held = read.contents

            def text(pointer: int | None, length: int) -> str | bytes | None:
                return None if not pointer else kept_text(bytes_at(pointer, length))

            return Summary(held.rows, text(held.last_row, held.last_row_length), held.version,
                           held.pending, text(held.last_item, held.last_item_length),
                           held.last_is_pending)
        finally:
            lib.link_free(ctypes.cast(read, ctypes.c_void_p))

    def close(self) -> None:
        with exclusive(self._lock):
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

    def _step_from(self, step: c.Step) -> Step:
        """The step copied out of the session (called with the lock held)."""
        save_error = None
        if step.save_error != c.LINK_OK:
            text = (ctypes.string_at(step.save_error_message) if step.save_error_message
                    else b"")
            save_error = LinkError(self._lib.status_name(step.save_error),
                                   text.decode("utf-8", "replace"))
        return Step(
            changes=changes_from(step.changes, step.change_count),
            pending_changed=step.pending_changed,
            resync=step.resync,
            cursor=step.cursor if step.has_cursor else None,
            error=(bytes_at(step.error, step.error_length).decode("utf-8", "replace")
                   if step.error else None),
            save_error=save_error,
            error_status=self._lib.status_name(step.error_status) if step.error else None,
        )

    def _screen_changes(self) -> tuple[list[ScreenChange], ScreenBatch]:
        """The last call's screen changes, copied (called with the lock held)."""
        changes, count = ctypes.POINTER(c.ScreenChange)(), ctypes.c_size_t()
        self._lib.check(self._lib.link_sync_session_screen_changes(
            self._handle, ctypes.byref(changes), ctypes.byref(count)))
        in_order = [
            ScreenChange(ScreenChangeKind(changes[i].kind), changes[i].index, changes[i].count,
                         changes[i].to)
            for i in range(count.value)
        ]
        batch = c.ScreenBatch()
        self._lib.check(self._lib.link_sync_session_screen_batch(self._handle,
                                                                 ctypes.byref(batch)))
        return in_order, ScreenBatch(
            [batch.removed[i] for i in range(batch.removed_count)],
            [batch.inserted[i] for i in range(batch.inserted_count)],
            [batch.reloaded[i] for i in range(batch.reloaded_count)],
            [(batch.moved_from[i], batch.moved_to[i]) for i in range(batch.moved_count)],
        )

    def _call(self, function, *arguments) -> tuple[Step, str | None]:
        step, message = c.Step(), ctypes.c_void_p()
        with exclusive(self._lock):
            status = function(self._handle, *arguments, ctypes.byref(step), ctypes.byref(message))
            self._lib.check(status, message)
            # The step's list and texts are the session's until its next call: copied now.
            msg_id = (bytes_at(step.msg_id, step.msg_id_length).decode("utf-8")
                      if step.msg_id else None)
            in_order, batch = self._screen_changes()
            return self._step_from(step)._replace(screen_changes=in_order,
                                                  screen_batch=batch), msg_id

    def start(self) -> Step:
        """The first call: a RESET to the rows held, and a resync."""
        return self._call(self._lib.link_sync_session_start)[0]

    def on_delta(self, text: str | bytes) -> Step:
        """A delta document from the gateway."""
        data = text_argument(text)
        return self._call(self._lib.link_sync_session_on_delta, data, len(data))[0]

    def on_snapshot(self, text: str | bytes) -> Step:
        """A snapshot document from the gateway (the answer to a resync)."""
        data = text_argument(text)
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
        data = text_argument(text)
        if msg_id is None:
            step, made = self._call(self._lib.link_sync_session_send, data, len(data))
        else:
            given = text_argument(msg_id)
            step, made = self._call(self._lib.link_sync_session_send_with_id, data, len(data),
                                    given, len(given))
        return Sent(made, step)

    def send_failed(self, msg_id: str | bytes) -> Step:
        """The transport gave up on a send: its msg-id is forgotten."""
        data = text_argument(msg_id)
        return self._call(self._lib.link_sync_session_send_failed, data, len(data))[0]

    def dismiss(self, msg_id: str | bytes) -> Step:
        """Takes a failed send's item off the screen; any other msg-id changes nothing."""
        data = text_argument(msg_id)
        return self._call(self._lib.link_sync_session_dismiss, data, len(data))[0]

    def screen(self) -> tuple[ScreenItem, ...]:
        """The list on screen after the last call: every row held, then the sends whose echo
        has not arrived, as an immutable tuple of items (a copy: it stays as it is while the
        session goes on)."""
        handle = ctypes.c_void_p()
        with exclusive(self._lock):
            self._lib.check(self._lib.link_sync_session_screen(self._handle, ctypes.byref(handle)))
        # The screen handle never changes: read without the session's lock.
        try:
            item = c.ScreenItem()
            items = []
            for i in range(self._lib.link_screen_count(handle)):
                self._lib.check(self._lib.link_screen_item_at(handle, i, ctypes.byref(item)))
                items.append(ScreenItem(
                    item.id,
                    ItemKind(item.kind),
                    bytes_at(item.text, item.text_length).decode("utf-8", "replace"),
                    bytes_at(item.msg_id, item.msg_id_length).decode("utf-8", "replace"),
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
        listed, message = ctypes.POINTER(c.PendingList)(), ctypes.c_void_p()
        with exclusive(self._lock):
            status = self._lib.link_sync_session_pending(self._handle, ctypes.byref(listed),
                                                         ctypes.byref(message))
        self._lib.check(status, message)
        try:
            items = listed.contents.items
            return [
                PendingSend(
                    kept_text(bytes_at(items[i].msg_id, items[i].msg_id_length)),
                    kept_text(bytes_at(items[i].text, items[i].text_length)),
                    items[i].from_earlier_run,
                )
                for i in range(listed.contents.count)
            ]
        finally:
            self._lib.link_free(ctypes.cast(listed, ctypes.c_void_p))
