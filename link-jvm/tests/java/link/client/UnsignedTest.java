package link.client;

import static link.client.Fixtures.delta;
import static link.client.Fixtures.snapshot;
import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.util.OptionalLong;
import org.junit.jupiter.api.Test;

/**
 * The library's numbers are unsigned 64-bit: at 2^64 - 1 they arrive as the long -1, which
 * Long.toUnsignedString reads back; none is clipped at 2^63 - 1 or read as signed on the way.
 */
class UnsignedTest {
  private static final String MAX = "18446744073709551615"; // 2^64 - 1
  private static final String ABOVE_SIGNED = "9223372036854775808"; // 2^63

  /** A closed turn with input_seq `input` and one entry with seq `entry`, both as text. */
  private static String turn(String input, String entry) {
    return "{\"input\":\"x\",\"input_seq\":" + input + ",\"entries\":[{\"Agent\":{\"text\":\"t\","
        + "\"seq\":" + entry + "}}]}";
  }

  /** An entry-only row: no input_seq, so its key is its first sequence number. */
  private static String entryRow(String seq) {
    return "{\"entries\":[{\"Agent\":{\"text\":\"t\",\"seq\":" + seq + "}}]}";
  }

  @Test
  void cursorSeqsKeysAndVersionAtTheTopOfTheRange() {
    try (LinkView view = new LinkView()) {
      view.applySnapshot(snapshot(turn(ABOVE_SIGNED, MAX)));
      OptionalLong cursor = view.cursor();
      assertTrue(cursor.isPresent());
      assertEquals(MAX, Long.toUnsignedString(cursor.getAsLong()));
      assertEquals(-1L, cursor.getAsLong());
      assertArrayEquals(new long[] {Long.MIN_VALUE, -1L}, view.rowSeqs(0));
      assertArrayEquals(new long[] {Long.MIN_VALUE, -1L}, view.seqs());
      assertEquals(ABOVE_SIGNED, Long.toUnsignedString(view.rowKey(0).value()));
      assertEquals(RowKey.Kind.INPUT_SEQ, view.rowKey(0).kind());

      view.replaceWithSnapshot(snapshot(entryRow(MAX)));
      assertEquals(new RowKey(RowKey.Kind.FIRST_SEQ, -1L), view.rowKey(0));
      assertEquals("FIRST_SEQ " + MAX, view.rowKey(0).toString());

      view.applyDelta("{\"version\":" + MAX + ",\"from\":0,\"turns\":[]}");
      assertEquals(MAX, Long.toUnsignedString(view.version()));
    }
  }

  @Test
  void aSessionsResyncCursorAtTheTopOfTheRange() {
    try (LinkSession session = new LinkSession()) {
      session.onSnapshot(snapshot(turn("1", MAX)));
      // A delta past the rows held: a resync from the cursor held.
      Step step = session.onDelta(delta(2, 5));
      assertTrue(step.resync());
      assertEquals(MAX, Long.toUnsignedString(step.cursor().orElseThrow()));
    }
  }
}
