package link.client;

// Generated from link_client.h by tools/surface/generate: do not edit.

/**
 * Why the library refused a call: the C interface's {@code link_status} codes other
 * than {@code LINK_OK}, with the same numbers. {@code LINK_BUSY} is not among them: no
 * C function returns it, and this binding never refuses a call so, since no call here
 * starts inside another on the same thread (see the package documentation on
 * threads).
 */
public enum LinkStatus {
  /** A handle or pointer that must not be NULL was NULL. */
  NULL_ARGUMENT(1),
  /** A text argument is not well-formed UTF-8. */
  INVALID_UTF8(2),
  /** A delta, snapshot or entry that does not read; the view is unchanged. */
  BAD_DOCUMENT(3),
  /** A row index at or past the row count. */
  OUT_OF_RANGE(4),
  /** Memory ran out; nothing changed. */
  OUT_OF_MEMORY(5),
  /** Another store, in this process or another, has the file. */
  STORE_IN_USE(6),
  /** Not one of these stores (not SQLite, another app's, empty). */
  NOT_A_STORE(7),
  /** Written by a newer version of this library. */
  STORE_TOO_NEW(8),
  /** Corrupt or truncated contents. */
  STORE_DAMAGED(9),
  /** The file or its folder cannot be written, created or grown. */
  STORE_NOT_WRITABLE(10),
  /** No longer returned: saves take no change list. */
  CHANGES_DO_NOT_FIT(11),
  /** Anything else the store's database or the system reported. */
  STORE_ERROR(12),
  /** A fault in this library; please report it. */
  INTERNAL_ERROR(13),
  /** A view lent by a session: read it, change it through the session. */
  VIEW_LENT(14),
  /**
   * The store's file was moved, deleted or replaced since it was opened: that save and every later
   * one write nothing.
   */
  STORE_MOVED(15),
  /** A session's step: an argument it refused (an empty msg-id); nothing changed. */
  BAD_ARGUMENT(17);

  private final int code;

  LinkStatus(int code) {
    this.code = code;
  }

  /** The status's number in the C interface. */
  public int code() {
    return code;
  }

  /** The status's name in the C interface, such as {@code "LINK_BAD_DOCUMENT"}. */
  public String cName() {
    return "LINK_" + name();
  }

  /**
   * The status of a C code; {@link #INTERNAL_ERROR} for one that is none (the native
   * library and these classes are built together, so that would be a fault of the
   * binding).
   */
  static LinkStatus ofCode(int code) {
    for (LinkStatus status : values()) {
      if (status.code == code) return status;
    }
    return INTERNAL_ERROR;
  }
}
