package link.client;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assumptions.assumeTrue;

import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.CountDownLatch;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.atomic.AtomicInteger;
import org.junit.jupiter.api.Test;

/**
 * Both backstops, whichever the runtime picks: a release runs once, whether by releaseNow, by
 * the collector's finding, or both; and the binding picks the Cleaner exactly when the run's
 * class loader has it (the jvm-junit-*-without-Cleaner runs hide it).
 */
class BackstopTest {
  private static final long WAIT_SECONDS = 20;

  private static boolean cleanerLoadable() {
    try {
      Class.forName("java.lang.ref.Cleaner", false, BackstopTest.class.getClassLoader());
      return true;
    } catch (ClassNotFoundException missing) {
      return false;
    }
  }

  /** The backstops this run can make: the phantom one always, the Cleaner where it exists. */
  private static List<Backstop> backstops() {
    List<Backstop> all = new ArrayList<>();
    all.add(PhantomBackstop.start());
    if (cleanerLoadable()) all.add(CleanerBackstop.create());
    return all;
  }

  /** Registers a release for an owner that nothing keeps, in a frame of its own. */
  private static Backstop.Registration registerForDroppedOwner(
      Backstop backstop, Runnable release) {
    return backstop.register(new byte[1 << 10], release);
  }

  @Test
  void theBindingPicksTheCleanerExactlyWhereThereIsOne() {
    boolean hidden = Boolean.getBoolean("link.client.test.cleanerHidden");
    assertEquals(!hidden, cleanerLoadable(), "the run was to hide the Cleaner: " + hidden);
    assertEquals(hidden ? "PhantomReference" : "Cleaner", NativePointer.backstopMechanism());
  }

  @Test
  void releaseNowRunsTheReleaseOnce() throws InterruptedException {
    for (Backstop backstop : backstops()) {
      AtomicInteger runs = new AtomicInteger();
      Object owner = new Object();
      Backstop.Registration registration = backstop.register(owner, runs::incrementAndGet);
      registration.releaseNow();
      registration.releaseNow();
      owner = null;
      for (int i = 0; i < 5; ++i) {
        System.gc();
        Thread.sleep(20);
      }
      assertEquals(1, runs.get(), backstop.mechanism());
    }
  }

  @Test
  void anUnreachableOwnersReleaseRunsOnce() throws InterruptedException {
    for (Backstop backstop : backstops()) {
      AtomicInteger runs = new AtomicInteger();
      CountDownLatch released = new CountDownLatch(1);
      Backstop.Registration registration = registerForDroppedOwner(backstop, () -> {
        runs.incrementAndGet();
        released.countDown();
      });
      long deadline = System.nanoTime() + TimeUnit.SECONDS.toNanos(WAIT_SECONDS);
      while (!released.await(20, TimeUnit.MILLISECONDS)) {
        assertTrue(System.nanoTime() < deadline, backstop.mechanism() + ": no release");
        System.gc();
      }
      registration.releaseNow(); // after the backstop's own run: nothing more
      assertEquals(1, runs.get(), backstop.mechanism());
    }
  }
}
