/* c-session-bad-calls: the session's C functions refuse each bad call with its status and
 * message and leave every output as it was; the view a session lends refuses every change
 * with LINK_VIEW_LENT and is not freed by link_view_free.
 *
 * The fixture: a session in memory holding one row, with "u-1" sent, and a file that is not
 * SQLite. The outputs of every call point into one block filled with a marker byte
 * beforehand; after a failure the block must still hold only the marker. */
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "link_client/link_client.h"

/* Relative to the working directory: main writes this file before the cases run, the open and
   summary cases name it, and main removes it at the end. */
#define NOT_A_STORE_FILE "c-session-bad-calls-not-a-store.db"

/* An array and not a pointer, because TEXT takes its length with sizeof. It gives the fixture its
   row, and it is also the well-formed text of the on_delta cases with a NULL session or step, so
   that the NULL is the only thing wrong there. */
static const char one_row_delta[] =
    "{\"version\":1,\"from\":0,\"turns\":[{\"input\":\"hi\",\"input_seq\":1,\"entries\":[]}]}";

/* The session owns the view, so `lent` can be read only until the session is freed. */
typedef struct fixture {
  link_sync_session* session; /* one row; "u-1" sent */
  const link_view* lent;      /* the session's view */
} fixture;

/* Every output any call writes: filled with MARK before each call. */
typedef struct outputs {
  link_step step;
  link_sync_session* session;
  const link_view* view;
  link_pending_list* pending;
  link_outcome outcome;
  const link_change* changes;
  size_t count;
  bool flag;
} outputs;
/* Not zero, so that a call that clears an output on failure is noticed too: a `count` set to 0
   turns its 0xA5 bytes into 0x00. */
#define MARK 0xA5

/* One signature for all calls, so that a table can hold them. `message` is passed on as the call's
   last argument; calls whose function takes no message ignore it, as they do a fixture or an
   output they don't need. */
typedef link_status (*call_function)(fixture* f, outputs* out, char** message);

/* One row of the table: the call to make, and the status and message it must end with. `name`
   serves only to label failures. */
typedef struct bad_call {
  const char* name;
  call_function call;
  link_status expected;
  /* The message's expected start (the whole message when it ends in '$'), NULL when the
   * function takes no message. */
  const char* message;
} bad_call;

/* Expands to two arguments, the pointer and the length without the closing NUL: TEXT("hello")
   passes "hello", 5. It needs a literal or a char array; with a pointer, sizeof would give the
   size of the pointer. */
#define TEXT(literal) literal, sizeof literal - 1

/* ---- The calls -------------------------------------------------------------------------- */

static link_status open_null_path(fixture* f, outputs* o, char** m) {
  (void)f;
  return link_sync_session_open(NULL, &o->session, m);
}
static link_status open_null_out(fixture* f, outputs* o, char** m) {
  (void)f;
  (void)o;
  /* The path is well-formed, so the refusal can only be about the missing out pointer. */
  return link_sync_session_open("c-session-bad-calls.db", NULL, m);
}
static link_status open_invalid_utf8(fixture* f, outputs* o, char** m) {
  (void)f;
  /* ED A0 80 would encode the surrogate U+D800, which UTF-8 forbids. "c-session-" takes offsets 0
     to 9, so the table expects the invalid byte at offset 10. */
  return link_sync_session_open("c-session-\xED\xA0\x80.db", &o->session, m);
}
static link_status open_not_a_store(fixture* f, outputs* o, char** m) {
  (void)f;
  return link_sync_session_open(NOT_A_STORE_FILE, &o->session, m);
}
static link_status summary_null_path(fixture* f, outputs* o, char** m) {
  link_summary* summary = NULL;
  (void)f;
  (void)o;
  return link_sync_session_summary(NULL, &summary, m);
}
static link_status summary_null_out(fixture* f, outputs* o, char** m) {
  (void)f;
  (void)o;
  return link_sync_session_summary("c-session-bad-calls.db", NULL, m);
}
static link_status summary_invalid_utf8(fixture* f, outputs* o, char** m) {
  link_summary* summary = NULL;
  (void)f;
  (void)o;
  return link_sync_session_summary("c-session-\xED\xA0\x80.db", &summary, m);
}
static link_status summary_not_a_store(fixture* f, outputs* o, char** m) {
  link_summary* summary = NULL;
  (void)f;
  (void)o;
  return link_sync_session_summary(NOT_A_STORE_FILE, &summary, m);
}
static link_status new_null_out(fixture* f, outputs* o, char** m) {
  (void)f;
  (void)o;
  (void)m;
  /* The function has no message parameter, so the table entry has to say NO_MESSAGE; otherwise
     run_case would wait for a message that cannot come. */
  return link_sync_session_new(NULL);
}
static link_status start_null_session(fixture* f, outputs* o, char** m) {
  (void)f;
  return link_sync_session_start(NULL, &o->step, m);
}
static link_status start_null_step(fixture* f, outputs* o, char** m) {
  (void)o;
  return link_sync_session_start(f->session, NULL, m);
}
static link_status reconnect_null_session(fixture* f, outputs* o, char** m) {
  (void)f;
  return link_sync_session_on_reconnect(NULL, &o->step, m);
}
static link_status reconnect_null_step(fixture* f, outputs* o, char** m) {
  (void)o;
  return link_sync_session_on_reconnect(f->session, NULL, m);
}
static link_status flush_null_session(fixture* f, outputs* o, char** m) {
  (void)f;
  return link_sync_session_flush(NULL, &o->step, m);
}
static link_status flush_null_step(fixture* f, outputs* o, char** m) {
  (void)o;
  return link_sync_session_flush(f->session, NULL, m);
}
static link_status delta_null_session(fixture* f, outputs* o, char** m) {
  (void)f;
  return link_sync_session_on_delta(NULL, TEXT(one_row_delta), &o->step, m);
}
static link_status delta_null_step(fixture* f, outputs* o, char** m) {
  (void)o;
  return link_sync_session_on_delta(f->session, TEXT(one_row_delta), NULL, m);
}
static link_status delta_null_text_with_length(fixture* f, outputs* o, char** m) {
  /* NULL and a length that is not zero belong together here: the expected message refuses the
     pair, not the pointer alone. */
  return link_sync_session_on_delta(f->session, NULL, 4, &o->step, m);
}
static link_status snapshot_null_session(fixture* f, outputs* o, char** m) {
  (void)f;
  return link_sync_session_on_snapshot(NULL, TEXT("{\"turns\":[]}"), &o->step, m);
}
static link_status snapshot_null_step(fixture* f, outputs* o, char** m) {
  (void)o;
  return link_sync_session_on_snapshot(f->session, TEXT("{\"turns\":[]}"), NULL, m);
}
static link_status snapshot_null_text_with_length(fixture* f, outputs* o, char** m) {
  return link_sync_session_on_snapshot(f->session, NULL, 2, &o->step, m);
}
static link_status send_null_session(fixture* f, outputs* o, char** m) {
  (void)f;
  return link_sync_session_send(NULL, TEXT("hello"), &o->step, m);
}
static link_status send_null_step(fixture* f, outputs* o, char** m) {
  (void)o;
  /* The session is the live one, so a call that queued the text before it refused the NULL step
     would leave two pending sends, and check_unchanged would report it. */
  return link_sync_session_send(f->session, TEXT("hello"), NULL, m);
}
static link_status send_null_text_with_length(fixture* f, outputs* o, char** m) {
  return link_sync_session_send(f->session, NULL, 5, &o->step, m);
}
static link_status send_invalid_utf8(fixture* f, outputs* o, char** m) {
  /* C3 opens a sequence of two bytes and the text ends there, since TEXT leaves out the NUL. "caf"
     takes offsets 0 to 2, so the invalid byte is at 3. */
  return link_sync_session_send(f->session, TEXT("caf\xC3"), &o->step, m);
}
static link_status send_with_id_null_session(fixture* f, outputs* o, char** m) {
  (void)f;
  /* "u-2" is an id the fixture has not sent, so the refusal cannot come from a repeated id. */
  return link_sync_session_send_with_id(NULL, TEXT("hello"), TEXT("u-2"), &o->step, m);
}
static link_status send_with_id_null_step(fixture* f, outputs* o, char** m) {
  (void)o;
  return link_sync_session_send_with_id(f->session, TEXT("hello"), TEXT("u-2"), NULL, m);
}
static link_status send_with_id_invalid_text(fixture* f, outputs* o, char** m) {
  /* The byte FF occurs nowhere in UTF-8, so the text is invalid from offset 0. The id is valid,
     which ties the message to `text`. */
  return link_sync_session_send_with_id(f->session, TEXT("\xFF"), TEXT("u-2"), &o->step, m);
}
static link_status send_with_id_invalid_msg_id(fixture* f, outputs* o, char** m) {
  /* C0 AF is an overlong form of "/", which UTF-8 forbids. It follows "u-", so the offset is 2,
     and the text is valid, so the message must name `msg_id`. */
  return link_sync_session_send_with_id(f->session, TEXT("hello"), TEXT("u-\xC0\xAF"), &o->step, m);
}
static link_status send_with_id_null_msg_id_with_length(fixture* f, outputs* o, char** m) {
  return link_sync_session_send_with_id(f->session, TEXT("hello"), NULL, 3, &o->step, m);
}
static link_status send_failed_null_session(fixture* f, outputs* o, char** m) {
  (void)f;
  return link_sync_session_send_failed(NULL, TEXT("u-1"), &o->step, m);
}
static link_status send_failed_null_step(fixture* f, outputs* o, char** m) {
  (void)o;
  /* "u-1" is the send the fixture holds, so the id gives no reason to refuse; the NULL step is the
     only one. */
  return link_sync_session_send_failed(f->session, TEXT("u-1"), NULL, m);
}
static link_status send_failed_invalid_utf8(fixture* f, outputs* o, char** m) {
  /* The same surrogate bytes as in the path cases, here after the two bytes of "u-", hence offset
     2. */
  return link_sync_session_send_failed(f->session, TEXT("u-\xED\xA0\x80"), &o->step, m);
}
static link_status send_failed_null_msg_id_with_length(fixture* f, outputs* o, char** m) {
  return link_sync_session_send_failed(f->session, NULL, 3, &o->step, m);
}
static link_status view_null_session(fixture* f, outputs* o, char** m) {
  (void)f;
  (void)m;
  return link_sync_session_view(NULL, &o->view);
}
static link_status view_null_out(fixture* f, outputs* o, char** m) {
  (void)o;
  (void)m;
  return link_sync_session_view(f->session, NULL);
}
static link_status pending_null_session(fixture* f, outputs* o, char** m) {
  (void)f;
  return link_sync_session_pending(NULL, &o->pending, m);
}
static link_status pending_null_out(fixture* f, outputs* o, char** m) {
  (void)o;
  return link_sync_session_pending(f->session, NULL, m);
}

/* The lent view: every call that would change it. Its handle is const; a caller that casts
 * the const away is what these stand for. */
static link_view* lent_as_mutable(fixture* f) {
  link_view* view;
  /* Copying the pointer's bytes drops the const without a cast. Both pointer types have the same
     representation, so `view` points to the same view as `f->lent`. */
  memcpy(&view, &f->lent, sizeof view);
  return view;
}
static link_status lent_apply_delta(fixture* f, outputs* o, char** m) {
  /* Three outputs are at stake in one call, the outcome, the changes and their count; run_case
     finds a write to any of them. */
  return link_view_apply_delta(lent_as_mutable(f), TEXT(one_row_delta), &o->outcome, &o->changes,
                               &o->count, m);
}
static link_status lent_apply_snapshot(fixture* f, outputs* o, char** m) {
  return link_view_apply_snapshot(lent_as_mutable(f), TEXT("{\"turns\":[]}"), &o->outcome,
                                  &o->changes, &o->count, m);
}
static link_status lent_replace(fixture* f, outputs* o, char** m) {
  return link_view_replace_with_snapshot(lent_as_mutable(f), TEXT("{\"turns\":[]}"), &o->outcome,
                                         &o->changes, &o->count, m);
}
static link_status lent_note(fixture* f, outputs* o, char** m) {
  (void)o;
  return link_view_note_own_send(lent_as_mutable(f), TEXT("u-9"), m);
}
static link_status lent_forget(fixture* f, outputs* o, char** m) {
  /* "u-1" was really sent in this session, so the refusal cannot be put down to an unknown id. */
  return link_view_forget_own_send(lent_as_mutable(f), TEXT("u-1"), &o->flag, m);
}

/* As the `message` of a case it makes run_case pass NULL for the message argument and skip the
   checks of the text. */
#define NO_MESSAGE NULL
/* Builds the whole message from adjacent literals, with # turning the offset into text:
   UTF8("path", 10) gives "path is not UTF-8: invalid byte at offset 10$". */
#define UTF8(argument, offset) argument " is not UTF-8: invalid byte at offset " #offset "$"
#define LENT "the view is lent by a session: change it through the session$"

/* The cases run in this order on one shared session, so each must leave it as it found it. A new
   call function runs only once it has an entry here; main takes the number of cases from the
   array's size. The "not a store: " entries have no '$', so any text may follow that start. */
static const bad_call cases[] = {
    /* NULL handles and out pointers. */
    {"open: NULL path", open_null_path, LINK_NULL_ARGUMENT, "path is NULL$"},
    {"open: NULL session", open_null_out, LINK_NULL_ARGUMENT, "session is NULL$"},
    {"summary: NULL path", summary_null_path, LINK_NULL_ARGUMENT, "path is NULL$"},
    {"summary: NULL summary", summary_null_out, LINK_NULL_ARGUMENT, "summary is NULL$"},
    {"new: NULL session", new_null_out, LINK_NULL_ARGUMENT, NO_MESSAGE},
    {"start: NULL session", start_null_session, LINK_NULL_ARGUMENT, "session is NULL$"},
    {"start: NULL step", start_null_step, LINK_NULL_ARGUMENT, "step is NULL$"},
    {"on_reconnect: NULL session", reconnect_null_session, LINK_NULL_ARGUMENT, "session is NULL$"},
    {"on_reconnect: NULL step", reconnect_null_step, LINK_NULL_ARGUMENT, "step is NULL$"},
    {"flush: NULL session", flush_null_session, LINK_NULL_ARGUMENT, "session is NULL$"},
    {"flush: NULL step", flush_null_step, LINK_NULL_ARGUMENT, "step is NULL$"},
    {"on_delta: NULL session", delta_null_session, LINK_NULL_ARGUMENT, "session is NULL$"},
    {"on_delta: NULL step", delta_null_step, LINK_NULL_ARGUMENT, "step is NULL$"},
    {"on_snapshot: NULL session", snapshot_null_session, LINK_NULL_ARGUMENT, "session is NULL$"},
    {"on_snapshot: NULL step", snapshot_null_step, LINK_NULL_ARGUMENT, "step is NULL$"},
    {"send: NULL session", send_null_session, LINK_NULL_ARGUMENT, "session is NULL$"},
    {"send: NULL step", send_null_step, LINK_NULL_ARGUMENT, "step is NULL$"},
    {"send_with_id: NULL session", send_with_id_null_session, LINK_NULL_ARGUMENT,
     "session is NULL$"},
    {"send_with_id: NULL step", send_with_id_null_step, LINK_NULL_ARGUMENT, "step is NULL$"},
    {"send_failed: NULL session", send_failed_null_session, LINK_NULL_ARGUMENT, "session is NULL$"},
    {"send_failed: NULL step", send_failed_null_step, LINK_NULL_ARGUMENT, "step is NULL$"},
    {"view: NULL session", view_null_session, LINK_NULL_ARGUMENT, NO_MESSAGE},
    {"view: NULL view", view_null_out, LINK_NULL_ARGUMENT, NO_MESSAGE},
    {"pending: NULL session", pending_null_session, LINK_NULL_ARGUMENT, "session is NULL$"},
    {"pending: NULL pending", pending_null_out, LINK_NULL_ARGUMENT, "pending is NULL$"},

    /* Texts: NULL with a length, and the app's own texts that are not UTF-8. */
    {"on_delta: NULL text, length 4", delta_null_text_with_length, LINK_NULL_ARGUMENT,
     "text is NULL with a length$"},
    {"on_snapshot: NULL text, length 2", snapshot_null_text_with_length, LINK_NULL_ARGUMENT,
     "text is NULL with a length$"},
    {"send: NULL text, length 5", send_null_text_with_length, LINK_NULL_ARGUMENT,
     "text is NULL with a length$"},
    {"send_with_id: NULL msg-id, length 3", send_with_id_null_msg_id_with_length,
     LINK_NULL_ARGUMENT, "msg_id is NULL with a length$"},
    {"send_failed: NULL msg-id, length 3", send_failed_null_msg_id_with_length, LINK_NULL_ARGUMENT,
     "msg_id is NULL with a length$"},
    {"open: surrogate in path", open_invalid_utf8, LINK_INVALID_UTF8, UTF8("path", 10)},
    {"summary: surrogate in path", summary_invalid_utf8, LINK_INVALID_UTF8, UTF8("path", 10)},
    {"send: truncated sequence in text", send_invalid_utf8, LINK_INVALID_UTF8, UTF8("text", 3)},
    {"send_with_id: 0xFF in text", send_with_id_invalid_text, LINK_INVALID_UTF8, UTF8("text", 0)},
    {"send_with_id: overlong form in msg-id", send_with_id_invalid_msg_id, LINK_INVALID_UTF8,
     UTF8("msg_id", 2)},
    {"send_failed: surrogate in msg-id", send_failed_invalid_utf8, LINK_INVALID_UTF8,
     UTF8("msg_id", 2)},

    /* The store's refusal of a file. */
    {"open: not SQLite", open_not_a_store, LINK_NOT_A_STORE, "not a store: "},
    {"summary: not SQLite", summary_not_a_store, LINK_NOT_A_STORE, "not a store: "},

    /* The lent view changes only through its session. */
    {"lent view: apply_delta", lent_apply_delta, LINK_VIEW_LENT, LENT},
    {"lent view: apply_snapshot", lent_apply_snapshot, LINK_VIEW_LENT, LENT},
    {"lent view: replace_with_snapshot", lent_replace, LINK_VIEW_LENT, LENT},
    {"lent view: note_own_send", lent_note, LINK_VIEW_LENT, LENT},
    {"lent view: forget_own_send", lent_forget, LINK_VIEW_LENT, LENT},
};

/* ---- The runner -------------------------------------------------------------------------- */

static int failures = 0;

/* Reports and counts, but does not stop, so one run shows the failures of all cases. */
static void failure(const char* name, const char* what) {
  fprintf(stderr, "FAIL %s: %s\n", name, what);
  ++failures;
}

/* Whether `message` is what `expected` says: its start, or all of it when it ends in '$'. */
static bool message_matches(const char* message, const char* expected) {
  size_t length = strlen(expected);
  /* The length is tested first, because an empty `expected` has no last character to look at. */
  if (length > 0 && expected[length - 1] == '$') {
    /* The lengths must agree as well, or a longer message with the right start would pass. "path
       is NULL$" has 13 characters, so the message must have exactly 12. */
    return strlen(message) == length - 1 && strncmp(message, expected, length - 1) == 0;
  }
  /* strncmp stops at the end of a shorter message, which then counts as different, so nothing is
     read past it. */
  return strncmp(message, expected, length) == 0;
}

/* Makes one call with marked outputs and checks its status, its outputs and its message in turn. A
   wrong status does not end the checks, so one case can report several failures. */
static void run_case(fixture* f, const bad_call* c) {
  /* Only its address matters: it stands for "never written", which tells a call that left
     `*message` alone from one that set it to NULL. */
  static char unset;
  outputs out, untouched;
  char* message = &unset;
  link_status status;

  memset(&out, MARK, sizeof out);
  /* Both blocks are filled whole, padding included, so that memcmp can compare them byte for byte. */
  memset(&untouched, MARK, sizeof untouched);
  status = c->call(f, &out, c->message != NO_MESSAGE ? &message : NULL);
  if (status != c->expected) {
    char text[160];
    snprintf(text, sizeof text, "expected %s, got %s", link_status_name(c->expected),
             link_status_name(status));
    failure(c->name, text);
  }
  /* Only a failed call must leave the outputs alone. If a call succeeds against expectation, the
     status check has reported it already. */
  if (status != LINK_OK && memcmp(&out, &untouched, sizeof out) != 0)
    failure(c->name, "an output was written on failure");
  if (c->message == NO_MESSAGE) return;
  /* The marker has to be ruled out before NULL and before the text is read, since `unset` is a
     single char and not the library's message. */
  if (message == &unset) {
    failure(c->name, "*message was not set");
  } else if (message == NULL) {
    failure(c->name, "no message");
  } else if (!message_matches(message, c->message)) {
    fprintf(stderr, "FAIL %s: message \"%s\", expected \"%s\"\n", c->name, message, c->message);
    ++failures;
  }
  /* A message the library set is the caller's to release with link_free; the address of the static
     `unset` must not get there. */
  if (message != &unset) link_free(message);
}

/* The session still holds its one row and its one pending send, "u-1" with its text. */
static void check_unchanged(fixture* f, const char* when) {
  size_t rows = 0;
  link_pending_list* pending = NULL;
  /* `rows` starts at 0 and is looked at only after LINK_OK. */
  if (link_view_row_count(f->lent, &rows) != LINK_OK || rows != 1)
    failure(when, "the session does not hold its one row");
  /* The order matters: the list is read only after LINK_OK, and its first item only once the count
     is known to be 1. */
  if (link_sync_session_pending(f->session, &pending, NULL) != LINK_OK || pending->count != 1 ||
      strcmp(pending->items[0].msg_id, "u-1") != 0 || strcmp(pending->items[0].text, "hi") != 0)
    failure(when, "the pending send is not u-1 \"hi\"");
  /* One call releases the list, and the strings of its items are not freed singly, so the
     comparisons above have to come first. */
  link_free(pending);
}

int main(void) {
  fixture f;
  link_step step;
  size_t i;
  FILE* not_a_store;

  /* "wb" empties a file left by an earlier run, so the content is just the line written below. */
  not_a_store = fopen(NOT_A_STORE_FILE, "wb");
  if (not_a_store == NULL ||
      fputs("these are not the bytes of an SQLite database\n", not_a_store) < 0) {
    fprintf(stderr, "c-session-bad-calls: cannot write %s\n", NOT_A_STORE_FILE);
    return 1;
  }
  /* Closed before the cases run, so that the buffered text is in the file when the library opens
     it. */
  fclose(not_a_store);

  /* Each call needs the ones before it, and || stops at the first that fails: the session is made
     and started, gets its row, sends "u-1" and then lends its view. `step` is there because the
     calls refuse NULL for it; its content is not used. */
  if (link_sync_session_new(&f.session) != LINK_OK ||
      link_sync_session_start(f.session, &step, NULL) != LINK_OK ||
      link_sync_session_on_delta(f.session, TEXT(one_row_delta), &step, NULL) != LINK_OK ||
      link_sync_session_send_with_id(f.session, TEXT("hi"), TEXT("u-1"), &step, NULL) != LINK_OK ||
      link_sync_session_view(f.session, &f.lent) != LINK_OK) {
    fprintf(stderr, "c-session-bad-calls: the fixture cannot be set up\n");
    return 1;
  }

  for (i = 0; i < sizeof cases / sizeof cases[0]; ++i) run_case(&f, &cases[i]);
  /* Checked once, after the last case, so a failure here does not tell which case changed the
     session. */
  check_unchanged(&f, "after the cases");

  /* Freeing the lent view does nothing: it is still the session's, and reads. */
  link_view_free(lent_as_mutable(&f));
  /* This reads through `lent` again, which would not be possible if link_view_free had released
     the view. */
  check_unchanged(&f, "after link_view_free on the lent view");

  /* Comes after the last read through `lent`, since the view goes with its session. The next call
     checks that freeing NULL is accepted. */
  link_sync_session_free(f.session);
  link_sync_session_free(NULL);
  remove(NOT_A_STORE_FILE);
  if (failures > 0) {
    /* The count is of failed checks, not of cases: a case with a wrong status and a wrong message
       adds two. */
    fprintf(stderr, "c-session-bad-calls: %d failures\n", failures);
    return 1;
  }
  return 0;
}
