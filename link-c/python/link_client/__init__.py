"""link_client: the client's copy of a conversation, from Python, through the C interface.

A ctypes binding of liblink_client_c (link_client/link_client.h), standard library only:

    from link_client import View, Store, LinkError

    with View() as view:
        outcome, changes = view.apply_delta(text)   # ("Applied", [Change(...), ...])
        for row in view.rows():                     # each row's JSON text, as bytes
            ...

    with Store.open("view.db") as store, store.load() as view:
        outcome, changes = view.apply_delta(text)
        store.save(view)

    with Session.open("chat.db") as session:       # or Session() in memory only
        step = session.start()                      # Step(changes=[RESET], resync=True, ...)
        step = session.on_delta(text)               # after each frame: update the list, and
        if step.resync: ask_for_snapshot(step.cursor)   # ask for a snapshot when told to
        sent = session.send("hello")                # Sent(msg_id="...", step=Step(...))
        rows = session.view().rows()                # the session's view, read-only

Every call that the library refuses raises LinkError, whose `status` is the status's name
("LINK_BAD_DOCUMENT", ...) and whose `message` is the library's message ("bad delta: ...").
What the library hands out is copied into Python objects and freed at once: rows, change
lists and sequence numbers stay valid whatever the view does next. The texts it kept for
the app (a pending send's text and msg-id, noted msg-ids) are str, or bytes for one that is
not UTF-8: the C++ interface takes any bytes, and a file it wrote may hold such a text.

Arguments: a text (a document, an entry, a msg-id) is a str, encoded as UTF-8, or a
bytes-like object (bytes, bytearray, memoryview, array, ...) taken as its bytes; anything
else, an int or a list for instance, raises TypeError before the library is called. A row
index outside the rows raises LinkError "LINK_OUT_OF_RANGE", which is also an IndexError;
an index or count that is not an int raises TypeError, and a count in a change list that
does not fit the library's size_t raises ValueError.

Threads: a View, a Store and a Session may each be shared between threads. Each holds a lock across
every call into the library and the copying out of what it hands out, so calls on one
object run one after another: a row read while another thread applies is the row before the
apply or after it, never a mix, and closing waits for a call in progress. rows() and
row_strs() read all the rows under the lock at once, so they are the rows of one moment;
reading row by row with row(i) may see an apply between two reads (an index past the end
then raises LinkError "LINK_OUT_OF_RANGE"). Store.save holds the store's lock, then the
view's. Different objects are independent and their calls run in parallel, since the
library's calls release the GIL. own_echo_msg_id takes no handle and needs no lock. The view
a Session lends shares the session's lock.

A call on an object made while the same thread is inside a call on it raises LinkError
"LINK_BUSY" and runs nothing: a signal handler (Python runs it in the main thread between
two steps of whatever that thread runs, a call into this binding too) or a debugger's or
tracer's hook calling the object it interrupted. Run such a call later instead: a handler
sets a flag that the app's loop reads, say. The call interrupted returns its own result;
a handler's call that came before it took the lock, or after it let go, runs whole. A
handler catches that LinkError: what a signal handler raises comes out of the call it
interrupted (as KeyboardInterrupt does), which may have done its work by then.

The library is found from an explicit path (Library(path), View(library=...)), else the
environment variable LINK_CLIENT_LIBRARY, else in this package's folder (where `pip install`
puts the one it builds: liblink_client_c.so), else ctypes.util.find_library("link_client_c").

The package's modules, each of one concern: _c_interface (the C declarations for ctypes,
generated from link_client.h by tools/surface/generate), _library (loading the library and
checking its statuses), _arguments (texts, indexes and the per-object lock), _errors, _types
(the values handed out), and one module for each object: _view, _store and _session.
"""

from . import _library
from ._c_interface import ChangeKind, ItemKind, KeyKind, ScreenChangeKind
from ._errors import LinkError, LinkIndexError
from ._library import Library
from ._session import Session
from ._store import Store
from ._types import (Change, PendingSend, ScreenBatch, ScreenChange, ScreenItem, Sent, Step,
                     Summary)
from ._view import View, own_echo_msg_id

# The environment variable naming the library's file (see above).
LIBRARY_ENVIRONMENT_VARIABLE = _library.LIBRARY_ENVIRONMENT_VARIABLE

__all__ = [
    "ChangeKind",
    "Change",
    "KeyKind",
    "Library",
    "LinkError",
    "LinkIndexError",
    "ItemKind",
    "PendingSend",
    "ScreenBatch",
    "ScreenChange",
    "ScreenChangeKind",
    "ScreenItem",
    "Sent",
    "Session",
    "Step",
    "Store",
    "Summary",
    "View",
    "own_echo_msg_id",
]
