"""The JVM binding's generated Java: the statuses (LinkStatus.java), the outcomes
(Outcome.java), the slots of the native methods' result arrays (NativeLayout.java), and the kinds
nested in hand-written classes (Change.Kind, RowKey.Kind), which Java cannot declare in a file
of their own: those are written between two marker lines of their class's file."""

from __future__ import annotations

import re

import names
from header import Enum, Surface
from layout import Result

FOLDER = "link-jvm/java/link/client"

# Statuses that are no refusal of a call of this binding: LINK_OK, and LINK_BUSY, which only a
# binding that refuses calls made inside another call on its object returns (this one starts no
# call inside another).
NOT_REFUSALS = {"LINK_OK", "LINK_BUSY"}

# The kinds nested in a hand-written class: C enum -> (file, the nested enum's doc comment).
NESTED_KINDS = {
    "link_change_kind": ("Change.java", "What a step did"),
    "link_key_kind": ("RowKey.java", "Which number is the key"),
    "link_screen_change_kind": ("ScreenChange.java", "What a step did"),
    "link_screen_item_kind": ("ScreenItem.java", "What an item is"),
}


class RegionError(Exception):
    pass


def _javadoc(text: str, indent: str) -> list[str]:
    """`text` as a Javadoc comment at `indent`, `code` written as {@code code}, wrapped at 100
    columns."""
    text = re.sub(r"`([^`]+)`", r"{@code \1}", names.sentence(text))
    single = f"{indent}/** {text} */"
    if len(single) <= 100:
        return [single]
    lines = [f"{indent}/**"]
    line = f"{indent} *"
    for word in text.split():
        if len(line) + 1 + len(word) > 100:
            lines.append(line)
            line = f"{indent} *"
        line += " " + word
    lines += [line, f"{indent} */"]
    return lines


def _header(source: str = "link_client.h") -> list[str]:
    return [
        "package link.client;",
        "",
        f"// Generated from {source} by tools/surface/generate: do not edit.",
        "",
    ]


def _ordinal_kind(enum: Enum, indent: str) -> list[str]:
    """An enum whose ordinals are the C values (which run from 0 up, in order)."""
    values = [m.value for m in enum.members]
    if values != list(range(len(values))):
        raise RegionError(f"{enum.name}'s values do not run from 0 up: a Java enum's ordinals "
                          "cannot hold them")
    lines = []
    for position, member in enumerate(enum.members):
        lines += _javadoc(member.comment, indent)
        last = position == len(enum.members) - 1
        lines.append(f"{indent}{names.member_name(enum, member.name)}{'' if last else ','}")
    return lines


def _link_status(surface: Surface) -> str:
    status = surface.enum("link_status")
    refusals = [m for m in status.members if m.name not in NOT_REFUSALS]
    out = _header()
    out += [
        "/**",
        " * Why the library refused a call: the C interface's {@code link_status} codes other",
        " * than {@code LINK_OK}, with the same numbers. {@code LINK_BUSY} is not among them: no",
        " * C function returns it, and this binding never refuses a call so, since no call here",
        " * starts inside another on the same thread (see the package documentation on",
        " * threads).",
        " */",
        "public enum LinkStatus {",
    ]
    for position, member in enumerate(refusals):
        out += _javadoc(member.comment, "  ")
        end = ";" if position == len(refusals) - 1 else ","
        out.append(f"  {member.name.removeprefix('LINK_')}({member.value}){end}")
    out += [
        "",
        "  private final int code;",
        "",
        "  LinkStatus(int code) {",
        "    this.code = code;",
        "  }",
        "",
        "  /** The status's number in the C interface. */",
        "  public int code() {",
        "    return code;",
        "  }",
        "",
        '  /** The status\'s name in the C interface, such as {@code "LINK_BAD_DOCUMENT"}. */',
        "  public String cName() {",
        '    return "LINK_" + name();',
        "  }",
        "",
        "  /**",
        "   * The status of a C code; {@link #INTERNAL_ERROR} for one that is none (the native",
        "   * library and these classes are built together, so that would be a fault of the",
        "   * binding).",
        "   */",
        "  static LinkStatus ofCode(int code) {",
        "    for (LinkStatus status : values()) {",
        "      if (status.code == code) return status;",
        "    }",
        "    return INTERNAL_ERROR;",
        "  }",
        "}",
    ]
    return "\n".join(out) + "\n"


def _outcome(surface: Surface) -> str:
    out = _header()
    out += [
        "/** What an apply did: the C interface's {@code link_outcome}, in its order. */",
        "public enum Outcome {",
    ]
    lines = _ordinal_kind(surface.enum("link_outcome"), "  ")
    lines[-1] += ";"
    out += lines
    out += [
        "",
        "  private static final Outcome[] BY_CODE = values();",
        "",
        "  static Outcome ofCode(long code) {",
        "    return BY_CODE[(int) code];",
        "  }",
        "}",
    ]
    return "\n".join(out) + "\n"


def _native_layout(results: list[Result]) -> str:
    out = _header("native/layout.json")
    out += [
        "/**",
        " * The slots of the arrays the native methods fill, as native/jni_layout.h has them:",
        " * for each result, its numbers (a long[]), their count, its texts (a byte[][]) and",
        " * their count.",
        " */",
        "final class NativeLayout {",
        "  private NativeLayout() {}",
    ]
    for result in results:
        prefix = result.name.upper()
        out.append("")
        out += _javadoc(f"{result.name}: {result.about}", "  ")
        for index, slot in enumerate(result.numbers):
            out.append(f"  static final int {prefix}_{slot.upper()} = {index};")
        if result.numbers:
            out.append(f"  static final int {prefix}_NUMBERS = {len(result.numbers)};")
        for index, slot in enumerate(result.texts):
            out.append(f"  static final int {prefix}_{slot.upper()} = {index};")
        if result.texts:
            out.append(f"  static final int {prefix}_TEXTS = {len(result.texts)};")
    out.append("}")
    return "\n".join(out) + "\n"


def emit(surface: Surface, results: list[Result]) -> dict[str, str]:
    return {
        f"{FOLDER}/LinkStatus.java": _link_status(surface),
        f"{FOLDER}/Outcome.java": _outcome(surface),
        f"{FOLDER}/NativeLayout.java": _native_layout(results),
    }


def _begin(name: str) -> str:
    return f"// Generated from link_client.h's {name} by tools/surface/generate: do not edit."


def _end(name: str) -> str:
    return f"// End of the generated {name}."


def regions(surface: Surface) -> dict[str, dict[str, list[str]]]:
    """For each hand-written file, its generated regions: C enum -> the lines between the
    markers."""
    files: dict[str, dict[str, list[str]]] = {}
    for name, (file, doc) in NESTED_KINDS.items():
        lines = _javadoc(f"{doc} (`{name}`)", "  ") + ["  public enum Kind {"]
        lines += _ordinal_kind(surface.enum(name), "    ") + ["  }"]
        files.setdefault(f"{FOLDER}/{file}", {})[name] = lines
    return files


def splice(text: str, generated: dict[str, list[str]], path: str) -> str:
    """`text` with each region's lines between its markers replaced by the generated ones."""
    lines = text.split("\n")
    for name, body in generated.items():
        begin = [i for i, line in enumerate(lines) if line.strip() == _begin(name)]
        end = [i for i, line in enumerate(lines) if line.strip() == _end(name)]
        if len(begin) != 1 or len(end) != 1 or end[0] < begin[0]:
            raise RegionError(f"{path}: expected one line `{_begin(name)}` and after it one "
                              f"line `{_end(name)}`")
        lines[begin[0] + 1:end[0]] = body
    return "\n".join(lines)
