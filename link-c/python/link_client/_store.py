"""Store: a link_view_store, a view kept in an SQLite file."""

from __future__ import annotations

import ctypes
import os
import threading

from ._arguments import exclusive, text_argument
from ._library import Library
from ._view import View


class Store:
    """A link_store: a view kept in an SQLite file. Open it with Store.open(path).

    Safe to share between threads: every call holds the store's lock, and a save also the
    view's (see the module's thread rules)."""

    def __init__(self, library: Library, handle: ctypes.c_void_p):
        self._lib = library
        self._lock = threading.RLock()  # an RLock knows its owner: see exclusive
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
        with exclusive(self._lock):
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
        with exclusive(self._lock):
            status = self._lib.link_view_store_load(self._handle, ctypes.byref(view),
                                                    ctypes.byref(message))
        self._lib.check(status, message)
        return View(self._lib, _handle=view)

    def save(self, view: View) -> None:
        """Saves `view`: the store finds what changed since the last save and writes that."""
        message = ctypes.c_void_p()
        with exclusive(self._lock), exclusive(view._lock):
            status = self._lib.link_view_store_save(self._handle, view._handle,
                                                    ctypes.byref(message))
        self._lib.check(status, message)

    def set_value(self, key: str | bytes, value: bytes | str) -> None:
        """Stages an app value; the next save writes it with the view."""
        key_bytes, value_bytes = text_argument(key), text_argument(value)
        message = ctypes.c_void_p()
        with exclusive(self._lock):
            status = self._lib.link_view_store_set_value(self._handle, key_bytes, len(key_bytes),
                                                         value_bytes, len(value_bytes),
                                                         ctypes.byref(message))
        self._lib.check(status, message)

    def value(self, key: str | bytes) -> bytes | None:
        """The app value under `key` (staged, else saved), or None."""
        key_bytes = text_argument(key)
        value, length, message = ctypes.c_void_p(), ctypes.c_size_t(), ctypes.c_void_p()
        with exclusive(self._lock):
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
