package link.client;

import java.util.Objects;
import java.util.Optional;

/**
 * What a list of conversations shows of one session file ({@link LinkSession#summary(String)}):
 * its number of rows, the last row's text, its version, the number of pending sends, and the
 * last item its screen shows: the last pending send's text when there is one ({@link
 * #lastIsPending()}), else the last row's text.
 */
public final class Summary {
  private final long rows;
  private final String lastRow; // null: none
  private final long version;
  private final long pending;
  private final String lastItem; // null: none
  private final boolean lastIsPending;

  /** A summary of these parts; {@code version} is unsigned. */
  public Summary(long rows, Optional<String> lastRow, long version, long pending,
      Optional<String> lastItem, boolean lastIsPending) {
    this.rows = rows;
    this.lastRow = Objects.requireNonNull(lastRow, "lastRow").orElse(null);
    this.version = version;
    this.pending = pending;
    this.lastItem = Objects.requireNonNull(lastItem, "lastItem").orElse(null);
    this.lastIsPending = lastIsPending;
  }

  /** The number of rows. */
  public long rows() {
    return rows;
  }

  /** The last row's text; empty when there are no rows. */
  public Optional<String> lastRow() {
    return Optional.ofNullable(lastRow);
  }

  /** The version, unsigned (read it with Long.toUnsignedString). */
  public long version() {
    return version;
  }

  /** The number of sends whose echo has not arrived. */
  public long pending() {
    return pending;
  }

  /** The last item the screen shows; empty when there is neither a row nor a pending send. */
  public Optional<String> lastItem() {
    return Optional.ofNullable(lastItem);
  }

  /** Whether {@link #lastItem()} is the text of the last pending send. */
  public boolean lastIsPending() {
    return lastIsPending;
  }

  @Override
  public boolean equals(Object other) {
    if (!(other instanceof Summary)) return false;
    Summary that = (Summary) other;
    return rows == that.rows && same(lastRow, that.lastRow) && version == that.version
        && pending == that.pending && same(lastItem, that.lastItem)
        && lastIsPending == that.lastIsPending;
  }

  private static boolean same(String a, String b) {
    return a == null ? b == null : a.equals(b);
  }

  @Override
  public int hashCode() {
    // From the numbers only: summaries that are equal have them equal.
    int hash = (int) (rows ^ (rows >>> 32));
    hash = 31 * hash + (int) (version ^ (version >>> 32));
    hash = 31 * hash + (int) (pending ^ (pending >>> 32));
    return 31 * hash + (lastIsPending ? 1 : 0);
  }

  @Override
  public String toString() {
    return "Summary{rows=" + rows + ", lastRow=" + lastRow
        + ", version=" + Unsigned.decimal(version) + ", pending=" + pending
        + ", lastItem=" + lastItem + ", lastIsPending=" + lastIsPending + "}";
  }
}
