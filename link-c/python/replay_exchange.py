#!/usr/bin/env python3
"""replay_exchange: examples/sync_client in Python, through the C interface.

    replay_exchange.py [--store FILE] RECORDING.jsonl

Replays a recorded exchange with the gateway through a Session and prints, for each line,
what the app is asked to do, what changed in its row list, where the session stands
afterwards, and what changed on its screen: own messages shown at once as sending items,
and each echo taking its sending item's place and id (checked); at the end, every sequence
number held and the sends still waiting for their echo. The output is sync_client's, byte
for byte.

With --store, the session is kept in FILE: it resumes from there (a new file starts empty)
and saves after every call that changed something.

The recording holds one JSON object per line, with a single member: {"delta": {...}},
{"snapshot": {...}}, {"send": "u-1"} (the msg-id the app's transport made) or
{"echo": {...}}. The documents are handed to the session as the text the recording holds
them in. Exit status: 0 when every line was read, 1 when the file or a line of it is
unusable, when the session cannot be opened or saved, or when an echo does not take its
sending item's id. The library is found as link_client.Library finds it
(LINK_CLIENT_LIBRARY).
"""

from __future__ import annotations

import json
import sys

from link_client import (Change, ChangeKind, ItemKind, LinkError, ScreenChange,
                         ScreenChangeKind, ScreenItem, Session, Step, own_echo_msg_id)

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


class EchoElsewhere(Exception):
    """An echo that did not take its sending item's id."""


def describe_screen_changes(changes: list[ScreenChange]) -> str:
    """The screen's changes as a list UI applies them, in order: as describe_changes, and
    "moved 2->1" for an item that moved."""
    steps = []
    for change in changes:
        if change.kind == ScreenChangeKind.MOVED:
            steps.append(f"moved {change.index}->{change.to}")
            continue
        step = change.kind.name.lower()
        if change.count:
            step += f" {change.index}"
            if change.count > 1:
                step += f"-{change.index + change.count - 1}"
        steps.append(step)
    return ", ".join(steps) or "-"


def screen_column(before: tuple[ScreenItem, ...], after: tuple[ScreenItem, ...],
                  changes: list[ScreenChange]) -> str:
    """The screen's changes, then what they did to own messages: "sending u-1 #2" for a send
    shown at once, "echo of u-1 #2" for the row that echoes it and took its item's id, "echo
    of u-1 in row #5" for an echo inside a row already shown. EchoElsewhere when an echo took
    another id."""
    sends = {item.msg_id: item.id for item in before if item.kind != ItemKind.ROW}
    shown_rows = {item.id for item in before if item.kind == ItemKind.ROW}
    notes = []
    for item in after:
        send = sends.get(item.msg_id)
        if item.kind == ItemKind.SENDING and send is None:
            notes.append(f"sending {item.msg_id} #{item.id}")
        elif item.kind == ItemKind.ROW and item.msg_id and send is not None:
            if item.id == send:
                notes.append(f"echo of {item.msg_id} #{item.id}")
            elif item.id in shown_rows:
                notes.append(f"echo of {item.msg_id} in row #{item.id}")
            else:
                raise EchoElsewhere(f"the echo of {item.msg_id} is item #{item.id}, not its "
                                    f"sending item #{send}")
    return describe_screen_changes(changes) + (": " + ", ".join(notes) if notes else "")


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
    value_start, value_end = text.index(":") + 1, text.rindex("}")
    value_text = text[value_start:value_end]
    return kind, value, value_text


def action(step: Step) -> str:
    """What a step asks of the app: a refused document (and a resync), a resync, or nothing."""
    if step.error is not None:
        return "error: " + step.error
    return "resync" if step.resync else "-"


def replay(session: Session, kind: str, value: object, value_text: str) -> tuple[str, Step | None]:
    """Hands one recorded line to the session: what the app is asked to do, and the step."""
    if kind == "delta":
        step = session.on_delta(value_text)
        return action(step), step
    if kind == "snapshot":
        step = session.on_snapshot(value_text)
        return action(step), step
    if kind == "send" and isinstance(value, str):
        # The recording keeps only the msg-id; the text the user typed stands in.
        sent = session.send(f"text of {value}", value)
        return "sent " + sent.msg_id, sent.step
    if kind == "echo":
        # An own echo is the gateway's copy of a message this client already shows: a
        # client collapses the two instead of showing the message twice.
        if not session.view().is_own_echo(value_text):
            return "not own", None
        return "own " + (own_echo_msg_id(value_text) or ""), None
    raise UnusableLine


def table_row(line, kind, action_text, cursor, version, rows, pending, changes, screen) -> str:
    return (f"{line:<6}{kind:<10}{action_text:<12}{cursor:<8}{version:<9}{rows:<6}{pending:<9}"
            f"{changes:<25}{screen}\n")


def run(recording_name: str, store_path: str | None, out) -> int:
    try:
        with open(recording_name, "rb") as recording:
            data = recording.read()
    except OSError as error:
        print(f"replay_exchange: cannot open {recording_name}: {error.strerror}", file=sys.stderr)
        return 1

    try:
        # Resuming: the session as last saved. An app would tell the user and start a new
        # file when this one is refused.
        session = Session.open(store_path) if store_path is not None else Session()
    except LinkError as error:
        print(f"replay_exchange: {error.message}", file=sys.stderr)
        return 1

    with session:
        view = session.view()
        # The screen the list shows: empty until the first call.
        shown: list[tuple[ScreenItem, ...]] = [()]

        def write_row(number: int, kind: str, action_text: str, step: Step | None) -> bool:
            if step is not None and step.save_error is not None:
                print(f"replay_exchange: line {number}: not saved: {step.save_error.message}",
                      file=sys.stderr)
                return False
            screen = "-"
            if step is not None:
                after = session.screen()
                try:
                    screen = screen_column(shown[0], after, step.screen_changes)
                except EchoElsewhere as error:
                    print(f"replay_exchange: line {number}: {error}", file=sys.stderr)
                    return False
                shown[0] = after
            cursor = view.cursor()
            out.write(table_row(str(number), kind, action_text,
                                "-" if cursor is None else str(cursor), str(view.version()),
                                str(view.row_count()), str(len(session.pending())),
                                describe_changes(step.changes if step else []), screen))
            return True

        out.write(table_row("line", "document", "action", "cursor", "version", "rows",
                            "pending", "changes", "screen"))
        # The first call: the rows held, and a resync.
        step = session.start()
        if not write_row(0, "start", action(step), step):
            return 1
        # Lines end at '\n' only, as std::getline reads them.
        for number, raw in enumerate(data.split(b"\n"), start=1):
            if not raw:
                continue
            try:
                kind, value, value_text = read_line(raw.decode("utf-8"))
                action_text, step = replay(session, kind, value, value_text)
            except (UnicodeDecodeError, UnusableLine):
                print(f"replay_exchange: line {number} is not a recorded document",
                      file=sys.stderr)
                return 1
            except LinkError as error:
                print(f"replay_exchange: line {number}: {error}", file=sys.stderr)
                return 1
            if not write_row(number, kind, action_text, step):
                return 1

        out.write("seqs:" + "".join(f" {seq}" for seq in view.seqs()) + "\n")
        out.write("pending sends:" + "".join(
            f' {send.msg_id} "{send.text}"' + (" (from an earlier run)" if send.from_earlier_run
                                               else "")
            for send in session.pending()) + "\n")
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
