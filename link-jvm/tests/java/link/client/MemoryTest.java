package link.client;

import static link.client.Fixtures.delta;
import static link.client.Fixtures.echo;
import static link.client.Fixtures.openTurn;
import static link.client.Fixtures.turn;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.nio.charset.StandardCharsets;
import org.junit.jupiter.api.Test;

/**
 * A million applies through the binding leave the process's memory as it was: every text the
 * library hands out (change lists, rows, messages of refusals, sequence numbers, lists) is
 * copied and freed, and every Java array the native side makes is let go. A leak of one small
 * allocation per apply, 16 bytes and malloc's overhead, would grow the process by some 30 MiB
 * over the loop; the limit is 8 MiB of resident memory and 8 MiB of heap, measured after a
 * warm-up that lets the JIT compile the loop and the heap settle.
 */
class MemoryTest {
  private static final int WARM_UP = 100_000;
  private static final int APPLIES = 1_000_000;
  private static final long LIMIT = 8L * 1024 * 1024;

  /** One iteration: an apply of each kind, a refusal now and then, and reads of what changed. */
  private static void exercise(LinkView view, int i, byte[] closing, String opening, String bad) {
    if (i % 2 == 0) {
      ApplyResult result = view.applyDelta(closing);
      if (result.changes().size() != 1) throw new AssertionError(result.toString());
    } else {
      view.applyDelta(opening);
    }
    if (i % 10 == 0) {
      try {
        view.applyDelta(bad);
        throw new AssertionError("a bad delta applied");
      } catch (LinkException expected) {
        if (expected.status() != LinkStatus.BAD_DOCUMENT) throw expected;
      }
    }
    if (i % 100 == 0) {
      view.rowText(1);
      view.seqs();
      view.pendingSends();
      view.inconsistency();
      view.isOwnEcho(echo("u-1", 3));
    }
  }

  @Test
  void aMillionAppliesLeaveMemoryFlat() {
    byte[] closing = delta(2, 1, turn(3, "closed \u2713 \uD83D\uDE00")).getBytes(StandardCharsets.UTF_8);
    String opening = delta(3, 1, openTurn("open \u00e9"));
    String bad = "{\"version\":4,\"from\":1,\"turns\":[{\"input\":1}";
    try (LinkView view = new LinkView()) {
      view.applyDelta(delta(1, 0, turn(1, "first"), openTurn("open")));
      view.noteOwnSend("u-1");
      for (int i = 0; i < WARM_UP; ++i) exercise(view, i, closing, opening, bad);
      long heapBefore = Resident.heapBytes();
      long nativeBefore = Resident.nativeBytes();
      for (int i = 0; i < APPLIES; ++i) exercise(view, i, closing, opening, bad);
      long heapAfter = Resident.heapBytes();
      long nativeAfter = Resident.nativeBytes();
      System.out.println(
          "after " + APPLIES + " applies: resident " + Resident.mib(nativeBefore) + " -> "
              + Resident.mib(nativeAfter) + ", heap " + Resident.mib(heapBefore) + " -> "
              + Resident.mib(heapAfter));
      assertTrue(
          nativeAfter - nativeBefore < LIMIT,
          "resident memory grew by " + Resident.mib(nativeAfter - nativeBefore));
      assertTrue(
          heapAfter - heapBefore < LIMIT, "the heap grew by " + Resident.mib(heapAfter - heapBefore));
      assertEquals(2, view.rowCount());
    }
  }
}
