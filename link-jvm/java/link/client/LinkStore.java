package link.client;

import java.nio.file.Path;
import java.util.Objects;
import java.util.Optional;

/**
 * A view kept in an SQLite file, so that an app resumes where it stopped (the C interface's
 * {@code link_view_store}), with the app's own small values saved in the same transaction.
 *
 * <pre>{@code
 * try (LinkStore store = LinkStore.open(Path.of("view.db")); LinkView view = store.load()) {
 *   view.applyDelta(text);
 *   store.save(view);        // writes what changed since the last save
 * }
 * }</pre>
 *
 * <p>The store keeps its file to itself until it is closed: a second open, in this process or
 * another, throws LinkException {@link LinkStatus#STORE_IN_USE}. A refused file is left as it
 * was. See the package documentation for threads and closing.
 */
public final class LinkStore implements AutoCloseable {
  private final NativePointer pointer;

  private LinkStore(long store) {
    this.pointer = new NativePointer(this, store, Native::storeClose, "the store");
  }

  /**
   * Opens the store in the file at {@code path}, creating an empty one when there is none.
   * Refusals: LinkException STORE_IN_USE, NOT_A_STORE, STORE_TOO_NEW, STORE_DAMAGED,
   * STORE_NOT_WRITABLE or STORE_ERROR, with the store's message.
   */
  public static LinkStore open(Path path) {
    return new LinkStore(Native.storeOpen(FilePaths.encode(path)));
  }

  /** {@link #open(Path)} with the path as text (a NUL in it: IllegalArgumentException). */
  public static LinkStore open(String path) {
    return new LinkStore(Native.storeOpen(FilePaths.encode(path)));
  }

  /** Closes the store and lets go of its file, after any call in progress. */
  @Override
  public void close() {
    pointer.close();
  }

  /**
   * The view as last saved (rows, version, noted sends), as a new view for the caller to close.
   * A saved row that does not read: LinkException STORE_DAMAGED.
   */
  public LinkView load() {
    synchronized (pointer.lock) {
      return new LinkView(Native.storeLoad(pointer.get()));
    }
  }

  /**
   * Saves {@code view}, any view, a session's lent one too: afterwards {@link #load()} gives
   * exactly its rows, version and noted sends. Only what changed since the last save is
   * written. A failed save writes nothing (LinkException STORE_NOT_WRITABLE for a full disk,
   * STORE_ERROR, OUT_OF_MEMORY, ...), and the next one writes everything since the last that
   * worked; after STORE_MOVED (the file was moved, deleted or replaced since the open) no
   * save writes again. Holds the store's lock, then the view's.
   */
  public void save(LinkView view) {
    Objects.requireNonNull(view, "view");
    synchronized (pointer.lock) {
      long store = pointer.get();
      synchronized (view.lock()) {
        Native.storeSave(store, view.handle());
      }
    }
  }

  /**
   * Stages an app value under a key, both UTF-8 text; the next save writes it with the view.
   * Keys of 1 to 256 bytes, values of at most 65536 bytes, at most 1024 keys: beyond them
   * LinkException STORE_ERROR, and nothing is staged.
   */
  public void setValue(String key, byte[] value) {
    setValue(Utf8.encode(key, "key"), value);
  }

  /** {@link #setValue(String, byte[])} with a key of any bytes. */
  public void setValue(byte[] key, byte[] value) {
    Objects.requireNonNull(key, "key");
    Objects.requireNonNull(value, "value");
    synchronized (pointer.lock) {
      Native.storeSetValue(pointer.get(), key, value);
    }
  }

  /** The value under {@code key}: the staged one, else the saved one; empty when none. */
  public Optional<byte[]> value(String key) {
    return value(Utf8.encode(key, "key"));
  }

  /** {@link #value(String)} with a key of any bytes. */
  public Optional<byte[]> value(byte[] key) {
    Objects.requireNonNull(key, "key");
    synchronized (pointer.lock) {
      return Optional.ofNullable(Native.storeValue(pointer.get(), key));
    }
  }
}
