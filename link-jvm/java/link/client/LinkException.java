package link.client;

import java.nio.charset.StandardCharsets;

/**
 * A call the library refused: {@link #status()} says why, and {@link #getMessage()} is the
 * library's own message, such as {@code "bad delta: missing field `from` at line 1 column
 * 13"}. Whatever refused the call changed nothing.
 */
public final class LinkException extends RuntimeException {
  private static final long serialVersionUID = 1L;

  /** The status of the refusal. */
  private final LinkStatus status;

  LinkException(LinkStatus status, String message) {
    super(message);
    this.status = status;
  }

  /** Why the call was refused. */
  public LinkStatus status() {
    return status;
  }

  /** The status's C name and the message: {@code "LINK_BAD_DOCUMENT: bad delta: ..."}. */
  @Override
  public String toString() {
    return getClass().getName() + ": " + status.cName() + ": " + getMessage();
  }

  /**
   * Made by the native library for a status and the library's message as UTF-8 bytes, which
   * become a String here: JNI's own conversions read modified UTF-8, which differs from UTF-8
   * for NUL and for every character outside the Basic Multilingual Plane.
   */
  static LinkException fromNative(int code, byte[] message) {
    LinkStatus status = LinkStatus.ofCode(code);
    String text = message != null ? new String(message, StandardCharsets.UTF_8) : status.cName();
    if (status == LinkStatus.INTERNAL_ERROR && code != LinkStatus.INTERNAL_ERROR.code()) {
      text = "status " + code + " unknown to this binding: " + text;
    }
    return new LinkException(status, text);
  }
}
