package link.client;

import java.util.Arrays;
import java.util.Collections;
import java.util.List;
import java.util.Objects;

/**
 * One step of the sequential form of a step's changes to the list on screen (RecyclerView's
 * form): applied in order to the screen before the call, the steps give the screen after it.
 */
public final class ScreenChange {
  // Generated from link_client.h's link_screen_change_kind by tools/surface/generate: do not edit.
  /** What a step did ({@code link_screen_change_kind}). */
  public enum Kind {
    /** The list replaced whole; {@code count}: the items after it. */
    RESET,
    /** {@code count} items at {@code index} gone. */
    REMOVED,
    /** {@code count} items now at {@code index}; read them from the screen. */
    INSERTED,
    /** {@code count} items at {@code index} changed in place (the same ids). */
    CHANGED,
    /** The item at {@code index} moved to {@code to}. */
    MOVED
  }
  // End of the generated link_screen_change_kind.

  private static final Kind[] KINDS = Kind.values();

  private final Kind kind;
  private final int index;
  private final int count;
  private final int to;

  /** A step: {@code count} items at {@code index}; {@code to} for a move, else 0. */
  public ScreenChange(Kind kind, int index, int count, int to) {
    this.kind = Objects.requireNonNull(kind, "kind");
    this.index = index;
    this.count = count;
    this.to = to;
  }

  /** What the step did. */
  public Kind kind() {
    return kind;
  }

  /** Where, in the list as it stands when this step is applied. */
  public int index() {
    return index;
  }

  /** How many items; for {@link Kind#RESET}, the items after it; 1 for a move. */
  public int count() {
    return count;
  }

  /** For {@link Kind#MOVED}: where the item stands once moved. */
  public int to() {
    return to;
  }

  @Override
  public boolean equals(Object other) {
    if (!(other instanceof ScreenChange)) return false;
    ScreenChange change = (ScreenChange) other;
    return kind == change.kind && index == change.index && count == change.count && to == change.to;
  }

  @Override
  public int hashCode() {
    return ((kind.hashCode() * 31 + index) * 31 + count) * 31 + to;
  }

  @Override
  public String toString() {
    return kind == Kind.MOVED ? kind + " " + index + "->" + to : kind + " " + index + "+" + count;
  }

  /**
   * {@code count} steps as the native library hands them out: the {@link
   * NativeLayout#SCREEN_CHANGE_NUMBERS} numbers of each.
   */
  static List<ScreenChange> listOf(long[] numbers, int start, int count) {
    if (count == 0) return Collections.emptyList();
    ScreenChange[] changes = new ScreenChange[count];
    for (int i = 0; i < count; ++i) {
      int at = start + NativeLayout.SCREEN_CHANGE_NUMBERS * i;
      changes[i] = new ScreenChange(KINDS[(int) numbers[at + NativeLayout.SCREEN_CHANGE_KIND]],
          (int) numbers[at + NativeLayout.SCREEN_CHANGE_INDEX],
          (int) numbers[at + NativeLayout.SCREEN_CHANGE_COUNT],
          (int) numbers[at + NativeLayout.SCREEN_CHANGE_TO]);
    }
    return Collections.unmodifiableList(Arrays.asList(changes));
  }
}
