package link.client;

import java.io.IOException;
import java.io.UncheckedIOException;
import java.nio.file.Files;
import java.nio.file.Path;

/** What the process holds: its resident memory (Linux) and the Java heap in use. */
final class Resident {
  private Resident() {}

  /** The process's resident set in bytes, from /proc/self/status (VmRSS, in kB). */
  static long nativeBytes() {
    try {
      for (String line : Files.readAllLines(Path.of("/proc/self/status"))) {
        if (line.startsWith("VmRSS:")) {
          return Long.parseLong(line.replaceAll("[^0-9]", "")) * 1024;
        }
      }
    } catch (IOException e) {
      throw new UncheckedIOException(e);
    }
    throw new IllegalStateException("/proc/self/status has no VmRSS");
  }

  /** The Java heap in use after a full collection (as far as System.gc() gets one). */
  static long heapBytes() {
    Runtime runtime = Runtime.getRuntime();
    for (int i = 0; i < 3; ++i) System.gc();
    return runtime.totalMemory() - runtime.freeMemory();
  }

  static String mib(long bytes) {
    return String.format("%.1f MiB", bytes / (1024.0 * 1024.0));
  }
}
