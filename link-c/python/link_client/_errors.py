"""LinkError: a status other than LINK_OK, raised."""

from __future__ import annotations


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
