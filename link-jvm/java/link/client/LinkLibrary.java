package link.client;

/** The native library this binding runs on. */
public final class LinkLibrary {
  private LinkLibrary() {}

  /** The library's version, such as {@code "0.1.0"}. */
  public static String version() {
    return Utf8.decode(Native.version());
  }

  /** The version as a number: MAJOR * 10000 + MINOR * 100 + PATCH (0.1.0 is 100). */
  public static int versionNumber() {
    return Native.versionNumber();
  }
}
