package link.client;

import java.util.ArrayList;
import java.util.Arrays;
import java.util.Collections;
import java.util.List;
import java.util.Objects;
import java.util.Optional;
import java.util.OptionalLong;

/**
 * The client's copy of a conversation: rows kept in step by the gateway's deltas and
 * snapshots, and the msg-ids of this client's own sends, whose echoes it recognises (the C
 * interface's {@code link_view}).
 *
 * <pre>{@code
 * try (LinkView view = new LinkView()) {
 *   ApplyResult result = view.applyDelta(text);     // LinkException BAD_DOCUMENT: "bad delta: ..."
 *   if (result.outcome() == Outcome.GAP_RESYNC) askForSnapshot();
 *   String row = view.rowText(0);
 * }
 * }</pre>
 *
 * <p>Every refusal throws {@link LinkException} and leaves the view as it was; see the package
 * documentation for texts, unsigned numbers, threads and closing. A view lent by a {@link
 * LinkSession} ({@link LinkSession#view()}) reads the session's rows: the calls that would
 * change it throw {@code LinkException} {@link LinkStatus#VIEW_LENT}, {@link #close()} does
 * nothing, and once the session is closed every call throws {@code IllegalStateException}.
 */
public final class LinkView implements AutoCloseable {
  /** Where the view's native view comes from: its own, or a session's that lends it. */
  private interface Source {
    /** The native view, for a call made with {@link #lock()} held. */
    long handle();

    /** The lock every call on the view holds. */
    Object lock();

    /** Lets go of the native view when it is the view's own. */
    void close();
  }

  /** A native view of its own, freed by {@link #close()} or once unreachable. */
  private static final class Owned implements Source {
    private final NativePointer pointer;

    Owned(LinkView view, long pointer) {
      this.pointer = new NativePointer(view, pointer, Native::viewFree, "the view");
    }

    @Override
    public long handle() {
      return pointer.get();
    }

    @Override
    public Object lock() {
      return pointer.lock;
    }

    @Override
    public void close() {
      pointer.close();
    }
  }

  /** A session's view, guarded by the session's lock, usable while the session is open. */
  private static final class Lent implements Source {
    private final LinkSession lender;
    private final Object lock;
    private final long pointer;

    Lent(LinkSession lender, Object lock, long pointer) {
      this.lender = lender;
      this.lock = lock;
      this.pointer = pointer;
    }

    @Override
    public long handle() {
      lender.checkOpen();
      return pointer;
    }

    @Override
    public Object lock() {
      return lock;
    }

    @Override
    public void close() {}
  }

  private final Source source;
  private final Object lock;

  /** The empty view: no rows, no own sends, version 0. */
  public LinkView() {
    this(Native.viewNew());
  }

  /** Takes a native view made by the library (by LinkStore.load). */
  LinkView(long pointer) {
    this.source = new Owned(this, pointer);
    this.lock = source.lock();
  }

  /** The view a session lends, guarded by the session's lock. */
  LinkView(LinkSession lender, Object lock, long lent) {
    this.source = new Lent(lender, lock, lent);
    this.lock = lock;
  }

  /** The native view, for a call made with {@link #lock()} held. */
  long handle() {
    return source.handle();
  }

  /** The lock every call on this view holds: its own, or its lender's. */
  Object lock() {
    return lock;
  }

  /** Frees the view, after any call in progress; later calls throw IllegalStateException. */
  @Override
  public void close() {
    source.close();
  }

  // ---- Applies

  /**
   * Applies a delta document (JSON text): {@link Outcome#APPLIED} with its changes, or {@link
   * Outcome#GAP_RESYNC} with none when its {@code from} is past the last row (nothing changed:
   * ask for a snapshot). Malformed text: LinkException BAD_DOCUMENT, "bad delta: ...".
   */
  public ApplyResult applyDelta(String text) {
    Objects.requireNonNull(text, "text");
    synchronized (lock) {
      return ApplyResult.fromNative(Native.viewApplyDeltaString(handle(), text));
    }
  }

  /** {@link #applyDelta(String)} with the document's UTF-8 bytes as they are. */
  public ApplyResult applyDelta(byte[] text) {
    Objects.requireNonNull(text, "text");
    synchronized (lock) {
      return ApplyResult.fromNative(Native.viewApplyDelta(handle(), text));
    }
  }

  /**
   * Applies a snapshot document ({@code {"turns":[...]}}): {@link Outcome#REPLACED} or {@link
   * Outcome#MERGED}, with the changes. Malformed text: LinkException BAD_DOCUMENT, "bad
   * snapshot: ..." or "snapshot has no turns array".
   */
  public ApplyResult applySnapshot(String text) {
    Objects.requireNonNull(text, "text");
    synchronized (lock) {
      return ApplyResult.fromNative(Native.viewApplySnapshotString(handle(), text));
    }
  }

  /** {@link #applySnapshot(String)} with the document's UTF-8 bytes as they are. */
  public ApplyResult applySnapshot(byte[] text) {
    Objects.requireNonNull(text, "text");
    synchronized (lock) {
      return ApplyResult.fromNative(Native.viewApplySnapshot(handle(), text));
    }
  }

  /**
   * Replaces the rows whole by a snapshot document's, however it is flagged: {@link
   * Outcome#REPLACED} and one {@link Change.Kind#RESET}. The noted sends and the version are
   * kept: the repair of a view that {@link #inconsistency()} flags.
   */
  public ApplyResult replaceWithSnapshot(String text) {
    Objects.requireNonNull(text, "text");
    synchronized (lock) {
      return ApplyResult.fromNative(Native.viewReplaceWithSnapshotString(handle(), text));
    }
  }

  /** {@link #replaceWithSnapshot(String)} with the document's UTF-8 bytes as they are. */
  public ApplyResult replaceWithSnapshot(byte[] text) {
    Objects.requireNonNull(text, "text");
    synchronized (lock) {
      return ApplyResult.fromNative(Native.viewReplaceWithSnapshot(handle(), text));
    }
  }

  // ---- Rows

  /** The number of rows held. */
  public int rowCount() {
    synchronized (lock) {
      return Native.viewRowCount(handle());
    }
  }

  /**
   * Row {@code index}'s JSON text as the gateway sent it. An index outside the rows:
   * LinkException OUT_OF_RANGE.
   */
  public String rowText(int index) {
    return Utf8.decode(rowUtf8(index));
  }

  /** Row {@code index}'s JSON text as its UTF-8 bytes, byte for byte as the gateway sent it. */
  public byte[] rowUtf8(int index) {
    synchronized (lock) {
      return Native.viewRowText(handle(), index);
    }
  }

  /** Every row's JSON text, all read at one moment. */
  public List<String> rows() {
    synchronized (lock) {
      long view = handle();
      int count = Native.viewRowCount(view);
      List<String> rows = new ArrayList<>(count);
      for (int i = 0; i < count; ++i) rows.add(Utf8.decode(Native.viewRowText(view, i)));
      return Collections.unmodifiableList(rows);
    }
  }

  /** Row {@code index}'s key, which the merge matches rows by. */
  public RowKey rowKey(int index) {
    synchronized (lock) {
      return RowKey.fromNative(Native.viewRowKey(handle(), index));
    }
  }

  /** Row {@code index}'s sequence numbers (unsigned): its input_seq first, then each entry's. */
  public long[] rowSeqs(int index) {
    synchronized (lock) {
      return Native.viewRowSeqs(handle(), index);
    }
  }

  /** Whether one of row {@code index}'s entries is the echo of a noted msg-id. */
  public boolean rowIsOwnEcho(int index) {
    synchronized (lock) {
      return Native.viewRowIsOwnEcho(handle(), index);
    }
  }

  /**
   * The largest sequence number held, unsigned (read it with {@link Long#toUnsignedString});
   * empty when no row carries one.
   */
  public OptionalLong cursor() {
    long[] cursor;
    synchronized (lock) {
      cursor = Native.viewCursor(handle());
    }
    return cursor.length == 0 ? OptionalLong.empty() : OptionalLong.of(cursor[0]);
  }

  /** The version of the last delta applied, unsigned; 0 until one is. */
  public long version() {
    synchronized (lock) {
      return Native.viewVersion(handle());
    }
  }

  /** Every sequence number held (unsigned), row by row. */
  public long[] seqs() {
    synchronized (lock) {
      return Native.viewSeqs(handle());
    }
  }

  /**
   * The first thing about the rows that a well-behaved gateway never produces, in words; empty
   * for a consistent view. When there is one, a delta was lost: ask the gateway for a snapshot
   * and give it to {@link #replaceWithSnapshot(String)}. Check it after every apply.
   */
  public Optional<String> inconsistency() {
    synchronized (lock) {
      return Optional.ofNullable(Utf8.decode(Native.viewInconsistency(handle())));
    }
  }

  // ---- Own sends

  /** Notes the msg-id of a message this client sent, so that its echo is recognised. */
  public void noteOwnSend(String msgId) {
    byte[] bytes = Utf8.encode(msgId, "msgId");
    synchronized (lock) {
      Native.viewNoteOwnSend(handle(), bytes);
    }
  }

  /** Forgets a noted msg-id (a send that failed); whether it was noted. */
  public boolean forgetOwnSend(String msgId) {
    byte[] bytes = Utf8.encode(msgId, "msgId");
    synchronized (lock) {
      return Native.viewForgetOwnSend(handle(), bytes);
    }
  }

  /** Whether a msg-id is noted (and not forgotten since). */
  public boolean isNoted(String msgId) {
    byte[] bytes = Utf8.encode(msgId, "msgId");
    synchronized (lock) {
      return Native.viewIsNoted(handle(), bytes);
    }
  }

  /** The noted msg-ids whose echo is not among the rows, in the order noted. */
  public List<String> pendingSends() {
    byte[][] sends;
    synchronized (lock) {
      sends = Native.viewPendingSends(handle());
    }
    return texts(sends);
  }

  /** Every noted msg-id, in the order noted, echoed or not: what to note on a new view. */
  public List<String> ownSends() {
    byte[][] sends;
    synchronized (lock) {
      sends = Native.viewOwnSends(handle());
    }
    return texts(sends);
  }

  /**
   * Whether a transcript entry, given as JSON text, is the gateway's echo of a noted msg-id.
   * Text that is not one JSON value: LinkException BAD_DOCUMENT, "bad entry: ...".
   */
  public boolean isOwnEcho(String entry) {
    byte[] bytes = Utf8.encode(entry, "entry");
    synchronized (lock) {
      return Native.viewIsOwnEcho(handle(), bytes);
    }
  }

  /**
   * The msg-id a transcript entry (JSON text) carries when it is the echo of a user message,
   * this client's or another's; empty when it is no echo. Text that is not one JSON value:
   * LinkException BAD_DOCUMENT, "bad entry: ...".
   */
  public static Optional<String> ownEchoMsgId(String entry) {
    return Optional.ofNullable(Utf8.decode(Native.ownEchoMsgId(Utf8.encode(entry, "entry"))));
  }

  private static List<String> texts(byte[][] utf8) {
    String[] texts = new String[utf8.length];
    for (int i = 0; i < utf8.length; ++i) texts[i] = Utf8.decode(utf8[i]);
    return Collections.unmodifiableList(Arrays.asList(texts));
  }
}
