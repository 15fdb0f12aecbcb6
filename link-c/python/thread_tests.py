"""Threads sharing one View through the link_client package (LINK_CLIENT_LIBRARY): while some
threads apply deltas and snapshots, others read rows; no call crashes and no row read is torn.

The writers switch the view between two sets of rows, A (8 rows) and B (5 rows), each row a
long text of its own. Every row a reader gets must then be row i of A or of B; every whole
list must be A or B; and a read past the end of B is refused as out of range, never wrong.
The library's calls let go of the GIL, so without the View's lock a reader would copy a
row's bytes while a writer frees them."""

import random
import threading
import time
import unittest

from link_client import LinkIndexError, View

ROUNDS = 400  # applies per writer
FILLER = "x" * 2000  # long rows: a copy takes long enough to be overtaken by an apply


def turn(generation: str, index: int) -> str:
    n = 2 * index + 1
    return ('{"input":"%s-%d %s","input_seq":%d,"entries":[{"Agent":{"text":"t","seq":%d}}]}'
            % (generation, index, FILLER, n, n + 1))


ROWS = {"A": [turn("A", i) for i in range(8)], "B": [turn("B", i) for i in range(5)]}
ROW_BYTES = {name: [row.encode() for row in rows] for name, rows in ROWS.items()}
SEQS = {name: [[2 * i + 1, 2 * i + 2] for i in range(len(rows))] for name, rows in ROWS.items()}


def delta(name: str, version: int) -> str:
    return '{"version":%d,"from":0,"turns":[%s]}' % (version, ",".join(ROWS[name]))


def snapshot(name: str) -> str:
    return '{"turns":[%s]}' % ",".join(ROWS[name])


class SharedViewTest(unittest.TestCase):
    def test_threads_applying_and_reading_one_view_see_whole_rows(self):
        faults: list[str] = []
        reads = [0, 0, 0]  # each reader's count so far
        done = threading.Event()

        def fault(text: str) -> None:
            faults.append(text)
            done.set()

        def writer(seed: int) -> None:
            pick = random.Random(seed)
            try:
                # The rounds, then on until the readers have read enough beside the writes:
                # on a loaded machine the readers may barely have started by the last round.
                version = 0
                while not done.is_set() and (version < ROUNDS or sum(reads) < 100):
                    version += 1
                    name = pick.choice("AB")
                    if pick.random() < 0.2:
                        view.replace_with_snapshot(snapshot(name))
                    else:
                        view.apply_delta(delta(name, version))
                    view.note_own_send(f"u-{seed}-{version % 7}")
            except Exception as error:  # noqa: BLE001 - reported as the test's failure
                fault(f"writer: {error!r}")

        def reader(seed: int, slot: int) -> None:
            pick = random.Random(seed)
            try:
                while not done.is_set():
                    index = pick.randrange(8)
                    choice = pick.randrange(4)
                    try:
                        if choice == 0:
                            row = view.row(index)
                            if row not in [ROW_BYTES["A"][index], *ROW_BYTES["B"][index:index + 1]]:
                                fault(f"row {index} is torn: {row[:60]!r}...")
                        elif choice == 1:
                            seqs = view.row_seqs(index)
                            if seqs != SEQS["A"][index]:
                                fault(f"row {index} has seqs {seqs}")
                        elif choice == 2:
                            rows = view.rows()
                            if rows not in (ROW_BYTES["A"], ROW_BYTES["B"]):
                                fault(f"rows() mixes two states: {len(rows)} rows")
                        else:
                            if len(view.own_sends()) > 2 * 7 or view.inconsistency() is not None:
                                fault("own sends or consistency wrong")
                    except LinkIndexError:
                        if index < 5:
                            fault(f"row {index} refused though every state has it")
                    reads[slot] += 1
            except Exception as error:  # noqa: BLE001 - reported as the test's failure
                fault(f"reader: {error!r}")

        with View() as view:
            view.apply_delta(delta("A", 0))
            writers = [threading.Thread(target=writer, args=(seed,)) for seed in (1, 2)]
            readers = [
                threading.Thread(target=reader, args=(seed, slot))
                for slot, seed in enumerate((3, 4, 5))
            ]
            for thread in writers + readers:
                thread.start()
            for thread in writers:
                thread.join()
            done.set()
            for thread in readers:
                thread.join()
            self.assertEqual(faults, [])
            self.assertIn(view.rows(), (ROW_BYTES["A"], ROW_BYTES["B"]))
        self.assertGreaterEqual(sum(reads), 100)

    def test_closing_while_others_read_refuses_them_cleanly(self):
        view = View()
        view.apply_delta(delta("A", 1))
        outcomes: list[str] = []
        started = threading.Barrier(4)

        def reader() -> None:
            started.wait()
            deadline = time.monotonic() + 5
            while time.monotonic() < deadline:
                try:
                    if view.row(3) != ROW_BYTES["A"][3]:
                        outcomes.append("torn")
                        return
                except ValueError:  # the view is closed
                    outcomes.append("closed")
                    return

        threads = [threading.Thread(target=reader) for _ in range(3)]
        for thread in threads:
            thread.start()
        started.wait()
        time.sleep(0.05)
        view.close()
        for thread in threads:
            thread.join()
        self.assertEqual(outcomes, ["closed"] * 3)


if __name__ == "__main__":
    unittest.main()
