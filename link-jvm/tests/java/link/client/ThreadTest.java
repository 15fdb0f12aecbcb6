package link.client;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.util.ArrayList;
import java.util.List;
import java.util.Random;
import java.util.concurrent.ConcurrentLinkedQueue;
import java.util.concurrent.CountDownLatch;
import java.util.concurrent.atomic.AtomicBoolean;
import java.util.concurrent.atomic.AtomicLong;
import org.junit.jupiter.api.Test;

/**
 * Threads sharing one view, or one session: every call holds the object's lock, so a row read
 * while another thread applies is a whole row of one state or the other, a list of rows is one
 * state's, and closing while others call refuses them cleanly.
 *
 * <p>The writer switches the view between two sets of rows, A (8 rows) and B (5 rows), each
 * row a long text of its own, so that copying a row out takes long enough to be overtaken by
 * an apply that frees it if the lock were missing.
 */
class ThreadTest {
  private static final int ROUNDS = 2000;
  private static final String FILLER = "x".repeat(4000);

  private static String turn(String generation, int index) {
    int seq = 2 * index + 1;
    return "{\"input\":\"" + generation + "-" + index + " " + FILLER + "\",\"input_seq\":" + seq
        + ",\"entries\":[{\"Agent\":{\"text\":\"t\",\"seq\":" + (seq + 1) + "}}]}";
  }

  private static List<String> rows(String generation, int count) {
    List<String> rows = new ArrayList<>();
    for (int i = 0; i < count; ++i) rows.add(turn(generation, i));
    return rows;
  }

  private static final List<String> A = rows("A", 8);
  private static final List<String> B = rows("B", 5);

  private static String delta(List<String> rows, int version) {
    return "{\"version\":" + version + ",\"from\":0,\"turns\":[" + String.join(",", rows) + "]}";
  }

  /** Runs `body` on a new thread; a throwable it lets out is kept in `faults`. */
  private static Thread start(ConcurrentLinkedQueue<String> faults, String name, Runnable body) {
    Thread thread = new Thread(() -> {
      try {
        body.run();
      } catch (Throwable failure) {
        faults.add(name + ": " + failure);
      }
    }, name);
    thread.start();
    return thread;
  }

  @Test
  void twoThreadsOnOneViewSeeWholeRowsOfOneState() throws InterruptedException {
    ConcurrentLinkedQueue<String> faults = new ConcurrentLinkedQueue<>();
    AtomicBoolean done = new AtomicBoolean();
    AtomicLong reads = new AtomicLong();
    try (LinkView view = new LinkView()) {
      view.applyDelta(delta(A, 0));
      Thread writer = start(faults, "writer", () -> {
        Random pick = new Random(1);
        for (int version = 1; version <= ROUNDS && faults.isEmpty(); ++version) {
          List<String> next = pick.nextBoolean() ? A : B;
          if (pick.nextInt(5) == 0) {
            view.replaceWithSnapshot("{\"turns\":[" + String.join(",", next) + "]}");
          } else {
            view.applyDelta(delta(next, version));
          }
          view.noteOwnSend("u-" + version % 7);
        }
        done.set(true);
      });
      Thread reader = start(faults, "reader", () -> {
        Random pick = new Random(2);
        while (!done.get() && faults.isEmpty()) {
          int index = pick.nextInt(8);
          try {
            switch (pick.nextInt(3)) {
              case 0:
                String row = view.rowText(index);
                if (!row.equals(A.get(index)) && !(index < 5 && row.equals(B.get(index)))) {
                  faults.add("row " + index + " is torn: " + row.substring(0, 40));
                }
                break;
              case 1:
                List<String> all = view.rows();
                if (!all.equals(A) && !all.equals(B)) {
                  faults.add("rows() mixes two states: " + all.size() + " rows");
                }
                break;
              default:
                long[] seqs = view.rowSeqs(index);
                if (seqs.length != 2 || seqs[0] != 2 * index + 1) {
                  faults.add("row " + index + " has seqs of another row");
                }
            }
          } catch (LinkException refused) {
            // Only a row past B's end may be missing, and only as out of range.
            if (index < 5 || refused.status() != LinkStatus.OUT_OF_RANGE) {
              faults.add("row " + index + ": " + refused);
            }
          }
          reads.incrementAndGet();
        }
      });
      writer.join();
      reader.join();
      assertEquals(List.of(), List.copyOf(faults));
      assertTrue(view.rows().equals(A) || view.rows().equals(B));
      assertTrue(view.ownSends().size() == 7);
    }
    assertTrue(reads.get() > 100, "the reader ran " + reads.get() + " times");
  }

  @Test
  void closingWhileOthersCallRefusesThemCleanly() throws InterruptedException {
    for (int round = 0; round < 20; ++round) {
      ConcurrentLinkedQueue<String> faults = new ConcurrentLinkedQueue<>();
      LinkView view = new LinkView();
      view.applyDelta(delta(A, 1));
      CountDownLatch started = new CountDownLatch(3);
      List<Thread> readers = new ArrayList<>();
      for (int i = 0; i < 3; ++i) {
        readers.add(start(faults, "reader " + i, () -> {
          started.countDown();
          try {
            while (true) {
              if (!view.rowText(3).equals(A.get(3))) faults.add("a wrong row");
              view.applyDelta(delta(A, 1));
            }
          } catch (IllegalStateException closed) {
            if (!closed.getMessage().equals("the view is closed")) {
              faults.add("refused with " + closed);
            }
          }
        }));
      }
      started.await();
      view.close();
      for (Thread reader : readers) reader.join();
      assertEquals(List.of(), List.copyOf(faults));
    }
  }

  @Test
  void threadsSharingASessionAndItsViewTakeTurns() throws InterruptedException {
    ConcurrentLinkedQueue<String> faults = new ConcurrentLinkedQueue<>();
    try (LinkSession session = new LinkSession()) {
      session.start();
      List<Thread> threads = new ArrayList<>();
      for (int t = 0; t < 2; ++t) {
        int thread = t;
        threads.add(start(faults, "sender " + t, () -> {
          for (int i = 0; i < 500; ++i) {
            session.send("text " + i, "t" + thread + "-" + i);
            session.onDelta(delta(i % 2 == 0 ? A : B, 0));
            List<String> rows = session.view().rows();
            if (!rows.equals(A) && !rows.equals(B)) faults.add("a torn list of rows");
          }
        }));
      }
      for (Thread thread : threads) thread.join();
      assertEquals(List.of(), List.copyOf(faults));
      assertEquals(1000, session.pending().size());
    }
  }
}
