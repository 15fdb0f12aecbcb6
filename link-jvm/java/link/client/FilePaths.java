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
    // Path is Android's from API level 26: read as an Object, it is named only in signatures,
    // so these classes load on older versions, where no caller can have a Path.
    return encode(Objects.requireNonNull((Object) path, "path").toString());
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
