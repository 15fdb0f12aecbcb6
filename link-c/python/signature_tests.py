"""The Python binding's ctypes declarations (link_client/_c_interface.py, generated from the
header's declaration link-c/surface.json) checked against the compiler's layout of the C
interface, as the program surface_layout (LINK_SURFACE_LAYOUT) prints it: each structure the
size and field offsets the compiler gives it, each kind and status the compiler's number; and
each function declared with as many arguments as the declaration has, each of a compatible type
(the same integer width, the same pointer depth, pointers to the same scalars and structures).
ctypes trusts its declarations blindly: a wrong one passes the wrong bits and crashes far from
its cause, so what the generator wrote is checked rather than trusted."""

import ctypes
import json
import os
import pathlib
import subprocess
import unittest

import link_client
from link_client import _c_interface as c

SURFACE = json.loads(
    (pathlib.Path(__file__).resolve().parents[1] / "surface.json").read_text(encoding="utf-8"))
COMPILED = json.loads(subprocess.run([os.environ["LINK_SURFACE_LAYOUT"]], check=True,
                                     capture_output=True, text=True).stdout)

ENUMS = {e["name"] for e in SURFACE["enums"]}
STRUCTS = {s["name"]: s for s in SURFACE["structs"]}
OPAQUE = set(SURFACE["opaque"])
FUNCTIONS = {f["name"]: f for f in SURFACE["functions"]}

SCALARS = {
    "size_t": ("unsigned", ctypes.sizeof(ctypes.c_size_t)),
    "uint64_t": ("unsigned", 8),
    "uint32_t": ("unsigned", 4),
    "int": ("signed", ctypes.sizeof(ctypes.c_int)),
    "bool": ("bool", 1),
    "char": ("char", 1),
    "void": ("void", 0),
}


def structure(c_name):
    """The binding's ctypes class for a C structure: the one whose docstring is its C name."""
    found = [value for value in vars(c).values()
             if isinstance(value, type) and issubclass(value, ctypes.Structure)
             and value.__doc__ == c_name]
    assert len(found) == 1, f"{c_name}: {len(found)} ctypes structures"
    return found[0]


def c_shape(c_type):
    """What a C type of the declaration is, as (kind, detail, depth): the base type, reduced
    to its class, and the number of pointers."""
    base, depth = c_type["base"], len(c_type["pointers"])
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
        assert declared.__doc__ in STRUCTS, f"{declared.__name__} is none of the header's"
        return ("struct", declared.__doc__, 0)
    signed = declared(-1).value < 0
    return ("signed" if signed else "unsigned", ctypes.sizeof(declared), 0)


def compatible(c_type, py):
    """Whether the binding's type passes the same bits as the C type."""
    if c_type == py:
        return True
    c_kind, _, c_depth = c_type
    py_kind, _, py_depth = py
    if c_depth != py_depth or c_depth == 0:
        return False
    # A pointer the binding only keeps or hands back (a handle, a text it frees) may be
    # declared as void*; a pointer to char as char* or void*.
    if py_kind == "void":
        return c_kind in ("opaque", "void", "char") or c_depth >= 2
    return False


class LayoutTest(unittest.TestCase):
    def test_each_structure_is_laid_out_as_the_compiler_lays_it_out(self):
        for name, compiled in COMPILED["structs"].items():
            with self.subTest(structure=name):
                declared = structure(name)
                self.assertEqual(ctypes.sizeof(declared), compiled["size"], "the size")
                offsets = {field: getattr(declared, field).offset
                           for field, _ in declared._fields_}
                self.assertEqual(offsets, compiled["offsets"])

    def test_each_field_has_a_compatible_type(self):
        for name, struct in STRUCTS.items():
            declared = dict(structure(name)._fields_)
            for field in struct["fields"]:
                with self.subTest(structure=name, field=field["name"]):
                    self.assertTrue(
                        compatible(c_shape(field["type"]), ctypes_shape(declared[field["name"]])),
                        f"{field['type']['spelling']} declared as {declared[field['name']]}")

    def test_each_status_and_kind_has_the_compilers_number(self):
        for name in c.STATUS_NAMES.values():
            with self.subTest(status=name):
                self.assertEqual(getattr(c, name), COMPILED["enums"][name])
                self.assertEqual(link_client.Library.default().status_name(getattr(c, name)), name)
        self.assertEqual(len(c.STATUS_NAMES), len(SURFACE["enums"][0]["members"]))
        for enum in SURFACE["enums"][1:]:
            with self.subTest(kind=enum["name"]):
                declared = [value for value in vars(c).values()
                            if isinstance(value, type) and issubclass(value, int)
                            and (value.__doc__ or "").endswith(f"({enum['name']})")]
                self.assertEqual(len(declared), 1, "one IntEnum for it")
                self.assertEqual([member.value for member in declared[0]],
                                 [COMPILED["enums"][member["name"]] for member in enum["members"]])


class SignatureTest(unittest.TestCase):
    def test_every_function_of_the_header_is_declared_and_no_other(self):
        self.assertEqual(sorted(c.SIGNATURES), sorted(FUNCTIONS))

    def test_each_declaration_passes_what_the_header_takes_and_returns(self):
        for name, function in sorted(FUNCTIONS.items()):
            with self.subTest(function=name):
                restype, argtypes = c.SIGNATURES[name]
                parameters = function["parameters"]
                self.assertEqual(len(argtypes), len(parameters), "the number of arguments")
                for position, (parameter, declared) in enumerate(zip(parameters, argtypes)):
                    self.assertTrue(
                        compatible(c_shape(parameter["type"]), ctypes_shape(declared)),
                        f"argument {position + 1}: {parameter['type']['spelling']} declared as "
                        f"{declared}",
                    )
                self.assertTrue(
                    compatible(c_shape(function["result"]), ctypes_shape(restype)),
                    f"the result: {function['result']['spelling']} declared as {restype}",
                )


if __name__ == "__main__":
    unittest.main()
