"""Calls made on an object while the same thread is inside a call on it, through
the link_client package (LINK_CLIENT_LIBRARY): from a signal handler, which Python runs in the main
thread between two steps of whatever it was running, and from a tracer's hook, which runs at
every line of the binding as a debugger's does. Such a call raises LinkError "LINK_BUSY" and
runs nothing, and the call it interrupted returns its own result. Without that, the nested
call runs in the middle of the other: between the library's call and the copying out of what
it handed out, so that the outer call returns the nested call's step, or copies memory the
nested call freed."""

import collections
import os
import signal
import sys
import tempfile
import unittest

import link_client
from link_client import LinkError, Session, Store, View

from session_tests import delta, snapshot, turn

BUSY = "LINK_BUSY"
# A snapshot long enough that the timer's signal arrives while the library applies it.
ROWS = 20000
BIG_SNAPSHOT = snapshot(*[turn(2 * i + 1, f"row {i} " + "x" * 80) for i in range(ROWS)])
DELTA = delta(1, 0, turn(1, "hi"))
# The binding's source: its module, or every module of its package.
BINDING_SOURCE = (os.path.dirname(link_client.__file__) + os.sep
                  if hasattr(link_client, "__path__") else link_client.__file__)


class SignalHandlerTest(unittest.TestCase):
    def test_a_handler_calling_the_session_it_interrupted_is_refused(self):
        # A timer's handler hands the session a delta adding a row after the snapshot's, while
        # the main thread hands it a big snapshot: the snapshot's step is its own every time,
        # and the handler's calls either ran whole (before or after the snapshot's call) or
        # were refused.
        expected = Session().on_snapshot(BIG_SNAPSHOT)
        late_delta = delta(2, ROWS, turn(2 * ROWS + 1, "late"))
        current: list[Session | None] = [None]
        outcomes = collections.Counter()

        def on_timer(signum, frame):
            session = current[0]
            if session is None:
                return
            try:
                session.on_delta(late_delta)
                outcomes["ran"] += 1
            except LinkError as error:
                outcomes[error.status] += 1

        previous = signal.signal(signal.SIGALRM, on_timer)
        signal.setitimer(signal.ITIMER_REAL, 0.0005, 0.0005)
        try:
            for _ in range(40):
                with Session() as session:
                    current[0] = session
                    step = session.on_snapshot(BIG_SNAPSHOT)
                    current[0] = None
                self.assertEqual(step, expected)
                if outcomes[BUSY] >= 10:
                    break
        finally:
            signal.setitimer(signal.ITIMER_REAL, 0)
            signal.signal(signal.SIGALRM, previous)
        self.assertEqual(set(outcomes) - {"ran", BUSY}, set())
        self.assertGreater(outcomes[BUSY], 0, outcomes)


def call_nested_at_every_line(outer, nested):
    """Runs `outer()` with `nested()` called at every line the binding runs meanwhile, as a
    debugger's hook may: (outer's result, what each nested call that ran returned, the
    LinkErrors of those refused)."""
    ran, refused = [], []

    def trace(frame, event, argument):
        if not frame.f_code.co_filename.startswith(BINDING_SOURCE):
            return None
        if event == "line":
            try:
                ran.append(nested())
            except LinkError as error:
                refused.append(error)
        return trace

    sys.settrace(trace)
    try:
        result = outer()
    finally:
        sys.settrace(None)
    return result, ran, refused


class NestedCallTest(unittest.TestCase):
    def check(self, outer, nested, expected):
        """outer's result is `expected`, and some nested calls were refused (every nested call
        made inside it is): the refused ones as LINK_BUSY. The names nested() returns for the
        calls that ran are returned, for the case to check that only those took effect."""
        result, ran, refused = call_nested_at_every_line(outer, nested)
        self.assertEqual(result, expected)
        self.assertNotEqual(refused, [])
        self.assertEqual({error.status for error in refused}, {BUSY})
        return ran

    def test_a_nested_call_on_a_session_is_refused_and_runs_nothing(self):
        expected = Session().on_delta(DELTA)
        with Session() as session:
            counter = iter(range(10**6))

            def nested_send():
                msg_id = f"n-{next(counter)}"
                session.send("nested", msg_id)
                return msg_id

            ran = self.check(lambda: session.on_delta(DELTA), nested_send, expected)
            self.assertEqual([send.msg_id for send in session.pending()], ran)
            # The lent view shares the session's lock.
            ran += self.check(session.view().rows, nested_send, [turn(1, "hi").encode()])
            self.assertEqual([send.msg_id for send in session.pending()], ran)

    def test_a_nested_call_on_a_view_is_refused_and_runs_nothing(self):
        with View() as view:
            counter = iter(range(10**6))

            def nested_note():
                msg_id = f"n-{next(counter)}"
                view.note_own_send(msg_id)
                return msg_id

            ran = self.check(lambda: view.apply_delta(DELTA), nested_note,
                             View().apply_delta(DELTA))
            self.assertEqual(view.own_sends(), ran)
            ran += self.check(view.rows, nested_note, [turn(1, "hi").encode()])
            self.assertEqual(view.own_sends(), ran)

    def test_a_nested_call_on_a_store_or_the_view_it_saves_is_refused(self):
        with tempfile.TemporaryDirectory() as folder, \
                Store.open(os.path.join(folder, "view.db")) as store, View() as view:
            view.apply_delta(DELTA)
            counter = iter(range(10**6))

            def nested_set_value():
                key = f"k-{next(counter)}"
                store.set_value(key, b"v")
                return key

            ran = self.check(lambda: store.save(view), nested_set_value, None)
            tried = next(counter)
            self.assertEqual([f"k-{i}" for i in range(tried) if store.value(f"k-{i}")], ran)
            # A save made inside a call on the view it saves.
            self.check(lambda: view.note_own_send("u-1"), lambda: store.save(view), None)


if __name__ == "__main__":
    unittest.main()
