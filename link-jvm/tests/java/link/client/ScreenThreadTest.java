package link.client;

import static link.client.Fixtures.delta;
import static link.client.Fixtures.echoedTurn;
import static link.client.Fixtures.openTurn;
import static link.client.Fixtures.turn;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.ArrayBlockingQueue;
import java.util.concurrent.BlockingQueue;
import java.util.concurrent.ConcurrentLinkedQueue;
import java.util.concurrent.atomic.AtomicInteger;
import org.junit.jupiter.api.Test;

/**
 * The thread rule of the list on screen: a UI thread holding the screen of step k and reading
 * it while the session makes steps k+1, k+2, ... sees exactly the screen of step k, its items
 * read for the first time only after the session moved on (the rows rewritten, sends echoed,
 * the open turn streaming) and, at the end, after the session was closed.
 */
class ScreenThreadTest {
  private static final int STEPS = 400;
  private static final int ROWS = 150;

  /** A screen handed to the reader: the step's, unread, and what it must read. */
  private static final class Handed {
    final int step;
    final Screen screen;
    final List<ScreenItem> expected;

    Handed(int step, Screen screen, List<ScreenItem> expected) {
      this.step = step;
      this.screen = screen;
      this.expected = expected;
    }
  }

  private static final Handed END = new Handed(-1, null, null);

  /** Step k's rows: ROWS closed turns whose texts say k, then the open turn streaming. */
  private static String rewrite(int k) {
    List<String> rows = new ArrayList<>();
    for (int i = 0; i < ROWS; ++i) rows.add(turn(2 * i + 1, "row " + i + " at step " + k));
    rows.add(openTurn("streaming " + k));
    return delta(k + 1, 0, rows.toArray(new String[0]));
  }

  @Test
  void aReaderHoldingStepKsScreenSeesItWhileTheSessionGoesOn() throws InterruptedException {
    BlockingQueue<Handed> handed = new ArrayBlockingQueue<>(STEPS + 1);
    ConcurrentLinkedQueue<String> faults = new ConcurrentLinkedQueue<>();
    AtomicInteger made = new AtomicInteger();
    AtomicInteger checked = new AtomicInteger();
    Thread reader = new Thread(() -> {
      try {
        for (Handed next = handed.take(); next != END; next = handed.take()) {
          // Read only once the session is a few steps further.
          while (made.get() < Math.min(next.step + 3, STEPS)) Thread.yield();
          List<ScreenItem> read = new ArrayList<>();
          for (int i = next.screen.size() - 1; i >= 0; --i) read.add(0, next.screen.get(i));
          if (!read.equals(next.expected)) faults.add("step " + next.step + " read otherwise");
          checked.incrementAndGet();
        }
      } catch (Throwable failure) {
        faults.add("reader: " + failure);
      }
    }, "ui");
    reader.start();
    try (LinkSession session = new LinkSession()) {
      session.start();
      for (int k = 0; k < STEPS; ++k) {
        Step step;
        if (k % 5 == 1) {
          step = session.send("typed " + k, "u-" + k).step();
        } else if (k % 5 == 3) {
          step = session.onDelta(delta(k + 1, ROWS, echoedTurn(2 * ROWS + 1, "u-" + (k - 2))));
        } else {
          step = session.onDelta(rewrite(k));
        }
        // What step k's screen holds, read from a handle of its own before the session goes on.
        List<ScreenItem> expected = new ArrayList<>(session.screen());
        assertEquals(expected.size(), step.screen().size());
        handed.add(new Handed(k, step.screen(), expected));
        made.incrementAndGet();
      }
    }
    handed.add(END);
    reader.join();
    assertTrue(faults.isEmpty(), faults.toString());
    assertEquals(STEPS, checked.get());
  }
}
