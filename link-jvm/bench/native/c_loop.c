/* CLoop's native method: the C interface's applies timed in C, for the binding's benchmark
 * (DeltaBench) to set beside the same applies made through Java. */
/* clock_gettime and CLOCK_MONOTONIC, which C11 alone does not declare. */
#define _POSIX_C_SOURCE 200809L

#include <jni.h>
#include <stdbool.h>
#include <stdint.h>
#include <stdlib.h>
#include <time.h>

#include "link_client/link_client.h"

JNIEXPORT jlong JNICALL Java_link_client_bench_CLoop_applyLoop(JNIEnv* env, jclass self,
                                                               jbyteArray snapshot,
                                                               jbyteArray document,
                                                               jboolean is_snapshot,
                                                               jint iterations);

/* The bytes of a Java array in memory of their own (freed by the caller); NULL when memory
 * runs out or the array is NULL. */
static char* copy_bytes(JNIEnv* env, jbyteArray array, size_t* length) {
  jsize size;
  char* bytes;
  if (array == NULL) return NULL;
  size = (*env)->GetArrayLength(env, array);
  bytes = malloc((size_t)size + 1);
  if (bytes == NULL) return NULL;
  (*env)->GetByteArrayRegion(env, array, 0, size, (jbyte*)bytes);
  *length = (size_t)size;
  return bytes;
}

static int64_t now_nanos(void) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (int64_t)now.tv_sec * 1000000000 + now.tv_nsec;
}

static bool apply(link_view* view, const char* text, size_t length, bool snapshot) {
  link_outcome outcome;
  const link_change* changes = NULL;
  size_t count = 0;
  const link_status status =
      snapshot ? link_view_apply_snapshot(view, text, length, &outcome, &changes, &count, NULL)
               : link_view_apply_delta(view, text, length, &outcome, &changes, &count, NULL);
  return status == LINK_OK;
}

JNIEXPORT jlong JNICALL Java_link_client_bench_CLoop_applyLoop(JNIEnv* env, jclass self,
                                                               jbyteArray snapshot,
                                                               jbyteArray document,
                                                               jboolean is_snapshot,
                                                               jint iterations) {
  size_t snapshot_length = 0, document_length = 0;
  char* snapshot_text = copy_bytes(env, snapshot, &snapshot_length);
  char* document_text = copy_bytes(env, document, &document_length);
  link_view* view = NULL;
  jlong elapsed = -1;
  jint i;
  (void)self;
  if (snapshot_text != NULL && document_text != NULL && link_view_new(&view) == LINK_OK &&
      apply(view, snapshot_text, snapshot_length, true)) {
    const int64_t start = now_nanos();
    for (i = 0; i < iterations; ++i) {
      if (!apply(view, document_text, document_length, is_snapshot == JNI_TRUE)) break;
    }
    if (i == iterations) elapsed = (jlong)(now_nanos() - start);
  }
  link_view_free(view);
  free(snapshot_text);
  free(document_text);
  return elapsed;
}
