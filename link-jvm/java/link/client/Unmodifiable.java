package link.client;

import java.util.ArrayList;
import java.util.Collection;
import java.util.Collections;
import java.util.List;
import java.util.Objects;

/** Copies that callers cannot change, as List.copyOf makes them (Android from API level 30). */
final class Unmodifiable {
  private Unmodifiable() {}

  /**
   * An unmodifiable copy of {@code items}; NullPointerException naming {@code what} when it is
   * null or holds a null.
   */
  static <T> List<T> copyOf(Collection<? extends T> items, String what) {
    List<T> copy = new ArrayList<>(Objects.requireNonNull(items, what));
    for (T item : copy) Objects.requireNonNull(item, what + " holds a null");
    return Collections.unmodifiableList(copy);
  }
}
