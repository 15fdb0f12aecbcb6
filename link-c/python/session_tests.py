"""Tests of link_client.Session against the shared library (LINK_CLIENT_LIBRARY): the steps
arrive intact, the lent view is read-only and dies with its session, a session on a file
resumes with its pending sends, refused calls raise LinkError, and threads share a session."""

import os
import subprocess
import tempfile
import threading
import unittest

from link_client import (Change, ChangeKind, ItemKind, LinkError, PendingSend, ScreenBatch,
                         Screen, ScreenChange, ScreenChangeKind, ScreenItem, Session,
                         Summary)


def turn(seq: int, text: str, msg_id: str | None = None) -> str:
    """A closed turn with input_seq `seq` and one agent entry (seq + 1); with `msg_id`, the
    input's echo of that own send comes first."""
    entries = []
    if msg_id is not None:
        entries.append(
            '{"Context":{"kind":"drovan_message","body":"<EVENT type=\\"user-msg\\" '
            'from=\\"mobile-gw\\" json=\\"{&quot;msg-id&quot;:&quot;' + msg_id + '&quot;}\\">'
            + text + '</EVENT>"}}')
    entries.append('{"Agent":{"text":"ok \u2713","seq":' + str(seq + 1) + "}}")
    return ('{"input":"' + text + '","input_seq":' + str(seq) + ',"entries":['
            + ",".join(entries) + "]}")


def write_sends(path: str, *sends: tuple[bytes, bytes | None]) -> list[bytes]:
    """Writes a session file through the C++ interface (LINK_SESSION_WRITE_SENDS, the program
    link-session-write-sends), which takes a send's text and msg-id as any bytes: each send is
    (text, msg-id), or (text, None) for a msg-id the session makes. The msg-ids sent."""
    program = os.environ["LINK_SESSION_WRITE_SENDS"]
    arguments = [text.hex() + ("" if msg_id is None else ":" + msg_id.hex())
                 for text, msg_id in sends]
    written = subprocess.run([program, path, *arguments], check=True, capture_output=True,
                             text=True)
    return [bytes.fromhex(line) for line in written.stdout.split()]


def delta(version: int, start: int, *turns: str) -> str:
    return f'{{"version":{version},"from":{start},"turns":[' + ",".join(turns) + "]}"


def snapshot(*turns: str) -> str:
    return '{"turns":[' + ",".join(turns) + "]}"


class SessionTest(unittest.TestCase):
    def test_steps_carry_changes_resyncs_cursors_and_refusals(self):
        with Session() as session:
            step = session.start()
            self.assertEqual((step.changes, step.resync, step.cursor, step.error),
                             ([Change(ChangeKind.RESET, 0, 0)], True, None, None))
            step = session.on_delta(delta(1, 0, turn(1, "hi")))
            self.assertEqual((step.changes, step.resync, step.error, step.save_error),
                             ([Change(ChangeKind.INSERTED, 0, 1)], False, None, None))
            # A gap: nothing changes, and a snapshot is asked for from the cursor held.
            step = session.on_delta(delta(3, 5, turn(6, "later")))
            self.assertEqual((step.changes, step.resync, step.cursor), ([], True, 2))
            # A refused document: the reason for the log, and a resync.
            step = session.on_delta('{"version":')
            self.assertTrue(step.resync)
            self.assertTrue(step.error.startswith("bad delta: "), step.error)
            self.assertEqual(step.error_status, "LINK_BAD_DOCUMENT")
            step = session.on_snapshot(snapshot(turn(1, "hi"), turn(3, "next")))
            self.assertFalse(step.resync)
            self.assertEqual(session.view().row_count(), 2)
            self.assertTrue(session.on_reconnect().resync)

    def test_a_step_says_the_kind_of_its_error(self):
        with Session() as session:
            self.assertIsNone(session.start().error_status)
            refused = session.send("typed", "")
            self.assertEqual((refused.msg_id, refused.step.error, refused.step.error_status),
                             ("", "bad msg-id: empty", "LINK_BAD_ARGUMENT"))
            self.assertEqual(session.pending(), [])
            step = session.on_snapshot('{"turns":1}')
            self.assertEqual((step.error, step.error_status, step.resync),
                             ("snapshot has no turns array", "LINK_BAD_DOCUMENT", True))

    def test_sends_are_pending_until_echoed_or_failed(self):
        with Session() as session:
            session.start()
            made = session.send("h\u00e9llo")
            self.assertTrue(made.msg_id)
            self.assertTrue(made.step.pending_changed)
            given = session.send("second", "u-2")
            self.assertEqual(given.msg_id, "u-2")
            self.assertEqual(session.pending(), [PendingSend(made.msg_id, "h\u00e9llo", False),
                                                 PendingSend("u-2", "second", False)])
            self.assertTrue(session.send_failed(made.msg_id).pending_changed)
            step = session.on_delta(delta(1, 0, turn(1, "second", "u-2")))
            self.assertTrue(step.pending_changed)
            self.assertEqual(session.pending(), [])
            self.assertTrue(session.view().row_is_own_echo(0))

    def test_the_screen_shows_a_send_at_once_and_its_echo_takes_its_id_in_place(self):
        with Session() as session:
            session.start()
            session.on_delta(delta(1, 0, turn(1, "hi")))
            sent = session.send("hello")
            self.assertEqual(sent.step.screen_changes,
                             [ScreenChange(ScreenChangeKind.INSERTED, 1, 1, 0)])
            self.assertEqual(sent.step.screen_batch, ScreenBatch([], [1], [], []))
            before = session.screen()
            self.assertEqual(len(before), 2)
            sending = before[1]
            self.assertEqual((sending.kind, sending.text, sending.msg_id, sending.from_earlier_run),
                             (ItemKind.SENDING, "hello", sent.msg_id, False))
            step = session.on_delta(delta(2, 1, turn(3, "hello", sent.msg_id)))
            self.assertEqual(step.screen_changes,
                             [ScreenChange(ScreenChangeKind.CHANGED, 1, 1, 0)])
            self.assertEqual(step.screen_batch, ScreenBatch([], [], [1], []))
            after = session.screen()
            self.assertEqual((after[1].id, after[1].kind, after[1].msg_id),
                             (sending.id, ItemKind.ROW, sent.msg_id))
            self.assertEqual(after[0], before[0])
            self.assertIsInstance(after[0], ScreenItem)
            # A failed send stays until dismissed.
            lost = session.send("lost")
            session.send_failed(lost.msg_id)
            self.assertEqual(session.screen()[2].kind, ItemKind.FAILED)
            step = session.dismiss(lost.msg_id)
            self.assertEqual(step.screen_changes,
                             [ScreenChange(ScreenChangeKind.REMOVED, 2, 1, 0)])
            self.assertEqual(len(session.screen()), 2)

    def test_each_step_carries_its_screen_which_stays_as_it_was_while_the_session_goes_on(self):
        with Session() as session:
            steps, copies = [], []

            def keep(step):
                steps.append(step)
                copies.append(tuple(session.screen()))  # read at once, for the comparison

            keep(session.start())
            keep(session.on_delta(delta(1, 0, turn(1, "hi"))))
            sent = session.send("hello")
            keep(sent.step)
            keep(session.on_delta(delta(2, 1, turn(3, "hello", sent.msg_id))))
            keep(session.send("more").step)
            keep(session.on_snapshot(snapshot(turn(1, "hi"))))
            # Read only now, every item of every step's screen: each is the screen of its call.
            for i, (step, copy) in enumerate(zip(steps, copies)):
                self.assertIsInstance(step.screen, Screen)
                self.assertEqual(len(step.screen), len(copy), i)
                self.assertEqual(tuple(step.screen), copy, i)
                if copy:
                    self.assertEqual(step.screen[-1], copy[-1], i)
                self.assertEqual(step.screen[:2], copy[:2], i)
            self.assertEqual([len(s.screen) for s in steps], [0, 1, 2, 2, 3, 3])
            with self.assertRaises(IndexError):
                steps[0].screen[0]
        # The screens outlive their session.
        self.assertEqual(steps[3].screen[1].msg_id, sent.msg_id)
        self.assertEqual(steps[3].screen[1].kind, ItemKind.ROW)

    def test_a_thread_reading_an_earlier_steps_screen_sees_exactly_that_screen(self):
        with Session() as session:
            session.start()
            handed: list = []
            faults: list[str] = []
            ready = threading.Event()

            def reader() -> None:
                ready.wait()
                for k, (screen, copy) in enumerate(handed):
                    if tuple(screen) != copy:
                        faults.append(f"step {k}: {len(screen)} items, {len(copy)} expected")

            thread = threading.Thread(target=reader)
            thread.start()
            version, rows = 0, []
            for i in range(60):
                rows.append(turn(2 * i + 1, f"row {i}"))
                version += 1
                step = session.on_delta(delta(version, len(rows) - 1, rows[-1]))
                handed.append((step.screen, tuple(session.screen())))
                if i % 3 == 0:
                    handed.append((session.send(f"typed {i}").step.screen,
                                   tuple(session.screen())))
                if i == 10:
                    ready.set()  # the reader starts while the session goes on
            ready.set()
            thread.join()
            self.assertEqual(faults, [])

    def test_a_session_on_a_file_resumes_with_its_rows_and_pending_sends(self):
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "chat.db")
            with Session.open(path) as session:
                session.start()
                session.on_delta(delta(1, 0, turn(1, "hi")))
                session.send("lost with the app", "u-9")
            with Session.open(path) as session:
                step = session.start()
                self.assertEqual((step.changes, step.resync, step.cursor),
                                 ([Change(ChangeKind.RESET, 0, 1)], True, 2))
                self.assertEqual(session.view().row_strs(), [turn(1, "hi")])
                self.assertEqual(session.pending(),
                                 [PendingSend("u-9", "lost with the app", True)])
                # The file is the open session's.
                with self.assertRaises(LinkError) as raised:
                    Session.open(path)
                self.assertEqual(raised.exception.status, "LINK_STORE_IN_USE")

    def test_a_streamed_open_turn_is_written_by_flush_and_lost_without_it(self):
        def open_turn(text: str) -> str:
            return '{"input":"q","entries":[{"Agent":{"text":"' + text + '"}}],"partial":true}'

        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "chat.db")
            with Session.open(path) as session:
                session.on_delta(delta(1, 0, turn(1, "hi"), open_turn("a")))
                session.on_delta(delta(2, 1, open_turn("ab")))
            # Closed without flush(): the open turn as last saved.
            with Session.open(path) as session:
                self.assertEqual(session.view().row_strs(), [turn(1, "hi"), open_turn("a")])
                session.on_delta(delta(2, 1, open_turn("abc")))
                step = session.flush()
                self.assertEqual((step.changes, step.resync, step.save_error), ([], False, None))
            with Session.open(path) as session:
                self.assertEqual(session.view().row_strs(), [turn(1, "hi"), open_turn("abc")])

    @unittest.skipUnless("LINK_SESSION_WRITE_SENDS" in os.environ,
                         "needs LINK_SESSION_WRITE_SENDS, the program link-session-write-sends")
    def test_kept_texts_that_are_not_utf8_arrive_as_bytes(self):
        # A file written through the C++ interface may hold texts that are not UTF-8: they
        # arrive as bytes, the other sends as they were, and the app can still send the text
        # again (repaired, under the same msg-id) or give the send up. (A msg-id that is not
        # UTF-8 is refused by the session itself: no echo could carry it.)
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "chat.db")
            first, latin1, *_ = write_sends(path, (b"first", None), (b"caf\xe9", None),
                                            (b"third", b"u-3"), (b"x", b"u-4"))
            first, latin1 = first.decode(), latin1.decode()
            with Session.open(path) as session:
                pending = session.pending()
                self.assertEqual(pending, [PendingSend(first, "first", True),
                                           PendingSend(latin1, b"caf\xe9", True),
                                           PendingSend("u-3", "third", True),
                                           PendingSend("u-4", "x", True)])
                self.assertEqual(session.pending(), pending)  # every call, not once
                for listed in (session.view().own_sends(), session.view().pending_sends()):
                    self.assertEqual(listed, [first, latin1, "u-3", "u-4"])
                session.send(pending[1].text.decode("utf-8", "replace"), pending[1].msg_id)
                session.send_failed(pending[2].msg_id)
                self.assertEqual(session.pending(), [PendingSend(first, "first", True),
                                                     PendingSend(latin1, "caf\ufffd", False),
                                                     PendingSend("u-4", "x", True)])

    def test_a_summary_reads_a_closed_file_and_refuses_one_in_use_or_not_a_store(self):
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "chat.db")
            self.assertEqual(Session.summary(path), Summary(0, None, 0, 0, None, False))
            self.assertFalse(os.path.exists(path))
            with Session.open(path) as session:
                session.on_delta(delta(4, 0, turn(1, "hi"), turn(3, "there")))
                session.send("caf\u00e9 soon", "u-1")
                with self.assertRaises(LinkError) as raised:
                    Session.summary(path)
                self.assertEqual(raised.exception.status, "LINK_STORE_IN_USE")
            self.assertEqual(Session.summary(path),
                             Summary(2, turn(3, "there"), 4, 1, "caf\u00e9 soon", True))
            other = os.path.join(folder, "notes.txt")
            with open(other, "w") as notes:
                notes.write("not a store")
            with self.assertRaises(LinkError) as refused:
                Session.summary(other)
            self.assertEqual(refused.exception.status, "LINK_NOT_A_STORE")

    def test_a_session_whose_file_is_replaced_goes_on_in_memory_and_saves_nothing(self):
        with tempfile.TemporaryDirectory() as folder:
            path, backup = os.path.join(folder, "chat.db"), os.path.join(folder, "backup.db")
            with Session.open(backup) as session:
                session.on_delta(delta(1, 0, turn(1, "from the backup")))
            with open(backup, "rb") as restored:
                backup_bytes = restored.read()
            with Session.open(path) as session:
                session.start()
                session.on_delta(delta(1, 0, turn(1, "hi")))
                try:
                    os.replace(backup, path)  # a backup restored under the open session
                except OSError:
                    self.skipTest("the platform does not let an open file be replaced")
                for text in ("one", "two"):
                    sent = session.send(text)
                    self.assertIsInstance(sent.step.save_error, LinkError)
                    self.assertEqual(sent.step.save_error.status, "LINK_STORE_MOVED")
                    self.assertTrue(sent.step.save_error.message.startswith("store file moved: "))
                step = session.on_delta(delta(2, 1, turn(3, "in memory")))
                self.assertEqual(step.save_error.status, "LINK_STORE_MOVED")
                self.assertEqual(session.view().row_strs(), [turn(1, "hi"), turn(3, "in memory")])
                self.assertEqual([p.text for p in session.pending()], ["one", "two"])
            self.assertEqual(sorted(os.listdir(folder)), ["chat.db"])
            with open(path, "rb") as restored:
                self.assertEqual(restored.read(), backup_bytes)

    def test_the_lent_view_is_read_only_and_closes_with_its_session(self):
        session = Session()
        session.on_delta(delta(1, 0, turn(1, "hi")))
        view = session.view()
        for change in (lambda: view.apply_delta(delta(2, 1, turn(3, "x"))),
                       lambda: view.apply_snapshot(snapshot()),
                       lambda: view.replace_with_snapshot(snapshot()),
                       lambda: view.note_own_send("u-1"),
                       lambda: view.forget_own_send("u-1")):
            with self.assertRaises(LinkError) as raised:
                change()
            self.assertEqual(raised.exception.status, "LINK_VIEW_LENT")
        view.close()  # does nothing: the session's view
        self.assertEqual(view.row_count(), 1)
        session.close()
        with self.assertRaises(ValueError):
            view.row_count()
        with self.assertRaises(ValueError):
            session.start()

    def test_refused_arguments_raise_and_change_nothing(self):
        with Session() as session:
            session.on_delta(delta(1, 0, turn(1, "hi")))
            for call, status in ((lambda: session.send(b"\xff"), "LINK_INVALID_UTF8"),
                                 (lambda: session.send("x", b"u-\xc0\xaf"), "LINK_INVALID_UTF8"),
                                 (lambda: session.send_failed(b"\xed\xa0\x80"),
                                  "LINK_INVALID_UTF8")):
                with self.assertRaises(LinkError) as raised:
                    call()
                self.assertEqual(raised.exception.status, status)
            with self.assertRaises(TypeError):
                session.on_delta(5)
            self.assertEqual((session.view().row_count(), session.pending()), (1, []))
        with self.assertRaises(LinkError) as raised:
            Session.open(os.devnull)
        self.assertNotEqual(raised.exception.status, "LINK_OK")

    def test_threads_share_one_session(self):
        # Writers send and fail sends while readers list the pending sends and rows: every
        # list read is whole, and at the end only the sends not failed are pending.
        with Session() as session:
            session.on_delta(delta(1, 0, turn(1, "hi")))
            errors = []

            def writer(prefix: str):
                try:
                    for i in range(200):
                        sent = session.send(f"{prefix}{i}", f"{prefix}-{i}")
                        if i % 2:
                            session.send_failed(sent.msg_id)
                except Exception as error:  # reported below
                    errors.append(error)

            def reader():
                try:
                    for _ in range(200):
                        for send in session.pending():
                            if send.text != send.msg_id.replace("-", ""):
                                errors.append(AssertionError(send))
                        session.view().rows()
                except Exception as error:
                    errors.append(error)

            threads = [threading.Thread(target=writer, args=(p,)) for p in ("a", "b")]
            threads += [threading.Thread(target=reader) for _ in range(2)]
            for thread in threads:
                thread.start()
            for thread in threads:
                thread.join()
            self.assertEqual(errors, [])
            self.assertEqual(len(session.pending()), 200)


if __name__ == "__main__":
    unittest.main()
