"""Screen: the list on screen after a call, as an immutable sequence over a C screen handle."""

from __future__ import annotations

import ctypes
import weakref
from collections.abc import Sequence
from typing import overload

from . import _c_interface as c
from ._arguments import bytes_at
from ._c_interface import ItemKind
from ._library import Library
from ._types import ScreenItem


class Screen(Sequence):
    """The list a chat screen shows after one call: every row held, then the sends whose echo
    has not arrived. It never changes, whatever the session does next, so it may be handed to
    another thread and read there while the session goes on. Items are read from the library
    when first asked for; the handle goes when the Screen does."""

    def __init__(self, lib: Library, handle: ctypes.c_void_p):
        self._lib = lib
        self._handle = handle
        self._count = lib.link_screen_count(handle)
        self._items: list[ScreenItem | None] = [None] * self._count
        self._free = weakref.finalize(self, lib.link_screen_free, handle)

    def __len__(self) -> int:
        return self._count

    @overload
    def __getitem__(self, index: int) -> ScreenItem: ...

    @overload
    def __getitem__(self, index: slice) -> tuple[ScreenItem, ...]: ...

    def __getitem__(self, index):
        if isinstance(index, slice):
            return tuple(self[i] for i in range(*index.indices(self._count)))
        if index < 0:
            index += self._count
        if not 0 <= index < self._count:
            raise IndexError("screen index out of range")
        item = self._items[index]
        if item is None:
            raw = c.ScreenItem()
            self._lib.check(self._lib.link_screen_item_at(self._handle, index, ctypes.byref(raw)))
            item = ScreenItem(
                raw.id,
                ItemKind(raw.kind),
                bytes_at(raw.text, raw.text_length).decode("utf-8", "replace"),
                bytes_at(raw.msg_id, raw.msg_id_length).decode("utf-8", "replace"),
                raw.from_earlier_run,
            )
            self._items[index] = item
        return item

    def __eq__(self, other: object) -> bool:
        if isinstance(other, Screen | tuple | list):
            return len(self) == len(other) and all(a == b for a, b in zip(self, other))
        return NotImplemented

    __hash__ = None  # type: ignore[assignment]

    def __repr__(self) -> str:
        return f"Screen({list(self)!r})"
