/* c_client: a C program using the link_client C interface, as an app would: a session in
 * memory takes one delta from the gateway, and the program prints what the session asks it to
 * do, what changed, and each row of the session's view with its key. */
#include <inttypes.h>
#include <link_client/link_client.h>
#include <stdio.h>
#include <string.h>

static const char delta[] =
    "{\"version\":1,\"from\":0,\"turns\":["
    "{\"input\":\"hi\",\"input_seq\":1,\"entries\":[{\"Agent\":{\"text\":\"Hello!\",\"seq\":2}}]},"
    "{\"input\":\"what is the weather?\",\"entries\":[],\"partial\":true}]}";

/* What a step asks of the app: here printed; a real app would send the resync request on its
 * own connection. */
static void print_step(const char* call, const link_step* step) {
  printf("%s: %zu change(s)", call, step->change_count);
  if (step->resync && step->has_cursor) printf(", resync from %" PRIu64, step->cursor);
  if (step->resync && !step->has_cursor) printf(", resync (no cursor)");
  if (step->error != NULL) printf(", refused: %s", step->error);
  printf("\n");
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
  link_sync_session_free(session);
  return 0;
}
