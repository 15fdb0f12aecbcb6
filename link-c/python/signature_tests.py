"""The Python binding's declarations checked against the C header (LINK_CLIENT_HEADER): every
function of link_client.h has an entry in link_client._SIGNATURES and none other, with as
many arguments, each of a compatible type (the same integer width, the same pointer depth,
pointers to the same scalars and structures), and every structure the binding declares has
the header's fields in the header's order, with compatible types. ctypes trusts its
declarations blindly: a wrong one passes the wrong bits and crashes far from its cause, so
the header is read here rather than trusted to have been copied right."""

import ctypes
import os
import re
import unittest

import link_client

HEADER = os.environ["LINK_CLIENT_HEADER"]

# The structures the binding declares, by their C names.
STRUCTURES = {
    "link_change": link_client._Change,
    "link_string_list": link_client._StringList,
    "link_step": link_client._Step,
    "link_pending_send": link_client._PendingSend,
    "link_pending_list": link_client._PendingList,
    "link_summary": link_client._Summary,
    "link_screen_item": link_client._ScreenItem,
    "link_screen_change": link_client._ScreenChange,
    "link_screen_batch": link_client._ScreenBatch,
}

SCALARS = {
    "size_t": ("unsigned", ctypes.sizeof(ctypes.c_size_t)),
    "uint64_t": ("unsigned", 8),
    "uint32_t": ("unsigned", 4),
    "int": ("signed", ctypes.sizeof(ctypes.c_int)),
    "bool": ("bool", 1),
    "char": ("char", 1),
    "void": ("void", 0),
}


def read_header():
    with open(HEADER, encoding="utf-8") as header:
        text = header.read()
    text = re.sub(r"/\*.*?\*/", " ", text, flags=re.S)
    enums = set(re.findall(r"typedef\s+enum\s+\w+\s*\{[^}]*\}\s*(\w+)\s*;", text))
    opaque = set(re.findall(r"typedef\s+struct\s+\w+\s+(\w+)\s*;", text))
    structs = {
        name: body
        for body, name in re.findall(r"typedef\s+struct\s+\w+\s*\{([^}]*)\}\s*(\w+)\s*;", text)
    }
    functions = {
        name: (ret, params)
        for ret, name, params in re.findall(
            r"LINK_CLIENT_API\s+([\w\s\*]+?)\s*\b(link_\w+)\s*\(([^)]*)\)\s*LINK_CLIENT_NOEXCEPT",
            text,
        )
    }
    return enums, opaque, structs, functions


ENUMS, OPAQUE, STRUCTS, FUNCTIONS = read_header()


def c_shape(declaration):
    """What a C type (a declaration without its name) is, as (kind, detail, depth): the
    base type, reduced to its class, and the number of pointers."""
    depth = declaration.count("*")
    base = re.sub(r"\bconst\b|\*", " ", declaration).split()
    assert len(base) == 1, f"cannot read the C type {declaration!r}"
    base = base[0]
    if base in ENUMS:
        return ("signed", ctypes.sizeof(ctypes.c_int), depth)
    if base in SCALARS:
        return (*SCALARS[base], depth)
    if base in STRUCTS:
        return ("struct", base, depth)
    if base in OPAQUE:
        return ("opaque", base, depth)
    raise AssertionError(f"unknown C type {base!r}")


def ctypes_shape(declared):
    """The same for a ctypes type: (kind, detail, depth), with c_void_p and c_char_p as
    one pointer to void or char."""
    if declared is None:
        return ("void", 0, 0)
    if declared is ctypes.c_void_p:
        return ("void", 0, 1)
    if declared is ctypes.c_char_p:
        return ("char", 1, 1)
    if declared is ctypes.c_bool:
        return ("bool", 1, 0)
    if isinstance(declared, type) and issubclass(declared, ctypes._Pointer):
        kind, detail, depth = ctypes_shape(declared._type_)
        return (kind, detail, depth + 1)
    if isinstance(declared, type) and issubclass(declared, ctypes.Structure):
        names = [c for c, cls in STRUCTURES.items() if cls is declared]
        assert names, f"{declared.__name__} is not one of the header's structures"
        return ("struct", names[0], 0)
    signed = declared(-1).value < 0
    return ("signed" if signed else "unsigned", ctypes.sizeof(declared), 0)


def compatible(c, py):
    """Whether the binding's type passes the same bits as the C type."""
    if c == py:
        return True
    c_kind, c_detail, c_depth = c
    py_kind, _, py_depth = py
    if c_depth != py_depth or c_depth == 0:
        return False
    # A pointer the binding only keeps or hands back (a handle, a text it frees) may be
    # declared as void*; a pointer to char as char* or void*.
    if py_kind == "void":
        return c_kind in ("opaque", "void", "char") or c_depth >= 2
    return False


def split_parameters(params):
    params = params.strip()
    if params in ("", "void"):
        return []
    types = []
    for param in params.split(","):
        # The name is the last word; what comes before it is the type.
        match = re.match(r"(.*?)(\w+)\s*$", param.strip(), flags=re.S)
        types.append(match.group(1).strip())
    return types


class SignatureTest(unittest.TestCase):
    def test_every_function_of_the_header_is_declared_and_no_other(self):
        self.assertEqual(sorted(link_client._SIGNATURES), sorted(FUNCTIONS))

    def test_each_declaration_passes_what_the_header_takes_and_returns(self):
        for name, (ret, params) in sorted(FUNCTIONS.items()):
            with self.subTest(function=name):
                restype, argtypes = link_client._SIGNATURES[name]
                c_params = split_parameters(params)
                self.assertEqual(len(argtypes), len(c_params), "the number of arguments")
                for position, (c_type, declared) in enumerate(zip(c_params, argtypes)):
                    self.assertTrue(
                        compatible(c_shape(c_type), ctypes_shape(declared)),
                        f"argument {position + 1}: {c_type} declared as {declared}",
                    )
                self.assertTrue(
                    compatible(c_shape(ret), ctypes_shape(restype)),
                    f"the result: {ret} declared as {restype}",
                )

    def test_each_structure_has_the_headers_fields_in_its_order(self):
        for c_name, declared in STRUCTURES.items():
            with self.subTest(structure=c_name):
                fields = []
                for line in STRUCTS[c_name].split(";"):
                    line = line.strip()
                    if line:
                        match = re.match(r"(.*?)(\w+)$", line, flags=re.S)
                        fields.append((match.group(2), match.group(1).strip()))
                self.assertEqual(
                    [name for name, _ in declared._fields_], [name for name, _ in fields]
                )
                for (name, c_type), (_, field_type) in zip(fields, declared._fields_):
                    self.assertTrue(
                        compatible(c_shape(c_type), ctypes_shape(field_type)),
                        f"field {name}: {c_type} declared as {field_type}",
                    )

    def test_the_status_the_binding_raises_itself_is_the_headers(self):
        with open(HEADER, encoding="utf-8") as header:
            value = re.search(r"\bLINK_BUSY\s*=\s*(\d+)", header.read())
        self.assertIsNotNone(value, "LINK_BUSY in the header")
        self.assertEqual(int(value.group(1)), link_client._LINK_BUSY)
        self.assertEqual(link_client.Library.default().status_name(link_client._LINK_BUSY),
                         link_client._LINK_BUSY_NAME)


if __name__ == "__main__":
    unittest.main()
