package link.client;

/**
 * One step of a change list: what an apply did to the row list, as a list on screen would be
 * updated. Applying the steps in order to the rows before the apply gives exactly the rows
 * after it.
 */
public final class Change {
  // Generated from link_client.h's link_change_kind by tools/surface/generate: do not edit.
  /** What a step did ({@code link_change_kind}). */
  public enum Kind {
    /** The list replaced whole; {@code count}: the rows after it. */
    RESET,
    /** {@code count} rows at {@code index} dropped. */
    REMOVED,
    /** {@code count} rows inserted at {@code index}, as they stand after the apply. */
    INSERTED,
    /** {@code count} rows at {@code index} replaced, as they stand after the apply. */
    CHANGED
  }
  // End of the generated link_change_kind.

  private static final Kind[] KINDS = Kind.values();

  private final Kind kind;
  private final int index;
  private final int count;

  /** A step: {@code count} rows at {@code index} reset, removed, inserted or changed. */
  public Change(Kind kind, int index, int count) {
    this.kind = java.util.Objects.requireNonNull(kind, "kind");
    this.index = index;
    this.count = count;
  }

  /** What the step did. */
  public Kind kind() {
    return kind;
  }

  /** Where, in the list as it stands when this step is applied. */
  public int index() {
    return index;
  }

  /** How many rows; for {@link Kind#RESET}, the rows after it. */
  public int count() {
    return count;
  }

  @Override
  public boolean equals(Object other) {
    if (!(other instanceof Change)) return false;
    Change change = (Change) other;
    return kind == change.kind && index == change.index && count == change.count;
  }

  @Override
  public int hashCode() {
    return (kind.hashCode() * 31 + index) * 31 + count;
  }

  @Override
  public String toString() {
    return kind + " " + index + "+" + count;
  }

  /**
   * The change list the native library hands out as numbers: the {@link
   * NativeLayout#CHANGE_NUMBERS} numbers of each step, from {@code start} in {@code numbers} (the
   * native side checked that each fits an int).
   */
  static java.util.List<Change> listOf(long[] numbers, int start) {
    return listOf(numbers, start, (numbers.length - start) / NativeLayout.CHANGE_NUMBERS);
  }

  /** {@code steps} steps from {@code start} in {@code numbers}, as {@link #listOf(long[], int)}. */
  static java.util.List<Change> listOf(long[] numbers, int start, int steps) {
    Change[] changes = new Change[steps];
    for (int i = 0; i < steps; ++i) {
      int at = start + NativeLayout.CHANGE_NUMBERS * i;
      changes[i] = new Change(KINDS[(int) numbers[at + NativeLayout.CHANGE_KIND]],
          (int) numbers[at + NativeLayout.CHANGE_INDEX],
          (int) numbers[at + NativeLayout.CHANGE_COUNT]);
    }
    return java.util.Collections.unmodifiableList(java.util.Arrays.asList(changes));
  }
}
