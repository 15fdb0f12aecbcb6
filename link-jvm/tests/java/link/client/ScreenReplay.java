package link.client;

import java.util.ArrayList;
import java.util.HashSet;
import java.util.List;
import java.util.Set;

/**
 * A list on screen kept only by applying each step's screen changes, as a list UI would: in
 * order (RecyclerView's form) or as one batch the way UIKit's performBatchUpdates takes it.
 * Each check returns what was wrong, or null.
 */
final class ScreenReplay {
  private ScreenReplay() {}

  /** Applies {@code changes} in order to {@code list}, taking new content from {@code after}. */
  static String applyChanges(List<ScreenChange> changes, List<ScreenItem> list, Screen after) {
    for (ScreenChange change : changes) {
      int index = change.index();
      int count = change.count();
      switch (change.kind()) {
        case RESET:
          if (index != 0 || count != after.size()) return change + ": a reset not to the screen";
          list.clear();
          list.addAll(after);
          break;
        case REMOVED:
          if (count <= 0 || index + count > list.size()) return change + " out of range";
          list.subList(index, index + count).clear();
          break;
        case INSERTED:
          if (count <= 0 || index > list.size() || index + count > after.size()) {
            return change + " out of range";
          }
          list.addAll(index, after.subList(index, index + count));
          break;
        case CHANGED:
          if (count <= 0 || index + count > list.size() || index + count > after.size()) {
            return change + " out of range";
          }
          for (int k = index; k < index + count; ++k) {
            ScreenItem now = after.get(k);
            if (list.get(k).id() != now.id()) return change + ": another item, not in place";
            if (list.get(k).equals(now)) return change + ": an item that did not change";
            list.set(k, now);
          }
          break;
        case MOVED:
          if (count != 1 || index >= list.size() || change.to() >= list.size()) {
            return change + " out of range";
          }
          list.add(change.to(), list.remove(index));
          break;
      }
    }
    return differs(list, after);
  }

  /**
   * Applies {@code batch} to {@code list} as UIKit does: removals and the sources of moves at
   * positions before, insertions and the targets of moves at positions after, the rest keeping
   * their order; then each reloaded item (named by its position before) takes its content from
   * where it now stands.
   */
  static String applyBatch(ScreenBatch batch, List<ScreenItem> list, Screen after) {
    int before = list.size();
    Set<Integer> gone = new HashSet<>(batch.removed());
    ScreenItem[] result = new ScreenItem[after.size()];
    int[] nowAt = new int[before];
    for (int p : batch.inserted()) {
      if (p >= result.length || result[p] != null) return "inserted position " + p;
      result[p] = after.get(p);
    }
    for (ScreenBatch.Move move : batch.moved()) {
      if (move.from() >= before || !gone.add(move.from())) return "moved from " + move.from();
      if (move.to() >= result.length || result[move.to()] != null) return "moved to " + move.to();
      result[move.to()] = list.get(move.from());
      nowAt[move.from()] = move.to();
    }
    if (before - gone.size() + batch.inserted().size() + batch.moved().size() != after.size()) {
      return "counts do not add up: " + batch;
    }
    int slot = 0;
    for (int p = 0; p < before; ++p) {
      if (gone.contains(p)) continue;
      while (result[slot] != null) ++slot;
      result[slot] = list.get(p);
      nowAt[p] = slot;
    }
    for (int p : batch.reloaded()) {
      if (p >= before || batch.removed().contains(p)) return "reloaded position " + p;
      ScreenItem now = after.get(nowAt[p]);
      if (result[nowAt[p]].id() != now.id()) return "reload " + p + " changes the item's id";
      result[nowAt[p]] = now;
    }
    list.clear();
    for (ScreenItem item : result) list.add(item);
    return differs(list, after);
  }

  /** The first id two items of {@code screen} share, as a message; null when none. */
  static String repeatedId(List<ScreenItem> screen) {
    Set<Long> ids = new HashSet<>();
    for (ScreenItem item : screen) {
      if (!ids.add(item.id())) return "id " + Unsigned.decimal(item.id()) + " twice";
    }
    return null;
  }

  private static String differs(List<ScreenItem> list, Screen after) {
    List<ScreenItem> shown = new ArrayList<>(after);
    return list.equals(shown) ? null : "the list " + list + " is not the screen " + shown;
  }
}
