"""The generator's own tests: what the header reader takes and what it refuses (naming the line),
the names each language gets, the JVM layout's checks and the Java regions' markers."""

import pathlib
import sys
import tempfile
import unittest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))

import emit_java  # noqa: E402
import header  # noqa: E402
import layout  # noqa: E402
import names  # noqa: E402

FIXTURE = """/* fixture.h */
#ifndef FIXTURE_H
#define FIXTURE_H
#include <stddef.h>
#ifdef __cplusplus
extern "C" {
#endif

/* What a call came to. */
typedef enum link_status {
  LINK_OK = 0,
  LINK_INVALID_UTF8 = 2 /* a text that is not
                         * UTF-8 */
} link_status;

typedef struct link_view link_view;

/* A pair. */
typedef struct link_pair {
  const char* const* items; /* the texts */
  /* how many */
  size_t count;
} link_pair;

/* Reads a pair. */
LINK_CLIENT_API link_status link_pair_read(const link_view* view, link_pair** pair,
                                           char** message) LINK_CLIENT_NOEXCEPT;
LINK_CLIENT_API void link_nothing(void) LINK_CLIENT_NOEXCEPT;

#ifdef __cplusplus
}
#endif
#endif
"""


class ReaderTest(unittest.TestCase):
    def test_reads_enums_structures_handles_and_functions_with_their_comments(self):
        surface = header.read_surface(FIXTURE)
        status = surface.enum("link_status")
        self.assertEqual(status.comment, "What a call came to.")
        self.assertEqual([(m.name, m.value) for m in status.members],
                         [("LINK_OK", 0), ("LINK_INVALID_UTF8", 2)])
        self.assertEqual(" ".join(status.members[1].comment.split()), "a text that is not UTF-8")
        self.assertEqual(surface.opaque, ["link_view"])
        pair = surface.struct("link_pair")
        self.assertEqual([(f.name, f.type.spelling(), f.comment) for f in pair.fields],
                         [("items", "const char* const*", "the texts"),
                          ("count", "size_t", "how many")])
        read, nothing = surface.functions
        self.assertEqual(read.comment, "Reads a pair.")
        self.assertEqual([p.type.spelling() for p in read.parameters],
                         ["const link_view*", "link_pair**", "char**"])
        self.assertEqual((nothing.result.spelling(), nothing.parameters), ("void", []))

    def test_refuses_what_it_cannot_read_naming_the_line(self):
        cases = [
            ("LINK_CLIENT_API void f(void (*callback)(void)) LINK_CLIENT_NOEXCEPT;", 1),
            ("typedef enum link_e {\n  LINK_A,\n} link_e;", 2),
            ("LINK_CLIENT_API widget* make(void) LINK_CLIENT_NOEXCEPT;", None),
            ("int plain_function(void);", 1),
            ("typedef struct link_a {\n  int x;\n} link_b;", 3),
            ("LINK_CLIENT_API void f(int values[4]) LINK_CLIENT_NOEXCEPT;", 1),
            ("typedef enum link_e { LINK_A = 0 } link_e;\n"
             "typedef enum link_f { LINK_A = 1 } link_f;", None),
        ]
        for text, line in cases:
            with self.subTest(text=text):
                with self.assertRaises(header.HeaderError) as raised:
                    header.read_surface(text)
                where = f"link_client.h:{line}: " if line else "link_client.h: "
                self.assertTrue(str(raised.exception).startswith(where), str(raised.exception))


class NamesTest(unittest.TestCase):
    def test_each_language_names(self):
        kinds = header.read_surface(
            "typedef enum link_screen_item_kind {\n  LINK_ITEM_ROW = 0,\n  LINK_ITEM_GAP_SEEN = 1\n"
            "} link_screen_item_kind;").enum("link_screen_item_kind")
        self.assertEqual(names.member_name(kinds, "LINK_ITEM_GAP_SEEN"), "GAP_SEEN")
        self.assertEqual(names.camel("GAP_SEEN"), "gapSeen")
        self.assertEqual(names.camel("INVALID_UTF8"), "invalidUTF8")
        self.assertEqual(names.type_name("link_string_list"), "StringList")


class LayoutTest(unittest.TestCase):
    def read(self, text):
        with tempfile.TemporaryDirectory() as folder:
            path = pathlib.Path(folder) / "layout.json"
            path.write_text(text, encoding="utf-8")
            return layout.read_layout(path, header.read_surface(FIXTURE))

    def test_slots_in_order(self):
        results = self.read('{"results": {"pair": {"struct": "link_pair", "numbers": ["count"], '
                            '"texts": ["items"]}}}')
        self.assertEqual([(r.name, r.numbers, r.texts) for r in results],
                         [("pair", ["count"], ["items"])])

    def test_refuses_a_slot_its_structure_lacks_and_a_slot_named_twice(self):
        for text in ('{"results": {"pair": {"struct": "link_pair", "numbers": ["size"]}}}',
                     '{"results": {"pair": {"numbers": ["a", "a"]}}}',
                     '{"results": {"pair": {"struct": "link_none", "numbers": ["a"]}}}',
                     '{"results": {"pair": {"number": ["a"]}}}', "{"):
            with self.subTest(text=text), self.assertRaises(layout.LayoutError):
                self.read(text)


class RegionTest(unittest.TestCase):
    def test_replaces_only_between_the_markers_and_refuses_a_file_without_them(self):
        begin = "  // Generated from link_client.h's link_e by tools/surface/generate: do not edit."
        end = "  // End of the generated link_e."
        text = f"class A {{\n{begin}\n  old\n{end}\n  kept\n}}"
        self.assertEqual(emit_java.splice(text, {"link_e": ["  new"]}, "A.java"),
                         f"class A {{\n{begin}\n  new\n{end}\n  kept\n}}")
        with self.assertRaises(emit_java.RegionError):
            emit_java.splice("class A {\n}", {"link_e": ["  new"]}, "A.java")


if __name__ == "__main__":
    unittest.main()
