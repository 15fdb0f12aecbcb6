"""The C side's generated files: the machine-readable declaration (surface.json), the cases of
link_status_name, and the slots of the JVM binding's result arrays for its native methods."""

from __future__ import annotations

import json

from header import Surface
from layout import Result

SURFACE_PATH = "link-c/surface.json"
STATUS_NAMES_PATH = "link-c/src/status_names.inc"
JNI_LAYOUT_PATH = "link-jvm/native/jni_layout.h"


def emit_surface_json(surface: Surface) -> str:
    document = {
        "about": "The C interface of link_client.h as tools/surface/generate reads it, for tools "
                 "and bindings: generated, do not edit.",
        **surface.to_json(),
    }
    return json.dumps(document, indent=1, ensure_ascii=False) + "\n"


def emit_status_names(surface: Surface) -> str:
    out = [
        "/* The cases of link_status_name: each status's name. Generated from link_client.h by",
        " * tools/surface/generate: do not edit. */",
    ]
    for member in surface.enum("link_status").members:
        out.append(f'case {member.name}: return "{member.name}";')
    return "\n".join(out) + "\n"


def emit_jni_layout(results: list[Result]) -> str:
    out = [
        "/* jni_layout.h: the slots of the arrays the native methods fill, as link.client's",
        " * NativeLayout has them: for each result, its numbers (a long[]), their count, its texts",
        " * (a byte[][]) and their count. Generated from native/layout.json by",
        " * tools/surface/generate: do not edit. */",
        "#ifndef LINK_JVM_JNI_LAYOUT_H",
        "#define LINK_JVM_JNI_LAYOUT_H",
    ]
    for result in results:
        prefix = f"JNI_{result.name.upper()}"
        out.append("")
        out.append(f"/* {result.name}: {result.about}. */")
        for index, slot in enumerate(result.numbers):
            out.append(f"#define {prefix}_{slot.upper()} {index}")
        out.append(f"#define {prefix}_NUMBERS {len(result.numbers)}")
        if result.texts:
            for index, slot in enumerate(result.texts):
                out.append(f"#define {prefix}_{slot.upper()} {index}")
            out.append(f"#define {prefix}_TEXTS {len(result.texts)}")
    out.append("")
    out.append("#endif /* LINK_JVM_JNI_LAYOUT_H */")
    return "\n".join(out) + "\n"
