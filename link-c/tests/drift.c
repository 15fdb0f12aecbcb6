/* c-drift: a drifted view is caught and repaired through the C interface.
 *
 * The gateway's copy: turn 1 echoes u-1; turn 3, the user's u-2, closes with its echo; then a
 * new open turn. The delta that closes turn 3 is lost, and the next turn's opening delta
 * (from 2) still applies, leaving the stale open turn in the middle. link_view_inconsistency
 * says so right after that delta; link_view_replace_with_snapshot repairs the view, keeping
 * the noted sends and the version, so both echoes are still this client's and no send is
 * left pending. */
#include <stdbool.h>
#include <stddef.h>
#include <stdio.h>
#include <string.h>

#include "link_client/link_client.h"

#define TEXT(literal) literal, sizeof literal - 1

/* A closed turn n whose only entry is the echo of `id` (seq n + 1). */
#define ECHOED_TURN(n, next, id)              \
  "{\"input\":\"hi\",\"input_seq\":" #n       \
  ",\"entries\":[{\"Context\":{\"kind\":"     \
  "\"drovan_message\",\"seq\":" #next         \
  ",\"body\":\"<EVENT type=\\\"user-msg\\\" " \
  "from=\\\"mobile-gw\\\" json=\\\"{&quot;msg-id&quot;:&quot;" id "&quot;}\\\">hi</EVENT>\"}}]}"
#define OPEN_TURN(tag) \
  "{\"input\":\"" tag "\",\"entries\":[{\"Agent\":{\"text\":\"t\"}}],\"partial\":true}"

static const char first_turn[] =
    "{\"version\":1,\"from\":0,\"turns\":[" ECHOED_TURN(1, 2, "u-1") "]}";
static const char second_opens[] = "{\"version\":2,\"from\":1,\"turns\":[" OPEN_TURN("second") "]}";
static const char third_opens[] = "{\"version\":4,\"from\":2,\"turns\":[" OPEN_TURN("third") "]}";
static const char gateway_snapshot[] = "{\"turns\":[" ECHOED_TURN(1, 2, "u-1") "," ECHOED_TURN(
    3, 4, "u-2") "," OPEN_TURN("third") "]}";

static int failures = 0;

static void expect(bool condition, const char* what) {
  if (!condition) {
    fprintf(stderr, "FAIL %s\n", what);
    ++failures;
  }
}

/* Applies a delta; true when it returned Applied. */
static bool applied(link_view* view, const char* text, size_t length) {
  link_outcome outcome = LINK_GAP_RESYNC;
  char* message = NULL;
  const link_status status =
      link_view_apply_delta(view, text, length, &outcome, NULL, NULL, &message);
  if (status != LINK_OK) fprintf(stderr, "apply: %s\n", message != NULL ? message : "");
  link_free(message);
  return status == LINK_OK && outcome == LINK_APPLIED;
}

/* The view's inconsistency, compared with `expected` (NULL: consistent). */
static bool inconsistency_is(const link_view* view, const char* expected) {
  char* description = NULL;
  bool same;
  if (link_view_inconsistency(view, &description, NULL) != LINK_OK) return false;
  same = expected == NULL ? description == NULL
                          : description != NULL && strcmp(description, expected) == 0;
  if (!same) fprintf(stderr, "inconsistency: %s\n", description != NULL ? description : "none");
  link_free(description);
  return same;
}

static size_t pending_count(const link_view* view) {
  link_string_list* pending = NULL;
  size_t count;
  if (link_view_pending_sends(view, &pending, NULL) != LINK_OK) return (size_t)-1;
  count = pending->count;
  link_free(pending);
  return count;
}

static bool row_is_own(const link_view* view, size_t index) {
  bool own = false;
  return link_view_row_is_own_echo(view, index, &own) == LINK_OK && own;
}

int main(void) {
  link_view* view = NULL;
  link_outcome outcome = LINK_APPLIED;
  const link_change* changes = NULL;
  size_t change_count = 0, rows = 0;
  uint64_t version = 0;
  link_string_list* noted = NULL;
  char* message = NULL;

  if (link_view_new(&view) != LINK_OK) return 1;
  expect(link_view_note_own_send(view, TEXT("u-1"), NULL) == LINK_OK, "note u-1");
  expect(link_view_note_own_send(view, TEXT("u-2"), NULL) == LINK_OK, "note u-2");
  expect(applied(view, TEXT(first_turn)), "the first turn applies");
  expect(applied(view, TEXT(second_opens)), "the second turn opens");
  expect(inconsistency_is(view, NULL), "consistent before the loss");
  expect(pending_count(view) == 1, "u-2 waits for its echo");

  /* The closing delta of the second turn is lost; the third turn's opening one applies. */
  expect(applied(view, TEXT(third_opens)), "the third turn opens over the lost delta");
  expect(inconsistency_is(view, "row 1 has no sequence number but is not the last row"),
         "flagged right after the delta that caused it");

  /* The repair: the gateway's snapshot replaces the rows whole. */
  expect(link_view_replace_with_snapshot(view, TEXT(gateway_snapshot), &outcome, &changes,
                                         &change_count, &message) == LINK_OK,
         "replace_with_snapshot succeeds");
  expect(message == NULL, "no message on success");
  expect(outcome == LINK_REPLACED, "outcome Replaced");
  expect(change_count == 1 && changes[0].kind == LINK_CHANGE_RESET && changes[0].index == 0 &&
             changes[0].count == 3,
         "one Reset of the three rows");
  expect(inconsistency_is(view, NULL), "consistent after the repair");
  expect(link_view_row_count(view, &rows) == LINK_OK && rows == 3, "three rows");
  expect(link_view_version(view, &version) == LINK_OK && version == 4, "the version is kept");
  expect(row_is_own(view, 0) && row_is_own(view, 1) && !row_is_own(view, 2),
         "both echoes are still this client's");
  expect(pending_count(view) == 0, "no send is pending any more");
  expect(link_view_own_sends(view, &noted, NULL) == LINK_OK && noted->count == 2 &&
             strcmp(noted->items[0], "u-1") == 0 && strcmp(noted->items[1], "u-2") == 0,
         "the noted sends are kept");
  link_free(noted);

  link_view_free(view);
  if (failures > 0) {
    fprintf(stderr, "c-drift: %d failures\n", failures);
    return 1;
  }
  printf("c-drift: the drift was flagged and repaired\n");
  return 0;
}
