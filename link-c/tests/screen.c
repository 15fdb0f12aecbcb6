/* c-screen: the list on screen through the C interface: a send shown at once as a sending
 * item, its echo taking the item's id as a change in place (both forms of changes), the
 * screen of an earlier step held and read unchanged, a failed send kept until dismissed, and
 * the refusals of bad calls. */
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "link_client/link_client.h"

static int failures = 0;

#define CHECK(cond)                                                            \
  do {                                                                         \
    if (!(cond)) {                                                             \
      fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
      ++failures;                                                              \
    }                                                                          \
  } while (0)

static link_screen_item item_of(const link_screen* screen, size_t index) {
  link_screen_item item;
  memset(&item, 0, sizeof item);
  CHECK(link_screen_item_at(screen, index, &item) == LINK_OK);
  return item;
}

static bool text_is(const char* text, size_t length, const char* expected) {
  return length == strlen(expected) && memcmp(text, expected, length) == 0;
}

/* The one change of the last call, which must be of `kind` at `index` for one item. */
static void check_one_change(const link_sync_session* session, link_screen_change_kind kind,
                             size_t index) {
  const link_screen_change* changes = NULL;
  size_t count = 0;
  CHECK(link_sync_session_screen_changes(session, &changes, &count) == LINK_OK);
  CHECK(count == 1);
  if (count == 1) {
    CHECK(changes[0].kind == kind);
    CHECK(changes[0].index == index);
    CHECK(changes[0].count == 1);
  }
}

int main(void) {
  link_sync_session* session = NULL;
  link_step step;
  CHECK(link_sync_session_new(&session) == LINK_OK);
  CHECK(link_sync_session_start(session, &step, NULL) == LINK_OK);
  static const char first_row[] =
      "{\"version\":1,\"from\":0,\"turns\":[{\"input\":\"hi\",\"input_seq\":1,\"entries\":[]}]}";
  CHECK(link_sync_session_on_delta(session, first_row, strlen(first_row), &step, NULL) == LINK_OK);
  check_one_change(session, LINK_SCREEN_INSERTED, 0);

  /* A send: one sending item after the row. */
  CHECK(link_sync_session_send(session, "hello", 5, &step, NULL) == LINK_OK);
  char msg_id[128] = {0};
  CHECK(step.msg_id != NULL && step.msg_id_length < sizeof msg_id);
  memcpy(msg_id, step.msg_id, step.msg_id_length);
  check_one_change(session, LINK_SCREEN_INSERTED, 1);
  link_screen_batch batch;
  CHECK(link_sync_session_screen_batch(session, &batch) == LINK_OK);
  CHECK(batch.inserted_count == 1 && batch.inserted[0] == 1);
  CHECK(batch.removed_count == 0 && batch.reloaded_count == 0 && batch.moved_count == 0);
  link_screen* sending_screen = NULL;
  CHECK(link_sync_session_screen(session, &sending_screen) == LINK_OK);
  CHECK(link_screen_count(sending_screen) == 2);
  const link_screen_item sending = item_of(sending_screen, 1);
  CHECK(sending.kind == LINK_ITEM_SENDING);
  CHECK(text_is(sending.text, sending.text_length, "hello"));
  CHECK(text_is(sending.msg_id, sending.msg_id_length, msg_id));
  CHECK(!sending.from_earlier_run);

  /* Its echo arrives in a new row: the same id, changed in place. */
  char echo[1024];
  snprintf(echo, sizeof echo,
           "{\"version\":2,\"from\":1,\"turns\":[{\"input\":\"hello\",\"input_seq\":2,"
           "\"entries\":[{\"Context\":{\"kind\":\"drovan_message\",\"body\":\"<EVENT "
           "type=\\\"user-msg\\\" from=\\\"mobile-gw\\\" json=\\\"{&quot;origin&quot;:&quot;"
           "voice&quot;,&quot;msg-id&quot;:&quot;%s&quot;}\\\">hello</EVENT>\"}}]}]}",
           msg_id);
  CHECK(link_sync_session_on_delta(session, echo, strlen(echo), &step, NULL) == LINK_OK);
  CHECK(step.error == NULL);
  check_one_change(session, LINK_SCREEN_CHANGED, 1);
  CHECK(link_sync_session_screen_batch(session, &batch) == LINK_OK);
  CHECK(batch.reloaded_count == 1 && batch.reloaded[0] == 1);
  CHECK(batch.removed_count == 0 && batch.inserted_count == 0);
  link_screen* echoed_screen = NULL;
  CHECK(link_sync_session_screen(session, &echoed_screen) == LINK_OK);
  CHECK(link_screen_count(echoed_screen) == 2);
  const link_screen_item row = item_of(echoed_screen, 1);
  CHECK(row.kind == LINK_ITEM_ROW);
  CHECK(row.id == sending.id);
  CHECK(text_is(row.msg_id, row.msg_id_length, msg_id)); /* the own send it echoes */
  CHECK(item_of(echoed_screen, 0).msg_id_length == 0);

  /* The earlier screen, still held, is as it was. */
  const link_screen_item held = item_of(sending_screen, 1);
  CHECK(held.kind == LINK_ITEM_SENDING && text_is(held.text, held.text_length, "hello"));
  link_screen_free(sending_screen);
  link_screen_free(echoed_screen);

  /* A failed send stays, as a failed item, until dismissed. */
  CHECK(link_sync_session_send(session, "lost", 4, &step, NULL) == LINK_OK);
  char lost[128] = {0};
  memcpy(lost, step.msg_id, step.msg_id_length);
  CHECK(link_sync_session_send_failed(session, lost, strlen(lost), &step, NULL) == LINK_OK);
  check_one_change(session, LINK_SCREEN_CHANGED, 2);
  link_screen* failed_screen = NULL;
  CHECK(link_sync_session_screen(session, &failed_screen) == LINK_OK);
  CHECK(item_of(failed_screen, 2).kind == LINK_ITEM_FAILED);
  CHECK(link_sync_session_dismiss(session, lost, strlen(lost), &step, NULL) == LINK_OK);
  check_one_change(session, LINK_SCREEN_REMOVED, 2);
  CHECK(link_screen_count(failed_screen) == 3); /* held: unchanged */

  /* Bad calls. */
  link_screen_item item;
  CHECK(link_screen_item_at(failed_screen, 3, &item) == LINK_OUT_OF_RANGE);
  CHECK(link_screen_item_at(NULL, 0, &item) == LINK_NULL_ARGUMENT);
  CHECK(link_screen_item_at(failed_screen, 0, NULL) == LINK_NULL_ARGUMENT);
  CHECK(link_sync_session_screen(NULL, &failed_screen) == LINK_NULL_ARGUMENT);
  CHECK(link_sync_session_screen(session, NULL) == LINK_NULL_ARGUMENT);
  CHECK(link_sync_session_screen_batch(session, NULL) == LINK_NULL_ARGUMENT);
  CHECK(link_sync_session_dismiss(session, NULL, 3, &step, NULL) == LINK_NULL_ARGUMENT);
  CHECK(link_screen_count(NULL) == 0);
  link_screen_free(NULL);
  link_screen_free(failed_screen);
  link_sync_session_free(session);
  if (failures == 0) printf("c-screen: ok\n");
  return failures == 0 ? 0 : 1;
}
