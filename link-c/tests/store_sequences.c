/* c-store-sequences: what may happen to a view between two saves, through the C interface;
 * after each sequence the store, loaded, holds exactly the view saved last:
 *   1. a delta, then a save (no change list to give);
 *   2. a save that fails (the file may not grow past a limit: POSIX only), then the next
 *      delta's save;
 *   3. a save skipped, then the next delta's save;
 * and a save after the store's file was deleted under it is LINK_STORE_MOVED, as is the next
 * (where the platform lets an open file be deleted).
 * Exits with 0 when every sequence holds, 1 otherwise. */
#ifndef _WIN32
#define _POSIX_C_SOURCE 200809L
#include <signal.h>
#include <sys/resource.h>
#endif

#include <stdbool.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "link_client/link_client.h"

/* Counted over all the sequences, so one that fails does not keep the next from running. */
static int failures = 0;

static void fail(const char* sequence, const char* what) {
  fprintf(stderr, "c-store-sequences: %s: %s\n", sequence, what);
  ++failures;
}

/* Turns a status into a condition the sequences can branch on. On failure it prints and counts,
   then frees the message it was given, so the caller must not use that pointer again. */
static bool ok(const char* sequence, const char* what, link_status status, char* message) {
  if (status == LINK_OK) return true;
  fprintf(stderr, "c-store-sequences: %s: %s: %s: %s\n", sequence, what, link_status_name(status),
          message != NULL ? message : "");
  link_free(message);
  ++failures;
  return false;
}

/* Passes NULL for the change list and its count, so the view alone knows what changed. A failure
   is counted, but the sequence goes on. */
static void apply(const char* sequence, link_view* view, const char* delta) {
  link_outcome outcome;
  char* message = NULL;
  (void)ok(sequence, "apply",
           link_view_apply_delta(view, delta, strlen(delta), &outcome, NULL, NULL, &message),
           message);
}

/* The store's view, loaded, against `view`: rows and version. */
static void check_holds(const char* sequence, link_view_store* store, const link_view* view) {
  link_view* loaded = NULL;
  char* message = NULL;
  size_t rows = 0, loaded_rows = 0, i;
  uint64_t version = 0, loaded_version = 0;
  if (!ok(sequence, "load", link_view_store_load(store, &loaded, &message), message)) return;
  link_view_row_count(view, &rows);
  link_view_row_count(loaded, &loaded_rows);
  link_view_version(view, &version);
  link_view_version(loaded, &loaded_version);
  if (rows != loaded_rows) fail(sequence, "the row counts differ");
  if (version != loaded_version) fail(sequence, "the versions differ");
  for (i = 0; i < rows && i < loaded_rows; ++i) {
    const char *text = NULL, *loaded_text = NULL;
    size_t length = 0, loaded_length = 0;
    link_view_row_text(view, i, &text, &length);
    link_view_row_text(loaded, i, &loaded_text, &loaded_length);
    if (length != loaded_length || memcmp(text, loaded_text, length) != 0)
      fail(sequence, "a row differs");
  }
  link_view_free(loaded);
}

/* The last turn has no input_seq, unlike the two before it. */
static const char first[] =
    "{\"version\":1,\"from\":0,\"turns\":[{\"input_seq\":1,\"entries\":[]},"
    "{\"input_seq\":3,\"entries\":[]},{\"input\":\"open\"}]}";
/* Starts with from 1 and sends the turn with input_seq 3 again, now with an entry, so a save after
   it has to rewrite stored content and not only add to it. */
static const char second[] =
    "{\"version\":2,\"from\":1,\"turns\":[{\"input_seq\":3,\"entries\":[{\"A\":{\"seq\":4}}]},"
    "{\"input_seq\":5,\"entries\":[]},{\"input\":\"open again\"}]}";
/* With from 3, it carries neither the new entry under input_seq 3 nor the turn with input_seq 5.
   After a skipped save these exist only in the view, so the next save must write them as well. */
static const char third[] =
    "{\"version\":3,\"from\":3,\"turns\":[{\"input_seq\":7,\"entries\":[]},{\"input\":\"o\"}]}";

/* A fresh store file and view; the view after `first`, saved. */
static bool start(const char* sequence, const char* file, link_view_store** store,
                  link_view** view) {
  char* message = NULL;
  remove(file);
  if (!ok(sequence, "open", link_view_store_open(file, store, &message), message)) return false;
  link_view_new(view);
  apply(sequence, *view, first);
  return ok(sequence, "first save", link_view_store_save(*store, *view, &message), message);
}

static void finish(const char* file, link_view_store* store, link_view* view) {
  link_view_store_close(store);
  link_view_free(view);
  remove(file);
}

static void delta_then_save(void) {
  const char* sequence = "a delta, then a save";
  link_view_store* store = NULL;
  link_view* view = NULL;
  char* message = NULL;
  if (start(sequence, "c-store-sequences-1.db", &store, &view)) {
    apply(sequence, view, second);
    if (ok(sequence, "save", link_view_store_save(store, view, &message), message))
      check_holds(sequence, store, view);
  }
  finish("c-store-sequences-1.db", store, view);
}

static void skipped_save_then_save(void) {
  const char* sequence = "a save skipped, then the next delta's save";
  link_view_store* store = NULL;
  link_view* view = NULL;
  char* message = NULL;
  if (start(sequence, "c-store-sequences-3.db", &store, &view)) {
    apply(sequence, view, second); /* not saved */
    apply(sequence, view, third);
    if (ok(sequence, "save", link_view_store_save(store, view, &message), message))
      check_holds(sequence, store, view);
  }
  finish("c-store-sequences-3.db", store, view);
}

#ifndef _WIN32
static void failed_save_then_save(void) {
  const char* sequence = "a failed save, then the next delta's save";
  link_view_store* store = NULL;
  link_view* view = NULL;
  char* message = NULL;
  if (start(sequence, "c-store-sequences-2.db", &store, &view)) {
    /* A delta of a long row, more than the files may grow by now. */
    const size_t row_size = 200000;
    const char head[] = "{\"version\":2,\"from\":1,\"turns\":[{\"input_seq\":3,\"input\":\"";
    const char tail[] = "\"},{\"input\":\"open again\"}]}";
    char* big = malloc(sizeof head + row_size + sizeof tail);
    struct rlimit limit, before;
    link_status status;
    memcpy(big, head, sizeof head - 1);
    memset(big + sizeof head - 1, 'x', row_size);
    memcpy(big + sizeof head - 1 + row_size, tail, sizeof tail);
    apply(sequence, view, big);
    free(big);
    signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &before);
    limit = before;
    limit.rlim_cur = 100000;
    setrlimit(RLIMIT_FSIZE, &limit);
    status = link_view_store_save(store, view, &message);
    setrlimit(RLIMIT_FSIZE, &before);
    if (status == LINK_OK) fail(sequence, "the save past the limit succeeded");
    link_free(message);
    apply(sequence, view, third);
    if (ok(sequence, "save", link_view_store_save(store, view, &message), message))
      check_holds(sequence, store, view);
  }
  finish("c-store-sequences-2.db", store, view);
}
#endif

static void save_after_the_file_went(void) {
  const char* sequence = "a save after the file was deleted";
  const char* file = "c-store-sequences-4.db";
  link_view_store* store = NULL;
  link_view* view = NULL;
  char* message = NULL;
  if (start(sequence, file, &store, &view)) {
    int n;
    if (remove(file) != 0) {
      printf("c-store-sequences: %s: skipped, an open file cannot be deleted here\n", sequence);
    } else {
      for (n = 0; n < 2; ++n) {
        link_status status;
        apply(sequence, view, n == 0 ? second : third);
        status = link_view_store_save(store, view, &message);
        if (status != LINK_STORE_MOVED) fail(sequence, link_status_name(status));
        if (message == NULL || strncmp(message, "store file moved: ", 18) != 0)
          fail(sequence, "the message does not say the file moved");
        link_free(message);
        message = NULL;
      }
      if (strcmp(link_status_name(LINK_STORE_MOVED), "LINK_STORE_MOVED") != 0)
        fail(sequence, "the status's name");
    }
  }
  finish(file, store, view);
}

int main(void) {
  delta_then_save();
  save_after_the_file_went();
  skipped_save_then_save();
#ifndef _WIN32
  failed_save_then_save();
#endif
  return failures == 0 ? 0 : 1;
}
