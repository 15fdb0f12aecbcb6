#!/usr/bin/env python3
"""replay_exchange: examples/sync_client in Python, through the C interface.

    replay_exchange.py [--store FILE] RECORDING.jsonl

Replays a recorded exchange with the gateway through a View and prints, for each line, what
the view made of it, what changed in its row list and where the view stands afterwards; at
the end, every sequence number held and the sends still waiting for their echo. The output
is sync_client's, byte for byte.

With --store, the view is kept in FILE: the program resumes from the view saved there (a new
file starts empty) and saves after every line, writing only what that line changed.

The recording holds one JSON object per line, with a single member: {"delta": {...}},
{"snapshot": {...}}, {"send": "u-1"} or {"echo": {...}}. The documents are handed to the
view as the text the recording holds them in. Exit status: 0 when every line was read, 1
when the file or a line of it is unusable, or when the store cannot be opened, loaded or
saved. The library is found as link_client.Library finds it (LINK_CLIENT_LIBRARY).
"""

from __future__ import annotations

import contextlib
import json
import sys

from link_client import Change, ChangeKind, LinkError, Store, View, own_echo_msg_id

CHANGE_NAMES = {
    ChangeKind.RESET: "reset",
    ChangeKind.REMOVED: "removed",
    ChangeKind.INSERTED: "inserted",
    ChangeKind.CHANGED: "changed",
}


class UnusableLine(Exception):
    """A line that is not one recorded document."""


def describe_changes(changes: list[Change]) -> str:
    """A change list as a list UI would apply it: "changed 3", "inserted 4-5", "removed 1",
    or "reset 0-3" for a list replaced whole; "-" when nothing changed."""
    steps = []
    for change in changes:
        step = CHANGE_NAMES[change.kind]
        if change.count:
            step += f" {change.index}"
            if change.count > 1:
                step += f"-{change.index + change.count - 1}"
        steps.append(step)
    return ", ".join(steps) or "-"


def read_line(text: str) -> tuple[str, object, str]:
    """The line's kind, its value and the value's text as the recording holds it."""

    def reject_constant(name: str):
        raise ValueError(f"{name} is not JSON")

    members_of_last_object = []

    def keep_pairs(pairs):
        members_of_last_object.append(len(pairs))
        return dict(pairs)

    try:
        line = json.loads(text, object_pairs_hook=keep_pairs, parse_constant=reject_constant)
    except ValueError as error:
        raise UnusableLine from error
    # The outermost object is the last one read: it must have exactly one member.
    if not isinstance(line, dict) or members_of_last_object[-1] != 1:
        raise UnusableLine
    ((kind, value),) = line.items()
    # '{' "kind" ':' value '}': the key is one of the known kinds, which hold no ':'.
    value_text = text[text.index(":") + 1 : text.rindex("}")]
    return kind, value, value_text


def replay(view: View, kind: str, value: object, value_text: str) -> tuple[str, list[Change]]:
    """Hands one recorded document to the view: what it made of it, and the change list."""
    # After GapResync a real client asks the gateway for a snapshot; the recording holds the
    # gateway's answer on a later line.
    if kind in ("delta", "snapshot"):
        apply = view.apply_delta if kind == "delta" else view.apply_snapshot
        try:
            return apply(value_text)
        except LinkError as error:
            if error.status != "LINK_BAD_DOCUMENT":
                raise
            return "error: " + error.message, []
    if kind == "send" and isinstance(value, str):
        view.note_own_send(value)
        return "noted " + value, []
    if kind == "echo":
        # An own echo is the gateway's copy of a message this client already shows: a
        # client collapses the two instead of showing the message twice.
        if not view.is_own_echo(value_text):
            return "not own", []
        return "own " + (own_echo_msg_id(value_text) or ""), []
    raise UnusableLine


def table_row(line, kind, outcome, cursor, version, rows, changes) -> str:
    return f"{line:<6}{kind:<10}{outcome:<12}{cursor:<8}{version:<9}{rows:<6}{changes}\n"


def run(recording_name: str, store_path: str | None, out) -> int:
    try:
        with open(recording_name, "rb") as recording:
            data = recording.read()
    except OSError as error:
        print(f"replay_exchange: cannot open {recording_name}: {error.strerror}", file=sys.stderr)
        return 1

    with contextlib.ExitStack() as cleanup:
        store = None
        try:
            # Resuming: the view as last saved. An app would tell the user and start from a
            # snapshot when the file is refused.
            if store_path is not None:
                store = cleanup.enter_context(Store.open(store_path))
                view = cleanup.enter_context(store.load())
            else:
                view = cleanup.enter_context(View())
        except LinkError as error:
            print(f"replay_exchange: {error.message}", file=sys.stderr)
            return 1

        out.write(table_row("line", "document", "outcome", "cursor", "version", "rows",
                            "changes"))
        # Lines end at '\n' only, as std::getline reads them.
        for number, raw in enumerate(data.split(b"\n"), start=1):
            if not raw:
                continue
            try:
                kind, value, value_text = read_line(raw.decode("utf-8"))
                outcome, changes = replay(view, kind, value, value_text)
            except (UnicodeDecodeError, UnusableLine):
                print(f"replay_exchange: line {number} is not a recorded document",
                      file=sys.stderr)
                return 1
            except LinkError as error:
                print(f"replay_exchange: line {number}: {error}", file=sys.stderr)
                return 1
            # Saved after every line: the store writes what the line changed, and nothing
            # for a line that changed nothing.
            if store is not None:
                try:
                    store.save(view)
                except LinkError as error:
                    print(f"replay_exchange: line {number}: {error.message}", file=sys.stderr)
                    return 1
            cursor = view.cursor()
            out.write(table_row(str(number), kind, outcome, "-" if cursor is None else str(cursor),
                                str(view.version()), str(view.row_count()),
                                describe_changes(changes)))

        out.write("seqs:" + "".join(f" {seq}" for seq in view.seqs()) + "\n")
        out.write("pending sends:" + "".join(f" {msg_id}" for msg_id in view.pending_sends())
                  + "\n")
    return 0


def main(argv: list[str]) -> int:
    storing = len(argv) == 4 and argv[1] == "--store"
    if len(argv) != 2 and not storing:
        print("usage: replay_exchange.py [--store FILE] RECORDING.jsonl", file=sys.stderr)
        return 1
    # The table is UTF-8 with '\n' line ends on every platform, as sync_client prints it.
    sys.stdout.reconfigure(encoding="utf-8", newline="\n")
    return run(argv[-1], argv[2] if storing else None, sys.stdout)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
