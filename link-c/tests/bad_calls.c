/* c-bad-calls: the C interface refuses each bad call with its status and message, leaves
 * every output as it was, and sets *message to NULL on success.
 *
 * Each case is one call on a small fixture: a view holding one row (a noted send "u-1"), a
 * new store opened on a scratch file, and a file that is not SQLite. The outputs of every
 * call point into one block filled with a marker byte beforehand; after a failure the block
 * must still hold only the marker. */
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "link_client/link_client.h"

/* A relative name, so the file lands in the working directory. main removes it before the run and
   again at the end. */
#define STORE_FILE "c-bad-calls-store.db"
/* main writes one line of plain text into this file for store_open_not_a_store. */
#define NOT_A_STORE_FILE "c-bad-calls-not-a-store.db"
/* The twelve ASCII bytes of "c-bad-calls-" come before ED A0 80, the encoded form of the surrogate
   U+D800, so the refusal must name offset 12. */
#define BAD_PATH_FILE "c-bad-calls-\xED\xA0\x80.db"

/* One turn with an input and no entries, which makes one row. main builds the fixture from it, and
   cases whose arguments are refused reuse it because nothing is wrong with the document itself. */
static const char one_row_delta[] =
    "{\"version\":1,\"from\":0,\"turns\":[{\"input\":\"hi\",\"input_seq\":1,\"entries\":[]}]}";
/* The msg-id sits under three layers of quoting: C escapes, then a JSON string, then entities in
   the json attribute. Undone, the attribute reads {"msg-id":"u-1"}, the send that the fixture has
   noted. */
static const char echo_entry[] =
    "{\"Context\":{\"kind\":\"drovan_message\",\"body\":\"<EVENT type=\\\"user-msg\\\" "
    "from=\\\"mobile-gw\\\" json=\\\"{&quot;msg-id&quot;:&quot;u-1&quot;}\\\">hi</EVENT>\"}}";

/* One fixture is shared by the whole table, so a case that changes it must put it back. main
   checks at the end that the view still has its one row and its noted "u-1". */
typedef struct fixture {
  link_view* view;        /* one row; "u-1" noted */
  link_view_store* store; /* open on STORE_FILE, empty */
} fixture;

/* Every output any call writes: filled with MARK before each call. */
typedef struct outputs {
  /* A case passes the addresses of the fields its function writes, and the other fields stay
     marked. A new kind of output needs a field here, or run_case cannot see a stray write to it. */
  link_outcome outcome;
  const link_change* changes;
  size_t count;
  const char* text;
  size_t length;
  link_key_kind kind;
  uint64_t value;
  const uint64_t* row_seqs;
  bool flag;
  /* On success this is a block of the caller's own, which the case itself must release with
     link_free, as seqs_ok does. The same goes for list and string below. */
  uint64_t* seqs;
  link_string_list* list;
  char* string;
  /* The cases that pass this field or store expect a refusal, so no code here closes what they
     would receive. */
  link_view* view;
  link_view_store* store;
} outputs;
/* The marker is not zero, so an output that a failing call merely clears to 0, false or NULL is
   noticed too. */
#define MARK 0xA5

/* One signature lets the table hold calls with different parameters. m is NULL in the cases marked
   NO_MESSAGE, so a function called there must not write through it. */
typedef link_status (*call_function)(fixture* f, outputs* out, char** message);

/* One row of the table: the name to print, the wrapper that makes the call, and what must come
   back. */
typedef struct bad_call {
  const char* name;
  call_function call;
  /* Compared with what the wrapper returns. Wrappers that check results themselves return
     LINK_INTERNAL_ERROR when a value is wrong, which no row expects, so run_case reports it. */
  link_status expected;
  /* The message's expected start (the whole message when it ends in '$'), NULL when the
   * function takes no message. On LINK_OK the message must be NULL. */
  const char* message;
} bad_call;

/* ---- The calls -------------------------------------------------------------------------- */

#define TEXT(literal) literal, sizeof literal - 1

static link_status delta_null_view(fixture* f, outputs* o, char** m) {
  (void)f;
  /* TEXT expands to two arguments, the characters and their count without the closing NUL. It
     needs an array or a literal: on a pointer, sizeof would give the size of the pointer. */
  return link_view_apply_delta(NULL, TEXT(one_row_delta), &o->outcome, &o->changes, &o->count, m);
}
static link_status snapshot_null_view(fixture* f, outputs* o, char** m) {
  (void)f;
  /* The document is a sound empty snapshot, so the NULL view is the one thing left to refuse. */
  return link_view_apply_snapshot(NULL, TEXT("{\"turns\":[]}"), &o->outcome, &o->changes, &o->count,
                                  m);
}
static link_status replace_null_view(fixture* f, outputs* o, char** m) {
  (void)f;
  return link_view_replace_with_snapshot(NULL, TEXT("{\"turns\":[]}"), &o->outcome, &o->changes,
                                         &o->count, m);
}
/* The view and the document are good here. Were the outcome pointer checked after the apply, the
   fixture would already have lost its row to the empty list. */
static link_status replace_null_outcome(fixture* f, outputs* o, char** m) {
  return link_view_replace_with_snapshot(f->view, TEXT("{\"turns\":[]}"), NULL, &o->changes,
                                         &o->count, m);
}
static link_status replace_changes_without_count(fixture* f, outputs* o, char** m) {
  /* The list without its count is refused, since a caller could not tell how far to read. */
  return link_view_replace_with_snapshot(f->view, TEXT("{\"turns\":[]}"), &o->outcome, &o->changes,
                                         NULL, m);
}
static link_status replace_null_text_with_length(fixture* f, outputs* o, char** m) {
  /* A length of 3 promises bytes that NULL cannot supply, so the call must stop before anything
     reads the text. */
  return link_view_replace_with_snapshot(f->view, NULL, 3, &o->outcome, &o->changes, &o->count, m);
}
static link_status replace_malformed(fixture* f, outputs* o, char** m) {
  /* The object opened at column 11 is followed by a bracket at column 12 where a key is due, which
     is the position the expected message gives. */
  return link_view_replace_with_snapshot(f->view, TEXT("{\"turns\":[{]}"), &o->outcome, &o->changes,
                                         &o->count, m);
}
static link_status replace_without_turns(fixture* f, outputs* o, char** m) {
  /* This is valid JSON with the wrong member name, so the message comes from the missing turns
     array and carries no line or column. */
  return link_view_replace_with_snapshot(f->view, TEXT("{\"rows\":[]}"), &o->outcome, &o->changes,
                                         &o->count, m);
}
static link_status replace_invalid_utf8(fixture* f, outputs* o, char** m) {
  /* The opening {"turns":[" takes eleven bytes, offsets 0 to 10, so the surrogate begins at offset
     11. */
  return link_view_replace_with_snapshot(f->view, TEXT("{\"turns\":[\"\xED\xA0\x80\"]}"),
                                         &o->outcome, &o->changes, &o->count, m);
}
static link_status delta_null_outcome(fixture* f, outputs* o, char** m) {
  /* The delta could be applied, so this shows that the outcome pointer is checked before the view
     is touched. */
  return link_view_apply_delta(f->view, TEXT(one_row_delta), NULL, &o->changes, &o->count, m);
}
static link_status delta_changes_without_count(fixture* f, outputs* o, char** m) {
  /* Leaving out just one of the pair is refused; row_echo_ok shows that leaving out both is
     accepted. */
  return link_view_apply_delta(f->view, TEXT(one_row_delta), &o->outcome, &o->changes, NULL, m);
}
static link_status delta_count_without_changes(fixture* f, outputs* o, char** m) {
  /* The mirror of the case above: the count is given and the list is not. */
  return link_view_apply_delta(f->view, TEXT(one_row_delta), &o->outcome, NULL, &o->count, m);
}
static link_status delta_null_text_with_length(fixture* f, outputs* o, char** m) {
  return link_view_apply_delta(f->view, NULL, 5, &o->outcome, &o->changes, &o->count, m);
}
static link_status delta_null_text_empty(fixture* f, outputs* o, char** m) {
  /* NULL with length 0 gets through the argument check as an empty text. It then fails as a
     document, and since an empty text has no bad byte the status is LINK_BAD_DOCUMENT. */
  return link_view_apply_delta(f->view, NULL, 0, &o->outcome, &o->changes, &o->count, m);
}
static link_status snapshot_null_text_empty(fixture* f, outputs* o, char** m) {
  /* The same empty text through the snapshot reader, whose message begins "bad snapshot" where the
     delta's begins "bad delta". */
  return link_view_apply_snapshot(f->view, NULL, 0, &o->outcome, &o->changes, &o->count, m);
}
static link_status delta_malformed(fixture* f, outputs* o, char** m) {
  /* The array is opened at column 31 and a brace follows at column 32, where a value or a closing
     bracket is due. */
  return link_view_apply_delta(f->view, TEXT("{\"version\":1,\"from\":0,\"turns\":[}"), &o->outcome,
                               &o->changes, &o->count, m);
}
static link_status delta_not_a_delta(fixture* f, outputs* o, char** m) {
  /* Sound JSON of the wrong shape. The table gives just the start "bad delta: " for it, so the
     wording after that is free to change. */
  return link_view_apply_delta(f->view, TEXT("[1,2]"), &o->outcome, &o->changes, &o->count, m);
}
static link_status snapshot_malformed(fixture* f, outputs* o, char** m) {
  /* The same broken text as in replace_malformed, and the same message is expected from both
     functions. */
  return link_view_apply_snapshot(f->view, TEXT("{\"turns\":[{]}"), &o->outcome, &o->changes,
                                  &o->count, m);
}
static link_status snapshot_without_turns(fixture* f, outputs* o, char** m) {
  /* As in replace_without_turns, the array is missing rather than broken. */
  return link_view_apply_snapshot(f->view, TEXT("{\"rows\":[]}"), &o->outcome, &o->changes,
                                  &o->count, m);
}

/* Invalid UTF-8 in a document, each kind in a string of the document ("xyz":"..."). */
#define DELTA_WITH(bytes) "{\"version\":2,\"from\":0,\"turns\":[\"" bytes "\"]}"
static link_status delta_overlong(fixture* f, outputs* o, char** m) {
  /* DELTA_WITH puts 32 bytes before the ones under test, so the cases built on it expect offset
     32. C0 AF spells "/" in two bytes where one is enough. */
  return link_view_apply_delta(f->view, TEXT(DELTA_WITH("\xC0\xAF")), &o->outcome, &o->changes,
                               &o->count, m);
}
static link_status delta_overlong_three(fixture* f, outputs* o, char** m) {
  /* The same "/" stretched to three bytes. E0 is a legal lead byte, so it takes the second byte,
     80, to show that the form is overlong. */
  return link_view_apply_delta(f->view, TEXT(DELTA_WITH("\xE0\x80\xAF")), &o->outcome, &o->changes,
                               &o->count, m);
}
static link_status delta_surrogate(fixture* f, outputs* o, char** m) {
  /* ED A0 80 would decode to U+D800, the first surrogate. ED is also a legal lead byte, and a
     second byte of A0 or more is what makes it wrong. */
  return link_view_apply_delta(f->view, TEXT(DELTA_WITH("\xED\xA0\x80")), &o->outcome, &o->changes,
                               &o->count, m);
}
static link_status delta_truncated(fixture* f, outputs* o, char** m) {
  /* These are the first two bytes of the three-byte euro sign, cut off by the closing quote. The
     offset reported is where the sequence starts, 32, not where it breaks off. */
  return link_view_apply_delta(f->view, TEXT(DELTA_WITH("\xE2\x82")), &o->outcome, &o->changes,
                               &o->count, m);
}
static link_status delta_truncated_at_end(fixture* f, outputs* o, char** m) {
  /* The object takes 13 bytes, so the sequence starts at offset 13. Its fourth byte is missing
     because the text ends, which checks that the reader stops at the given length. */
  return link_view_apply_delta(f->view, TEXT("{\"version\":2}\xF0\x9F\x98"), &o->outcome,
                               &o->changes, &o->count, m);
}
static link_status delta_stray_continuation(fixture* f, outputs* o, char** m) {
  /* 80 may only follow a lead byte, and here it comes straight after a quote. */
  return link_view_apply_delta(f->view, TEXT(DELTA_WITH("\x80")), &o->outcome, &o->changes,
                               &o->count, m);
}
static link_status delta_ff(fixture* f, outputs* o, char** m) {
  /* FF occurs in no UTF-8 sequence, so the byte is bad whatever follows it. */
  return link_view_apply_delta(f->view, TEXT(DELTA_WITH("\xFF")), &o->outcome, &o->changes,
                               &o->count, m);
}
static link_status delta_past_max(fixture* f, outputs* o, char** m) {
  /* F4 90 80 80 would decode to U+110000, one past the last code point. delta_valid_multibyte has
     the neighbour that is still allowed, F4 8F BF BF. */
  return link_view_apply_delta(f->view, TEXT(DELTA_WITH("\xF4\x90\x80\x80")), &o->outcome,
                               &o->changes, &o->count, m);
}
static link_status snapshot_invalid_utf8(fixture* f, outputs* o, char** m) {
  /* C1 BF is an overlong form of 7F. The bytes before it are the same eleven as in
     replace_invalid_utf8, so the offset is again 11. */
  return link_view_apply_snapshot(f->view, TEXT("{\"turns\":[\"\xC1\xBF\"]}"), &o->outcome,
                                  &o->changes, &o->count, m);
}
/* Well-formed text of every length around the eight-byte steps, then one bad byte. */
static link_status delta_bad_byte_after_ascii(fixture* f, outputs* o, char** m) {
  /* Sixteen ASCII bytes make two full steps of eight, and the bad byte is at offset 16. The text
     is no delta either: apply_document looks at the UTF-8 after the apply fails, and that status
     must win over the reader's. */
  return link_view_apply_delta(f->view, TEXT("0123456789abcdef\xFF"), &o->outcome, &o->changes,
                               &o->count, m);
}
/* On a view of its own, so that the fixture keeps its one row. */
static link_status delta_valid_multibyte(fixture* f, outputs* o, char** m) {
  /* Starts as NULL and is filled by link_view_new; this case owns the view and frees it before
     returning. */
  link_view* view = NULL;
  link_status status;
  (void)f;
  /* Nothing has been allocated for the caller at this point, so there is nothing to free on this
     way out. */
  if (link_view_new(&view) != LINK_OK) return LINK_INTERNAL_ERROR;
  /* The input holds U+00E9, U+20AC, U+1F600, U+FFFF and U+10FFFF: sequences of two, three and four
     bytes, with the last code points of the three-byte and four-byte ranges among them. A check
     that is off by one at the top would refuse them. */
  status = link_view_apply_delta(
      view,
      TEXT("{\"version\":3,\"from\":0,\"turns\":[{\"input\":\"\xC3\xA9\xE2\x82\xAC"
           "\xF0\x9F\x98\x80\xEF\xBF\xBF\xF4\x8F\xBF\xBF\"}]}"),
      &o->outcome, &o->changes, &o->count, m);
  /* The change list that o->changes points into goes with the view. Nothing reads it later, since
     run_case looks at the outputs only after a failure. */
  link_view_free(view);
  return status;
}
static link_status note_empty_msg_id(fixture* f, outputs* o, char** m) {
  /* NULL with length 0 is the empty msg-id, and noting it is expected to succeed. */
  link_status status = link_view_note_own_send(f->view, NULL, 0, m);
  (void)o;
  /* Takes the empty msg-id out again. Without this, own_sends_ok further down the table would find
     two noted sends where it expects one. */
  if (status == LINK_OK) link_view_forget_own_send(f->view, NULL, 0, &o->flag, NULL);
  return status;
}
static link_status seqs_ok(fixture* f, outputs* o, char** m) {
  link_status status = link_view_seqs(f->view, &o->seqs, &o->count, m);
  /* The case frees the copy because run_case releases nothing but the message. link_free also
     accepts the NULL that an empty list gives. */
  if (status == LINK_OK) link_free(o->seqs);
  return status;
}
static link_status inconsistency_ok(fixture* f, outputs* o, char** m) {
  link_status status = link_view_inconsistency(f->view, &o->string, m);
  /* A consistent view reports success with a NULL description. A description here means the view
     contradicts itself, so the case turns it into a status that does not match. */
  if (status == LINK_OK && o->string != NULL) return LINK_INTERNAL_ERROR;
  return status;
}

/* Functions such as this one have no message parameter, so m is unused and the table marks the
   case NO_MESSAGE. */
static link_status row_count_null_view(fixture* f, outputs* o, char** m) {
  (void)f;
  (void)m;
  return link_view_row_count(NULL, &o->count);
}
static link_status row_count_null_count(fixture* f, outputs* o, char** m) {
  (void)o;
  (void)m;
  /* No output is passed at all, so the status is what this case checks. */
  return link_view_row_count(f->view, NULL);
}
static link_status row_text_null_view(fixture* f, outputs* o, char** m) {
  (void)f;
  (void)m;
  /* Both outputs are real, so a write made before the view is checked would show against the
     marker. */
  return link_view_row_text(NULL, 0, &o->text, &o->length);
}
static link_status row_text_null_text(fixture* f, outputs* o, char** m) {
  (void)m;
  /* Row 0 exists, so the missing text pointer is the sole fault. The length must stay marked even
     though it could have been filled. */
  return link_view_row_text(f->view, 0, NULL, &o->length);
}
static link_status row_text_null_length(fixture* f, outputs* o, char** m) {
  (void)m;
  /* The reverse of the case above: the text pointer must not be written before the missing length
     is noticed. */
  return link_view_row_text(f->view, 0, &o->text, NULL);
}
static link_status row_text_past_end(fixture* f, outputs* o, char** m) {
  (void)m;
  /* The fixture has one row, so index 1 is the first that is out of range. */
  return link_view_row_text(f->view, 1, &o->text, &o->length);
}
static link_status row_text_max_index(fixture* f, outputs* o, char** m) {
  (void)m;
  /* SIZE_MAX catches a bound written as index + 1 > count: the sum wraps to 0 and would let the
     index through. */
  return link_view_row_text(f->view, SIZE_MAX, &o->text, &o->length);
}
static link_status row_key_null_view(fixture* f, outputs* o, char** m) {
  (void)f;
  (void)m;
  /* A row's key comes back as a kind and a value, and neither may be written when there is no
     view. */
  return link_view_row_key(NULL, 0, &o->kind, &o->value);
}
static link_status row_key_null_kind(fixture* f, outputs* o, char** m) {
  (void)m;
  /* The value must stay marked when the kind has nowhere to go. */
  return link_view_row_key(f->view, 0, NULL, &o->value);
}
static link_status row_key_null_value(fixture* f, outputs* o, char** m) {
  (void)m;
  /* The kind must stay marked when the value has nowhere to go. */
  return link_view_row_key(f->view, 0, &o->kind, NULL);
}
static link_status row_key_past_end(fixture* f, outputs* o, char** m) {
  (void)m;
  /* The same first index past the end as for the row's text, and again neither half of the key may
     be written. */
  return link_view_row_key(f->view, 1, &o->kind, &o->value);
}
static link_status row_seqs_null_view(fixture* f, outputs* o, char** m) {
  (void)f;
  (void)m;
  /* With no view there is no row to point into, so both the pointer and the count must keep the
     marker. */
  return link_view_row_seqs(NULL, 0, &o->row_seqs, &o->count);
}
static link_status row_seqs_null_seqs(fixture* f, outputs* o, char** m) {
  (void)m;
  /* The count on its own must not be written. */
  return link_view_row_seqs(f->view, 0, NULL, &o->count);
}
static link_status row_seqs_null_count(fixture* f, outputs* o, char** m) {
  (void)m;
  /* The pointer on its own must not be written. */
  return link_view_row_seqs(f->view, 0, &o->row_seqs, NULL);
}
static link_status row_seqs_past_end(fixture* f, outputs* o, char** m) {
  (void)m;
  /* An index past the end is an error and not an empty list, so the count must stay marked rather
     than become 0. */
  return link_view_row_seqs(f->view, 1, &o->row_seqs, &o->count);
}
static link_status cursor_null_view(fixture* f, outputs* o, char** m) {
  (void)f;
  (void)m;
  /* The flag tells a missing cursor from a cursor of 0, so neither output may be written when the
     call is refused. */
  return link_view_cursor(NULL, &o->flag, &o->value);
}
static link_status cursor_null_flag(fixture* f, outputs* o, char** m) {
  (void)m;
  /* link_view_cursor tests its three pointers together before it reads the view, so the cursor
     stays marked. */
  return link_view_cursor(f->view, NULL, &o->value);
}
static link_status cursor_null_cursor(fixture* f, outputs* o, char** m) {
  (void)m;
  /* The same test seen from the other output: the flag stays marked. */
  return link_view_cursor(f->view, &o->flag, NULL);
}
static link_status version_null_view(fixture* f, outputs* o, char** m) {
  (void)f;
  (void)m;
  /* A refused call must not pass off 0 as a version. */
  return link_view_version(NULL, &o->value);
}
static link_status version_null_version(fixture* f, outputs* o, char** m) {
  (void)o;
  (void)m;
  /* The view is good here, so the refusal comes from the output pointer alone. */
  return link_view_version(f->view, NULL);
}
static link_status seqs_null_view(fixture* f, outputs* o, char** m) {
  (void)f;
  /* The view is checked before the two outputs, so the message names the view. */
  return link_view_seqs(NULL, &o->seqs, &o->count, m);
}
static link_status seqs_null_seqs(fixture* f, outputs* o, char** m) {
  /* One message covers both outputs, so this case and the next expect the same text. */
  return link_view_seqs(f->view, NULL, &o->count, m);
}
static link_status seqs_null_count(fixture* f, outputs* o, char** m) {
  /* The refusal comes before the copy is made, so there is no block to free. */
  return link_view_seqs(f->view, &o->seqs, NULL, m);
}
static link_status note_null_view(fixture* f, outputs* o, char** m) {
  (void)f;
  (void)o;
  /* "u-2" is noted nowhere in this program, which keeps it free to serve as the unknown msg-id in
     is_noted_ok. */
  return link_view_note_own_send(NULL, TEXT("u-2"), m);
}
static link_status note_null_text_with_length(fixture* f, outputs* o, char** m) {
  (void)o;
  /* The message names the argument msg_id, where the applies call theirs text. */
  return link_view_note_own_send(f->view, NULL, 3, m);
}
static link_status note_invalid_utf8(fixture* f, outputs* o, char** m) {
  (void)o;
  /* The two good bytes "u-" put the start of the cut-off sequence at offset 2. */
  return link_view_note_own_send(f->view, TEXT("u-\xE2\x82"), m);
}
static link_status forget_null_view(fixture* f, outputs* o, char** m) {
  (void)f;
  /* The fixture has "u-1" noted, but with a NULL view the flag must not be written, not even to
     false. */
  return link_view_forget_own_send(NULL, TEXT("u-1"), &o->flag, m);
}
static link_status forget_null_was_noted(fixture* f, outputs* o, char** m) {
  (void)o;
  /* "u-1" really is noted, so a call that forgot it before checking was_noted would be caught by
     main's last check on the view. */
  return link_view_forget_own_send(f->view, TEXT("u-1"), NULL, m);
}
static link_status forget_invalid_utf8(fixture* f, outputs* o, char** m) {
  /* The first three bytes are the noted msg-id itself, so this must be refused for offset 3 and
     must not match on a prefix. */
  return link_view_forget_own_send(f->view, TEXT("u-1\xFF"), &o->flag, m);
}
static link_status forget_null_text_with_length(fixture* f, outputs* o, char** m) {
  /* Length 1 is the smallest that makes NULL wrong. */
  return link_view_forget_own_send(f->view, NULL, 1, &o->flag, m);
}
static link_status pending_null_view(fixture* f, outputs* o, char** m) {
  (void)f;
  /* The list must stay marked: a refused call hands out no block to free. */
  return link_view_pending_sends(NULL, &o->list, m);
}
static link_status pending_null_sends(fixture* f, outputs* o, char** m) {
  (void)o;
  /* With nowhere to put the list, the call has to fail before a list is made that nobody could
     free. */
  return link_view_pending_sends(f->view, NULL, m);
}
static link_status echo_null_view(fixture* f, outputs* o, char** m) {
  (void)f;
  /* The entry is a genuine echo of "u-1", so the missing view is what gets refused. */
  return link_view_is_own_echo(NULL, TEXT(echo_entry), &o->flag, m);
}
static link_status echo_null_is_own(fixture* f, outputs* o, char** m) {
  (void)o;
  /* With the fixture's view this same entry would give true, as main shows after the cases. */
  return link_view_is_own_echo(f->view, TEXT(echo_entry), NULL, m);
}
static link_status echo_null_text_with_length(fixture* f, outputs* o, char** m) {
  /* The argument is called entry in this function's messages, for this check and for the UTF-8
     one. */
  return link_view_is_own_echo(f->view, NULL, 2, &o->flag, m);
}
static link_status echo_empty(fixture* f, outputs* o, char** m) {
  /* An empty entry is a document that fails to read, not a plain "no echo", so the flag must stay
     marked. */
  return link_view_is_own_echo(f->view, NULL, 0, &o->flag, m);
}
static link_status echo_malformed(fixture* f, outputs* o, char** m) {
  /* The text is eleven bytes long and stops where a value is due. The expected message puts the
     end at column 12, one past the last byte. */
  return link_view_is_own_echo(f->view, TEXT("{\"Context\":"), &o->flag, m);
}
static link_status echo_invalid_utf8(fixture* f, outputs* o, char** m) {
  /* ED BF BF would decode to U+DFFF, the last surrogate, where delta_surrogate tries the first.
     Twelve bytes come before it. */
  return link_view_is_own_echo(f->view, TEXT("{\"Context\":\"\xED\xBF\xBF\"}"), &o->flag, m);
}
static link_status echo_msg_id_null_out(fixture* f, outputs* o, char** m) {
  (void)f;
  (void)o;
  /* This function takes no view. The length must stay marked although it has somewhere to go. */
  return link_own_echo_msg_id(TEXT(echo_entry), NULL, &o->length, m);
}
static link_status echo_msg_id_malformed(fixture* f, outputs* o, char** m) {
  (void)f;
  /* The expected message gives column 3, which is the comma itself and not the bracket after it. */
  return link_own_echo_msg_id(TEXT("[1,]"), &o->string, &o->length, m);
}
static link_status echo_msg_id_invalid_utf8(fixture* f, outputs* o, char** m) {
  (void)f;
  /* F8 would lead a five-byte form, which UTF-8 does not have. Just the opening quote comes before
     it, so the offset is 1. */
  return link_own_echo_msg_id(TEXT("\"\xF8\x88\x80\x80\x80\""), &o->string, &o->length, m);
}
static link_status echo_msg_id_null_text_with_length(fixture* f, outputs* o, char** m) {
  (void)f;
  /* The NULL entry is refused before either output is written. */
  return link_own_echo_msg_id(NULL, 7, &o->string, &o->length, m);
}
static link_status echo_msg_id_null_length(fixture* f, outputs* o, char** m) {
  (void)f;
  /* Without the length a caller could not use a msg-id that holds a NUL, so the length is not
     optional. */
  return link_own_echo_msg_id(TEXT(echo_entry), &o->string, NULL, m);
}
/* A msg-id holding a NUL arrives whole, with its length. */
static link_status echo_msg_id_with_nul(fixture* f, outputs* o, char** m) {
  static const char entry[] =
      "{\"Context\":{\"kind\":\"drovan_message\",\"body\":\"<EVENT type=\\\"user-msg\\\" "
      "from=\\\"mobile-gw\\\" json=\\\"{&quot;msg-id&quot;:&quot;u\\\\u0000v&quot;}\\\">hi"
      "</EVENT>\"}}";
  link_status status;
  (void)f;
  status = link_own_echo_msg_id(TEXT(entry), &o->string, &o->length, m);
  if (status == LINK_OK) {
    /* The length is tested first, so memcmp runs on a text of the right size. It compares four
       bytes for a length of 3, which checks the closing NUL as well. */
    const bool whole = o->length == 3 && memcmp(o->string, "u\0v", 4) == 0;
    /* Freed before the result is acted on, so a wrong msg-id does not leak the copy. */
    link_free(o->string);
    if (!whole) return LINK_INTERNAL_ERROR;
  }
  return status;
}
static link_status echo_msg_id_of_no_echo(fixture* f, outputs* o, char** m) {
  link_status status;
  (void)f;
  /* A sound entry of another kind is no error: the call succeeds and says "no echo" with a NULL
     msg-id and length 0. */
  status = link_own_echo_msg_id(TEXT("{\"Agent\":{\"text\":\"hi\",\"seq\":2}}"), &o->string,
                                &o->length, m);
  /* Both outputs have to be written. One left at its marker is neither NULL nor 0 and fails here. */
  if (status == LINK_OK && (o->string != NULL || o->length != 0)) return LINK_INTERNAL_ERROR;
  return status;
}
static link_status own_sends_null_view(fixture* f, outputs* o, char** m) {
  (void)f;
  /* As with pending_sends, no list may be handed out without a view. */
  return link_view_own_sends(NULL, &o->list, m);
}
static link_status own_sends_null_sends(fixture* f, outputs* o, char** m) {
  (void)o;
  /* The view has a noted send to list, so the refusal is due to the output pointer alone. */
  return link_view_own_sends(f->view, NULL, m);
}
/* The fixture's one noted send, listed although nothing echoed it. */
static link_status own_sends_ok(fixture* f, outputs* o, char** m) {
  link_status status = link_view_own_sends(f->view, &o->list, m);
  if (status == LINK_OK) {
    /* The count is tested before the first item is read, so a list that came back empty is not
       read past its end. strcmp also relies on the item being NUL-terminated. */
    const bool listed =
        o->list->count == 1 && o->list->lengths[0] == 3 && strcmp(o->list->items[0], "u-1") == 0;
    link_free(o->list);
    if (!listed) return LINK_INTERNAL_ERROR;
  }
  return status;
}
static link_status is_noted_null_view(fixture* f, outputs* o, char** m) {
  (void)f;
  /* The flag must stay marked rather than answer false for a view that is not there. */
  return link_view_is_noted(NULL, TEXT("u-1"), &o->flag, m);
}
static link_status is_noted_null_noted(fixture* f, outputs* o, char** m) {
  (void)o;
  /* "u-1" is noted, so there is a true answer and nowhere to write it. */
  return link_view_is_noted(f->view, TEXT("u-1"), NULL, m);
}
static link_status is_noted_null_text_with_length(fixture* f, outputs* o, char** m) {
  /* Checked before the lookup, so NULL with a length is never taken for the empty msg-id. */
  return link_view_is_noted(f->view, NULL, 4, &o->flag, m);
}
static link_status is_noted_invalid_utf8(fixture* f, outputs* o, char** m) {
  /* C0 80 is the overlong two-byte spelling of NUL that some encoders write on purpose. It is
     refused here, at offset 1 after the "u". */
  return link_view_is_noted(f->view, TEXT("u\xC0\x80"), &o->flag, m);
}
static link_status is_noted_ok(fixture* f, outputs* o, char** m) {
  /* Starts as true, the wrong answer for "u-2", so a call that succeeds without writing it still
     fails the case. */
  bool other = true;
  link_status status = link_view_is_noted(f->view, TEXT("u-1"), &o->flag, m);
  if (status != LINK_OK) return status;
  /* The second lookup passes NULL for the message, which leaves *m as the first call set it for
     run_case to check. */
  if (link_view_is_noted(f->view, TEXT("u-2"), &other, NULL) != LINK_OK || !o->flag || other)
    return LINK_INTERNAL_ERROR;
  return status;
}
static link_status row_echo_null_view(fixture* f, outputs* o, char** m) {
  (void)f;
  (void)m;
  /* Asks about row 0 with no view, so the flag must stay marked. */
  return link_view_row_is_own_echo(NULL, 0, &o->flag);
}
static link_status row_echo_null_is_own(fixture* f, outputs* o, char** m) {
  (void)o;
  (void)m;
  /* Row 0 exists in the fixture, so the index is good and the pointer is not. */
  return link_view_row_is_own_echo(f->view, 0, NULL);
}
static link_status row_echo_past_end(fixture* f, outputs* o, char** m) {
  (void)m;
  /* The fixture's single row is at index 0, and the flag must not answer false for a row that is
     not there. */
  return link_view_row_is_own_echo(f->view, 1, &o->flag);
}
static link_status row_echo_max_index(fixture* f, outputs* o, char** m) {
  (void)m;
  /* The same guard against a wrapping bound as in row_text_max_index. */
  return link_view_row_is_own_echo(f->view, SIZE_MAX, &o->flag);
}
/* On a view of its own: a row holding the echo of "u-1" is own while "u-1" is noted. */
#define ECHO_ROW_DELTA(entry) \
  "{\"version\":1,\"from\":0,\"turns\":[{\"input_seq\":1,\"entries\":[" entry "]}]}"
static link_status row_echo_ok(fixture* f, outputs* o, char** m) {
  /* ECHO_ROW_DELTA joins the literals around the entry, so the delta holds one turn whose one
     entry echoes "u-1". Its argument must be a string literal and not a variable. */
  static const char delta[] = ECHO_ROW_DELTA(
      "{\"Context\":{\"kind\":\"drovan_message\",\"seq\":2,\"body\":\"<EVENT type=\\\"user-msg\\\" "
      "from=\\\"mobile-gw\\\" json=\\\"{&quot;msg-id&quot;:&quot;u-1&quot;}\\\">hi</EVENT>\"}}");
  link_view* view = NULL;
  link_outcome outcome;
  /* before, noted and forgotten each start as the opposite of the answer expected, so a call that
     returns LINK_OK without writing its flag fails the case. */
  bool before = true, noted = false, forgotten = true, was_noted = false;
  link_status status;
  (void)f;
  (void)m;
  if (link_view_new(&view) != LINK_OK) return LINK_INTERNAL_ERROR;
  /* The row is asked about before "u-1" is noted, so the order of these calls matters: before has
     to record the answer for a msg-id that nobody has noted yet. */
  if (link_view_apply_delta(view, TEXT(delta), &outcome, NULL, NULL, NULL) != LINK_OK ||
      link_view_row_is_own_echo(view, 0, &before) != LINK_OK ||
      link_view_note_own_send(view, TEXT("u-1"), NULL) != LINK_OK) {
    /* This exit and the one at the end both free the view that the case made for itself. */
    link_view_free(view);
    return LINK_INTERNAL_ERROR;
  }
  /* The row has not changed since the first question, only the noted sends have, so the answer
     must follow them at the time of the call. */
  status = link_view_row_is_own_echo(view, 0, &noted);
  /* Forgets the send and asks a third time. The answers must run false, true, false, or the status
     becomes one that the table does not expect. */
  if (status == LINK_OK &&
      (link_view_forget_own_send(view, TEXT("u-1"), &was_noted, NULL) != LINK_OK ||
       link_view_row_is_own_echo(view, 0, &forgotten) != LINK_OK || before || !noted || forgotten))
    status = LINK_INTERNAL_ERROR;
  if (status == LINK_OK) o->flag = noted;
  link_view_free(view);
  return status;
}
static link_status inconsistency_null_view(fixture* f, outputs* o, char** m) {
  (void)f;
  /* The description must stay marked, since NULL there would claim that the view is consistent. */
  return link_view_inconsistency(NULL, &o->string, m);
}
static link_status inconsistency_null_description(fixture* f, outputs* o, char** m) {
  (void)o;
  /* A consistent view has nothing to describe, but the missing pointer is still refused. */
  return link_view_inconsistency(f->view, NULL, m);
}
static link_status view_new_null(fixture* f, outputs* o, char** m) {
  (void)f;
  (void)o;
  (void)m;
  /* link_view_new has no message parameter, so the status is all that a caller gets. */
  return link_view_new(NULL);
}

static link_status store_open_null_path(fixture* f, outputs* o, char** m) {
  (void)f;
  /* The path is the first thing checked, so the store pointer must keep its marker. */
  return link_view_store_open(NULL, &o->store, m);
}
static link_status store_open_null_store(fixture* f, outputs* o, char** m) {
  (void)f;
  (void)o;
  /* The fixture already has this file open. The NULL check comes first, otherwise the status would
     be LINK_STORE_IN_USE. */
  return link_view_store_open(STORE_FILE, NULL, m);
}
static link_status store_open_invalid_utf8(fixture* f, outputs* o, char** m) {
  (void)f;
  /* The path is checked as text before the store is opened, so the failure is about UTF-8 and not
     about a missing file. */
  return link_view_store_open(BAD_PATH_FILE, &o->store, m);
}
static link_status store_open_not_a_store(fixture* f, outputs* o, char** m) {
  (void)f;
  /* The file exists and can be read, so its content is what must be refused. What follows "not a
     store: " in the message is left open. */
  return link_view_store_open(NOT_A_STORE_FILE, &o->store, m);
}
static link_status store_open_twice(fixture* f, outputs* o, char** m) {
  (void)f;
  /* The fixture's handle is still open during the cases, so a second open of the file must fail
     even within one process. */
  return link_view_store_open(STORE_FILE, &o->store, m);
}
static link_status store_load_null_store(fixture* f, outputs* o, char** m) {
  (void)f;
  /* The store is checked before the new view handle is allocated, so the output must keep its
     marker. */
  return link_view_store_load(NULL, &o->view, m);
}
static link_status store_load_null_view(fixture* f, outputs* o, char** m) {
  (void)o;
  /* Refused before the load, so no handle is made that nobody could receive. */
  return link_view_store_load(f->store, NULL, m);
}
static link_status store_save_null_store(fixture* f, outputs* o, char** m) {
  (void)o;
  /* The view is good, so the message has to name the store. */
  return link_view_store_save(NULL, f->view, m);
}
static link_status store_save_null_view(fixture* f, outputs* o, char** m) {
  (void)o;
  /* The mirror case: the store is good and the message has to name the view. Nothing may be
     written to the file. */
  return link_view_store_save(f->store, NULL, m);
}
static link_status store_set_value_null_store(fixture* f, outputs* o, char** m) {
  (void)f;
  (void)o;
  /* Key and value are both sound, so the refusal is about the store. */
  return link_view_store_set_value(NULL, "k", 1, "v", 1, m);
}
static link_status store_set_value_null_key(fixture* f, outputs* o, char** m) {
  (void)o;
  /* The smallest wrong length for a NULL key; the value beside it is fine. */
  return link_view_store_set_value(f->store, NULL, 1, "v", 1, m);
}
static link_status store_set_value_empty_key(fixture* f, outputs* o, char** m) {
  (void)o;
  /* The key is a real pointer with length 0, so it passes the C checks and reaches the store,
     whose own rule on key length refuses it. That is why LINK_STORE_ERROR is expected and not
     LINK_NULL_ARGUMENT. */
  return link_view_store_set_value(f->store, "", 0, "v", 1, m);
}
static link_status store_value_null_value(fixture* f, outputs* o, char** m) {
  (void)o;
  /* The length has somewhere to go but must not be written without the value. */
  return link_view_store_value(f->store, "k", 1, NULL, &o->length, m);
}
static link_status store_value_null_store(fixture* f, outputs* o, char** m) {
  (void)f;
  /* Both outputs must stay marked: NULL with 0 would mean that the key has no value. */
  return link_view_store_value(NULL, "k", 1, &o->string, &o->length, m);
}

/* Differs from "": NO_MESSAGE makes run_case pass a NULL message pointer and skip the message
   checks, while "" passes a real pointer that must be set. */
#define NO_MESSAGE NULL
/* The offset is turned into text by the preprocessor, so UTF8("text", 32) becomes "text is not
   UTF-8: invalid byte at offset 32$". It must be a plain number, since an expression would be
   printed as written. */
#define UTF8(argument, offset) argument " is not UTF-8: invalid byte at offset " #offset "$"

/* Cases run from top to bottom on the one fixture, so a new case that succeeds must undo what it
   changes before it returns. */
static const bad_call cases[] = {
    /* A NULL handle, for every function that takes one. */
    {"apply_delta: NULL view", delta_null_view, LINK_NULL_ARGUMENT, "view is NULL$"},
    {"apply_snapshot: NULL view", snapshot_null_view, LINK_NULL_ARGUMENT, "view is NULL$"},
    {"replace_with_snapshot: NULL view", replace_null_view, LINK_NULL_ARGUMENT, "view is NULL$"},
    {"row_count: NULL view", row_count_null_view, LINK_NULL_ARGUMENT, NO_MESSAGE},
    {"row_text: NULL view", row_text_null_view, LINK_NULL_ARGUMENT, NO_MESSAGE},
    {"row_key: NULL view", row_key_null_view, LINK_NULL_ARGUMENT, NO_MESSAGE},
    {"row_seqs: NULL view", row_seqs_null_view, LINK_NULL_ARGUMENT, NO_MESSAGE},
    {"cursor: NULL view", cursor_null_view, LINK_NULL_ARGUMENT, NO_MESSAGE},
    {"version: NULL view", version_null_view, LINK_NULL_ARGUMENT, NO_MESSAGE},
    {"seqs: NULL view", seqs_null_view, LINK_NULL_ARGUMENT, "view is NULL$"},
    {"note_own_send: NULL view", note_null_view, LINK_NULL_ARGUMENT, "view is NULL$"},
    {"forget_own_send: NULL view", forget_null_view, LINK_NULL_ARGUMENT, "view is NULL$"},
    {"pending_sends: NULL view", pending_null_view, LINK_NULL_ARGUMENT, "view is NULL$"},
    {"is_own_echo: NULL view", echo_null_view, LINK_NULL_ARGUMENT, "view is NULL$"},
    {"inconsistency: NULL view", inconsistency_null_view, LINK_NULL_ARGUMENT, "view is NULL$"},
    {"own_sends: NULL view", own_sends_null_view, LINK_NULL_ARGUMENT, "view is NULL$"},
    {"is_noted: NULL view", is_noted_null_view, LINK_NULL_ARGUMENT, "view is NULL$"},
    {"row_is_own_echo: NULL view", row_echo_null_view, LINK_NULL_ARGUMENT, NO_MESSAGE},
    {"store_load: NULL store", store_load_null_store, LINK_NULL_ARGUMENT, "store is NULL$"},
    {"store_save: NULL store", store_save_null_store, LINK_NULL_ARGUMENT, "store is NULL$"},
    {"store_save: NULL view", store_save_null_view, LINK_NULL_ARGUMENT, "view is NULL$"},
    {"store_set_value: NULL store", store_set_value_null_store, LINK_NULL_ARGUMENT,
     "store is NULL$"},
    {"store_set_value: NULL key with a length", store_set_value_null_key, LINK_NULL_ARGUMENT,
     "key is NULL with a length$"},
    {"store_value: NULL store", store_value_null_store, LINK_NULL_ARGUMENT, "store is NULL$"},
    {"store_value: NULL value", store_value_null_value, LINK_NULL_ARGUMENT, "value is NULL$"},
    {"store_set_value: an empty key", store_set_value_empty_key, LINK_STORE_ERROR,
     "store error: an app value's key must be 1 to 256 bytes$"},

    /* NULL out pointers. */
    {"view_new: NULL out", view_new_null, LINK_NULL_ARGUMENT, NO_MESSAGE},
    {"apply_delta: NULL outcome", delta_null_outcome, LINK_NULL_ARGUMENT, "outcome is NULL$"},
    {"apply_delta: changes without count", delta_changes_without_count, LINK_NULL_ARGUMENT,
     "changes and change_count must both be NULL or both be given$"},
    {"apply_delta: count without changes", delta_count_without_changes, LINK_NULL_ARGUMENT,
     "changes and change_count must both be NULL or both be given$"},
    {"replace_with_snapshot: NULL outcome", replace_null_outcome, LINK_NULL_ARGUMENT,
     "outcome is NULL$"},
    {"replace_with_snapshot: changes without count", replace_changes_without_count,
     LINK_NULL_ARGUMENT, "changes and change_count must both be NULL or both be given$"},
    {"row_count: NULL count", row_count_null_count, LINK_NULL_ARGUMENT, NO_MESSAGE},
    {"row_text: NULL text", row_text_null_text, LINK_NULL_ARGUMENT, NO_MESSAGE},
    {"row_text: NULL length", row_text_null_length, LINK_NULL_ARGUMENT, NO_MESSAGE},
    {"row_key: NULL kind", row_key_null_kind, LINK_NULL_ARGUMENT, NO_MESSAGE},
    {"row_key: NULL value", row_key_null_value, LINK_NULL_ARGUMENT, NO_MESSAGE},
    {"row_seqs: NULL seqs", row_seqs_null_seqs, LINK_NULL_ARGUMENT, NO_MESSAGE},
    {"row_seqs: NULL count", row_seqs_null_count, LINK_NULL_ARGUMENT, NO_MESSAGE},
    {"cursor: NULL has_cursor", cursor_null_flag, LINK_NULL_ARGUMENT, NO_MESSAGE},
    {"cursor: NULL cursor", cursor_null_cursor, LINK_NULL_ARGUMENT, NO_MESSAGE},
    {"version: NULL version", version_null_version, LINK_NULL_ARGUMENT, NO_MESSAGE},
    {"seqs: NULL seqs", seqs_null_seqs, LINK_NULL_ARGUMENT, "seqs and count must not be NULL$"},
    {"seqs: NULL count", seqs_null_count, LINK_NULL_ARGUMENT, "seqs and count must not be NULL$"},
    {"forget_own_send: NULL was_noted", forget_null_was_noted, LINK_NULL_ARGUMENT,
     "was_noted is NULL$"},
    {"pending_sends: NULL sends", pending_null_sends, LINK_NULL_ARGUMENT, "sends is NULL$"},
    {"is_own_echo: NULL is_own", echo_null_is_own, LINK_NULL_ARGUMENT, "is_own is NULL$"},
    {"own_echo_msg_id: NULL msg_id", echo_msg_id_null_out, LINK_NULL_ARGUMENT,
     "msg_id and msg_id_length must not be NULL$"},
    {"own_echo_msg_id: NULL msg_id_length", echo_msg_id_null_length, LINK_NULL_ARGUMENT,
     "msg_id and msg_id_length must not be NULL$"},
    {"own_sends: NULL sends", own_sends_null_sends, LINK_NULL_ARGUMENT, "sends is NULL$"},
    {"is_noted: NULL noted", is_noted_null_noted, LINK_NULL_ARGUMENT, "noted is NULL$"},
    {"row_is_own_echo: NULL is_own", row_echo_null_is_own, LINK_NULL_ARGUMENT, NO_MESSAGE},
    {"inconsistency: NULL description", inconsistency_null_description, LINK_NULL_ARGUMENT,
     "description is NULL$"},
    {"store_open: NULL path", store_open_null_path, LINK_NULL_ARGUMENT, "path is NULL$"},
    {"store_open: NULL store", store_open_null_store, LINK_NULL_ARGUMENT, "store is NULL$"},
    {"store_load: NULL view", store_load_null_view, LINK_NULL_ARGUMENT, "view is NULL$"},

    /* Texts: NULL with a length is refused; NULL with 0 is the empty text. */
    {"apply_delta: NULL text, length 5", delta_null_text_with_length, LINK_NULL_ARGUMENT,
     "text is NULL with a length$"},
    {"replace_with_snapshot: NULL text, length 3", replace_null_text_with_length,
     LINK_NULL_ARGUMENT, "text is NULL with a length$"},
    {"note_own_send: NULL text, length 3", note_null_text_with_length, LINK_NULL_ARGUMENT,
     "msg_id is NULL with a length$"},
    {"forget_own_send: NULL text, length 1", forget_null_text_with_length, LINK_NULL_ARGUMENT,
     "msg_id is NULL with a length$"},
    {"is_own_echo: NULL text, length 2", echo_null_text_with_length, LINK_NULL_ARGUMENT,
     "entry is NULL with a length$"},
    {"own_echo_msg_id: NULL text, length 7", echo_msg_id_null_text_with_length, LINK_NULL_ARGUMENT,
     "entry is NULL with a length$"},
    {"is_noted: NULL text, length 4", is_noted_null_text_with_length, LINK_NULL_ARGUMENT,
     "msg_id is NULL with a length$"},
    {"apply_delta: NULL text, length 0", delta_null_text_empty, LINK_BAD_DOCUMENT,
     "bad delta: EOF while parsing a value at line 1 column 1$"},
    {"apply_snapshot: NULL text, length 0", snapshot_null_text_empty, LINK_BAD_DOCUMENT,
     "bad snapshot: EOF while parsing a value at line 1 column 1$"},
    {"is_own_echo: NULL text, length 0", echo_empty, LINK_BAD_DOCUMENT,
     "bad entry: EOF while parsing a value at line 1 column 1$"},

    /* Invalid UTF-8, each kind, found before the text is read as JSON. */
    {"apply_delta: overlong two-byte form", delta_overlong, LINK_INVALID_UTF8, UTF8("text", 32)},
    {"apply_delta: overlong three-byte form", delta_overlong_three, LINK_INVALID_UTF8,
     UTF8("text", 32)},
    {"apply_delta: surrogate", delta_surrogate, LINK_INVALID_UTF8, UTF8("text", 32)},
    {"apply_delta: truncated sequence", delta_truncated, LINK_INVALID_UTF8, UTF8("text", 32)},
    {"apply_delta: truncated at the end", delta_truncated_at_end, LINK_INVALID_UTF8,
     UTF8("text", 13)},
    {"apply_delta: stray continuation byte", delta_stray_continuation, LINK_INVALID_UTF8,
     UTF8("text", 32)},
    {"apply_delta: byte 0xFF", delta_ff, LINK_INVALID_UTF8, UTF8("text", 32)},
    {"apply_delta: past U+10FFFF", delta_past_max, LINK_INVALID_UTF8, UTF8("text", 32)},
    {"apply_delta: bad byte after 16 ASCII bytes", delta_bad_byte_after_ascii, LINK_INVALID_UTF8,
     UTF8("text", 16)},
    {"apply_snapshot: overlong form", snapshot_invalid_utf8, LINK_INVALID_UTF8, UTF8("text", 11)},
    {"replace_with_snapshot: surrogate", replace_invalid_utf8, LINK_INVALID_UTF8, UTF8("text", 11)},
    {"note_own_send: truncated msg-id", note_invalid_utf8, LINK_INVALID_UTF8, UTF8("msg_id", 2)},
    {"forget_own_send: 0xFF in msg-id", forget_invalid_utf8, LINK_INVALID_UTF8, UTF8("msg_id", 3)},
    {"is_own_echo: surrogate in entry", echo_invalid_utf8, LINK_INVALID_UTF8, UTF8("entry", 12)},
    {"own_echo_msg_id: five-byte form in entry", echo_msg_id_invalid_utf8, LINK_INVALID_UTF8,
     UTF8("entry", 1)},
    {"is_noted: overlong NUL in msg-id", is_noted_invalid_utf8, LINK_INVALID_UTF8,
     UTF8("msg_id", 1)},
    {"store_open: surrogate in path", store_open_invalid_utf8, LINK_INVALID_UTF8, UTF8("path", 12)},

    /* Documents that do not read: the C++ view's own messages. */
    {"apply_delta: malformed", delta_malformed, LINK_BAD_DOCUMENT,
     "bad delta: expected value at line 1 column 32$"},
    {"apply_delta: not a delta", delta_not_a_delta, LINK_BAD_DOCUMENT, "bad delta: "},
    {"apply_snapshot: malformed", snapshot_malformed, LINK_BAD_DOCUMENT,
     "bad snapshot: key must be a string at line 1 column 12$"},
    {"apply_snapshot: no turns array", snapshot_without_turns, LINK_BAD_DOCUMENT,
     "snapshot has no turns array$"},
    {"replace_with_snapshot: malformed", replace_malformed, LINK_BAD_DOCUMENT,
     "bad snapshot: key must be a string at line 1 column 12$"},
    {"replace_with_snapshot: no turns array", replace_without_turns, LINK_BAD_DOCUMENT,
     "snapshot has no turns array$"},
    {"is_own_echo: malformed", echo_malformed, LINK_BAD_DOCUMENT,
     "bad entry: EOF while parsing a value at line 1 column 12$"},
    {"own_echo_msg_id: malformed", echo_msg_id_malformed, LINK_BAD_DOCUMENT,
     "bad entry: trailing comma at line 1 column 3$"},

    /* Rows past the end. */
    {"row_text: index 1 of 1", row_text_past_end, LINK_OUT_OF_RANGE, NO_MESSAGE},
    {"row_text: index SIZE_MAX", row_text_max_index, LINK_OUT_OF_RANGE, NO_MESSAGE},
    {"row_key: index 1 of 1", row_key_past_end, LINK_OUT_OF_RANGE, NO_MESSAGE},
    {"row_seqs: index 1 of 1", row_seqs_past_end, LINK_OUT_OF_RANGE, NO_MESSAGE},
    {"row_is_own_echo: index 1 of 1", row_echo_past_end, LINK_OUT_OF_RANGE, NO_MESSAGE},
    {"row_is_own_echo: index SIZE_MAX", row_echo_max_index, LINK_OUT_OF_RANGE, NO_MESSAGE},

    /* The store's refusals. */
    {"store_open: not SQLite", store_open_not_a_store, LINK_NOT_A_STORE, "not a store: "},
    {"store_open: the same file twice", store_open_twice, LINK_STORE_IN_USE, "store in use: "},

    /* Calls that succeed: *message becomes NULL. */
    {"apply_delta: well-formed multi-byte text", delta_valid_multibyte, LINK_OK, ""},
    {"note_own_send: NULL text, length 0", note_empty_msg_id, LINK_OK, ""},
    {"seqs", seqs_ok, LINK_OK, ""},
    {"inconsistency of a consistent view", inconsistency_ok, LINK_OK, ""},
    {"own_echo_msg_id: a msg-id holding a NUL", echo_msg_id_with_nul, LINK_OK, ""},
    {"own_echo_msg_id: an entry that is no echo", echo_msg_id_of_no_echo, LINK_OK, ""},
    {"own_sends: the noted send, echoed or not", own_sends_ok, LINK_OK, ""},
    {"is_noted: a noted and an unknown msg-id", is_noted_ok, LINK_OK, ""},
    {"row_is_own_echo: while noted and once forgotten", row_echo_ok, LINK_OK, NO_MESSAGE},
};

/* ---- The runner -------------------------------------------------------------------------- */

static int failures = 0;

/* Counts and carries on, so one run reports each failing check. main turns the count into the exit
   status. */
static void failure(const char* name, const char* what) {
  fprintf(stderr, "FAIL %s: %s\n", name, what);
  ++failures;
}

/* Whether `message` is what `expected` says: its start, or all of it when it ends in '$'. */
static bool message_matches(const char* message, const char* expected) {
  /* Includes the '$' when there is one, which is why the comparison below uses length - 1. */
  size_t length = strlen(expected);
  /* The length is tested first because the empty string has no last character to look at. */
  if (length > 0 && expected[length - 1] == '$') {
    /* "view is NULL$" is 13 characters, so the message must be exactly 12 long and equal in those
       12. Without the length test a longer message with the same start would pass. */
    return strlen(message) == length - 1 && strncmp(message, expected, length - 1) == 0;
  }
  /* Without the '$' a longer message is fine: "bad delta: " accepts whatever reason follows it. */
  return strncmp(message, expected, length) == 0;
}

static void run_case(fixture* f, const bad_call* c) {
  /* Its address is a value that no call could hand out, so it tells "never written" apart from
     "set to NULL". */
  static char unset;
  outputs out, untouched;
  char* message = &unset;
  link_status status;

  /* Both blocks are filled whole, padding included, so they can be compared byte by byte instead
     of field by field. */
  memset(&out, MARK, sizeof out);
  memset(&untouched, MARK, sizeof untouched);
  /* The message pointer is passed only when the case expects one; otherwise the wrapper gets NULL. */
  status = c->call(f, &out, c->message != NO_MESSAGE ? &message : NULL);
  /* A wrong status does not end the case: the checks below go by the status that came back, and
     the message still has to be freed. */
  if (status != c->expected) {
    /* Room for two status names and the words around them; snprintf cuts off anything longer. */
    char text[160];
    snprintf(text, sizeof text, "expected %s, got %s", link_status_name(c->expected),
             link_status_name(status));
    failure(c->name, text);
  }
  /* Skipped on success, when outputs are meant to change. On failure a single differing byte
     anywhere in the block is enough to report. */
  if (status != LINK_OK && memcmp(&out, &untouched, sizeof out) != 0)
    failure(c->name, "an output was written on failure");
  if (c->message == NO_MESSAGE) return;
  /* Returns before link_free, because message still points at the static char, which was never
     allocated. */
  if (message == &unset) {
    failure(c->name, "*message was not set");
    return;
  }
  if (status == LINK_OK) {
    if (message != NULL) failure(c->name, "*message is not NULL on success");
  } else if (message == NULL) {
    failure(c->name, "no message");
  } else if (!message_matches(message, c->message)) {
    /* Printed directly with both texts in full, since a message could be longer than a small fixed
       buffer. */
    fprintf(stderr, "FAIL %s: message \"%s\", expected \"%s\"\n", c->name, message, c->message);
    ++failures;
  }
  /* Reached with either a message from the call or NULL, and link_free takes both. */
  link_free(message);
}

/* Sets up the files and the fixture, runs the table, checks that the fixture survived it, then
   checks the name functions and the calls that accept NULL. */
int main(void) {
  fixture f;
  size_t i;
  /* Starts as NULL so that the set-up error can be printed even when a step before the store's
     open fails and leaves no message. */
  char* message = NULL;
  FILE* not_a_store;
  link_outcome outcome;
  size_t rows = 0;

  /* A store left behind by an interrupted run would not be empty. The result is ignored because
     the file is normally not there. */
  remove(STORE_FILE);
  not_a_store = fopen(NOT_A_STORE_FILE, "wb");
  if (not_a_store == NULL ||
      fputs("these are not the bytes of an SQLite database\n", not_a_store) < 0) {
    fprintf(stderr, "c-bad-calls: cannot write %s\n", NOT_A_STORE_FILE);
    return 1;
  }
  /* Closed before the cases run, so the text has left the stream's buffer by the time the store
     tries to read the file. */
  fclose(not_a_store);

  /* The chain stops at the first failure, so each step can count on the ones before it: the view
     exists before the delta, and the row before the note. */
  if (link_view_new(&f.view) != LINK_OK ||
      link_view_apply_delta(f.view, TEXT(one_row_delta), &outcome, NULL, NULL, NULL) != LINK_OK ||
      link_view_note_own_send(f.view, TEXT("u-1"), NULL) != LINK_OK ||
      link_view_store_open(STORE_FILE, &f.store, &message) != LINK_OK) {
    fprintf(stderr, "c-bad-calls: the fixture cannot be set up: %s\n",
            message != NULL ? message : "");
    return 1;
  }

  /* A failing case does not stop the loop, so later cases still run and are reported. */
  for (i = 0; i < sizeof cases / sizeof cases[0]; ++i) run_case(&f, &cases[i]);

  /* The refused calls left the view as it was: one row, "u-1" still noted. */
  if (link_view_row_count(f.view, &rows) != LINK_OK || rows != 1)
    failure("after the cases", "the view does not hold its one row");
  {
    /* Starts as false, so a call that succeeds without writing the flag is reported as well. */
    bool own = false;
    if (link_view_is_own_echo(f.view, TEXT(echo_entry), &own, NULL) != LINK_OK || !own)
      failure("after the cases", "u-1 is no longer noted");
  }

  /* Every status has its name; a number that is none has the unknown name. */
  {
    /* A name's position is its status number, from LINK_OK at 0 to LINK_BAD_ARGUMENT at 17, so the
       order must match the enum. A new status goes at the position of its number. */
    static const char* const names[] = {"LINK_OK",
                                        "LINK_NULL_ARGUMENT",
                                        "LINK_INVALID_UTF8",
                                        "LINK_BAD_DOCUMENT",
                                        "LINK_OUT_OF_RANGE",
                                        "LINK_OUT_OF_MEMORY",
                                        "LINK_STORE_IN_USE",
                                        "LINK_NOT_A_STORE",
                                        "LINK_STORE_TOO_NEW",
                                        "LINK_STORE_DAMAGED",
                                        "LINK_STORE_NOT_WRITABLE",
                                        "LINK_CHANGES_DO_NOT_FIT",
                                        "LINK_STORE_ERROR",
                                        "LINK_INTERNAL_ERROR",
                                        "LINK_VIEW_LENT",
                                        "LINK_STORE_MOVED",
                                        "LINK_BUSY",
                                        "LINK_BAD_ARGUMENT"};
    /* One below the first status, one past the last and one far away. When a status is added as
       number 18, the 18 here has to move up too. */
    static const int unknown[] = {-1, 18, 1000};
    for (i = 0; i < sizeof names / sizeof names[0]; ++i) {
      /* The index is cast straight to a status, so a swapped pair in the enum shows up as two
         failures. */
      if (strcmp(link_status_name((link_status)i), names[i]) != 0)
        failure("link_status_name", names[i]);
    }
    for (i = 0; i < sizeof unknown / sizeof unknown[0]; ++i) {
      if (strcmp(link_status_name((link_status)unknown[i]), "LINK_UNKNOWN_STATUS") != 0)
        failure("link_status_name", "a number that is no status");
    }
    /* An outcome that is none gives the empty string, unlike an unknown status, which has a name
       of its own. The value 4 is the first past the four outcomes, so a fifth outcome would need
       it raised. */
    if (strcmp(link_outcome_name(LINK_APPLIED), "Applied") != 0 ||
        strcmp(link_outcome_name(LINK_GAP_RESYNC), "GapResync") != 0 ||
        strcmp(link_outcome_name(LINK_REPLACED), "Replaced") != 0 ||
        strcmp(link_outcome_name(LINK_MERGED), "Merged") != 0 ||
        strcmp(link_outcome_name((link_outcome)4), "") != 0)
      failure("link_outcome_name", "a name differs");
  }
  /* Freeing NULL must do nothing; getting past the call is the whole check. */
  link_free(NULL);

  /* Closed before the file is removed below, because some systems do not delete a file that is
     still open. */
  link_view_store_close(f.store);
  link_view_free(f.view);
  /* Closing or freeing NULL must be harmless too, so these two calls check just that they return. */
  link_view_store_close(NULL);
  link_view_free(NULL);
  remove(STORE_FILE);
  remove(NOT_A_STORE_FILE);
  /* The count includes the checks made after the table as well as the cases, and one failure is
     enough for a non-zero exit. */
  if (failures > 0) {
    fprintf(stderr, "c-bad-calls: %d failures\n", failures);
    return 1;
  }
  /* The number printed is the size of the table; the checks made after it are not counted. */
  printf("c-bad-calls: all %zu cases passed\n", sizeof cases / sizeof cases[0]);
  return 0;
}
