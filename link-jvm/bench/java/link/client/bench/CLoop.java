package link.client.bench;

/**
 * The same applies made in C, in this process: a loop of link_view_apply_delta or
 * link_view_apply_snapshot calls (with the change list, as the binding asks for it) on a view
 * of its own, timed in C, so that the
 * binding's figure has its C counterpart from the same run, machine load and library build.
 * The native library is liblink_jvm_bench.so, a JNI library of its own beside
 * liblink_client_jni.so.
 */
final class CLoop {
  static {
    System.loadLibrary("link_jvm_bench");
  }

  private CLoop() {}

  /**
   * Applies {@code snapshot} to a new view, then {@code document} (a snapshot when {@code
   * isSnapshot}, else a delta) {@code iterations} times; the time of the loop in nanoseconds
   * (CLOCK_MONOTONIC), or -1 when an apply failed.
   */
  static native long applyLoop(
      byte[] snapshot, byte[] document, boolean isSnapshot, int iterations);
}
