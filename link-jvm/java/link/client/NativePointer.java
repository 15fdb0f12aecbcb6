package link.client;

import java.util.function.LongConsumer;

/**
 * A native object owned by a Java one: its pointer, the lock every call on it holds, and its
 * release, by {@link #close()} or, for an owner that becomes unreachable unclosed, by the
 * runtime's {@link Backstop} (the Cleaner, or phantom references where there is none).
 *
 * <p>A call reads the pointer with {@link #get()} and uses it only while holding {@link
 * #lock}. The backstop's release takes the same lock, so even when the JIT lets the owner
 * become unreachable in the middle of a call (its fields are no longer read), the release
 * waits for that call to end; and a release holds no reference to the owner, which would
 * keep it reachable for ever.
 */
final class NativePointer {
  private static final Backstop BACKSTOP = Backstop.forThisRuntime();

  /** Held across every call into the library on this object. */
  final Object lock = new Object();

  private final String closedMessage;
  private final Backstop.Registration registration;
  /** 0 once closed; read and written with the lock held. */
  private long pointer;

  /**
   * Takes {@code pointer}, freed by {@code free} when {@code owner} is closed or unreachable.
   * {@code what} names the owner in the message of a call after close ("the view").
   */
  NativePointer(Object owner, long pointer, LongConsumer free, String what) {
    this.closedMessage = what + " is closed";
    this.pointer = pointer;
    Backstop.Registration registered;
    try {
      registered = BACKSTOP.register(owner, new Release(lock, pointer, free));
    } catch (RuntimeException | Error failure) {
      free.accept(pointer);
      throw failure;
    }
    this.registration = registered;
  }

  /** The pointer, for a call made with {@link #lock} held; IllegalStateException once closed. */
  long get() {
    if (pointer == 0) throw new IllegalStateException(closedMessage);
    return pointer;
  }

  /** Whether the native object is still there (with the lock held). */
  boolean isOpen() {
    return pointer != 0;
  }

  /** Frees the native object, after any call in progress; later calls do nothing. */
  void close() {
    synchronized (lock) {
      if (pointer == 0) return;
      pointer = 0;
      registration.releaseNow();
    }
  }

  /** What frees unclosed objects in this runtime: "Cleaner" or "PhantomReference". */
  static String backstopMechanism() {
    return BACKSTOP.mechanism();
  }

  /** The release, run once: by close(), or by the backstop's thread. */
  private static final class Release implements Runnable {
    private final Object lock;
    private final long pointer;
    private final LongConsumer free;

    Release(Object lock, long pointer, LongConsumer free) {
      this.lock = lock;
      this.pointer = pointer;
      this.free = free;
    }

    @Override
    public void run() {
      synchronized (lock) {
        free.accept(pointer);
      }
    }
  }
}
