"""Reads link_client.h into the declaration of the C interface: its statuses and kinds (the
enums, with each enumerator's number), its structures (fields in order, with their types), its
opaque handles and its functions (result and parameters), each with the header's own comment.

The header is written in a narrow form, and this reader takes that form only: at the top level,
`typedef enum NAME {...} NAME;`, `typedef struct NAME {...} NAME;`, `typedef struct NAME NAME;`
and `LINK_CLIENT_API TYPE NAME(PARAMETERS) LINK_CLIENT_NOEXCEPT;`, beside comments and
preprocessor lines. Anything else stops it with the line it could not read, rather than letting a
declaration it misread reach a binding (ctypes passes whatever bits it is told to)."""

from __future__ import annotations

import re
from dataclasses import dataclass, field

# The C types a declaration may be built on, besides the header's own enums and structures.
SCALARS = ("void", "bool", "char", "int", "size_t", "uint32_t", "uint64_t")


class HeaderError(Exception):
    def __init__(self, line: int, what: str):
        super().__init__(f"link_client.h:{line}: {what}" if line else f"link_client.h: {what}")


@dataclass(frozen=True)
class CType:
    """A C type as written: its base type, whether the base is const, and one entry per `*`
    (from the base outwards) saying whether that pointer is const."""

    base: str
    const: bool = False
    pointers: tuple[bool, ...] = ()

    @property
    def depth(self) -> int:
        return len(self.pointers)

    def spelling(self) -> str:
        text = ("const " if self.const else "") + self.base
        for constant in self.pointers:
            text += "* const" if constant else "*"
        return text

    def to_json(self) -> dict:
        return {"base": self.base, "const": self.const, "pointers": list(self.pointers),
                "spelling": self.spelling()}


@dataclass
class Enumerator:
    name: str
    value: int
    comment: str = ""


@dataclass
class Enum:
    name: str
    members: list[Enumerator]
    comment: str = ""


@dataclass
class Field:
    name: str
    type: CType
    comment: str = ""


@dataclass
class Struct:
    name: str
    fields: list[Field]
    comment: str = ""


@dataclass
class Function:
    name: str
    result: CType
    parameters: list[Field]
    comment: str = ""


@dataclass
class Surface:
    enums: list[Enum] = field(default_factory=list)
    structs: list[Struct] = field(default_factory=list)
    opaque: list[str] = field(default_factory=list)
    functions: list[Function] = field(default_factory=list)

    def enum(self, name: str) -> Enum:
        return next(e for e in self.enums if e.name == name)

    def struct(self, name: str) -> Struct:
        return next(s for s in self.structs if s.name == name)

    def kind_of(self, base: str) -> str:
        """What a base type is: "scalar", "enum", "struct" or "opaque"."""
        if base in SCALARS:
            return "scalar"
        if any(e.name == base for e in self.enums):
            return "enum"
        if any(s.name == base for s in self.structs):
            return "struct"
        if base in self.opaque:
            return "opaque"
        raise KeyError(base)

    def to_json(self) -> dict:
        return {
            "enums": [
                {"name": e.name, "comment": e.comment,
                 "members": [{"name": m.name, "value": m.value, "comment": m.comment}
                             for m in e.members]}
                for e in self.enums
            ],
            "opaque": list(self.opaque),
            "structs": [
                {"name": s.name, "comment": s.comment,
                 "fields": [{"name": f.name, "type": f.type.to_json(), "comment": f.comment}
                            for f in s.fields]}
                for s in self.structs
            ],
            "functions": [
                {"name": f.name, "comment": f.comment, "result": f.result.to_json(),
                 "parameters": [{"name": p.name, "type": p.type.to_json()} for p in f.parameters]}
                for f in self.functions
            ],
        }


@dataclass
class Token:
    kind: str  # "word", "number", "punct", "comment"
    text: str
    line: int
    end_line: int


_TOKEN = re.compile(
    r"(?P<comment>/\*.*?\*/)|(?P<word>[A-Za-z_]\w*)|(?P<number>\d+)|(?P<space>\s+)"
    r"|(?P<punct>[{}();,=*])",
    re.S,
)


def _strip_preprocessor(text: str) -> str:
    """The header without its preprocessor lines, and without what `#ifdef __cplusplus` guards
    (the extern "C" braces); each removed line is left blank, so that line numbers hold."""
    lines = text.split("\n")
    kept = []
    skipping = 0  # depth inside an `#ifdef __cplusplus` block
    depth = 0
    continued = False
    for line in lines:
        stripped = line.strip()
        directive = continued or stripped.startswith("#")
        continued = directive and stripped.endswith("\\")
        if directive:
            words = stripped.lstrip("#").split()
            word = words[0] if words else ""
            if word in ("if", "ifdef", "ifndef"):
                depth += 1
                if skipping == 0 and word == "ifdef" and words[1:2] == ["__cplusplus"]:
                    skipping = depth
            elif word == "endif":
                if skipping == depth:
                    skipping = 0
                depth -= 1
            kept.append("")
        elif skipping:
            kept.append("")
        else:
            kept.append(line)
    return "\n".join(kept)


def _tokens(text: str) -> list[Token]:
    tokens = []
    line = 1
    at = 0
    while at < len(text):
        match = _TOKEN.match(text, at)
        if match is None:
            raise HeaderError(line, f"unexpected character {text[at]!r}")
        piece = match.group()
        end_line = line + piece.count("\n")
        if match.lastgroup != "space":
            tokens.append(Token(match.lastgroup, piece, line, end_line))
        line = end_line
        at = match.end()
    return tokens


def _comment_text(comment: str) -> str:
    """A comment's words, its markers and each line's leading `*` removed, lines kept."""
    body = comment[2:-2]
    lines = [re.sub(r"^\s*\*(?!/)\s?", "", line).rstrip() for line in body.split("\n")]
    while lines and not lines[0].strip():
        lines.pop(0)
    while lines and not lines[-1].strip():
        lines.pop()
    return "\n".join(line.strip() if i == 0 else line for i, line in enumerate(lines)).strip()


class _Reader:
    def __init__(self, tokens: list[Token]):
        self.tokens = tokens
        self.at = 0
        self.pending_comment = ""

    def peek(self, offset: int = 0) -> Token | None:
        at = self.at + offset
        return self.tokens[at] if at < len(self.tokens) else None

    def line(self) -> int:
        token = self.peek() or self.tokens[-1]
        return token.line

    def next(self) -> Token:
        token = self.peek()
        if token is None:
            raise HeaderError(self.tokens[-1].end_line, "the header ends inside a declaration")
        self.at += 1
        return token

    def expect(self, text: str) -> Token:
        token = self.next()
        if token.text != text:
            raise HeaderError(token.line, f"expected {text!r}, found {token.text!r}")
        return token

    def word(self) -> str:
        token = self.next()
        if token.kind != "word":
            raise HeaderError(token.line, f"expected a name, found {token.text!r}")
        return token.text

    def skip_comments_inside(self) -> None:
        while (token := self.peek()) is not None and token.kind == "comment":
            self.at += 1

    def trailing_comment(self, after_line: int) -> str:
        """The comment that starts on `after_line` right here, taken; else ""."""
        token = self.peek()
        if token is not None and token.kind == "comment" and token.line == after_line:
            self.at += 1
            return _comment_text(token.text)
        return ""

    def leading_comments(self) -> str:
        """The comments before the next declaration (or member), taken and joined."""
        taken = []
        while (token := self.peek()) is not None and token.kind == "comment":
            taken.append(token)
            self.at += 1
        # Only the comments that touch what follows (no blank line between) are about it.
        following = self.peek()
        next_line = following.line if following is not None else 0
        texts = []
        for token in reversed(taken):
            if token.end_line + 1 < next_line:
                break
            texts.insert(0, _comment_text(token.text))
            next_line = token.line
        return "\n".join(texts)


def _read_type(reader: _Reader, words: list[Token]) -> CType:
    """The type in `words` (the tokens before a declared name), pointers included."""
    const = False
    base = None
    pointers: list[bool] = []
    for token in words:
        if token.text == "const":
            if pointers:
                pointers[-1] = True
            elif base is None:
                const = True
            else:
                const = True  # `char const` reads as `const char`
        elif token.text == "*":
            pointers.append(False)
        elif token.kind == "word" and base is None:
            base = token.text
        else:
            raise HeaderError(token.line, f"cannot read the type at {token.text!r}")
    if base is None:
        raise HeaderError(words[0].line if words else reader.line(), "a declaration has no type")
    return CType(base, const, tuple(pointers))


def _read_declarator(reader: _Reader, stops: tuple[str, ...]) -> tuple[CType, str, Token]:
    """A type followed by a name, up to one of `stops` (not taken): (type, name, last token)."""
    taken: list[Token] = []
    while (token := reader.peek()) is not None and token.text not in stops:
        if token.kind == "comment":
            raise HeaderError(token.line, "a comment inside a declaration")
        if token.text in "{}()=":
            raise HeaderError(token.line, f"cannot read a declaration at {token.text!r}")
        taken.append(reader.next())
    if len(taken) < 2 or taken[-1].kind != "word":
        line = taken[0].line if taken else reader.line()
        raise HeaderError(line, "expected a type and a name")
    return _read_type(reader, taken[:-1]), taken[-1].text, taken[-1]


def _read_enum(reader: _Reader, comment: str) -> Enum:
    tag = reader.word()
    reader.expect("{")
    members: list[Enumerator] = []
    while True:
        leading = reader.leading_comments()
        if reader.peek() is not None and reader.peek().text == "}":
            break
        name_token = reader.next()
        if name_token.kind != "word":
            raise HeaderError(name_token.line, f"expected an enumerator, found {name_token.text!r}")
        reader.expect("=")
        number = reader.next()
        if number.kind != "number":
            raise HeaderError(number.line, "every enumerator is given its number")
        last = number
        if reader.peek() is not None and reader.peek().text == ",":
            last = reader.next()
        trailing = reader.trailing_comment(last.line)
        members.append(Enumerator(name_token.text, int(number.text),
                                  "\n".join(t for t in (leading, trailing) if t)))
        if last.text != ",":
            reader.skip_comments_inside()
            break
    reader.expect("}")
    name = reader.word()
    reader.expect(";")
    if name != tag:
        raise HeaderError(reader.line(), f"enum {tag} is typedef'd as {name}")
    return Enum(name, members, comment)


def _read_struct_body(reader: _Reader, tag: str, comment: str) -> Struct:
    fields: list[Field] = []
    while True:
        leading = reader.leading_comments()
        if reader.peek() is not None and reader.peek().text == "}":
            break
        field_type, name, _ = _read_declarator(reader, (";",))
        end = reader.expect(";")
        trailing = reader.trailing_comment(end.line)
        fields.append(Field(name, field_type, "\n".join(t for t in (leading, trailing) if t)))
    reader.expect("}")
    name = reader.word()
    reader.expect(";")
    if name != tag:
        raise HeaderError(reader.line(), f"struct {tag} is typedef'd as {name}")
    return Struct(name, fields, comment)


def _read_function(reader: _Reader, comment: str) -> Function:
    result, name, _ = _read_declarator(reader, ("(",))
    reader.expect("(")
    parameters: list[Field] = []
    if reader.peek().text == "void" and reader.peek(1).text == ")":
        reader.next()
    while reader.peek().text != ")":
        parameter_type, parameter, _ = _read_declarator(reader, (",", ")"))
        parameters.append(Field(parameter, parameter_type))
        if reader.peek().text == ",":
            reader.next()
    reader.expect(")")
    reader.expect("LINK_CLIENT_NOEXCEPT")
    reader.expect(";")
    return Function(name, result, parameters, comment)


def read_surface(text: str) -> Surface:
    """The declaration of the C interface in the header's text."""
    reader = _Reader(_tokens(_strip_preprocessor(text)))
    surface = Surface()
    while reader.peek() is not None:
        comment = reader.leading_comments()
        token = reader.peek()
        if token is None:
            break
        if token.text == "typedef":
            reader.next()
            what = reader.word()
            if what == "enum":
                surface.enums.append(_read_enum(reader, comment))
            elif what == "struct":
                tag = reader.word()
                if reader.peek().text == "{":
                    reader.next()
                    surface.structs.append(_read_struct_body(reader, tag, comment))
                else:
                    name = reader.word()
                    reader.expect(";")
                    if name != tag:
                        raise HeaderError(token.line, f"struct {tag} is typedef'd as {name}")
                    surface.opaque.append(name)
            else:
                raise HeaderError(token.line, f"cannot read `typedef {what}`")
        elif token.text == "LINK_CLIENT_API":
            reader.next()
            surface.functions.append(_read_function(reader, comment))
        else:
            raise HeaderError(token.line, f"cannot read a declaration starting {token.text!r}")
    _check_types(surface)
    return surface


def _check_types(surface: Surface) -> None:
    """Every type used is a scalar or one the header declares, and every name is unique."""
    names = [e.name for e in surface.enums] + [s.name for s in surface.structs] + surface.opaque
    names += [f.name for f in surface.functions]
    names += [m.name for e in surface.enums for m in e.members]
    repeated = sorted({n for n in names if names.count(n) > 1})
    if repeated:
        raise HeaderError(0, f"declared twice: {', '.join(repeated)}")
    used = [(s.name, f.type) for s in surface.structs for f in s.fields]
    used += [(f.name, f.result) for f in surface.functions]
    used += [(f.name, p.type) for f in surface.functions for p in f.parameters]
    for where, c_type in used:
        try:
            surface.kind_of(c_type.base)
        except KeyError:
            raise HeaderError(0, f"{where}: unknown type {c_type.base!r}") from None
