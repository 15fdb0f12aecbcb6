"""Reads link-jvm/native/layout.json: the slots of the arrays the JVM binding's native methods
fill (numbers in a long[], texts in a byte[][]), declared once for the C side and the Java side
alike. A slot named after a field of the C structure the entry gives must be one of its fields,
so that a renamed or removed field stops the generator instead of shifting a slot."""

from __future__ import annotations

import json
import pathlib
from dataclasses import dataclass

from header import Surface

PATH = "link-jvm/native/layout.json"


class LayoutError(Exception):
    pass


@dataclass
class Result:
    name: str
    about: str
    numbers: list[str]
    texts: list[str]


def read_layout(path: pathlib.Path, surface: Surface) -> list[Result]:
    try:
        document = json.loads(path.read_text(encoding="utf-8"))
    except (OSError, ValueError) as error:
        raise LayoutError(f"{PATH}: {error}") from None
    results = []
    for name, entry in sorted(document.get("results", {}).items()):
        unknown = set(entry) - {"about", "struct", "numbers", "texts"}
        if unknown:
            raise LayoutError(f"{PATH}: {name}: unknown keys {sorted(unknown)}")
        numbers, texts = list(entry.get("numbers", [])), list(entry.get("texts", []))
        slots = numbers + texts
        if len(set(slots)) != len(slots) or {"numbers", "texts"} & set(slots):
            raise LayoutError(f"{PATH}: {name}: a slot named twice, or named numbers or texts")
        if "struct" in entry:
            try:
                fields = {f.name for f in surface.struct(entry["struct"]).fields}
            except StopIteration:
                raise LayoutError(f"{PATH}: {name}: no structure {entry['struct']}") from None
            missing = [slot for slot in slots if slot not in fields]
            if missing:
                raise LayoutError(f"{PATH}: {name}: {entry['struct']} has no field "
                                  f"{', '.join(missing)}")
        results.append(Result(name, entry.get("about", ""), numbers, texts))
    return results
