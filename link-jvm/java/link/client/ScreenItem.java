package link.client;

import java.util.Objects;

/**
 * An item of the list on screen ({@link Screen}): a row the session holds, a send whose echo has
 * not arrived, or a send the transport gave up on.
 *
 * <p>Its {@link #id()} stays the same while it is the same item, and no screen holds two items
 * with the same id: use it as the list's stable id (RecyclerView's {@code getItemId}, Compose's
 * {@code key}). A sending item's id passes to the row that brings its echo, so that the list
 * shows the echo as a change in place.
 */
public final class ScreenItem {
  // Generated from link_client.h's link_screen_item_kind by tools/surface/generate: do not edit.
  /** What an item is ({@code link_screen_item_kind}). */
  public enum Kind {
    /** A row: text is its JSON text. */
    ROW,
    /** A send whose echo has not arrived: text is what was typed. */
    SENDING,
    /** A send the transport gave up on, shown until dismissed or sent again. */
    FAILED
  }
  // End of the generated link_screen_item_kind.

  private final long id;
  private final Kind kind;
  private final String text;
  private final String msgId;
  private final boolean fromEarlierRun;

  /** An item: its id (unsigned), kind, text, msg-id ("" for none) and earlier-run mark. */
  public ScreenItem(long id, Kind kind, String text, String msgId, boolean fromEarlierRun) {
    this.id = id;
    this.kind = Objects.requireNonNull(kind, "kind");
    this.text = Objects.requireNonNull(text, "text");
    this.msgId = Objects.requireNonNull(msgId, "msgId");
    this.fromEarlierRun = fromEarlierRun;
  }

  /** Stable while it is the same item; unique within a screen (unsigned 64 bits). */
  public long id() {
    return id;
  }

  /** A row, a sending item or a failed one. */
  public Kind kind() {
    return kind;
  }

  /** A row's JSON text; for a send, the text typed. */
  public String text() {
    return text;
  }

  /**
   * A send's msg-id; for a row, the msg-id of the own send it echoes, or "" when it echoes none.
   */
  public String msgId() {
    return msgId;
  }

  /** A sending item noted before this session was opened: its fate is unknown. */
  public boolean fromEarlierRun() {
    return fromEarlierRun;
  }

  @Override
  public boolean equals(Object other) {
    if (!(other instanceof ScreenItem)) return false;
    ScreenItem item = (ScreenItem) other;
    return id == item.id && kind == item.kind && text.equals(item.text) && msgId.equals(item.msgId)
        && fromEarlierRun == item.fromEarlierRun;
  }

  @Override
  public int hashCode() {
    return Objects.hash(id, kind, text, msgId, fromEarlierRun);
  }

  @Override
  public String toString() {
    return "ScreenItem[#" + Unsigned.decimal(id) + " " + kind + (msgId.isEmpty() ? "" : " " + msgId)
        + (fromEarlierRun ? " earlier run" : "") + ", " + text + "]";
  }
}
