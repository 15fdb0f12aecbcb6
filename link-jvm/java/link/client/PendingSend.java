package link.client;

import java.util.Objects;

/**
 * A send whose echo has not arrived.
 *
 * <p>Its msg-id and text are decoded from the UTF-8 the library keeps them in. The C++
 * interface takes any bytes, so a file it wrote may hold a text that is not UTF-8: each
 * ill-formed sequence in it then reads as U+FFFD, the replacement character. Such a text can
 * still be sent again, as it reads, under the same msg-id.
 */
public final class PendingSend {
  private final String msgId;
  private final String text;
  private final boolean fromEarlierRun;

  /** A pending send: its msg-id, its text, and whether it was noted in an earlier run. */
  public PendingSend(String msgId, String text, boolean fromEarlierRun) {
    this.msgId = Objects.requireNonNull(msgId, "msgId");
    this.text = Objects.requireNonNull(text, "text");
    this.fromEarlierRun = fromEarlierRun;
  }

  /** The msg-id it was sent with. */
  public String msgId() {
    return msgId;
  }

  /** What the user typed, as given to the send. */
  public String text() {
    return text;
  }

  /** Whether it was noted before this session was opened: its fate is then unknown. */
  public boolean fromEarlierRun() {
    return fromEarlierRun;
  }

  @Override
  public boolean equals(Object other) {
    if (!(other instanceof PendingSend)) return false;
    PendingSend send = (PendingSend) other;
    return msgId.equals(send.msgId) && text.equals(send.text)
        && fromEarlierRun == send.fromEarlierRun;
  }

  @Override
  public int hashCode() {
    return Objects.hash(msgId, text, fromEarlierRun);
  }

  @Override
  public String toString() {
    return "PendingSend[" + msgId + ", \"" + text + "\"" + (fromEarlierRun ? ", earlier run" : "")
        + "]";
  }
}
