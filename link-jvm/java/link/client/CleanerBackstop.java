package link.client;

import java.lang.ref.Cleaner;

/**
 * The backstop on {@code java.lang.ref.Cleaner}. The only class of the package that names it:
 * Backstop.forThisRuntime loads this one only where the Cleaner exists.
 */
final class CleanerBackstop implements Backstop {
  private final Cleaner cleaner;

  private CleanerBackstop(Cleaner cleaner) {
    this.cleaner = cleaner;
  }

  static CleanerBackstop create() {
    return new CleanerBackstop(Cleaner.create());
  }

  @Override
  public Registration register(Object owner, Runnable release) {
    Cleaner.Cleanable cleanable = cleaner.register(owner, release);
    return cleanable::clean;
  }

  @Override
  public String mechanism() {
    return "Cleaner";
  }
}
