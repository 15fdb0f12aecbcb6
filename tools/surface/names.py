"""How the C interface's names read in each language: the words of a C name, and the
enumerators of a kind without the prefix they share."""

from __future__ import annotations

from header import Enum

# Words spelled in capitals inside a camel-case name (Swift's invalidUTF8).
ACRONYMS = {"utf8": "UTF8"}


def words(c_name: str) -> list[str]:
    return [w for w in c_name.lower().split("_") if w]


def type_name(c_name: str) -> str:
    """link_string_list -> StringList."""
    return "".join(w.capitalize() for w in words(c_name.removeprefix("link_")))


def camel(upper_name: str) -> str:
    """NULL_ARGUMENT -> nullArgument, INVALID_UTF8 -> invalidUTF8."""
    parts = words(upper_name)
    return parts[0] + "".join(ACRONYMS.get(w, w.capitalize()) for w in parts[1:])


def shared_prefix(enum: Enum) -> str:
    """The words every enumerator starts with: "LINK_CHANGE_" for link_change_kind."""
    split = [m.name.split("_") for m in enum.members]
    shared = 0
    while all(len(s) > shared + 1 and s[shared] == split[0][shared] for s in split):
        shared += 1
    return "_".join(split[0][:shared]) + "_"


def member_name(enum: Enum, c_name: str) -> str:
    """An enumerator without the shared prefix: LINK_CHANGE_RESET -> RESET."""
    return c_name.removeprefix(shared_prefix(enum))


def sentence(comment: str) -> str:
    """A member's comment as a sentence: capitalised, one line, ending in a full stop."""
    text = " ".join(comment.split())
    if not text:
        return text
    text = text[0].upper() + text[1:]
    return text if text.endswith((".", "?", "!")) else text + "."
