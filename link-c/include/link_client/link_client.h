/* link_client.h: the client's copy of a conversation, for C and every language that calls C.
 *
 * The same view as the C++ library's link_client::digest::DigestView, and its store
 * (link_store::ViewStore), behind opaque handles: a view applies the gateway's deltas and
 * snapshots, says what changed in its row list, hands out each row as the JSON text it
 * arrived in, and recognises the echoes of this client's own sends; a store keeps a view in
 * an SQLite file so that an app resumes where it stopped.
 *
 *   link_view* view = NULL;
 *   if (link_view_new(&view) != LINK_OK) return;
 *   link_outcome outcome;
 *   const link_change* changes;
 *   size_t change_count;
 *   char* message = NULL;
 *   link_status status = link_view_apply_delta(view, text, length, &outcome, &changes,
 *                                              &change_count, &message);
 *   if (status != LINK_OK) { log_error(message); link_free(message); }  // "bad delta: ..."
 *   else if (outcome == LINK_GAP_RESYNC) request_snapshot();
 *   link_view_free(view);
 *
 * Conventions, for every function:
 * - The return value is a status: LINK_OK, or the code of what went wrong. Nothing is
 *   thrown and nothing aborts: a C++ exception never leaves this interface, and running out
 *   of memory is LINK_OUT_OF_MEMORY.
 * - Functions that can fail take a last argument `char** message`. It may be NULL. Otherwise
 *   *message is set to NULL on LINK_OK, and on failure to a NUL-terminated UTF-8 text saying
 *   why (for the applies and the store, the C++ library's own message), which the caller
 *   frees with link_free; it stays NULL when memory for it runs out.
 * - A handle or pointer argument that must not be NULL and is gives LINK_NULL_ARGUMENT, and
 *   nothing else happens. A text is given as a pointer and a length in bytes (no NUL
 *   needed); the pointer may be NULL only when the length is 0. A text that is not
 *   well-formed UTF-8 gives LINK_INVALID_UTF8, and nothing changes.
 * - Outputs are written only on LINK_OK (except *message).
 * - Ownership: what the caller must free is said at each function, and is always freed
 *   with link_free. Pointers into a view (row texts, row sequence numbers, change lists)
 *   are the view's: they stay valid until the next successful apply or until the view is
 *   freed, whichever comes first. A failed apply and a GapResync leave them valid.
 * - Threads: a handle has one owner and no locks. Calls that only read a view (those
 *   taking `const link_view*`) may run at the same time as each other; nothing may run at
 *   the same time as a call that changes it. A store is used from one thread at a time.
 *   Different handles are independent. link_free may be called from any thread.
 *   LINK_BUSY is for a language binding that locks its objects: a call made while the same
 *   thread is already inside one on that object (from a signal handler, say) would run in
 *   the middle of it, so the binding refuses it with LINK_BUSY, and nothing runs (the Python
 *   binding does). The C functions never return LINK_BUSY themselves.
 * - A handle used after it was freed, or a pointer that does not point where it says, is
 *   undefined behaviour, as everywhere in C.
 */
#ifndef LINK_CLIENT_LINK_CLIENT_H
#define LINK_CLIENT_LINK_CLIENT_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

/* The version of this header, as link_version() and link_version_number() give the
 * library's: LINK_CLIENT_VERSION_NUMBER is MAJOR * 10000 + MINOR * 100 + PATCH (0.1.0 is
 * 100), for `#if LINK_CLIENT_VERSION_NUMBER >= ...`. Until 1.0, a new minor version may
 * change the interface; the shared library's file name carries MAJOR.MINOR. */
#define LINK_CLIENT_VERSION_MAJOR 0
#define LINK_CLIENT_VERSION_MINOR 1
#define LINK_CLIENT_VERSION_PATCH 0
#define LINK_CLIENT_VERSION_NUMBER \
  (LINK_CLIENT_VERSION_MAJOR * 10000 + LINK_CLIENT_VERSION_MINOR * 100 + LINK_CLIENT_VERSION_PATCH)

/* LINK_CLIENT_API marks the exported functions. A program using the shared library on
 * Windows defines LINK_CLIENT_SHARED, so that the functions are imported from the DLL: the
 * CMake target link::client_c_shared does so; with pkg-config, add -DLINK_CLIENT_SHARED. */
#if defined(_WIN32)
#if defined(LINK_CLIENT_C_BUILDING) && defined(LINK_CLIENT_SHARED)
#define LINK_CLIENT_API __declspec(dllexport)
#elif defined(LINK_CLIENT_SHARED)
#define LINK_CLIENT_API __declspec(dllimport)
#else
#define LINK_CLIENT_API
#endif
#elif defined(__GNUC__)
#define LINK_CLIENT_API __attribute__((visibility("default")))
#else
#define LINK_CLIENT_API
#endif

/* For C++ callers: no function throws. */
#if defined(__cplusplus)
#define LINK_CLIENT_NOEXCEPT noexcept
#else
#define LINK_CLIENT_NOEXCEPT
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* What a call came to. The numbers are fixed: new codes are only ever added. */
typedef enum link_status {
  LINK_OK = 0,
  LINK_NULL_ARGUMENT = 1,       /* a handle or pointer that must not be NULL was NULL */
  LINK_INVALID_UTF8 = 2,        /* a text argument is not well-formed UTF-8 */
  LINK_BAD_DOCUMENT = 3,        /* a delta, snapshot or entry that does not read; the view is
                                 * unchanged */
  LINK_OUT_OF_RANGE = 4,        /* a row index at or past the row count */
  LINK_OUT_OF_MEMORY = 5,       /* memory ran out; nothing changed */
  LINK_STORE_IN_USE = 6,        /* another store, in this process or another, has the file */
  LINK_NOT_A_STORE = 7,         /* not one of these stores (not SQLite, another app's, empty) */
  LINK_STORE_TOO_NEW = 8,       /* written by a newer version of this library */
  LINK_STORE_DAMAGED = 9,       /* corrupt or truncated contents */
  LINK_STORE_NOT_WRITABLE = 10, /* the file or its folder cannot be written, created or grown */
  LINK_CHANGES_DO_NOT_FIT = 11, /* no longer returned: saves take no change list */
  LINK_STORE_ERROR = 12,        /* anything else the store's database or the system reported */
  LINK_INTERNAL_ERROR = 13,     /* a fault in this library; please report it */
  LINK_VIEW_LENT = 14,   /* a view lent by a session: read it, change it through the session */
  LINK_STORE_MOVED = 15, /* the store's file was moved, deleted or replaced since it was opened:
                          * that save and every later one write nothing */
  LINK_BUSY = 16,        /* a binding's call on an object made inside a call on it: nothing ran */
  LINK_BAD_ARGUMENT = 17 /* a session's step: an argument it refused (an empty msg-id); nothing
                          * changed */
} link_status;

/* The status's name, such as "LINK_OK"; "LINK_UNKNOWN_STATUS" for a number that is none.
 * A static text: never freed. */
LINK_CLIENT_API const char* link_status_name(link_status status) LINK_CLIENT_NOEXCEPT;

/* This library's version, such as "0.1.0". A static text: never freed. */
LINK_CLIENT_API const char* link_version(void) LINK_CLIENT_NOEXCEPT;

/* The same as a number, as LINK_CLIENT_VERSION_NUMBER composes it (0.1.0 is 100): compared
 * with the header's macro, it tells a program which library it was loaded with. */
LINK_CLIENT_API uint32_t link_version_number(void) LINK_CLIENT_NOEXCEPT;

/* Frees what this library handed out to the caller: messages, texts, string lists and
 * sequence number arrays. NULL is allowed and does nothing. Use no other free on them. */
LINK_CLIENT_API void link_free(void* pointer) LINK_CLIENT_NOEXCEPT;

/* ---- The view ---------------------------------------------------------------------- */

typedef struct link_view link_view;

/* What an apply did (the C++ DeltaOutcome and SnapshotOutcome). */
typedef enum link_outcome {
  LINK_APPLIED = 0,    /* a delta: the rows from its `from` rewritten, its version taken */
  LINK_GAP_RESYNC = 1, /* a delta whose `from` is past the last row: nothing changed; ask for a
                        * snapshot */
  LINK_REPLACED = 2,   /* a snapshot: the rows replaced whole */
  LINK_MERGED = 3      /* a snapshot: merged into the rows held */
} link_outcome;

/* The outcome's name as the C++ library prints it: "Applied", "GapResync", "Replaced",
 * "Merged"; "" for a number that is none. A static text: never freed. */
LINK_CLIENT_API const char* link_outcome_name(link_outcome outcome) LINK_CLIENT_NOEXCEPT;

/* One step of a change list: what an apply did to the row list, as a list on screen
 * would be updated. Applying the steps in order to the rows before the apply gives exactly
 * the rows after it. */
typedef enum link_change_kind {
  LINK_CHANGE_RESET = 0,    /* the list replaced whole; `count`: the rows after it */
  LINK_CHANGE_REMOVED = 1,  /* `count` rows at `index` dropped */
  LINK_CHANGE_INSERTED = 2, /* `count` rows inserted at `index`, as they stand after the apply */
  LINK_CHANGE_CHANGED = 3   /* `count` rows at `index` replaced, as they stand after the apply */
} link_change_kind;

typedef struct link_change {
  link_change_kind kind;
  size_t index; /* in the list as it stands when this step is applied */
  size_t count;
} link_change;

/* What identifies a row across deltas and snapshots (the merge matches rows by it). */
typedef enum link_key_kind {
  LINK_KEY_NONE = 0,      /* a row without sequence numbers: the open turn; the value is 0 */
  LINK_KEY_INPUT_SEQ = 1, /* the row's input_seq */
  LINK_KEY_FIRST_SEQ = 2  /* no input_seq: the row's first sequence number */
} link_key_kind;

/* A list of texts handed out in one allocation: free the list with link_free, once. */
typedef struct link_string_list {
  size_t count;
  const char* const* items; /* count NUL-terminated UTF-8 texts */
  const size_t* lengths;    /* their lengths in bytes */
} link_string_list;

/* Creates the empty view (no rows, no own sends, version 0) in *view, which the caller
 * frees with link_view_free. */
LINK_CLIENT_API link_status link_view_new(link_view** view) LINK_CLIENT_NOEXCEPT;

/* Frees a view and everything it handed out pointers to. NULL does nothing, and so does a
 * view lent by a session (link_sync_session_view): the session frees it. */
LINK_CLIENT_API void link_view_free(link_view* view) LINK_CLIENT_NOEXCEPT;

/* Applies a delta document (JSON text). *outcome: LINK_APPLIED or LINK_GAP_RESYNC.
 * changes and change_count may both be NULL; otherwise *changes points to the apply's
 * change list, owned by the view (empty on GapResync). Malformed text: LINK_BAD_DOCUMENT,
 * message "bad delta: ..." as the C++ view gives it; the view is unchanged. */
LINK_CLIENT_API link_status link_view_apply_delta(link_view* view, const char* text, size_t length,
                                                  link_outcome* outcome,
                                                  const link_change** changes, size_t* change_count,
                                                  char** message) LINK_CLIENT_NOEXCEPT;

/* Applies a snapshot document ({"turns":[...], "after_predates_window":true?}).
 * *outcome: LINK_REPLACED or LINK_MERGED; the change list as for link_view_apply_delta.
 * Malformed text: LINK_BAD_DOCUMENT, message "bad snapshot: ..." or
 * "snapshot has no turns array"; the view is unchanged. */
LINK_CLIENT_API link_status link_view_apply_snapshot(link_view* view, const char* text,
                                                     size_t length, link_outcome* outcome,
                                                     const link_change** changes,
                                                     size_t* change_count,
                                                     char** message) LINK_CLIENT_NOEXCEPT;

/* Replaces the rows whole by a snapshot document's, whatever it is flagged: *outcome
 * LINK_REPLACED, and the change list one LINK_CHANGE_RESET (as for link_view_apply_delta).
 * The noted sends and the version are kept, so echoes already held are still this client's
 * and the pending sends are settled against the new rows: the repair of a view that
 * link_view_inconsistency flags. Malformed text as for link_view_apply_snapshot, the view
 * unchanged. */
LINK_CLIENT_API link_status link_view_replace_with_snapshot(link_view* view, const char* text,
                                                            size_t length, link_outcome* outcome,
                                                            const link_change** changes,
                                                            size_t* change_count,
                                                            char** message) LINK_CLIENT_NOEXCEPT;

/* The number of rows held. */
LINK_CLIENT_API link_status link_view_row_count(const link_view* view,
                                                size_t* count) LINK_CLIENT_NOEXCEPT;

/* Row `index`'s JSON text, byte for byte as the gateway sent it: *text points into the view
 * (no copy, not NUL-terminated), *length is its length in bytes. LINK_OUT_OF_RANGE for an
 * index at or past the row count. */
LINK_CLIENT_API link_status link_view_row_text(const link_view* view, size_t index,
                                               const char** text,
                                               size_t* length) LINK_CLIENT_NOEXCEPT;

/* Row `index`'s key: *kind, and *value (0 for LINK_KEY_NONE). */
LINK_CLIENT_API link_status link_view_row_key(const link_view* view, size_t index,
                                              link_key_kind* kind,
                                              uint64_t* value) LINK_CLIENT_NOEXCEPT;

/* Row `index`'s sequence numbers (its input_seq first, then each entry's seq): *seqs points
 * into the view, *count of them (0 for an open turn; *seqs may then be NULL). */
LINK_CLIENT_API link_status link_view_row_seqs(const link_view* view, size_t index,
                                               const uint64_t** seqs,
                                               size_t* count) LINK_CLIENT_NOEXCEPT;

/* The largest sequence number held: *has_cursor false, *cursor 0 when no row carries
 * one. */
LINK_CLIENT_API link_status link_view_cursor(const link_view* view, bool* has_cursor,
                                             uint64_t* cursor) LINK_CLIENT_NOEXCEPT;

/* The version of the last delta applied; 0 until one is. */
LINK_CLIENT_API link_status link_view_version(const link_view* view,
                                              uint64_t* version) LINK_CLIENT_NOEXCEPT;

/* Every sequence number held, row by row, in *seqs (the caller frees it with link_free;
 * NULL when *count is 0). */
LINK_CLIENT_API link_status link_view_seqs(const link_view* view, uint64_t** seqs, size_t* count,
                                           char** message) LINK_CLIENT_NOEXCEPT;

/* Records the msg-id of a message this client sent, so that its echo is recognised. Noting an
 * id twice is the same as once. LINK_OUT_OF_MEMORY when it could not be recorded. */
LINK_CLIENT_API link_status link_view_note_own_send(link_view* view, const char* msg_id,
                                                    size_t length,
                                                    char** message) LINK_CLIENT_NOEXCEPT;

/* Forgets a noted msg-id (a send that failed). *was_noted: whether it was noted. */
LINK_CLIENT_API link_status link_view_forget_own_send(link_view* view, const char* msg_id,
                                                      size_t length, bool* was_noted,
                                                      char** message) LINK_CLIENT_NOEXCEPT;

/* The noted msg-ids, in the order noted, whose echo is not among the held rows, in *sends
 * (the caller frees it with link_free). */
LINK_CLIENT_API link_status link_view_pending_sends(const link_view* view, link_string_list** sends,
                                                    char** message) LINK_CLIENT_NOEXCEPT;

/* Every noted msg-id, in the order noted, whether its echo has arrived or not, in *sends
 * (the caller frees it with link_free): what to note again on a view made afresh. */
LINK_CLIENT_API link_status link_view_own_sends(const link_view* view, link_string_list** sends,
                                                char** message) LINK_CLIENT_NOEXCEPT;

/* Whether a msg-id is noted (and not forgotten since), in *noted. */
LINK_CLIENT_API link_status link_view_is_noted(const link_view* view, const char* msg_id,
                                               size_t length, bool* noted,
                                               char** message) LINK_CLIENT_NOEXCEPT;

/* Whether a transcript entry, given as JSON text, is the gateway's echo of a message noted
 * with link_view_note_own_send. Text that is not one JSON value: LINK_BAD_DOCUMENT,
 * message "bad entry: ...". */
LINK_CLIENT_API link_status link_view_is_own_echo(const link_view* view, const char* entry,
                                                  size_t length, bool* is_own,
                                                  char** message) LINK_CLIENT_NOEXCEPT;

/* Whether one of row `index`'s entries is the echo of a noted msg-id, in *is_own.
 * LINK_OUT_OF_RANGE for an index at or past the row count. */
LINK_CLIENT_API link_status link_view_row_is_own_echo(const link_view* view, size_t index,
                                                      bool* is_own) LINK_CLIENT_NOEXCEPT;

/* The msg-id an entry (JSON text) carries when it is the echo of a user message: *msg_id
 * (the caller frees it with link_free) and its length in bytes in *msg_id_length, the
 * length counting every byte (a msg-id may hold a NUL, written \u0000 in the JSON); *msg_id
 * is also NUL-terminated. *msg_id NULL and *msg_id_length 0 when the entry is no echo. Text
 * that is not one JSON value: LINK_BAD_DOCUMENT, message "bad entry: ...". */
LINK_CLIENT_API link_status link_own_echo_msg_id(const char* entry, size_t length, char** msg_id,
                                                 size_t* msg_id_length,
                                                 char** message) LINK_CLIENT_NOEXCEPT;

/* The first thing about the held rows that a well-behaved gateway never produces, in words,
 * in *description (the caller frees it with link_free), or NULL for a consistent view. When
 * there is one, the view has drifted from the gateway's copy (a delta was lost): ask the
 * gateway for a snapshot and give it to link_view_replace_with_snapshot. Check it after every
 * apply, since a lost delta can leave the next one applying cleanly. */
LINK_CLIENT_API link_status link_view_inconsistency(const link_view* view, char** description,
                                                    char** message) LINK_CLIENT_NOEXCEPT;

/* ---- The store: a view kept in an SQLite file --------------------------------------- */

typedef struct link_view_store link_view_store;

/* Opens the store in the file at `path` (NUL-terminated UTF-8), creating an empty one when
 * the file does not exist, in *store, which the caller closes with link_view_store_close. The
 * store keeps the file to itself until it is closed. A refused file is left as it was:
 * LINK_STORE_IN_USE, LINK_NOT_A_STORE, LINK_STORE_TOO_NEW, LINK_STORE_DAMAGED,
 * LINK_STORE_NOT_WRITABLE or LINK_STORE_ERROR, with the store's message. */
LINK_CLIENT_API link_status link_view_store_open(const char* path, link_view_store** store,
                                                 char** message) LINK_CLIENT_NOEXCEPT;

/* Closes a store. NULL does nothing. */
LINK_CLIENT_API void link_view_store_close(link_view_store* store) LINK_CLIENT_NOEXCEPT;

/* The view as last saved (rows, version, noted sends) as a new view in *view, which the
 * caller frees with link_view_free. A saved row that does not read: LINK_STORE_DAMAGED. */
LINK_CLIENT_API link_status link_view_store_load(const link_view_store* store, link_view** view,
                                                 char** message) LINK_CLIENT_NOEXCEPT;

/* Saves `view`: afterwards link_view_store_load gives exactly its rows, version and noted sends,
 * whatever happened since the last save (saves skipped or failed, another view). The store
 * finds what changed itself and writes only that; nothing when nothing changed. A failed
 * save writes nothing, and the next one writes everything since the last that succeeded.
 * Errors: LINK_STORE_NOT_WRITABLE (a full disk), LINK_STORE_ERROR, LINK_OUT_OF_MEMORY,
 * LINK_STORE_MOVED (the file was moved, deleted or replaced since the open: this save and
 * every later one write nothing), ... */
LINK_CLIENT_API link_status link_view_store_save(link_view_store* store, const link_view* view,
                                                 char** message) LINK_CLIENT_NOEXCEPT;

/* The app's own small values that must agree with the view (a counter, a draft): any bytes
 * under a key of any bytes. link_view_store_set_value stages the value; the next
 * link_view_store_save writes it in the same transaction as the view (a failed save keeps it
 * staged). Limits: keys of 1 to 256 bytes, values of at most 65536 bytes, at most 1024 keys per
 * store; beyond them LINK_STORE_ERROR and nothing is staged. */
LINK_CLIENT_API link_status link_view_store_set_value(link_view_store* store, const char* key,
                                                      size_t key_length, const char* value,
                                                      size_t value_length,
                                                      char** message) LINK_CLIENT_NOEXCEPT;

/* The value under `key`: the staged one, else the saved one, in *value (malloc'ed, freed
 * with link_free; NUL-terminated beyond its *value_length bytes), or *value NULL and
 * *value_length 0 when there is none. */
LINK_CLIENT_API link_status link_view_store_value(const link_view_store* store, const char* key,
                                                  size_t key_length, char** value,
                                                  size_t* value_length,
                                                  char** message) LINK_CLIENT_NOEXCEPT;

/* ---- The session: the sync policy, done once ---------------------------------------------
 *
 * A session keeps a view in step with the gateway and decides what the app does next. The
 * app owns the connection: it hands each document the gateway sends to the session, and
 * after every call reads the step the session filled in: which rows changed on screen,
 * whether to ask the gateway for a snapshot (and with which cursor), a refused document for
 * the log, and a save that failed. A session opened on a file saves after every call that
 * changed something, and resumes from the file in the next run.
 *
 *   link_sync_session* session = NULL;
 *   link_step step;
 *   if (link_sync_session_open("chat.db", &session, &message) != LINK_OK) ...;
 *   link_sync_session_start(session, &step, NULL);            // a Reset to the rows held
 *   if (step.resync) request_snapshot(step.has_cursor ? &step.cursor : NULL);
 *   ... on each frame: link_sync_session_on_delta(session, text, length, &step, NULL); ...
 *   link_sync_session_free(session);
 *
 * Every call that takes a link_step fills it on LINK_OK. Its change list and texts belong to
 * the session: they stay valid until the next call that changes the session (any call
 * taking a non-const link_sync_session*) or until it is freed. A document the gateway sent
 * that does not read is no failure of the call: the step says so in `error` and asks for a
 * snapshot. The failures of a call are the conventions' (NULL, UTF-8, memory), and then
 * nothing changed: running out of memory anywhere in a call (the view, the session, the
 * store's save) is LINK_OUT_OF_MEMORY, with the session, its view, its file and the pending
 * sends exactly as before the call, and the step and what it pointed to left as the last call
 * that succeeded filled them. A session has one owner and no locks, as a view. */

typedef struct link_sync_session link_sync_session;

/* What the app does after a call on a session. */
typedef struct link_step {
  const link_change* changes; /* for the list on screen, as a view's change lists */
  size_t change_count;
  bool pending_changed; /* the pending sends differ from before the call */
  bool resync;          /* ask the gateway for a snapshot, */
  bool has_cursor;      /* telling it this cursor (none when has_cursor is false) */
  uint64_t cursor;
  const char* error; /* a refused document, for the log (the resync is already asked); NULL
                      * when none. NUL-terminated, error_length bytes. */
  size_t error_length;
  link_status save_error;         /* LINK_OK, or why the call's changes were not saved: the
                                   * session goes on in memory, and the next save that works
                                   * writes everything missed */
  const char* save_error_message; /* the store's message; NULL when saved */
  const char* msg_id; /* a send: the msg-id sent, NUL-terminated; NULL for other calls */
  size_t msg_id_length;
  link_status error_status; /* LINK_OK when `error` is NULL, else its kind: LINK_BAD_DOCUMENT
                             * (a document that does not read), LINK_INTERNAL_ERROR (a fault of
                             * this library on a document; the resync is asked for both), or
                             * LINK_BAD_ARGUMENT (an argument refused; nothing changed) */
} link_step;

/* A send whose echo has not arrived. */
typedef struct link_pending_send {
  const char* msg_id; /* NUL-terminated, msg_id_length bytes */
  size_t msg_id_length;
  const char* text; /* what the user typed, as given to the send; NUL-terminated */
  size_t text_length;
  bool from_earlier_run; /* noted before this session was opened: its fate is unknown */
} link_pending_send;

/* The pending sends in the order sent, handed out in one allocation: free it with link_free. */
typedef struct link_pending_list {
  size_t count;
  const link_pending_send* items;
} link_pending_list;

/* What a list of conversations shows of one file (see link_sync_session_summary), handed out
 * in one allocation: free it with link_free. */
typedef struct link_summary {
  size_t rows;
  const char* last_row; /* the last row's text, NUL-terminated; NULL when there are no rows */
  size_t last_row_length;
  uint64_t version;
  size_t pending; /* the sends whose echo has not arrived */
  /* The last item its screen shows: the last pending send's text when there is one
   * (last_is_pending), else the last row's text; NULL when there is neither. */
  const char* last_item;
  size_t last_item_length;
  bool last_is_pending;
} link_summary;

/* The summary of the session file at `path` (NUL-terminated UTF-8) in *summary, read
 * without loading its rows (a few reads of the file, whatever its rows). The file is opened
 * as link_sync_session_open opens it and let go of before the call returns: the same
 * statuses and messages for a file it refuses, LINK_STORE_IN_USE for a file another session
 * holds (ask that session instead); no file at `path`: an empty session's summary, and no
 * file made. */
LINK_CLIENT_API link_status link_sync_session_summary(const char* path, link_summary** summary,
                                                      char** message) LINK_CLIENT_NOEXCEPT;

/* Opens a session kept in the SQLite file at `path` (NUL-terminated UTF-8), created when
 * there is none, in *session, which the caller frees with link_sync_session_free. The statuses and
 * messages of link_view_store_open and link_view_store_load for a file that is refused. */
LINK_CLIENT_API link_status link_sync_session_open(const char* path, link_sync_session** session,
                                                   char** message) LINK_CLIENT_NOEXCEPT;

/* A session kept in memory only, in *session. */
LINK_CLIENT_API link_status link_sync_session_new(link_sync_session** session) LINK_CLIENT_NOEXCEPT;

/* Frees a session, its lent view and everything it handed out pointers to. NULL does
 * nothing. */
LINK_CLIENT_API void link_sync_session_free(link_sync_session* session) LINK_CLIENT_NOEXCEPT;

/* The first call: the step resets the list on screen to the rows held and asks for a
 * snapshot. */
LINK_CLIENT_API link_status link_sync_session_start(link_sync_session* session, link_step* step,
                                                    char** message) LINK_CLIENT_NOEXCEPT;

/* A delta document from the gateway. */
LINK_CLIENT_API link_status link_sync_session_on_delta(link_sync_session* session, const char* text,
                                                       size_t length, link_step* step,
                                                       char** message) LINK_CLIENT_NOEXCEPT;

/* A snapshot document from the gateway (the answer to a resync). */
LINK_CLIENT_API link_status link_sync_session_on_snapshot(link_sync_session* session,
                                                          const char* text, size_t length,
                                                          link_step* step,
                                                          char** message) LINK_CLIENT_NOEXCEPT;

/* The connection came back: the step asks for a snapshot. */
LINK_CLIENT_API link_status link_sync_session_on_reconnect(link_sync_session* session,
                                                           link_step* step,
                                                           char** message) LINK_CLIENT_NOEXCEPT;

/* Writes what the session keeps in memory only (the open turn's latest text, as a reply
 * streams in), so that a kill from then on loses nothing: for when the app goes to the
 * background. Nothing to write: an empty step. */
LINK_CLIENT_API link_status link_sync_session_flush(link_sync_session* session, link_step* step,
                                                    char** message) LINK_CLIENT_NOEXCEPT;

/* The user sent `text`: the step's msg_id is a new msg-id, unique across runs and devices,
 * noted (and saved, for a session on a file) before the call returns. Send the text with it. */
LINK_CLIENT_API link_status link_sync_session_send(link_sync_session* session, const char* text,
                                                   size_t length, link_step* step,
                                                   char** message) LINK_CLIENT_NOEXCEPT;

/* The same with a msg-id the app's transport made; the step's msg_id is a copy of it. */
LINK_CLIENT_API link_status link_sync_session_send_with_id(link_sync_session* session,
                                                           const char* text, size_t length,
                                                           const char* msg_id, size_t msg_id_length,
                                                           link_step* step,
                                                           char** message) LINK_CLIENT_NOEXCEPT;

/* The transport gave up on a send: its msg-id is forgotten. */
LINK_CLIENT_API link_status link_sync_session_send_failed(link_sync_session* session,
                                                          const char* msg_id, size_t length,
                                                          link_step* step,
                                                          char** message) LINK_CLIENT_NOEXCEPT;

/* Lends the session's view in *view, for the read-only link_view_* functions (rows, cursor,
 * echoes). It stays valid while the session lives; pointers into it, as the step's change
 * list, until the next call that changes the session. Changing it (an apply, noting or
 * forgetting a send) gives LINK_VIEW_LENT and does nothing; link_view_free ignores it. */
LINK_CLIENT_API link_status link_sync_session_view(const link_sync_session* session,
                                                   const link_view** view) LINK_CLIENT_NOEXCEPT;

/* The sends whose echo has not arrived, in *pending (the caller frees it with link_free). */
LINK_CLIENT_API link_status link_sync_session_pending(const link_sync_session* session,
                                                      link_pending_list** pending,
                                                      char** message) LINK_CLIENT_NOEXCEPT;

/* ---- The list on screen ---------------------------------------------------------------
 *
 * The session keeps the list a chat screen shows: every row held, in order, then the sends
 * whose echo has not arrived, in the order sent (see link_session/screen.hpp for the rules of
 * the ids). After each call, take the screen with link_sync_session_screen and read the
 * changes that lead to it from the screen before the call with
 * link_sync_session_screen_changes (in order) or link_sync_session_screen_batch (as UIKit's
 * performBatchUpdates takes them). A screen handle never changes: it may be read on any
 * thread, while the session goes on, until the app frees it with link_screen_free; the texts
 * it hands out stay valid as long as the handle. */

typedef struct link_screen link_screen;

/* What an item on screen is. */
typedef enum link_screen_item_kind {
  LINK_ITEM_ROW = 0,     /* a row: text is its JSON text */
  LINK_ITEM_SENDING = 1, /* a send whose echo has not arrived: text is what was typed */
  LINK_ITEM_FAILED = 2   /* a send the transport gave up on, shown until dismissed or sent again */
} link_screen_item_kind;

typedef struct link_screen_item {
  uint64_t id; /* stable while it is the same item; unique within a screen */
  link_screen_item_kind kind;
  const char* text; /* text_length bytes, not NUL-terminated */
  size_t text_length;
  const char* msg_id; /* a send's msg-id; for a row, the msg-id of the own send it echoes,
                       * or msg_id_length 0 */
  size_t msg_id_length;
  bool from_earlier_run; /* a sending item noted before this session was opened */
} link_screen_item;

/* A step of the sequential form of the screen's changes. */
typedef enum link_screen_change_kind {
  LINK_SCREEN_RESET = 0,    /* the list replaced whole; `count`: the items after it */
  LINK_SCREEN_REMOVED = 1,  /* `count` items at `index` gone */
  LINK_SCREEN_INSERTED = 2, /* `count` items now at `index`; read them from the screen */
  LINK_SCREEN_CHANGED = 3,  /* `count` items at `index` changed in place (the same ids) */
  LINK_SCREEN_MOVED = 4     /* the item at `index` moved to `to` */
} link_screen_change_kind;

typedef struct link_screen_change {
  link_screen_change_kind kind;
  size_t index; /* in the list as it stands when this change is applied */
  size_t count;
  size_t to; /* LINK_SCREEN_MOVED: where the item stands once moved */
} link_screen_change;

/* The batch form: removals and reloads at positions before, insertions after, moves from
 * before (moved_from[i]) to after (moved_to[i]). An item both moved and changed is named in
 * both moved and reloaded. */
typedef struct link_screen_batch {
  const size_t* removed;
  size_t removed_count;
  const size_t* inserted;
  size_t inserted_count;
  const size_t* reloaded;
  size_t reloaded_count;
  const size_t* moved_from;
  const size_t* moved_to;
  size_t moved_count;
} link_screen_batch;

/* The screen after the last call, in *screen, which the caller frees with link_screen_free. */
LINK_CLIENT_API link_status link_sync_session_screen(const link_sync_session* session,
                                                     link_screen** screen) LINK_CLIENT_NOEXCEPT;

/* The last call's changes to the screen, in order: *changes (NULL when none) and *count,
 * valid until the next call that changes the session. */
LINK_CLIENT_API link_status link_sync_session_screen_changes(const link_sync_session* session,
                                                             const link_screen_change** changes,
                                                             size_t* count) LINK_CLIENT_NOEXCEPT;

/* The same changes as one batch, in *batch, its arrays valid as the changes are. */
LINK_CLIENT_API link_status link_sync_session_screen_batch(
    const link_sync_session* session, link_screen_batch* batch) LINK_CLIENT_NOEXCEPT;

/* Takes a failed send's item off the screen; any other msg-id changes nothing. */
LINK_CLIENT_API link_status link_sync_session_dismiss(link_sync_session* session,
                                                      const char* msg_id, size_t length,
                                                      link_step* step,
                                                      char** message) LINK_CLIENT_NOEXCEPT;

/* Frees a screen handle. NULL does nothing. */
LINK_CLIENT_API void link_screen_free(link_screen* screen) LINK_CLIENT_NOEXCEPT;

/* The number of items on the screen; 0 for NULL. */
LINK_CLIENT_API size_t link_screen_count(const link_screen* screen) LINK_CLIENT_NOEXCEPT;

/* Item `index` in *item. LINK_NULL_ARGUMENT for NULL pointers, LINK_OUT_OF_RANGE past the
 * last item. */
LINK_CLIENT_API link_status link_screen_item_at(const link_screen* screen, size_t index,
                                                link_screen_item* item) LINK_CLIENT_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif /* LINK_CLIENT_LINK_CLIENT_H */
