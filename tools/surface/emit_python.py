"""The Python binding's ctypes declarations (link_client/_c_interface.py): the statuses, the
kinds as IntEnums, the structures, and every function's restype and argtypes."""

from __future__ import annotations

import names
from header import CType, Surface

PATH = "link-c/python/link_client/_c_interface.py"

# The kinds' class names where the binding's public name is not the C name's (the item kind
# is the only kind of a screen item, so the binding leaves "Screen" out).
CLASS_NAMES = {"link_screen_item_kind": "ItemKind"}

_SCALARS = {
    "bool": "ctypes.c_bool",
    "int": "ctypes.c_int",
    "size_t": "ctypes.c_size_t",
    "uint32_t": "ctypes.c_uint32",
    "uint64_t": "ctypes.c_uint64",
}


def class_name(c_name: str) -> str:
    return CLASS_NAMES.get(c_name, names.type_name(c_name))


def ctypes_type(surface: Surface, c_type: CType, where: str) -> str:
    """The ctypes type that passes the same bits as `c_type` as a structure's field, a
    parameter or a result (`where`). A text argument (const char*) and a static text result are
    c_char_p; every other char* is c_void_p, so that the pointer itself is kept (to be freed
    with link_free, or read with its length); a handle is c_void_p."""
    kind = surface.kind_of(c_type.base)
    depth = c_type.depth
    if depth == 0:
        if kind == "enum":
            return "ctypes.c_int"
        if kind == "struct":
            return class_name(c_type.base)
        if c_type.base == "void":
            return "None"
        return _SCALARS[c_type.base]
    if c_type.base == "char" and depth == 1 and where != "field":
        inner, depth = "ctypes.c_char_p", 0
    elif c_type.base in ("char", "void") or kind == "opaque":
        inner, depth = "ctypes.c_void_p", depth - 1
    elif kind == "enum":
        inner = "ctypes.c_int"
    elif kind == "struct":
        inner = class_name(c_type.base)
    else:
        inner = _SCALARS[c_type.base]
    for _ in range(depth):
        inner = f"ctypes.POINTER({inner})"
    return inner


def _first_sentence(comment: str) -> str:
    text = " ".join(comment.split())
    return text.split(". ")[0].rstrip(".") if text else "A kind"


def _docstring(text: str, indent: str) -> list[str]:
    """`text` as a docstring at `indent`, wrapped at 100 columns."""
    lines = []
    line = f'{indent}"""'
    for word in text.split():
        if len(line) + 1 + len(word) + 3 > 100:
            lines.append(line)
            line = indent
            line += word
            continue
        line += ("" if line.endswith('"""') or line == indent else " ") + word
    return lines + [line + '"""']


def _comment_lines(text: str, indent: str) -> list[str]:
    return [f"{indent}# {line}".rstrip() for line in text.split("\n")] if text else []


def _wrapped(head: str, items: list[str], tail: str, indent: str) -> list[str]:
    """`head` + items joined + `tail` on one line when it fits in 100 columns, else one item a
    line."""
    line = f"{indent}{head}{', '.join(items)}{tail}"
    if len(line) <= 100:
        return [line]
    return [f"{indent}{head}"] + [f"{indent}    {item}," for item in items] + [f"{indent}{tail}"]


def emit(surface: Surface) -> str:
    out = [
        '"""The C interface (link_client.h) as ctypes declares it: its statuses, its kinds, its',
        "structures and the result and argument types of every function.",
        "",
        "Generated from link_client.h by tools/surface/generate: do not edit; change the header",
        'and run `tools/surface/generate`."""',
        "",
        "import ctypes",
        "import enum",
        "",
    ]
    status = surface.enum("link_status")
    out.append("# ---- Statuses (link_status)")
    out.append("")
    for member in status.members:
        out.append(f"{member.name} = {member.value}")
    out.append("")
    out.append("STATUS_NAMES = {")
    for member in status.members:
        out.append(f'    {member.name}: "{member.name}",')
    out.append("}")
    out.append("")
    out.append("# ---- Kinds")
    for enum in surface.enums:
        if enum.name == "link_status":
            continue
        out += ["", ""]
        out.append(f"class {class_name(enum.name)}(enum.IntEnum):")
        out += _docstring(f"{_first_sentence(enum.comment)} ({enum.name})", "    ")
        out.append("")
        for member in enum.members:
            out += _comment_lines(member.comment, "    ")
            out.append(f"    {names.member_name(enum, member.name)} = {member.value}")
    out += ["", ""]
    out.append("# ---- Structures")
    for struct in surface.structs:
        out += ["", ""]
        out.append(f"class {class_name(struct.name)}(ctypes.Structure):")
        out += _docstring(struct.name, "    ")
        out.append("")
        out.append("    _fields_ = [")
        for field in struct.fields:
            out.append(f'        ("{field.name}", {ctypes_type(surface, field.type, "field")}),')
        out.append("    ]")
    out += ["", ""]
    out.append("# ---- Functions: name: (restype, argtypes)")
    out.append("")
    out.append("SIGNATURES = {")
    for function in surface.functions:
        result = ctypes_type(surface, function.result, "result")
        arguments = [ctypes_type(surface, p.type, "parameter") for p in function.parameters]
        line = f'    "{function.name}": ({result}, [{", ".join(arguments)}]),'
        if len(line) <= 100:
            out.append(line)
            continue
        out.append(f'    "{function.name}": (')
        out.append(f"        {result},")
        out += _wrapped("[", arguments, "],", "        ")
        out.append("    ),")
    out.append("}")
    return "\n".join(out) + "\n"
