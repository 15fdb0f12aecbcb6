package link.client;

import java.nio.file.Path;
import java.util.Objects;

/** File paths for the library, which takes them as NUL-terminated UTF-8. */
final class FilePaths {
  private FilePaths() {}

  /**
   * The path's UTF-8 bytes, without the NUL the native side adds. A NUL inside would end the
   * path early, naming another file: IllegalArgumentException.
   */
  static byte[] encode(Path path) {
    return encode(Objects.requireNonNull(path, "path").toString());
  }

  static byte[] encode(String path) {
    Objects.requireNonNull(path, "path");
    if (path.indexOf('\0') >= 0) {
      throw new IllegalArgumentException(
          "the path holds a NUL character: " + path.replace('\0', '?'));
    }
    return Utf8.encode(path, "path");
  }
}
