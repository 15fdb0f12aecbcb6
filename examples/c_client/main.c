/* c_client: a C program using the link_client C interface, as an app would: it applies one
 * delta to a new view and prints the outcome, what changed, and each row with its key. */
#include <inttypes.h>
#include <link_client/link_client.h>
#include <stdio.h>
#include <string.h>

static const char delta[] =
    "{\"version\":1,\"from\":0,\"turns\":["
    "{\"input\":\"hi\",\"input_seq\":1,\"entries\":[{\"Agent\":{\"text\":\"Hello!\",\"seq\":2}}]},"
    "{\"input\":\"what is the weather?\",\"entries\":[],\"partial\":true}]}";

int main(void) {
  link_view* view = NULL;
  link_outcome outcome;
  const link_change* changes = NULL;
  size_t change_count = 0, rows = 0, i;
  char* message = NULL;
  link_status status;

  if (link_view_new(&view) != LINK_OK) return 1;
  status = link_view_apply_delta(view, delta, strlen(delta), &outcome, &changes, &change_count,
                                 &message);
  if (status != LINK_OK) {
    fprintf(stderr, "c_client: %s: %s\n", link_status_name(status), message ? message : "");
    link_free(message);
    link_view_free(view);
    return 1;
  }
  printf("%s, %zu change(s)\n", link_outcome_name(outcome), change_count);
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
  link_view_free(view);
  return 0;
}
