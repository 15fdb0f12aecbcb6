package link.client;

import static link.client.Fixtures.delta;
import static link.client.Fixtures.echo;
import static link.client.Fixtures.openTurn;
import static link.client.Fixtures.turn;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.List;
import org.junit.jupiter.api.Test;

/**
 * A million applies through the binding leave the process's memory as it was: every text the
 * library hands out (change lists, rows, messages of refusals, sequence numbers, lists, steps)
 * is copied and freed, and every Java array the native side makes is let go. Besides the
 * applies, each other kind of call runs a quarter of a million times, so that a leak of one
 * small allocation in any of them, 16 bytes and malloc's overhead, grows the process by some 8
 * MiB; the limit is 4 MiB of resident memory and 4 MiB of heap, measured after a warm-up that
 * lets the JIT compile the loop. The JVM runs on a heap of fixed size, touched whole at its
 * start (see tests/CMakeLists.txt), so that the heap's own growth is not counted as native.
 */
class MemoryTest {
  private static final int WARM_UP = 100_000;
  private static final int APPLIES = 1_000_000;
  private static final long LIMIT = 4L * 1024 * 1024;

  /** One iteration: an apply, and in turn a refusal, the reads, or a session's calls. */
  private static void exercise(
      LinkView view, LinkSession session, int i, byte[] closing, String opening, String bad) {
    ApplyResult result = i % 2 == 0 ? view.applyDelta(closing) : view.applyDelta(opening);
    if (result.changes().size() != 1) throw new AssertionError(result.toString());
    switch (i % 4) {
      case 0:
        try {
          view.applyDelta(bad);
          throw new AssertionError("a bad delta applied");
        } catch (LinkException expected) {
          if (expected.status() != LinkStatus.BAD_DOCUMENT) throw expected;
        }
        break;
      case 1:
        view.rowText(1);
        view.rowKey(0);
        view.rowSeqs(0);
        view.seqs();
        view.cursor();
        view.pendingSends();
        view.ownSends();
        view.inconsistency();
        view.isOwnEcho(echo("u-1", 3));
        LinkView.ownEchoMsgId(echo("u-1", 3));
        break;
      case 2:
        session.onDelta(i % 8 == 2 ? closing : opening.getBytes(StandardCharsets.UTF_8));
        session.pending();
        session.view().rows();
        break;
      default:
        try {
          view.rowText(7);
          throw new AssertionError("row 7 was read");
        } catch (LinkException expected) {
          if (expected.status() != LinkStatus.OUT_OF_RANGE) throw expected;
        }
    }
  }

  /**
   * The screens of a thousand one-row steps of a session of 10,000 rows, each held and one item
   * of each read, cost what changed between them and the block of items read, not the rows:
   * under 8 MiB together (some 0.5 KB of native memory and 3 KB of heap each, the 16 items
   * read), where one copy of the rows' items per screen would take hundreds of MiB.
   */
  @Test
  void heldScreensCostWhatChangedNotTheRows() {
    int rows = 10_000;
    String[] turns = new String[rows];
    for (int i = 0; i < rows; ++i) turns[i] = turn(2L * i + 1, "row " + i);
    List<Screen> held = new ArrayList<>();
    try (LinkSession session = new LinkSession()) {
      session.onDelta(delta(1, 0, turns));
      for (int i = 0; i < 50; ++i) {
        session.onDelta(delta(i + 2, rows - 1, turn(2L * rows - 1, "warm-up " + i)));
      }
      long heapBefore = Resident.heapBytes();
      long nativeBefore = Resident.nativeBytes();
      for (int i = 0; i < 1000; ++i) {
        Screen screen =
            session.onDelta(delta(i + 100, rows - 1, turn(2L * rows - 1, "step " + i))).screen();
        if (!screen.get(rows - 1).text().contains("step " + i)) throw new AssertionError("read");
        held.add(screen);
      }
      long heapAfter = Resident.heapBytes();
      long nativeAfter = Resident.nativeBytes();
      System.out.println("1000 screens of " + rows + " rows held: resident "
          + Resident.mib(nativeBefore) + " -> " + Resident.mib(nativeAfter) + ", heap "
          + Resident.mib(heapBefore) + " -> " + Resident.mib(heapAfter));
      assertTrue(nativeAfter - nativeBefore < 2 * LIMIT,
          "resident memory grew by " + Resident.mib(nativeAfter - nativeBefore));
      assertTrue(heapAfter - heapBefore < 2 * LIMIT,
          "the heap grew by " + Resident.mib(heapAfter - heapBefore));
      assertTrue(held.get(0).get(rows - 1).text().contains("step 0"), "the first screen read");
    }
  }

  @Test
  void aMillionAppliesLeaveMemoryFlat() {
    byte[] closing =
        delta(2, 1, turn(3, "closed \u2713 \uD83D\uDE00")).getBytes(StandardCharsets.UTF_8);
    String opening = delta(3, 1, openTurn("open \u00e9"));
    String bad = "{\"version\":4,\"from\":1,\"turns\":[{\"input\":1}";
    try (LinkView view = new LinkView(); LinkSession session = new LinkSession()) {
      view.applyDelta(delta(1, 0, turn(1, "first"), openTurn("open")));
      view.noteOwnSend("u-1");
      session.onDelta(delta(1, 0, turn(1, "first"), openTurn("open")));
      session.send("hi", "u-1");
      for (int i = 0; i < WARM_UP; ++i) exercise(view, session, i, closing, opening, bad);
      long heapBefore = Resident.heapBytes();
      long nativeBefore = Resident.nativeBytes();
      for (int i = 0; i < APPLIES; ++i) exercise(view, session, i, closing, opening, bad);
      long heapAfter = Resident.heapBytes();
      long nativeAfter = Resident.nativeBytes();
      System.out.println("after " + APPLIES + " applies: resident " + Resident.mib(nativeBefore)
          + " -> " + Resident.mib(nativeAfter) + ", heap " + Resident.mib(heapBefore) + " -> "
          + Resident.mib(heapAfter));
      assertTrue(nativeAfter - nativeBefore < LIMIT,
          "resident memory grew by " + Resident.mib(nativeAfter - nativeBefore));
      assertTrue(heapAfter - heapBefore < LIMIT,
          "the heap grew by " + Resident.mib(heapAfter - heapBefore));
      assertEquals(2, view.rowCount());
      assertEquals(2, session.view().rowCount());
    }
  }
}
