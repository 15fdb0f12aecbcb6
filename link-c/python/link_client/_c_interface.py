"""The C interface (link_client.h) as ctypes declares it: its statuses, its kinds, its
structures and the result and argument types of every function.

Generated from link_client.h by tools/surface/generate: do not edit; change the header
and run `tools/surface/generate`."""

import ctypes
import enum

# ---- Statuses (link_status)

LINK_OK = 0
LINK_NULL_ARGUMENT = 1
LINK_INVALID_UTF8 = 2
LINK_BAD_DOCUMENT = 3
LINK_OUT_OF_RANGE = 4
LINK_OUT_OF_MEMORY = 5
LINK_STORE_IN_USE = 6
LINK_NOT_A_STORE = 7
LINK_STORE_TOO_NEW = 8
LINK_STORE_DAMAGED = 9
LINK_STORE_NOT_WRITABLE = 10
LINK_CHANGES_DO_NOT_FIT = 11
LINK_STORE_ERROR = 12
LINK_INTERNAL_ERROR = 13
LINK_VIEW_LENT = 14
LINK_STORE_MOVED = 15
LINK_BUSY = 16
LINK_BAD_ARGUMENT = 17

STATUS_NAMES = {
    LINK_OK: "LINK_OK",
    LINK_NULL_ARGUMENT: "LINK_NULL_ARGUMENT",
    LINK_INVALID_UTF8: "LINK_INVALID_UTF8",
    LINK_BAD_DOCUMENT: "LINK_BAD_DOCUMENT",
    LINK_OUT_OF_RANGE: "LINK_OUT_OF_RANGE",
    LINK_OUT_OF_MEMORY: "LINK_OUT_OF_MEMORY",
    LINK_STORE_IN_USE: "LINK_STORE_IN_USE",
    LINK_NOT_A_STORE: "LINK_NOT_A_STORE",
    LINK_STORE_TOO_NEW: "LINK_STORE_TOO_NEW",
    LINK_STORE_DAMAGED: "LINK_STORE_DAMAGED",
    LINK_STORE_NOT_WRITABLE: "LINK_STORE_NOT_WRITABLE",
    LINK_CHANGES_DO_NOT_FIT: "LINK_CHANGES_DO_NOT_FIT",
    LINK_STORE_ERROR: "LINK_STORE_ERROR",
    LINK_INTERNAL_ERROR: "LINK_INTERNAL_ERROR",
    LINK_VIEW_LENT: "LINK_VIEW_LENT",
    LINK_STORE_MOVED: "LINK_STORE_MOVED",
    LINK_BUSY: "LINK_BUSY",
    LINK_BAD_ARGUMENT: "LINK_BAD_ARGUMENT",
}

# ---- Kinds


class Outcome(enum.IntEnum):
    """What an apply did (the C++ DeltaOutcome and SnapshotOutcome) (link_outcome)"""

    # a delta: the rows from its `from` rewritten, its version taken
    APPLIED = 0
    # a delta whose `from` is past the last row: nothing changed; ask for a
    # snapshot
    GAP_RESYNC = 1
    # a snapshot: the rows replaced whole
    REPLACED = 2
    # a snapshot: merged into the rows held
    MERGED = 3


class ChangeKind(enum.IntEnum):
    """One step of a change list: what an apply did to the row list, as a list on screen would be
    updated (link_change_kind)"""

    # the list replaced whole; `count`: the rows after it
    RESET = 0
    # `count` rows at `index` dropped
    REMOVED = 1
    # `count` rows inserted at `index`, as they stand after the apply
    INSERTED = 2
    # `count` rows at `index` replaced, as they stand after the apply
    CHANGED = 3


class KeyKind(enum.IntEnum):
    """What identifies a row across deltas and snapshots (the merge matches rows by it)
    (link_key_kind)"""

    # a row without sequence numbers: the open turn; the value is 0
    NONE = 0
    # the row's input_seq
    INPUT_SEQ = 1
    # no input_seq: the row's first sequence number
    FIRST_SEQ = 2


class ItemKind(enum.IntEnum):
    """What an item on screen is (link_screen_item_kind)"""

    # a row: text is its JSON text
    ROW = 0
    # a send whose echo has not arrived: text is what was typed
    SENDING = 1
    # a send the transport gave up on, shown until dismissed or sent again
    FAILED = 2


class ScreenChangeKind(enum.IntEnum):
    """A step of the sequential form of the screen's changes (link_screen_change_kind)"""

    # the list replaced whole; `count`: the items after it
    RESET = 0
    # `count` items at `index` gone
    REMOVED = 1
    # `count` items now at `index`; read them from the screen
    INSERTED = 2
    # `count` items at `index` changed in place (the same ids)
    CHANGED = 3
    # the item at `index` moved to `to`
    MOVED = 4


# ---- Structures


class Change(ctypes.Structure):
    """link_change"""

    _fields_ = [
        ("kind", ctypes.c_int),
        ("index", ctypes.c_size_t),
        ("count", ctypes.c_size_t),
    ]


class StringList(ctypes.Structure):
    """link_string_list"""

    _fields_ = [
        ("count", ctypes.c_size_t),
        ("items", ctypes.POINTER(ctypes.c_void_p)),
        ("lengths", ctypes.POINTER(ctypes.c_size_t)),
    ]


class Step(ctypes.Structure):
    """link_step"""

    _fields_ = [
        ("changes", ctypes.POINTER(Change)),
        ("change_count", ctypes.c_size_t),
        ("pending_changed", ctypes.c_bool),
        ("resync", ctypes.c_bool),
        ("has_cursor", ctypes.c_bool),
        ("cursor", ctypes.c_uint64),
        ("error", ctypes.c_void_p),
        ("error_length", ctypes.c_size_t),
        ("save_error", ctypes.c_int),
        ("save_error_message", ctypes.c_void_p),
        ("msg_id", ctypes.c_void_p),
        ("msg_id_length", ctypes.c_size_t),
        ("error_status", ctypes.c_int),
    ]


class PendingSend(ctypes.Structure):
    """link_pending_send"""

    _fields_ = [
        ("msg_id", ctypes.c_void_p),
        ("msg_id_length", ctypes.c_size_t),
        ("text", ctypes.c_void_p),
        ("text_length", ctypes.c_size_t),
        ("from_earlier_run", ctypes.c_bool),
    ]


class PendingList(ctypes.Structure):
    """link_pending_list"""

    _fields_ = [
        ("count", ctypes.c_size_t),
        ("items", ctypes.POINTER(PendingSend)),
    ]


class Summary(ctypes.Structure):
    """link_summary"""

    _fields_ = [
        ("rows", ctypes.c_size_t),
        ("last_row", ctypes.c_void_p),
        ("last_row_length", ctypes.c_size_t),
        ("version", ctypes.c_uint64),
        ("pending", ctypes.c_size_t),
        ("last_item", ctypes.c_void_p),
        ("last_item_length", ctypes.c_size_t),
        ("last_is_pending", ctypes.c_bool),
    ]


class ScreenItem(ctypes.Structure):
    """link_screen_item"""

    _fields_ = [
        ("id", ctypes.c_uint64),
        ("kind", ctypes.c_int),
        ("text", ctypes.c_void_p),
        ("text_length", ctypes.c_size_t),
        ("msg_id", ctypes.c_void_p),
        ("msg_id_length", ctypes.c_size_t),
        ("from_earlier_run", ctypes.c_bool),
    ]


class ScreenChange(ctypes.Structure):
    """link_screen_change"""

    _fields_ = [
        ("kind", ctypes.c_int),
        ("index", ctypes.c_size_t),
        ("count", ctypes.c_size_t),
        ("to", ctypes.c_size_t),
    ]


class ScreenBatch(ctypes.Structure):
    """link_screen_batch"""

    _fields_ = [
        ("removed", ctypes.POINTER(ctypes.c_size_t)),
        ("removed_count", ctypes.c_size_t),
        ("inserted", ctypes.POINTER(ctypes.c_size_t)),
        ("inserted_count", ctypes.c_size_t),
        ("reloaded", ctypes.POINTER(ctypes.c_size_t)),
        ("reloaded_count", ctypes.c_size_t),
        ("moved_from", ctypes.POINTER(ctypes.c_size_t)),
        ("moved_to", ctypes.POINTER(ctypes.c_size_t)),
        ("moved_count", ctypes.c_size_t),
    ]


# ---- Functions: name: (restype, argtypes)

SIGNATURES = {
    "link_status_name": (ctypes.c_char_p, [ctypes.c_int]),
    "link_version": (ctypes.c_char_p, []),
    "link_version_number": (ctypes.c_uint32, []),
    "link_free": (None, [ctypes.c_void_p]),
    "link_outcome_name": (ctypes.c_char_p, [ctypes.c_int]),
    "link_view_new": (ctypes.c_int, [ctypes.POINTER(ctypes.c_void_p)]),
    "link_view_free": (None, [ctypes.c_void_p]),
    "link_view_apply_delta": (
        ctypes.c_int,
        [
            ctypes.c_void_p,
            ctypes.c_char_p,
            ctypes.c_size_t,
            ctypes.POINTER(ctypes.c_int),
            ctypes.POINTER(ctypes.POINTER(Change)),
            ctypes.POINTER(ctypes.c_size_t),
            ctypes.POINTER(ctypes.c_void_p),
        ],
    ),
    "link_view_apply_snapshot": (
        ctypes.c_int,
        [
            ctypes.c_void_p,
            ctypes.c_char_p,
            ctypes.c_size_t,
            ctypes.POINTER(ctypes.c_int),
            ctypes.POINTER(ctypes.POINTER(Change)),
            ctypes.POINTER(ctypes.c_size_t),
            ctypes.POINTER(ctypes.c_void_p),
        ],
    ),
    "link_view_replace_with_snapshot": (
        ctypes.c_int,
        [
            ctypes.c_void_p,
            ctypes.c_char_p,
            ctypes.c_size_t,
            ctypes.POINTER(ctypes.c_int),
            ctypes.POINTER(ctypes.POINTER(Change)),
            ctypes.POINTER(ctypes.c_size_t),
            ctypes.POINTER(ctypes.c_void_p),
        ],
    ),
    "link_view_row_count": (ctypes.c_int, [ctypes.c_void_p, ctypes.POINTER(ctypes.c_size_t)]),
    "link_view_row_text": (
        ctypes.c_int,
        [
            ctypes.c_void_p,
            ctypes.c_size_t,
            ctypes.POINTER(ctypes.c_void_p),
            ctypes.POINTER(ctypes.c_size_t),
        ],
    ),
    "link_view_row_key": (
        ctypes.c_int,
        [
            ctypes.c_void_p,
            ctypes.c_size_t,
            ctypes.POINTER(ctypes.c_int),
            ctypes.POINTER(ctypes.c_uint64),
        ],
    ),
    "link_view_row_seqs": (
        ctypes.c_int,
        [
            ctypes.c_void_p,
            ctypes.c_size_t,
            ctypes.POINTER(ctypes.POINTER(ctypes.c_uint64)),
            ctypes.POINTER(ctypes.c_size_t),
        ],
    ),
    "link_view_cursor": (
        ctypes.c_int,
        [ctypes.c_void_p, ctypes.POINTER(ctypes.c_bool), ctypes.POINTER(ctypes.c_uint64)],
    ),
    "link_view_version": (ctypes.c_int, [ctypes.c_void_p, ctypes.POINTER(ctypes.c_uint64)]),
    "link_view_seqs": (
        ctypes.c_int,
        [
            ctypes.c_void_p,
            ctypes.POINTER(ctypes.POINTER(ctypes.c_uint64)),
            ctypes.POINTER(ctypes.c_size_t),
            ctypes.POINTER(ctypes.c_void_p),
        ],
    ),
    "link_view_note_own_send": (
        ctypes.c_int,
        [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_size_t, ctypes.POINTER(ctypes.c_void_p)],
    ),
    "link_view_forget_own_send": (
        ctypes.c_int,
        [
            ctypes.c_void_p,
            ctypes.c_char_p,
            ctypes.c_size_t,
            ctypes.POINTER(ctypes.c_bool),
            ctypes.POINTER(ctypes.c_void_p),
        ],
    ),
    "link_view_pending_sends": (
        ctypes.c_int,
        [
            ctypes.c_void_p,
            ctypes.POINTER(ctypes.POINTER(StringList)),
            ctypes.POINTER(ctypes.c_void_p),
        ],
    ),
    "link_view_own_sends": (
        ctypes.c_int,
        [
            ctypes.c_void_p,
            ctypes.POINTER(ctypes.POINTER(StringList)),
            ctypes.POINTER(ctypes.c_void_p),
        ],
    ),
    "link_view_is_noted": (
        ctypes.c_int,
        [
            ctypes.c_void_p,
            ctypes.c_char_p,
            ctypes.c_size_t,
            ctypes.POINTER(ctypes.c_bool),
            ctypes.POINTER(ctypes.c_void_p),
        ],
    ),
    "link_view_is_own_echo": (
        ctypes.c_int,
        [
            ctypes.c_void_p,
            ctypes.c_char_p,
            ctypes.c_size_t,
            ctypes.POINTER(ctypes.c_bool),
            ctypes.POINTER(ctypes.c_void_p),
        ],
    ),
    "link_view_row_is_own_echo": (
        ctypes.c_int,
        [ctypes.c_void_p, ctypes.c_size_t, ctypes.POINTER(ctypes.c_bool)],
    ),
    "link_own_echo_msg_id": (
        ctypes.c_int,
        [
            ctypes.c_char_p,
            ctypes.c_size_t,
            ctypes.POINTER(ctypes.c_void_p),
            ctypes.POINTER(ctypes.c_size_t),
            ctypes.POINTER(ctypes.c_void_p),
        ],
    ),
    "link_view_inconsistency": (
        ctypes.c_int,
        [ctypes.c_void_p, ctypes.POINTER(ctypes.c_void_p), ctypes.POINTER(ctypes.c_void_p)],
    ),
    "link_view_store_open": (
        ctypes.c_int,
        [ctypes.c_char_p, ctypes.POINTER(ctypes.c_void_p), ctypes.POINTER(ctypes.c_void_p)],
    ),
    "link_view_store_close": (None, [ctypes.c_void_p]),
    "link_view_store_load": (
        ctypes.c_int,
        [ctypes.c_void_p, ctypes.POINTER(ctypes.c_void_p), ctypes.POINTER(ctypes.c_void_p)],
    ),
    "link_view_store_save": (
        ctypes.c_int,
        [ctypes.c_void_p, ctypes.c_void_p, ctypes.POINTER(ctypes.c_void_p)],
    ),
    "link_view_store_set_value": (
        ctypes.c_int,
        [
            ctypes.c_void_p,
            ctypes.c_char_p,
            ctypes.c_size_t,
            ctypes.c_char_p,
            ctypes.c_size_t,
            ctypes.POINTER(ctypes.c_void_p),
        ],
    ),
    "link_view_store_value": (
        ctypes.c_int,
        [
            ctypes.c_void_p,
            ctypes.c_char_p,
            ctypes.c_size_t,
            ctypes.POINTER(ctypes.c_void_p),
            ctypes.POINTER(ctypes.c_size_t),
            ctypes.POINTER(ctypes.c_void_p),
        ],
    ),
    "link_sync_session_summary": (
        ctypes.c_int,
        [ctypes.c_char_p, ctypes.POINTER(ctypes.POINTER(Summary)), ctypes.POINTER(ctypes.c_void_p)],
    ),
    "link_sync_session_open": (
        ctypes.c_int,
        [ctypes.c_char_p, ctypes.POINTER(ctypes.c_void_p), ctypes.POINTER(ctypes.c_void_p)],
    ),
    "link_sync_session_new": (ctypes.c_int, [ctypes.POINTER(ctypes.c_void_p)]),
    "link_sync_session_free": (None, [ctypes.c_void_p]),
    "link_sync_session_start": (
        ctypes.c_int,
        [ctypes.c_void_p, ctypes.POINTER(Step), ctypes.POINTER(ctypes.c_void_p)],
    ),
    "link_sync_session_on_delta": (
        ctypes.c_int,
        [
            ctypes.c_void_p,
            ctypes.c_char_p,
            ctypes.c_size_t,
            ctypes.POINTER(Step),
            ctypes.POINTER(ctypes.c_void_p),
        ],
    ),
    "link_sync_session_on_snapshot": (
        ctypes.c_int,
        [
            ctypes.c_void_p,
            ctypes.c_char_p,
            ctypes.c_size_t,
            ctypes.POINTER(Step),
            ctypes.POINTER(ctypes.c_void_p),
        ],
    ),
    "link_sync_session_on_reconnect": (
        ctypes.c_int,
        [ctypes.c_void_p, ctypes.POINTER(Step), ctypes.POINTER(ctypes.c_void_p)],
    ),
    "link_sync_session_flush": (
        ctypes.c_int,
        [ctypes.c_void_p, ctypes.POINTER(Step), ctypes.POINTER(ctypes.c_void_p)],
    ),
    "link_sync_session_send": (
        ctypes.c_int,
        [
            ctypes.c_void_p,
            ctypes.c_char_p,
            ctypes.c_size_t,
            ctypes.POINTER(Step),
            ctypes.POINTER(ctypes.c_void_p),
        ],
    ),
    "link_sync_session_send_with_id": (
        ctypes.c_int,
        [
            ctypes.c_void_p,
            ctypes.c_char_p,
            ctypes.c_size_t,
            ctypes.c_char_p,
            ctypes.c_size_t,
            ctypes.POINTER(Step),
            ctypes.POINTER(ctypes.c_void_p),
        ],
    ),
    "link_sync_session_send_failed": (
        ctypes.c_int,
        [
            ctypes.c_void_p,
            ctypes.c_char_p,
            ctypes.c_size_t,
            ctypes.POINTER(Step),
            ctypes.POINTER(ctypes.c_void_p),
        ],
    ),
    "link_sync_session_view": (ctypes.c_int, [ctypes.c_void_p, ctypes.POINTER(ctypes.c_void_p)]),
    "link_sync_session_pending": (
        ctypes.c_int,
        [
            ctypes.c_void_p,
            ctypes.POINTER(ctypes.POINTER(PendingList)),
            ctypes.POINTER(ctypes.c_void_p),
        ],
    ),
    "link_sync_session_screen": (ctypes.c_int, [ctypes.c_void_p, ctypes.POINTER(ctypes.c_void_p)]),
    "link_sync_session_screen_changes": (
        ctypes.c_int,
        [
            ctypes.c_void_p,
            ctypes.POINTER(ctypes.POINTER(ScreenChange)),
            ctypes.POINTER(ctypes.c_size_t),
        ],
    ),
    "link_sync_session_screen_batch": (
        ctypes.c_int,
        [ctypes.c_void_p, ctypes.POINTER(ScreenBatch)],
    ),
    "link_sync_session_dismiss": (
        ctypes.c_int,
        [
            ctypes.c_void_p,
            ctypes.c_char_p,
            ctypes.c_size_t,
            ctypes.POINTER(Step),
            ctypes.POINTER(ctypes.c_void_p),
        ],
    ),
    "link_screen_free": (None, [ctypes.c_void_p]),
    "link_screen_count": (ctypes.c_size_t, [ctypes.c_void_p]),
    "link_screen_item_at": (
        ctypes.c_int,
        [ctypes.c_void_p, ctypes.c_size_t, ctypes.POINTER(ScreenItem)],
    ),
}
