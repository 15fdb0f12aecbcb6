/* c-replay-exchange: replays the recorded exchange of examples/sync_client through the C
 * interface, as sync_client does through the C++ view, and prints the same table.
 *
 *   c-replay-exchange [--store FILE] exchange.jsonl
 *
 * With --store, the view starts as the store in FILE holds it and is saved after every line
 * with the change list of that line; at the end the store is closed, opened again and loaded,
 * and the loaded view must equal the replayed one (row texts, version, cursor, pending sends).
 *
 * Each recorded line is {"KIND":VALUE} with one member. VALUE is the text between the first
 * ':' and the last '}', given to the view as it stands (for "send", the string without its
 * quotes). Exit status 0 when every line was replayed and every check held, else 1 with the
 * reason on standard error. */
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

static void print_row(const char* line, const char* kind, const char* outcome, const char* cursor,
                      const char* version, const char* rows, const char* changes) {
  printf("%-6s%-10s%-12s%-8s%-9s%-6s%s\n", line, kind, outcome, cursor, version, rows, changes);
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

/* The replayed view and the one loaded from the store must be the same to a caller. */
static void compare_views(const link_view* replayed, const link_view* loaded) {
  size_t rows = 0, loaded_rows = 0, i;
  uint64_t version = 0, loaded_version = 0;
  char cursor[32], loaded_cursor[32];
  link_string_list* pending = NULL;
  link_string_list* loaded_pending = NULL;
  char* message = NULL;

  check("row count", link_view_row_count(replayed, &rows), NULL);
  check("row count", link_view_row_count(loaded, &loaded_rows), NULL);
  if (rows != loaded_rows) {
    fprintf(stderr, "c-replay-exchange: the store holds %zu rows, the view %zu\n", loaded_rows,
            rows);
    exit(1);
  }
  for (i = 0; i < rows; ++i) {
    const char *text, *loaded_text;
    size_t length, loaded_length;
    check("row text", link_view_row_text(replayed, i, &text, &length), NULL);
    check("row text", link_view_row_text(loaded, i, &loaded_text, &loaded_length), NULL);
    if (length != loaded_length || memcmp(text, loaded_text, length) != 0) {
      fprintf(stderr, "c-replay-exchange: row %zu differs in the store\n", i);
      exit(1);
    }
  }
  check("version", link_view_version(replayed, &version), NULL);
  check("version", link_view_version(loaded, &loaded_version), NULL);
  if (version != loaded_version) {
    fprintf(stderr, "c-replay-exchange: the store has version %llu, the view %llu\n",
            (unsigned long long)loaded_version, (unsigned long long)version);
    exit(1);
  }
  cursor_text(replayed, cursor, sizeof cursor);
  cursor_text(loaded, loaded_cursor, sizeof loaded_cursor);
  if (strcmp(cursor, loaded_cursor) != 0) {
    fprintf(stderr, "c-replay-exchange: the store has cursor %s, the view %s\n", loaded_cursor,
            cursor);
    exit(1);
  }
  check("pending sends", link_view_pending_sends(replayed, &pending, &message), &message);
  check("pending sends", link_view_pending_sends(loaded, &loaded_pending, &message), &message);
  if (pending->count != loaded_pending->count) {
    fprintf(stderr, "c-replay-exchange: the store has %zu pending sends, the view %zu\n",
            loaded_pending->count, pending->count);
    exit(1);
  }
  for (i = 0; i < pending->count; ++i) {
    if (pending->lengths[i] != loaded_pending->lengths[i] ||
        strcmp(pending->items[i], loaded_pending->items[i]) != 0) {
      fprintf(stderr, "c-replay-exchange: pending send %zu differs in the store\n", i);
      exit(1);
    }
  }
  link_free(pending);
  link_free(loaded_pending);
}

int main(int argc, char** argv) {
  const bool storing = argc == 4 && strcmp(argv[1], "--store") == 0;
  const char* recording_name;
  FILE* recording;
  link_view* view = NULL;
  link_view_store* store = NULL;
  line_buffer line = {NULL, 0, 0};
  unsigned long number;
  char* message = NULL;
  uint64_t* seqs = NULL;
  size_t seq_count = 0, i;
  link_string_list* pending = NULL;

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
    check("open the store", link_store_open(argv[2], &store, &message), &message);
    check("load the store", link_store_load(store, &view, &message), &message);
  } else {
    check("new view", link_view_new(&view), NULL);
  }

  print_row("line", "document", "outcome", "cursor", "version", "rows", "changes");
  for (number = 1; read_line(recording, &line); ++number) {
    const char *colon, *kind, *kind_end, *value;
    size_t value_length;
    char kind_text[16], outcome[256], cursor[32], version_text[32], rows_text[32];
    char changes_text[512], line_text[32];
    const link_change* changes = NULL;
    size_t change_count = 0;
    link_outcome done;
    link_status status = LINK_OK;
    uint64_t version = 0;
    size_t rows = 0;
    char* closing;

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

    if (strcmp(kind_text, "delta") == 0 || strcmp(kind_text, "snapshot") == 0) {
      status = strcmp(kind_text, "delta") == 0
                   ? link_view_apply_delta(view, value, value_length, &done, &changes,
                                           &change_count, &message)
                   : link_view_apply_snapshot(view, value, value_length, &done, &changes,
                                              &change_count, &message);
      if (status == LINK_OK) {
        snprintf(outcome, sizeof outcome, "%s", link_outcome_name(done));
      } else {
        snprintf(outcome, sizeof outcome, "error: %s", message != NULL ? message : "");
        link_free(message);
        message = NULL;
        changes = NULL;
        change_count = 0;
      }
    } else if (strcmp(kind_text, "send") == 0 && value_length >= 2 && value[0] == '"' &&
               value[value_length - 1] == '"') {
      check("note own send", link_view_note_own_send(view, value + 1, value_length - 2, &message),
            &message);
      snprintf(outcome, sizeof outcome, "noted %.*s", (int)(value_length - 2), value + 1);
    } else if (strcmp(kind_text, "echo") == 0) {
      bool own = false;
      check("is own echo", link_view_is_own_echo(view, value, value_length, &own, &message),
            &message);
      if (own) {
        char* msg_id = NULL;
        check("own echo msg-id", link_own_echo_msg_id(value, value_length, &msg_id, &message),
              &message);
        snprintf(outcome, sizeof outcome, "own %s", msg_id != NULL ? msg_id : "");
        link_free(msg_id);
      } else {
        snprintf(outcome, sizeof outcome, "not own");
      }
    } else {
      fprintf(stderr, "c-replay-exchange: line %lu is not a recorded document\n", number);
      return 1;
    }

    /* Saved after every line: the store writes what the line changed. */
    if (store != NULL) {
      snprintf(line_text, sizeof line_text, "save line %lu", number);
      check(line_text, link_store_save(store, view, &message), &message);
    }

    cursor_text(view, cursor, sizeof cursor);
    check("version", link_view_version(view, &version), NULL);
    check("row count", link_view_row_count(view, &rows), NULL);
    snprintf(line_text, sizeof line_text, "%lu", number);
    snprintf(version_text, sizeof version_text, "%llu", (unsigned long long)version);
    snprintf(rows_text, sizeof rows_text, "%zu", rows);
    describe_changes(changes, change_count, changes_text, sizeof changes_text);
    print_row(line_text, kind_text, outcome, cursor, version_text, rows_text, changes_text);
  }
  free(line.text);
  fclose(recording);

  check("seqs", link_view_seqs(view, &seqs, &seq_count, &message), &message);
  printf("seqs:");
  for (i = 0; i < seq_count; ++i) printf(" %llu", (unsigned long long)seqs[i]);
  link_free(seqs);
  check("pending sends", link_view_pending_sends(view, &pending, &message), &message);
  printf("\npending sends:");
  for (i = 0; i < pending->count; ++i) printf(" %s", pending->items[i]);
  printf("\n");
  link_free(pending);

  if (store != NULL) {
    link_view* loaded = NULL;
    link_store_close(store);
    store = NULL;
    check("open the store again", link_store_open(argv[2], &store, &message), &message);
    check("load the store again", link_store_load(store, &loaded, &message), &message);
    compare_views(view, loaded);
    link_view_free(loaded);
    link_store_close(store);
  }
  link_view_free(view);
  return 0;
}
