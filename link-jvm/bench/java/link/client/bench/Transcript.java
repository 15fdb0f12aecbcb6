package link.client.bench;

/**
 * The benchmark documents of bench/transcript.cpp, written the same way byte for byte, so that
 * the figures set beside c-interface-bench's are of the same work: a transcript of n rows holds
 * n - 1 closed turns and, last, the gateway's open turn.
 */
final class Transcript {
  private Transcript() {}

  /** Closed turn number {@code index} as one JSON object. */
  static String closedRow(long index) {
    long seq = 3 * index + 1;
    String module = String.format("%04d", index);
    return "{\"input\":\"Turn " + index + ": please check module " + module
        + " and tell me what changed.\",\"input_seq\":" + seq
        + ",\"entries\":[{\"Agent\":{\"text\":\"I read src/module_" + module
        + "/notes.md and ran the build. The compiler printed \\\"warning: unused variable\\\""
        + " twice, both in the parser; every other step passed.\\nShall I fix both warnings "
        + "next, before the tests?\",\"seq\":" + (seq + 1) + "}},{\"ToolSprint\":{\"calls\":"
        + (index % 7 + 1) + ",\"seq\":" + (seq + 2) + "}},{\"Context\":{\"kind\":\"file\","
        + "\"body\":\"src/module_" + module + "/notes.md\"}}]}";
  }

  /** The open turn: no sequence number anywhere, "partial": true. */
  static String openRow() {
    return "{\"input\":\"And the tests?\",\"entries\":[{\"Agent\":{\"text\":\"Looking at the tests"
        + " now\"}}],\"partial\":true}";
  }

  /** {"turns":[...]} with {@code rows} rows: rows - 1 closed turns, then the open turn. */
  static String snapshot(int rows) {
    StringBuilder text = new StringBuilder("{\"turns\":[");
    for (long i = 0; i + 1 < rows; ++i) text.append(closedRow(i)).append(',');
    return text.append(openRow()).append("]}").toString();
  }

  /** The delta that rewrites the last closed row of a transcript of {@code rows} rows. */
  static String lastRowDelta(int rows) {
    return "{\"version\":1,\"from\":" + (rows - 1) + ",\"turns\":[" + closedRow(rows - 1) + "]}";
  }
}
