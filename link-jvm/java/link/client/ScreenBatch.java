package link.client;

import java.util.Arrays;
import java.util.Collections;
import java.util.List;
import java.util.Objects;

/**
 * A step's changes to the list on screen as one batch, the form UIKit's {@code
 * performBatchUpdates} takes: removals at positions in the
 * list before, insertions at positions in the list after, reloads at positions before (items
 * changed in place), moves from before to after. An item both moved and changed is in {@link
 * #moved()} and in {@link #reloaded()}: move it, then reconfigure it.
 */
public final class ScreenBatch {
  /** An item's move: from its position before to its position after. */
  public static final class Move {
    private final int from;
    private final int to;

    /** A move from position {@code from} (before) to {@code to} (after). */
    public Move(int from, int to) {
      this.from = from;
      this.to = to;
    }

    /** Where the item stood before. */
    public int from() {
      return from;
    }

    /** Where it stands after. */
    public int to() {
      return to;
    }

    @Override
    public boolean equals(Object other) {
      if (!(other instanceof Move)) return false;
      Move move = (Move) other;
      return from == move.from && to == move.to;
    }

    @Override
    public int hashCode() {
      return from * 31 + to;
    }

    @Override
    public String toString() {
      return from + "->" + to;
    }
  }

  private static final ScreenBatch EMPTY =
      new ScreenBatch(new Integer[0], new Integer[0], new Integer[0], new Move[0]);

  private final List<Integer> removed;
  private final List<Integer> inserted;
  private final List<Integer> reloaded;
  private final List<Move> moved;

  /** A batch of the given positions (copied). */
  public ScreenBatch(
      List<Integer> removed, List<Integer> inserted, List<Integer> reloaded, List<Move> moved) {
    this.removed = Unmodifiable.copyOf(removed, "removed");
    this.inserted = Unmodifiable.copyOf(inserted, "inserted");
    this.reloaded = Unmodifiable.copyOf(reloaded, "reloaded");
    this.moved = Unmodifiable.copyOf(moved, "moved");
  }

  private ScreenBatch(Integer[] removed, Integer[] inserted, Integer[] reloaded, Move[] moved) {
    this.removed = listOf(removed);
    this.inserted = listOf(inserted);
    this.reloaded = listOf(reloaded);
    this.moved = listOf(moved);
  }

  /** An unmodifiable list of {@code items}; the one empty list for none. */
  private static <T> List<T> listOf(T[] items) {
    return items.length == 0 ? Collections.<T>emptyList()
                             : Collections.unmodifiableList(Arrays.asList(items));
  }

  /** Positions in the list before of the items gone. */
  public List<Integer> removed() {
    return removed;
  }

  /** Positions in the list after of the items new. */
  public List<Integer> inserted() {
    return inserted;
  }

  /** Positions in the list before of the items changed in place. */
  public List<Integer> reloaded() {
    return reloaded;
  }

  /** The items that moved, from before to after. */
  public List<Move> moved() {
    return moved;
  }

  /** Whether nothing changed. */
  public boolean isEmpty() {
    return removed.isEmpty() && inserted.isEmpty() && reloaded.isEmpty() && moved.isEmpty();
  }

  @Override
  public boolean equals(Object other) {
    if (!(other instanceof ScreenBatch)) return false;
    ScreenBatch batch = (ScreenBatch) other;
    return removed.equals(batch.removed) && inserted.equals(batch.inserted)
        && reloaded.equals(batch.reloaded) && moved.equals(batch.moved);
  }

  @Override
  public int hashCode() {
    return Objects.hash(removed, inserted, reloaded, moved);
  }

  @Override
  public String toString() {
    return "ScreenBatch[removed=" + removed + ", inserted=" + inserted + ", reloaded=" + reloaded
        + ", moved=" + moved + "]";
  }

  /**
   * The batch as the native library hands it out, from {@code start} in {@code numbers}: the
   * removed, inserted and reloaded positions, then each move's {@link
   * NativeLayout#MOVE_NUMBERS} numbers.
   */
  static ScreenBatch of(long[] numbers, int start, int removedCount, int insertedCount,
      int reloadedCount, int movedCount) {
    if (removedCount + insertedCount + reloadedCount + movedCount == 0) return EMPTY;
    int at = start;
    Integer[] removed = new Integer[removedCount];
    for (int i = 0; i < removedCount; ++i) removed[i] = (int) numbers[at++];
    Integer[] inserted = new Integer[insertedCount];
    for (int i = 0; i < insertedCount; ++i) inserted[i] = (int) numbers[at++];
    Integer[] reloaded = new Integer[reloadedCount];
    for (int i = 0; i < reloadedCount; ++i) reloaded[i] = (int) numbers[at++];
    Move[] moved = new Move[movedCount];
    for (int i = 0; i < movedCount; ++i, at += NativeLayout.MOVE_NUMBERS) {
      moved[i] = new Move(
          (int) numbers[at + NativeLayout.MOVE_FROM], (int) numbers[at + NativeLayout.MOVE_TO]);
    }
    return new ScreenBatch(removed, inserted, reloaded, moved);
  }
}
