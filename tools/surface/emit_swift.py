"""The Swift package's generated mapping (Sources/LinkClient/CInterface.swift): the statuses as
LinkError.Status constants, and the kinds as Swift enums with their conversions from the C
values."""

from __future__ import annotations

import names
from emit_java import NOT_REFUSALS
from header import Enum, Surface

PATH = "link-swift/Sources/LinkClient/CInterface.swift"

# The C kinds the package has as Swift enums: C enum -> (the Swift type, its doc comment).
# Where the type is nested in a hand-written one, it is declared in an extension of it.
KINDS = {
    "link_outcome": ("Outcome", "What an apply did: a delta is applied or asks for a resync, a "
                                "snapshot replaces the rows or is merged into them."),
    "link_change_kind": ("Change.Kind", "What a step of a change list did."),
    "link_screen_item_kind": ("ScreenItem.Kind", "What an item on screen is."),
    "link_screen_change_kind": ("ScreenChange.Kind", "What a step of the screen's changes did."),
}


def _doc(text: str, indent: str) -> list[str]:
    """`text` as a /// comment at `indent`, wrapped at 100 columns."""
    lines = []
    line = f"{indent}///"
    for word in names.sentence(text).split():
        if len(line) + 1 + len(word) > 100:
            lines.append(line)
            line = f"{indent}///"
        line += " " + word
    return lines + [line]


def _kind(enum: Enum, swift_name: str, doc: str) -> list[str]:
    outer, _, inner = swift_name.rpartition(".")
    indent = "  " if outer else ""
    cases = [(names.camel(names.member_name(enum, m.name)), m) for m in enum.members]
    out = []
    if outer:
        out.append(f"extension {outer} {{")
    out += _doc(doc, indent)
    out.append(f"{indent}public enum {inner}: Sendable, Hashable {{")
    for case, member in cases:
        out += _doc(member.comment, indent + "  ")
        out.append(f"{indent}  case {case}")
    out.append("")
    out.append(f"{indent}  /// The kind of a C value; nil for one that is none.")
    out.append(f"{indent}  init?(_ value: {enum.name}) {{")
    out.append(f"{indent}    switch value {{")
    for case, member in cases:
        out.append(f"{indent}    case {member.name}: self = .{case}")
    out.append(f"{indent}    default: return nil")
    out.append(f"{indent}    }}")
    out.append(f"{indent}  }}")
    out.append("")
    out.append(f"{indent}  /// The C value.")
    out.append(f"{indent}  var cValue: {enum.name} {{")
    out.append(f"{indent}    switch self {{")
    for case, member in cases:
        out.append(f"{indent}    case .{case}: {member.name}")
    out.append(f"{indent}    }}")
    out.append(f"{indent}  }}")
    out.append(f"{indent}}}")
    if outer:
        out.append("}")
    return out


def emit(surface: Surface) -> str:
    out = [
        "// The C interface's statuses and kinds, with their C values. Generated from",
        "// link_client.h by tools/surface/generate: do not edit.",
        "import CLinkClient",
        "",
        "extension LinkError.Status {",
    ]
    for member in surface.enum("link_status").members:
        if member.name in NOT_REFUSALS:
            continue
        out += _doc(member.comment, "  ")
        name = names.camel(member.name.removeprefix("LINK_"))
        out.append(f"  public static let {name} = Self(rawValue: {member.value})")
    out.append("}")
    for c_name, (swift_name, doc) in KINDS.items():
        out.append("")
        out += _kind(surface.enum(c_name), swift_name, doc)
    return "\n".join(out) + "\n"
