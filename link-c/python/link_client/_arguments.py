"""The arguments the binding passes to the library and the texts it takes back: texts as
UTF-8 bytes, row indexes and counts that fit size_t, and the lock each call holds."""

from __future__ import annotations

import ctypes
import operator
import threading

from . import _c_interface as c
from ._errors import LinkError, LinkIndexError


def text_argument(text: str | bytes | bytearray | memoryview) -> bytes:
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


def kept_text(data: bytes) -> str | bytes:
    """A text the library kept for the app (a pending send's text or msg-id, a noted msg-id):
    a str, or the bytes as they are when they are not UTF-8. The C interface takes UTF-8 only,
    but the C++ one takes any bytes, and a file it wrote is read here too."""
    try:
        return data.decode("utf-8")
    except UnicodeDecodeError:
        return data


def exclusive(lock: threading.RLock) -> threading.RLock:
    """`lock`, to hold across one call on its object: LinkError "LINK_BUSY", before anything
    runs, when this thread holds it already. Then the thread is inside a call on the object
    (a signal handler or a tracer's hook runs between two steps of that call): were the new
    call to run, it would run in the middle of the other, between the library's call and the
    copying out of what it handed out. Another thread's call waits for the lock instead.

    The check comes before the lock is taken, and the lock is the with statement's, so that a
    signal cannot come between taking the lock and being inside the call (a handler's call
    made before the lock is taken runs whole, before the call it interrupted)."""
    if lock._is_owned():  # threading.Condition asks RLocks the same
        raise LinkError(c.STATUS_NAMES[c.LINK_BUSY],
                        "called inside another call on the same object on this thread (from "
                        "a signal handler?): nothing ran; call again once that call returned")
    return lock


_SIZE_T_LIMIT = 1 << (8 * ctypes.sizeof(ctypes.c_size_t))


def row_index(index: int) -> int:
    """A row index for size_t: ctypes would wrap a negative or too large number silently."""
    index = operator.index(index)
    if not 0 <= index < _SIZE_T_LIMIT:
        raise LinkIndexError(c.STATUS_NAMES[c.LINK_OUT_OF_RANGE], f"no row {index}")
    return index


def size_argument(value: int, name: str) -> int:
    """A count or index for size_t, which ctypes would wrap silently: ValueError outside it."""
    value = operator.index(value)
    if not 0 <= value < _SIZE_T_LIMIT:
        raise ValueError(f"{name} {value} does not fit size_t")
    return value


def bytes_at(pointer: int | None, length: int) -> bytes:
    return ctypes.string_at(pointer, length) if pointer and length else b""
