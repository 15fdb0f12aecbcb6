/* c_client: a C program using the link_client C interface, as an app would: a session in
 * memory takes one delta from the gateway, and the program prints what the session asks it to
 * do, what changed, and each row of the session's view with its key. Then the user sends a
 * message: the screen shows it at once as a sending item, and the delta that brings its echo
 * turns that item into its row, with the same id (which the program checks). */
#include <inttypes.h>
#include <link_client/link_client.h>
#include <stdio.h>
#include <string.h>

static const char delta[] =
    "{\"version\":1,\"from\":0,\"turns\":["
    "{\"input\":\"hi\",\"input_seq\":1,\"entries\":[{\"Agent\":{\"text\":\"Hello!\",\"seq\":2}}]},"
    "{\"input\":\"what is the weather?\",\"entries\":[],\"partial\":true}]}";

/* The answer, and the turn that echoes the message sent with msg-id u-1. */
static const char echo_delta[] =
    "{\"version\":2,\"from\":1,\"turns\":["
    "{\"input\":\"what is the weather?\",\"input_seq\":3,"
    "\"entries\":[{\"Agent\":{\"text\":\"Sunny.\",\"seq\":4}}]},"
    "{\"input\":\"is it warm?\",\"input_seq\":5,\"entries\":[{\"Context\":{"
    "\"kind\":\"drovan_message\",\"seq\":6,\"body\":\"<EVENT type=\\\"user-msg\\\" "
    "from=\\\"mobile-gw\\\" json=\\\"{&quot;msg-id&quot;:&quot;u-1&quot;}\\\">"
    "is it warm?</EVENT>\"}}]}]}";

/* What a step asks of the app: here printed; a real app would send the resync request on its
 * own connection. */
static void print_step(const char* call, const link_step* step) {
  printf("%s: %zu change(s)", call, step->change_count);
  if (step->resync && step->has_cursor) printf(", resync from %" PRIu64, step->cursor);
  if (step->resync && !step->has_cursor) printf(", resync (no cursor)");
  if (step->error != NULL) printf(", refused: %s", step->error);
  printf("\n");
}

/* The session's screen, one item a line: its id, its kind, and for a send its msg-id and
 * text, for a row the own send it echoes. The id of item `index` in *id (0 when absent). */
static void print_screen(const link_sync_session* session, size_t index, uint64_t* id) {
  link_screen* screen = NULL;
  size_t i;
  *id = 0;
  if (link_sync_session_screen(session, &screen) != LINK_OK) return;
  for (i = 0; i < link_screen_count(screen); ++i) {
    link_screen_item item;
    link_screen_item_at(screen, i, &item);
    if (i == index) *id = item.id;
    if (item.kind == LINK_ITEM_ROW) {
      printf("item %zu: #%" PRIu64 " row", i, item.id);
      if (item.msg_id_length > 0)
        printf(", the echo of %.*s", (int)item.msg_id_length, item.msg_id);
      printf("\n");
    } else {
      printf("item %zu: #%" PRIu64 " %s %.*s: %.*s\n", i, item.id,
             item.kind == LINK_ITEM_SENDING ? "sending" : "failed", (int)item.msg_id_length,
             item.msg_id, (int)item.text_length, item.text);
    }
  }
  link_screen_free(screen);
}

int main(void) {
  link_sync_session* session = NULL;
  const link_view* view = NULL;
  link_step step;
  size_t rows = 0, i;
  char* message = NULL;
  link_status status;

  if (link_sync_session_new(&session) != LINK_OK) return 1;
  link_sync_session_view(session, &view);
  status = link_sync_session_start(session, &step, &message);
  if (status == LINK_OK) {
    print_step("start", &step);
    status = link_sync_session_on_delta(session, delta, strlen(delta), &step, &message);
  }
  if (status != LINK_OK) {
    fprintf(stderr, "c_client: %s: %s\n", link_status_name(status), message ? message : "");
    link_free(message);
    link_sync_session_free(session);
    return 1;
  }
  print_step("delta", &step);
  link_view_row_count(view, &rows);
  for (i = 0; i < rows; ++i) {
    const char* text = NULL;
    size_t length = 0;
    link_key_kind kind;
    uint64_t key = 0;
    link_view_row_text(view, i, &text, &length);
    link_view_row_key(view, i, &kind, &key);
    if (kind == LINK_KEY_NONE) {
      printf("row %zu (open turn): %.*s\n", i, (int)length, text);
    } else {
      printf("row %zu (key %" PRIu64 "): %.*s\n", i, key, (int)length, text);
    }
  }

  /* The user sends; the transport sends the text with the msg-id u-1. */
  {
    static const char typed[] = "is it warm?";
    uint64_t sending = 0, echoed = 0;
    status =
        link_sync_session_send_with_id(session, typed, strlen(typed), "u-1", 3, &step, &message);
    if (status == LINK_OK) {
      print_step("send", &step);
      print_screen(session, rows, &sending);
      status = link_sync_session_on_delta(session, echo_delta, strlen(echo_delta), &step, &message);
    }
    if (status != LINK_OK) {
      fprintf(stderr, "c_client: %s: %s\n", link_status_name(status), message ? message : "");
      link_free(message);
      link_sync_session_free(session);
      return 1;
    }
    print_step("delta", &step);
    print_screen(session, rows, &echoed);
    if (echoed != sending) {
      fprintf(stderr,
              "c_client: the echo is item #%" PRIu64 ", not its sending item #%" PRIu64 "\n",
              echoed, sending);
      link_sync_session_free(session);
      return 1;
    }
  }
  link_sync_session_free(session);
  return 0;
}
