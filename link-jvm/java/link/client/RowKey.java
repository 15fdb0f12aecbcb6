package link.client;

import java.util.Objects;

/** What identifies a row across deltas and snapshots: the merge matches rows by it. */
public final class RowKey {
  // Generated from link_client.h's link_key_kind by tools/surface/generate: do not edit.
  /** Which number is the key ({@code link_key_kind}). */
  public enum Kind {
    /** A row without sequence numbers: the open turn; the value is 0. */
    NONE,
    /** The row's input_seq. */
    INPUT_SEQ,
    /** No input_seq: the row's first sequence number. */
    FIRST_SEQ
  }
  // End of the generated link_key_kind.

  private static final Kind[] KINDS = Kind.values();

  private final Kind kind;
  private final long value;

  /** A key of the kind with the value (unsigned). */
  public RowKey(Kind kind, long value) {
    this.kind = Objects.requireNonNull(kind, "kind");
    this.value = value;
  }

  /** Which number the key is. */
  public Kind kind() {
    return kind;
  }

  /** The number, unsigned: read it with {@link Long#toUnsignedString(long)}. */
  public long value() {
    return value;
  }

  @Override
  public boolean equals(Object other) {
    if (!(other instanceof RowKey)) return false;
    RowKey key = (RowKey) other;
    return kind == key.kind && value == key.value;
  }

  @Override
  public int hashCode() {
    return kind.hashCode() * 31 + (int) (value ^ (value >>> 32));
  }

  @Override
  public String toString() {
    return kind + " " + Unsigned.decimal(value);
  }

  static RowKey fromNative(long[] kindAndValue) {
    return new RowKey(KINDS[(int) kindAndValue[NativeLayout.ROW_KEY_KIND]],
        kindAndValue[NativeLayout.ROW_KEY_VALUE]);
  }
}
