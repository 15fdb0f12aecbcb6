/* c-replay-exchange: replays the recorded exchange of examples/sync_client through a session
 * of the C interface, as sync_client does through the C++ session, and prints the same table,
 * its screen column included: own messages shown at once as sending items, and each echo
 * taking its sending item's id (checked).
 *
 *   c-replay-exchange [--store FILE] exchange.jsonl
 *
 * With --store, the session is kept in FILE (it resumes from it, and saves after every call
 * that changed something); at the end it is freed, a new session opened on the file, and its
 * view must equal the replayed one (row texts, version, cursor, pending sends and texts).
 *
 * Each recorded line is {"KIND":VALUE} with one member. VALUE is the text between the first
 * ':' and the last '}', given to the session as it stands (for "send", the string without
 * its quotes: the msg-id the app's transport made). Exit status 0 when every line was replayed and
 * every check held, else 1 with the reason on standard error. */
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "link_client/link_client.h"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

/* A line of the recording, grown as needed. */
typedef struct line_buffer {
  char* text;
  size_t length;
  size_t capacity;
} line_buffer;

/* Reads the next line (without its '\n' or '\r\n') into `line`; false at the end. */
static bool read_line(FILE* file, line_buffer* line) {
  int c;
  line->length = 0;
  c = fgetc(file);
  if (c == EOF) return false;
  while (c != EOF && c != '\n') {
    if (line->length + 1 >= line->capacity) {
      size_t capacity = line->capacity == 0 ? 4096 : line->capacity * 2;
      char* grown = realloc(line->text, capacity);
      if (grown == NULL) {
        fprintf(stderr, "c-replay-exchange: out of memory\n");
        exit(1);
      }
      line->text = grown;
      line->capacity = capacity;
    }
    line->text[line->length++] = (char)c;
    c = fgetc(file);
  }
  if (line->length > 0 && line->text[line->length - 1] == '\r') --line->length;
  return true;
}

static void fail(const char* what, link_status status, char* message) {
  fprintf(stderr, "c-replay-exchange: %s: %s%s%s\n", what, link_status_name(status),
          message != NULL ? ": " : "", message != NULL ? message : "");
  link_free(message);
  exit(1);
}

/* Exits with the call's status and message unless it is LINK_OK. The message is read here,
 * after the call has set it (NULL for a function that has none). */
static void check(const char* what, link_status status, char** message) {
  if (status != LINK_OK) fail(what, status, message != NULL ? *message : NULL);
}

static void print_row(const char* line, const char* kind, const char* action, const char* cursor,
                      const char* version, const char* rows, const char* pending,
                      const char* changes, const char* screen) {
  printf("%-6s%-10s%-12s%-8s%-9s%-6s%-9s%-25s%s\n", line, kind, action, cursor, version, rows,
         pending, changes, screen);
}

/* A change list as a list UI would apply it: "changed 3", "inserted 4-5", "reset 0-3";
 * "-" when nothing changed. */
static void describe_changes(const link_change* changes, size_t count, char* text, size_t size) {
  static const char* const names[] = {"reset", "removed", "inserted", "changed"};
  size_t used = 0;
  size_t i;
  text[0] = '\0';
  for (i = 0; i < count && used < size; ++i) {
    const link_change* change = &changes[i];
    int written;
    if (change->count == 0) {
      written = snprintf(text + used, size - used, "%s%s", i > 0 ? ", " : "", names[change->kind]);
    } else if (change->count == 1) {
      written = snprintf(text + used, size - used, "%s%s %zu", i > 0 ? ", " : "",
                         names[change->kind], change->index);
    } else {
      written = snprintf(text + used, size - used, "%s%s %zu-%zu", i > 0 ? ", " : "",
                         names[change->kind], change->index, change->index + change->count - 1);
    }
    if (written < 0) break;
    used += (size_t)written;
  }
  if (count == 0) snprintf(text, size, "-");
}

/* Appends to the NUL-terminated `text` of capacity `size`, as far as it fits. */
static void append_text(char* text, size_t size, const char* more) {
  const size_t used = strlen(text);
  snprintf(text + used, size - used, "%s", more);
}

/* The screen's changes as a list UI applies them, in order: as describe_changes, and "moved
 * 2->1" for an item that moved. */
static void describe_screen_changes(const link_screen_change* changes, size_t count, char* text,
                                    size_t size) {
  static const char* const names[] = {"reset", "removed", "inserted", "changed", "moved"};
  char part[64];
  size_t i;
  text[0] = '\0';
  for (i = 0; i < count; ++i) {
    const link_screen_change* change = &changes[i];
    if (change->kind == LINK_SCREEN_MOVED) {
      snprintf(part, sizeof part, "moved %zu->%zu", change->index, change->to);
    } else if (change->count == 0) {
      snprintf(part, sizeof part, "%s", names[change->kind]);
    } else if (change->count == 1) {
      snprintf(part, sizeof part, "%s %zu", names[change->kind], change->index);
    } else {
      snprintf(part, sizeof part, "%s %zu-%zu", names[change->kind], change->index,
               change->index + change->count - 1);
    }
    if (i > 0) append_text(text, size, ", ");
    append_text(text, size, part);
  }
  if (count == 0) snprintf(text, size, "-");
}

static link_screen_item screen_item(const link_screen* screen, size_t index) {
  link_screen_item item;
  check("screen item", link_screen_item_at(screen, index, &item), NULL);
  return item;
}

/* The screen column: the screen's changes, then what they did to own messages: "sending u-1
 * #2" for a send shown at once, "echo of u-1 #2" for the row that echoes it and took its
 * item's id, "echo of u-1 in row #5" for an echo inside a row already shown. `before` is NULL
 * for the empty screen. Exits when an echo took another id. */
static void screen_column(const link_screen* before, const link_screen* after,
                          const link_screen_change* changes, size_t change_count, char* text,
                          size_t size) {
  const size_t before_count = link_screen_count(before);
  size_t i, k;
  char part[256];
  bool noted = false;
  describe_screen_changes(changes, change_count, text, size);
  for (i = 0; i < link_screen_count(after); ++i) {
    const link_screen_item item = screen_item(after, i);
    bool send_found = false, row_shown = false;
    uint64_t send_id = 0;
    if (item.kind == LINK_ITEM_ROW && item.msg_id_length == 0) continue;
    for (k = 0; k < before_count; ++k) {
      const link_screen_item was = screen_item(before, k);
      if (was.kind == LINK_ITEM_ROW) {
        if (was.id == item.id) row_shown = true;
      } else if (was.msg_id_length == item.msg_id_length &&
                 memcmp(was.msg_id, item.msg_id, item.msg_id_length) == 0) {
        send_found = true;
        send_id = was.id;
      }
    }
    part[0] = '\0';
    if (item.kind == LINK_ITEM_SENDING && !send_found) {
      snprintf(part, sizeof part, "sending %.*s #%llu", (int)item.msg_id_length, item.msg_id,
               (unsigned long long)item.id);
    } else if (item.kind == LINK_ITEM_ROW && send_found) {
      if (item.id == send_id) {
        snprintf(part, sizeof part, "echo of %.*s #%llu", (int)item.msg_id_length, item.msg_id,
                 (unsigned long long)item.id);
      } else if (row_shown) {
        snprintf(part, sizeof part, "echo of %.*s in row #%llu", (int)item.msg_id_length,
                 item.msg_id, (unsigned long long)item.id);
      } else {
        fprintf(stderr,
                "c-replay-exchange: the echo of %.*s is item #%llu, not its sending item #%llu\n",
                (int)item.msg_id_length, item.msg_id, (unsigned long long)item.id,
                (unsigned long long)send_id);
        exit(1);
      }
    }
    if (part[0] == '\0') continue;
    append_text(text, size, noted ? ", " : ": ");
    append_text(text, size, part);
    noted = true;
  }
}

static void cursor_text(const link_view* view, char* text, size_t size) {
  bool has_cursor = false;
  uint64_t cursor = 0;
  check("cursor", link_view_cursor(view, &has_cursor, &cursor), NULL);
  if (has_cursor) {
    snprintf(text, size, "%llu", (unsigned long long)cursor);
  } else {
    snprintf(text, size, "-");
  }
}

/* What a step asks of the app: a refused document, a resync, or nothing. */
static void step_action(const link_step* step, char* text, size_t size) {
  if (step->error != NULL) {
    snprintf(text, size, "error: %s", step->error);
  } else if (step->resync) {
    snprintf(text, size, "resync");
  } else {
    snprintf(text, size, "-");
  }
}

/* The recording's sends hold only the msg-id the transport made; the text the user typed
 * stands in as "text of <msg-id>". */
static void stand_in_text(const char* msg_id, size_t length, char* text, size_t size) {
  snprintf(text, size, "text of %.*s", (int)length, msg_id);
}

static void print_pending(const link_sync_session* session) {
  link_pending_list* pending = NULL;
  char* message = NULL;
  size_t i;
  check("pending", link_sync_session_pending(session, &pending, &message), &message);
  printf("pending sends:");
  for (i = 0; i < pending->count; ++i) {
    const link_pending_send* send = &pending->items[i];
    printf(" %s \"%s\"%s", send->msg_id, send->text,
           send->from_earlier_run ? " (from an earlier run)" : "");
  }
  printf("\n");
  link_free(pending);
}

/* Appends `length` bytes at `text` to the growing buffer. */
static void append(line_buffer* buffer, const char* text, size_t length) {
  if (buffer->length + length + 1 > buffer->capacity) {
    size_t capacity = (buffer->length + length + 1) * 2;
    char* grown = realloc(buffer->text, capacity);
    if (grown == NULL) {
      fprintf(stderr, "c-replay-exchange: out of memory\n");
      exit(1);
    }
    buffer->text = grown;
    buffer->capacity = capacity;
  }
  memcpy(buffer->text + buffer->length, text, length);
  buffer->length += length;
  buffer->text[buffer->length] = '\0';
}

/* Everything a caller sees of a session, as one text: row texts, version, cursor, and the
 * pending sends with their texts. *earlier: whether every pending send is from an earlier
 * run. The caller frees the text with free(). */
static char* session_state(const link_sync_session* session, bool* earlier) {
  const link_view* view = NULL;
  line_buffer state = {NULL, 0, 0};
  size_t rows = 0, i;
  uint64_t version = 0;
  char number[64];
  link_pending_list* pending = NULL;
  char* message = NULL;

  check("view", link_sync_session_view(session, &view), NULL);
  check("row count", link_view_row_count(view, &rows), NULL);
  for (i = 0; i < rows; ++i) {
    const char* text;
    size_t length;
    check("row text", link_view_row_text(view, i, &text, &length), NULL);
    append(&state, text, length);
    append(&state, "\n", 1);
  }
  check("version", link_view_version(view, &version), NULL);
  snprintf(number, sizeof number, "version %llu, cursor ", (unsigned long long)version);
  append(&state, number, strlen(number));
  cursor_text(view, number, sizeof number);
  append(&state, number, strlen(number));
  check("pending", link_sync_session_pending(session, &pending, &message), &message);
  *earlier = true;
  for (i = 0; i < pending->count; ++i) {
    const link_pending_send* send = &pending->items[i];
    append(&state, "\npending ", 9);
    append(&state, send->msg_id, send->msg_id_length);
    append(&state, ": ", 2);
    append(&state, send->text, send->text_length);
    if (!send->from_earlier_run) *earlier = false;
  }
  link_free(pending);
  return state.text;
}

int main(int argc, char** argv) {
  const bool storing = argc == 4 && strcmp(argv[1], "--store") == 0;
  const char* recording_name;
  FILE* recording;
  link_sync_session* session = NULL;
  const link_view* view = NULL;
  line_buffer line = {NULL, 0, 0};
  unsigned long number;
  char* message = NULL;
  uint64_t* seqs = NULL;
  size_t seq_count = 0, i;
  /* The screen the list shows: none (empty) until the first call. */
  link_screen* shown = NULL;

#if defined(_WIN32)
  /* The table is compared byte for byte: '\n' stays one byte. */
  _setmode(_fileno(stdout), _O_BINARY);
#endif
  if (argc != 2 && !storing) {
    fprintf(stderr, "usage: c-replay-exchange [--store FILE] RECORDING.jsonl\n");
    return 1;
  }
  recording_name = argv[argc - 1];
  recording = fopen(recording_name, "rb");
  if (recording == NULL) {
    fprintf(stderr, "c-replay-exchange: cannot open %s\n", recording_name);
    return 1;
  }

  if (storing) {
    check("open the session", link_sync_session_open(argv[2], &session, &message), &message);
  } else {
    check("new session", link_sync_session_new(&session), NULL);
  }
  check("view", link_sync_session_view(session, &view), NULL);

  print_row("line", "document", "action", "cursor", "version", "rows", "pending", "changes",
            "screen");
  for (number = 0; number == 0 || read_line(recording, &line); ++number) {
    const char *colon, *kind, *kind_end, *value;
    size_t value_length;
    char kind_text[16], action[256], cursor[32], version_text[32], rows_text[32];
    char pending_text[32], changes_text[512], line_text[32], screen_text[1024];
    link_step step;
    bool stepped = true;
    uint64_t version = 0;
    size_t rows = 0;
    link_pending_list* pending = NULL;
    char* closing;

    if (number == 0) {
      /* The first call: the rows held, and a resync. */
      check("start", link_sync_session_start(session, &step, &message), &message);
      snprintf(kind_text, sizeof kind_text, "start");
      step_action(&step, action, sizeof action);
    } else {
      if (line.length == 0) continue;
      /* {"KIND":VALUE} */
      colon = memchr(line.text, ':', line.length);
      closing = NULL;
      for (i = line.length; i > 0; --i) {
        if (line.text[i - 1] == '}') {
          closing = line.text + i - 1;
          break;
        }
      }
      if (line.length < 2 || line.text[0] != '{' || line.text[1] != '"' || colon == NULL ||
          closing == NULL || closing < colon) {
        fprintf(stderr, "c-replay-exchange: line %lu is not a recorded document\n", number);
        return 1;
      }
      kind = line.text + 2;
      kind_end = memchr(kind, '"', (size_t)(colon - kind));
      if (kind_end == NULL || (size_t)(kind_end - kind) >= sizeof kind_text) {
        fprintf(stderr, "c-replay-exchange: line %lu is not a recorded document\n", number);
        return 1;
      }
      memcpy(kind_text, kind, (size_t)(kind_end - kind));
      kind_text[kind_end - kind] = '\0';
      value = colon + 1;
      value_length = (size_t)(closing - value);

      if (strcmp(kind_text, "delta") == 0) {
        check("on_delta", link_sync_session_on_delta(session, value, value_length, &step, &message),
              &message);
        step_action(&step, action, sizeof action);
      } else if (strcmp(kind_text, "snapshot") == 0) {
        check("on_snapshot",
              link_sync_session_on_snapshot(session, value, value_length, &step, &message),
              &message);
        step_action(&step, action, sizeof action);
      } else if (strcmp(kind_text, "send") == 0 && value_length >= 2 && value[0] == '"' &&
                 value[value_length - 1] == '"') {
        char text[128];
        stand_in_text(value + 1, value_length - 2, text, sizeof text);
        check("send",
              link_sync_session_send_with_id(session, text, strlen(text), value + 1,
                                             value_length - 2, &step, &message),
              &message);
        snprintf(action, sizeof action, "sent %s", step.msg_id);
      } else if (strcmp(kind_text, "echo") == 0) {
        /* An echo is read on the session's view: its own sends are noted there. */
        bool own = false;
        stepped = false;
        check("is own echo", link_view_is_own_echo(view, value, value_length, &own, &message),
              &message);
        if (own) {
          char* msg_id = NULL;
          size_t msg_id_length = 0;
          check("own echo msg-id",
                link_own_echo_msg_id(value, value_length, &msg_id, &msg_id_length, &message),
                &message);
          snprintf(action, sizeof action, "own %.*s", (int)msg_id_length,
                   msg_id != NULL ? msg_id : "");
          link_free(msg_id);
        } else {
          snprintf(action, sizeof action, "not own");
        }
      } else {
        fprintf(stderr, "c-replay-exchange: line %lu is not a recorded document\n", number);
        return 1;
      }
    }
    if (stepped && step.save_error != LINK_OK) {
      fprintf(stderr, "c-replay-exchange: line %lu: not saved: %s\n", number,
              step.save_error_message != NULL ? step.save_error_message : "");
      return 1;
    }

    cursor_text(view, cursor, sizeof cursor);
    check("version", link_view_version(view, &version), NULL);
    check("row count", link_view_row_count(view, &rows), NULL);
    check("pending", link_sync_session_pending(session, &pending, &message), &message);
    snprintf(pending_text, sizeof pending_text, "%zu", pending->count);
    link_free(pending);
    snprintf(line_text, sizeof line_text, "%lu", number);
    snprintf(version_text, sizeof version_text, "%llu", (unsigned long long)version);
    snprintf(rows_text, sizeof rows_text, "%zu", rows);
    if (stepped) {
      const link_screen_change* screen_changes = NULL;
      size_t screen_change_count = 0;
      link_screen* screen = NULL;
      describe_changes(step.changes, step.change_count, changes_text, sizeof changes_text);
      check("screen", link_sync_session_screen(session, &screen), NULL);
      check("screen changes",
            link_sync_session_screen_changes(session, &screen_changes, &screen_change_count), NULL);
      screen_column(shown, screen, screen_changes, screen_change_count, screen_text,
                    sizeof screen_text);
      link_screen_free(shown);
      shown = screen;
    } else {
      snprintf(changes_text, sizeof changes_text, "-");
      snprintf(screen_text, sizeof screen_text, "-");
    }
    print_row(line_text, kind_text, action, cursor, version_text, rows_text, pending_text,
              changes_text, screen_text);
  }
  free(line.text);
  fclose(recording);
  link_screen_free(shown);

  check("seqs", link_view_seqs(view, &seqs, &seq_count, &message), &message);
  printf("seqs:");
  for (i = 0; i < seq_count; ++i) printf(" %llu", (unsigned long long)seqs[i]);
  link_free(seqs);
  printf("\n");
  print_pending(session);

  if (storing) {
    /* The app goes to the background: what the session kept in memory (the open turn) is
     * written. The file is the session's until it is freed: its state is taken first. */
    link_step flushed;
    bool earlier = false;
    char* replayed = session_state(session, &earlier);
    char* reopened_state;
    link_sync_session* reopened = NULL;
    check("flush", link_sync_session_flush(session, &flushed, &message), &message);
    if (flushed.save_error != LINK_OK) {
      fprintf(stderr, "c-replay-exchange: not flushed: %s\n",
              flushed.save_error_message != NULL ? flushed.save_error_message : "");
      return 1;
    }
    link_sync_session_free(session);
    check("open the session again", link_sync_session_open(argv[2], &reopened, &message), &message);
    reopened_state = session_state(reopened, &earlier);
    if (strcmp(replayed, reopened_state) != 0) {
      fprintf(stderr,
              "c-replay-exchange: the session opened again differs:\n%s\n--- replayed:\n%s\n",
              reopened_state, replayed);
      return 1;
    }
    if (!earlier) {
      fprintf(stderr,
              "c-replay-exchange: a pending send of the first run is not from an "
              "earlier run once opened again\n");
      return 1;
    }
    free(replayed);
    free(reopened_state);
    link_sync_session_free(reopened);
  } else {
    link_sync_session_free(session);
  }
  return 0;
}
