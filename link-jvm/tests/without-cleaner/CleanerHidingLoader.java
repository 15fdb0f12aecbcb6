import java.util.Objects;

/**
 * A system class loader for a JVM with no java.lang.ref.Cleaner, as on Android before API
 * level 33: started with -Djava.system.class.loader=CleanerHidingLoader, it refuses the
 * Cleaner and its nested classes and passes every other request to the JVM's own loader.
 * Classes loaded below it (the JUnit launcher's class path: the binding and its tests) ask it
 * first, so Class.forName and the resolution of their references find no Cleaner; the JDK's
 * own classes, loaded by the boot loader, keep theirs.
 */
public final class CleanerHidingLoader extends ClassLoader {
  static {
    registerAsParallelCapable();
  }

  private static final String HIDDEN = "java.lang.ref.Cleaner";

  public CleanerHidingLoader(ClassLoader parent) {
    super(Objects.requireNonNull(parent, "parent"));
  }

  @Override
  protected Class<?> loadClass(String name, boolean resolve) throws ClassNotFoundException {
    if (name.equals(HIDDEN) || name.startsWith(HIDDEN + "$")) {
      throw new ClassNotFoundException(name + " is hidden in this run");
    }
    return super.loadClass(name, resolve);
  }
}
