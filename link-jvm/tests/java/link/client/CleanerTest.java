package link.client;

import static link.client.Fixtures.delta;
import static link.client.Fixtures.turn;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assertions.fail;

import java.nio.file.Path;
import java.util.function.Supplier;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

/**
 * Objects never closed are freed by the Cleaner once unreachable: a store's or a session's
 * file becomes free to open again, and views dropped in a loop, or the screens of steps never
 * read, do not pile up in native memory.
 */
class CleanerTest {
  private static final long WAIT_MILLIS = 20_000;

  @TempDir Path folder;

  /** Collects garbage until `opened` succeeds (the file was let go) or time runs out. */
  private static void openOnceFreed(Supplier<AutoCloseable> opened) throws Exception {
    long deadline = System.currentTimeMillis() + WAIT_MILLIS;
    while (true) {
      System.gc();
      try {
        opened.get().close();
        return;
      } catch (LinkException inUse) {
        if (inUse.status() != LinkStatus.STORE_IN_USE) throw inUse;
        if (System.currentTimeMillis() > deadline) fail("the file is still held: " + inUse);
        Thread.sleep(20);
      }
    }
  }

  /** Opens and drops, in a frame of its own so that nothing on the test's stack holds it. */
  private static void dropUnclosedStore(Path path) {
    LinkStore store = LinkStore.open(path);
    store.setValue("k", new byte[] {1});
  }

  private static void dropUnclosedSession(Path path) {
    LinkSession session = LinkSession.open(path);
    session.onDelta(delta(1, 0, turn(1, "hi")));
  }

  @Test
  void anUnclosedStoreLetsGoOfItsFile() throws Exception {
    Path path = folder.resolve("store.db");
    dropUnclosedStore(path);
    openOnceFreed(() -> LinkStore.open(path));
  }

  @Test
  void anUnclosedSessionLetsGoOfItsFile() throws Exception {
    Path path = folder.resolve("session.db");
    dropUnclosedSession(path);
    openOnceFreed(() -> LinkSession.open(path));
  }

  @Test
  void unclosedViewsDoNotPileUp() throws InterruptedException {
    // Each view holds a row of 4 MiB (held twice: as text and as read); 200 of them kept would
    // be more than 1.5 GiB.
    String row = turn(1, "x".repeat(4 << 20));
    String big = delta(1, 0, row);
    long before = Resident.nativeBytes();
    long peak = before;
    for (int i = 0; i < 200; ++i) {
      LinkView view = new LinkView();
      view.applyDelta(big);
      if (i % 10 == 9) {
        System.gc();
        Thread.sleep(50); // the Cleaner's thread frees what the collection found
        peak = Math.max(peak, Resident.nativeBytes());
      }
    }
    long growth = peak - before;
    assertTrue(growth < 400L << 20, "resident memory grew by " + Resident.mib(growth));
  }

  @Test
  void screensOfStepsNeverReadDoNotPileUp() throws InterruptedException {
    // Each step rewrites a row of 4 MiB, whose text its screen holds beside the session's; the
    // 200 screens kept would be more than 800 MiB.
    String filler = "x".repeat(4 << 20);
    try (LinkSession session = new LinkSession()) {
      session.onDelta(delta(1, 0, turn(1, "first " + filler)));
      long before = Resident.nativeBytes();
      long peak = before;
      for (int i = 0; i < 200; ++i) {
        Step step = session.onDelta(delta(i + 2, 0, turn(1, i + " " + filler)));
        assertTrue(step.screen().size() == 1, "one row on the screen");
        if (i % 10 == 9) {
          System.gc();
          Thread.sleep(50); // the Cleaner's thread frees what the collection found
          peak = Math.max(peak, Resident.nativeBytes());
        }
      }
      long growth = peak - before;
      assertTrue(growth < 400L << 20, "resident memory grew by " + Resident.mib(growth));
    }
  }
}
