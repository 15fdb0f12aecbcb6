package link.client;

/**
 * What frees a native object whose owner became unreachable unclosed: {@code
 * java.lang.ref.Cleaner} where the runtime has it (Java 9 and later, Android from API level 33),
 * else a queue of phantom references of this package's own (Android from API level 24). Both
 * run a release once, on a thread of their own, after the collector finds the owner
 * unreachable; and both let {@link Registration#releaseNow()} run it at once instead.
 */
interface Backstop {
  /** A release registered for an owner. */
  interface Registration {
    /** Runs the release now, unless it ran already; it never runs twice. */
    void releaseNow();
  }

  /**
   * Runs {@code release} once {@code owner} is unreachable, unless the registration ran it
   * first. The release must hold no reference to the owner, which would keep it reachable.
   */
  Registration register(Object owner, Runnable release);

  /** What it runs on, for messages and tests: "Cleaner" or "PhantomReference". */
  String mechanism();

  /**
   * The backstop of this runtime: the Cleaner when its class can be loaded from this
   * package's class loader, else the phantom references. The Cleaner is only named by
   * CleanerBackstop, which is loaded only once the class is known to be there.
   */
  static Backstop forThisRuntime() {
    ClassLoader loader = Backstop.class.getClassLoader();
    try {
      Class.forName("java.lang.ref.Cleaner", false, loader);
    } catch (ClassNotFoundException missing) {
      return PhantomBackstop.start();
    }
    try {
      return CleanerBackstop.create();
    } catch (LinkageError unusable) {
      // The class is there but cannot be linked (a runtime that lists it without all of it).
      return PhantomBackstop.start();
    }
  }
}
