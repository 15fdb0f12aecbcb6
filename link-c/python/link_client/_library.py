"""Finding and loading liblink_client_c, with every function of link_client.h declared, and
the checks and copies every call shares."""

from __future__ import annotations

import ctypes
import ctypes.util
import functools
import os

from . import _c_interface as c
from ._arguments import kept_text
from ._errors import LinkError, LinkIndexError

LIBRARY_ENVIRONMENT_VARIABLE = "LINK_CLIENT_LIBRARY"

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
        for name, (restype, argtypes) in c.SIGNATURES.items():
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
        if status != c.LINK_OK:
            name = self.status_name(status)
            error = LinkIndexError if name == c.STATUS_NAMES[c.LINK_OUT_OF_RANGE] else LinkError
            raise error(name, text if text is not None else detail)

    def take_string_list(self, pointer) -> list[str | bytes]:
        """The texts of the link_string_list at `pointer`, which is then freed; [] for NULL.
        Each is a str, or bytes for one that is not UTF-8 (see kept_text)."""
        if not pointer:
            return []
        try:
            listed = pointer.contents
            return [
                kept_text(ctypes.string_at(listed.items[i], listed.lengths[i]))
                for i in range(listed.count)
            ]
        finally:
            self.link_free(ctypes.cast(pointer, ctypes.c_void_p))
