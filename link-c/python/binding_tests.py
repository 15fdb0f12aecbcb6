"""Tests of the link_client package against the shared library (LINK_CLIENT_LIBRARY): what a refused
call raises, and that what the library hands out arrives intact (texts by pointer and
length, change lists, lists the caller frees)."""

import array
import os
import tempfile
import unittest

from link_client import (
    Change,
    ChangeKind,
    KeyKind,
    Library,
    LinkError,
    Store,
    View,
    own_echo_msg_id,
)

# One row, with a non-ASCII input, so that texts are checked as bytes and not as characters.
ROW = '{"input":"h\u00e9llo \u2713","input_seq":1,"entries":[{"Agent":{"text":"Hi!","seq":2}}]}'
DELTA = '{"version":1,"from":0,"turns":[' + ROW + "]}"


def echo_of(msg_id: str, seq: int | None = None) -> str:
    """A transcript entry that is the gateway's echo of the user message `msg_id` (with the
    sequence number `seq` when given)."""
    return (
        '{"Context":{"kind":"drovan_message",'
        + (f'"seq":{seq},' if seq is not None else "")
        + '"body":"<EVENT type=\\"user-msg\\" '
        'from=\\"mobile-gw\\" json=\\"{&quot;msg-id&quot;:&quot;' + msg_id + '&quot;}\\">'
        'hi</EVENT>"}}'
    )


class BadCallsTest(unittest.TestCase):
    def assert_refused(self, status, call, message=None):
        with self.assertRaises(LinkError) as raised:
            call()
        self.assertEqual(raised.exception.status, status)
        if message is not None:
            self.assertEqual(raised.exception.message, message)

    def test_malformed_documents_give_the_views_message_and_change_nothing(self):
        cases = [
            ("apply_delta", '{"version":1}', "bad delta: missing field `from` at line 1 column 13"),
            ("apply_delta", '{"version":1,"version":2,"from":0,"turns":[]}',
             "bad delta: duplicate field `version` at line 1 column 14"),
            ("apply_delta", "", None),
            ("apply_snapshot", "{}", "snapshot has no turns array"),
            ("apply_snapshot", '{"turns":[]} x',
             "bad snapshot: trailing characters at line 1 column 14"),
        ]
        with View() as view:
            view.apply_delta(DELTA)
            for method, text, message in cases:
                with self.subTest(method=method, text=text):
                    self.assert_refused("LINK_BAD_DOCUMENT",
                                        lambda: getattr(view, method)(text), message)
                    self.assertEqual(view.rows(), [ROW.encode()])
                    self.assertEqual(view.version(), 1)

    def test_entries_that_are_not_json_are_bad_documents(self):
        with View() as view:
            for call in (lambda: view.is_own_echo("{"), lambda: own_echo_msg_id("{")):
                self.assert_refused("LINK_BAD_DOCUMENT", call)

    def test_every_text_argument_refuses_invalid_utf8(self):
        with View() as view:
            calls = {
                "apply_delta": view.apply_delta,
                "apply_snapshot": view.apply_snapshot,
                "note_own_send": view.note_own_send,
                "forget_own_send": view.forget_own_send,
                "is_own_echo": view.is_own_echo,
                "own_echo_msg_id": own_echo_msg_id,
            }
            # A byte that never starts UTF-8, and a str that has no UTF-8 form.
            for text in (b"\xff", '"\udcff"'):
                for name, call in calls.items():
                    with self.subTest(call=name, text=text):
                        self.assert_refused("LINK_INVALID_UTF8", lambda: call(text))
            self.assertEqual(view.pending_sends(), [])
            self.assertEqual(len(view), 0)

    def test_rows_past_the_end_are_out_of_range(self):
        with View() as empty, View() as one_row:
            one_row.apply_delta(DELTA)
            for view, index in ((empty, 0), (one_row, 1), (one_row, -1), (one_row, 2**64)):
                for name in ("row", "row_key", "row_seqs", "row_is_own_echo"):
                    with self.subTest(rows=len(view), index=index, call=name):
                        self.assert_refused("LINK_OUT_OF_RANGE",
                                            lambda: getattr(view, name)(index))
                        # The same refusal is an IndexError, as for a Python list.
                        with self.assertRaises(IndexError):
                            getattr(view, name)(index)

    def test_only_str_and_bytes_like_objects_are_texts(self):
        # bytes() would turn 3 into three NUL bytes and [117, 45, 49] into b"u-1".
        with View() as view:
            view.apply_delta(DELTA)
            view.note_own_send("u-1")
            calls = {
                "apply_delta": view.apply_delta,
                "apply_snapshot": view.apply_snapshot,
                "note_own_send": view.note_own_send,
                "forget_own_send": view.forget_own_send,
                "is_noted": view.is_noted,
                "is_own_echo": view.is_own_echo,
                "own_echo_msg_id": own_echo_msg_id,
            }
            for argument in (3, [117, 45, 49], None, 1.5, ("u-1",)):
                for name, call in calls.items():
                    with self.subTest(call=name, argument=argument):
                        with self.assertRaises(TypeError):
                            call(argument)
            self.assertEqual((view.rows(), view.own_sends()), ([ROW.encode()], ["u-1"]))
            # Every bytes-like form is taken as its bytes.
            for text in (b"u-1", bytearray(b"u-1"), memoryview(b"xu-1")[1:],
                         array.array("B", b"u-1")):
                with self.subTest(text=text):
                    self.assertTrue(view.is_noted(text))

    def test_indexes_and_counts_that_are_not_ints_or_do_not_fit_are_refused(self):
        with View() as view:
            view.apply_delta(DELTA)
            for index in ("0", 0.0, None):
                with self.subTest(index=index):
                    with self.assertRaises(TypeError):
                        view.row(index)

    def test_a_file_of_another_kind_is_not_a_store_and_is_left_as_it_was(self):
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "notes.txt")
            with open(path, "w", encoding="utf-8") as text_file:
                text_file.write("not a database, just some text\n" * 10)
            self.assert_refused("LINK_NOT_A_STORE", lambda: Store.open(path))
            with open(path, encoding="utf-8") as text_file:
                self.assertEqual(text_file.read(), "not a database, just some text\n" * 10)

    def test_a_store_refuses_a_second_opening_and_saves_any_view(self):
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "view.db")
            with Store.open(path) as store, View() as view:
                self.assert_refused("LINK_STORE_IN_USE", lambda: Store.open(path))
                with store.load() as loaded:
                    self.assertEqual((loaded.rows(), loaded.version()), ([], 0))
                view.apply_delta(DELTA)
                view.note_own_send("u-1")
                # A view never saved before: the store finds what differs by itself.
                store.set_value("counter", b"7\x00")
                self.assertEqual(store.value("counter"), b"7\x00")
                self.assertIsNone(store.value(b"none"))
                self.assert_refused("LINK_STORE_ERROR", lambda: store.set_value("", b"x"))
                store.save(view)
                with store.load() as loaded:
                    self.assertEqual(loaded.rows(), view.rows())
                    self.assertEqual(loaded.version(), 1)
                    self.assertEqual(loaded.pending_sends(), ["u-1"])

    def test_a_store_whose_file_was_deleted_refuses_every_later_save(self):
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "view.db")
            with Store.open(path) as store, View() as view:
                view.apply_delta(DELTA)
                store.save(view)
                try:
                    os.remove(path)
                except OSError:
                    self.skipTest("the platform does not let an open file be deleted")
                for _ in range(2):
                    self.assert_refused("LINK_STORE_MOVED", lambda: store.save(view))
            self.assertEqual(os.listdir(folder), [])

    def test_closed_handles_and_nul_in_a_path_raise_value_error(self):
        view = View()
        view.close()
        with self.assertRaises(ValueError):
            view.version()
        with self.assertRaises(ValueError):
            Store.open("view\0.db")


class HandedOutTest(unittest.TestCase):
    def test_a_view_hands_out_rows_keys_and_seqs_as_applied(self):
        with View() as view:
            self.assertEqual(view.cursor(), None)
            self.assertEqual(view.apply_delta(DELTA),
                             ("Applied", [Change(ChangeKind.INSERTED, 0, 1)]))
            self.assertEqual(view.row(0), ROW.encode("utf-8"))
            self.assertEqual(view.row_str(0), ROW)
            self.assertEqual(view.row_key(0), (KeyKind.INPUT_SEQ, 1))
            self.assertEqual(view.row_seqs(0), [1, 2])
            self.assertEqual((view.cursor(), view.version(), view.seqs()), (2, 1, [1, 2]))
            self.assertIsNone(view.inconsistency())
            self.assertEqual(view.apply_delta('{"version":2,"from":5,"turns":[]}'),
                             ("GapResync", []))

    def test_own_sends_round_trip_through_the_library(self):
        with View() as view:
            for msg_id in ("u-1", "u-\u00e9", "u-3"):
                view.note_own_send(msg_id)
            self.assertTrue(view.forget_own_send("u-3"))
            self.assertFalse(view.forget_own_send("u-3"))
            self.assertEqual(view.pending_sends(), ["u-1", "u-\u00e9"])
            self.assertTrue(view.is_own_echo(echo_of("u-\u00e9")))
            self.assertFalse(view.is_own_echo(echo_of("w-7")))
            self.assertEqual(own_echo_msg_id(echo_of("w-7")), "w-7")
            self.assertIsNone(own_echo_msg_id('{"Agent":{"text":"Hi!","seq":2}}'))

    def test_noted_sends_are_listed_and_looked_up_whether_echoed_or_not(self):
        with View() as view:
            for msg_id in ("u-1", "u-2", "u-\u00e9"):
                view.note_own_send(msg_id)
            echo_row = '{"input_seq":1,"entries":[' + echo_of("u-2", 2) + "]}"
            view.apply_delta('{"version":1,"from":0,"turns":[' + ROW + "," + echo_row + "]}")
            self.assertEqual(view.own_sends(), ["u-1", "u-2", "u-\u00e9"])
            self.assertEqual(view.pending_sends(), ["u-1", "u-\u00e9"])
            self.assertEqual([view.row_is_own_echo(i) for i in range(2)], [False, True])
            self.assertEqual([view.is_noted(m) for m in ("u-2", "u-\u00e9", "u-9")],
                             [True, True, False])
            view.forget_own_send("u-2")
            self.assertEqual((view.own_sends(), view.row_is_own_echo(1), view.is_noted("u-2")),
                             (["u-1", "u-\u00e9"], False, False))

    def test_the_version_and_its_number_agree(self):
        library = Library.default()
        major, minor, patch = (int(part) for part in library.version().split("."))
        self.assertEqual(library.version_number(), major * 10000 + minor * 100 + patch)

    def test_an_echo_msg_id_holding_a_nul_arrives_whole(self):
        self.assertEqual(own_echo_msg_id(echo_of("a\\\\u0000b")), "a\0b")


def open_turn(tag: str) -> str:
    return '{"input":"' + tag + '","entries":[{"Agent":{"text":"t"}}],"partial":true}'


def echoed_turn(n: int, msg_id: str) -> str:
    """A closed turn n whose only entry is the echo of `msg_id` (seq n + 1)."""
    return '{"input":"hi","input_seq":' + str(n) + ',"entries":[' + echo_of(msg_id, n + 1) + "]}"


def delta(version: int, start: int, *turns: str) -> str:
    return '{"version":%d,"from":%d,"turns":[%s]}' % (version, start, ",".join(turns))


class DriftTest(unittest.TestCase):
    def test_a_lost_closing_delta_is_flagged_at_once_and_repaired_keeping_the_sends(self):
        with View() as view:
            view.note_own_send("u-1")
            view.note_own_send("u-2")
            view.apply_delta(delta(1, 0, echoed_turn(1, "u-1")))
            view.apply_delta(delta(2, 1, open_turn("second")))
            self.assertIsNone(view.inconsistency())
            self.assertEqual(view.pending_sends(), ["u-2"])
            # The delta closing the second turn is lost; the third turn's opening one applies.
            self.assertEqual(view.apply_delta(delta(4, 2, open_turn("third")))[0], "Applied")
            self.assertEqual(view.inconsistency(),
                             "row 1 has no sequence number but is not the last row")

            gateway = [echoed_turn(1, "u-1"), echoed_turn(3, "u-2"), open_turn("third")]
            self.assertEqual(
                view.replace_with_snapshot('{"turns":[' + ",".join(gateway) + "]}"),
                ("Replaced", [Change(ChangeKind.RESET, 0, 3)]))
            self.assertIsNone(view.inconsistency())
            self.assertEqual(view.row_strs(), gateway)
            self.assertEqual(view.version(), 4)
            self.assertEqual([view.row_is_own_echo(i) for i in range(3)], [True, True, False])
            self.assertEqual(view.pending_sends(), [])
            self.assertEqual(view.own_sends(), ["u-1", "u-2"])

    def test_a_refused_replace_raises_and_leaves_the_view_as_it_was(self):
        with View() as view:
            view.apply_delta(DELTA)
            for text, status in (("{}", "LINK_BAD_DOCUMENT"), (b"\xff", "LINK_INVALID_UTF8")):
                with self.subTest(text=text):
                    with self.assertRaises(LinkError) as raised:
                        view.replace_with_snapshot(text)
                    self.assertEqual(raised.exception.status, status)
                    self.assertEqual((view.rows(), view.version()), ([ROW.encode()], 1))


if __name__ == "__main__":
    unittest.main()
