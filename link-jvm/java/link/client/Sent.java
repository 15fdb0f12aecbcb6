package link.client;

/** A send: the msg-id to send the text with, and the step of the call. */
public final class Sent {
  private final String msgId;
  private final Step step;

  Sent(String msgId, Step step) {
    this.msgId = msgId;
    this.step = step;
  }

  /** The msg-id noted for the send: send the text to the gateway with it. */
  public String msgId() {
    return msgId;
  }

  /** What the app does after the call. */
  public Step step() {
    return step;
  }

  @Override
  public String toString() {
    return "Sent[" + msgId + ", " + step + "]";
  }
}
