package link.client;

import java.util.List;

/** Documents for the tests, written as the gateway sends them. */
final class Fixtures {
  private Fixtures() {}

  /** A closed turn with input_seq {@code seq} and one agent entry with seq {@code seq + 1}. */
  static String turn(long seq, String input) {
    return "{\"input\":\"" + input + "\",\"input_seq\":" + Long.toUnsignedString(seq)
        + ",\"entries\":[{\"Agent\":{\"text\":\"ok\",\"seq\":" + Long.toUnsignedString(seq + 1)
        + "}}]}";
  }

  /** A closed turn whose entry is the echo of the own send {@code msgId} (seq {@code seq + 1}). */
  static String echoedTurn(long seq, String msgId) {
    return "{\"input\":\"hi\",\"input_seq\":" + seq + ",\"entries\":[" + echo(msgId, seq + 1)
        + "]}";
  }

  /** The open turn: no sequence number, "partial": true. */
  static String openTurn(String input) {
    return "{\"input\":\"" + input
        + "\",\"entries\":[{\"Agent\":{\"text\":\"t\"}}],\"partial\":true}";
  }

  /** A transcript entry that is the gateway's echo of the user message {@code msgId}. */
  static String echo(String msgId, long seq) {
    return "{\"Context\":{\"kind\":\"drovan_message\",\"seq\":" + seq
        + ",\"body\":\"<EVENT type=\\\"user-msg\\\" from=\\\"mobile-gw\\\" "
        + "json=\\\"{&quot;msg-id&quot;:&quot;" + msgId + "&quot;}\\\">hi</EVENT>\"}}";
  }

  /** A delta to {@code version} writing {@code turns} from row {@code from}. */
  static String delta(long version, long from, String... turns) {
    return "{\"version\":" + Long.toUnsignedString(version) + ",\"from\":" + from + ",\"turns\":["
        + String.join(",", turns) + "]}";
  }

  /** A snapshot of {@code turns}. */
  static String snapshot(String... turns) {
    return "{\"turns\":[" + String.join(",", turns) + "]}";
  }

  static String snapshot(List<String> turns) {
    return snapshot(turns.toArray(new String[0]));
  }
}
