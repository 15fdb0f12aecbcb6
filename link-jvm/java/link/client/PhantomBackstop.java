package link.client;

import java.lang.ref.PhantomReference;
import java.lang.ref.ReferenceQueue;
import java.util.Collections;
import java.util.HashSet;
import java.util.Set;

/**
 * The backstop for runtimes without {@code java.lang.ref.Cleaner}: a phantom reference to each
 * owner on a queue of its own, and a daemon thread that runs the release of each reference the
 * collector enqueues. The references not yet released are kept in a set, since a phantom
 * reference that is itself unreachable is never enqueued.
 */
final class PhantomBackstop implements Backstop {
  private final ReferenceQueue<Object> queue = new ReferenceQueue<>();
  private final Set<Entry> registered = Collections.synchronizedSet(new HashSet<>());

  private PhantomBackstop() {}

  /** A backstop with its thread running ("link-client-release", a daemon). */
  static PhantomBackstop start() {
    PhantomBackstop backstop = new PhantomBackstop();
    Thread thread = new Thread(new Drain(backstop.queue), "link-client-release");
    thread.setDaemon(true);
    thread.start();
    return backstop;
  }

  @Override
  public Registration register(Object owner, Runnable release) {
    Entry entry = new Entry(owner, queue, registered, release);
    registered.add(entry);
    return entry;
  }

  @Override
  public String mechanism() {
    return "PhantomReference";
  }

  /** One owner's reference and release; the release runs when it leaves the set. */
  private static final class Entry extends PhantomReference<Object> implements Registration {
    private final Set<Entry> registered;
    private final Runnable release;

    Entry(Object owner, ReferenceQueue<Object> queue, Set<Entry> registered, Runnable release) {
      super(owner, queue);
      this.registered = registered;
      this.release = release;
    }

    @Override
    public void releaseNow() {
      // Set.remove is atomic: of a close and the thread, only one finds the entry.
      if (!registered.remove(this)) return;
      clear();
      release.run();
    }
  }

  /** The thread's loop: releases what the collector enqueued, for as long as the process runs. */
  private static final class Drain implements Runnable {
    private final ReferenceQueue<Object> queue;

    Drain(ReferenceQueue<Object> queue) {
      this.queue = queue;
    }

    @Override
    public void run() {
      while (true) {
        try {
          ((Entry) queue.remove()).releaseNow();
        } catch (InterruptedException ignored) {
          // Nothing asks this thread to stop: an interrupt only ends this wait.
        } catch (RuntimeException failure) {
          // A release that throws must not end the thread, or no later one would run; like
          // the Cleaner, go on with the next.
        }
      }
    }
  }
}
