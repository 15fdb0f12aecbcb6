package link.client;

import java.nio.charset.StandardCharsets;
import java.util.List;
import java.util.Optional;
import java.util.OptionalLong;

/**
 * What the app does after a call on a {@link LinkSession}: update the list on screen with
 * {@link #changes()}, ask the gateway for a snapshot when {@link #resync()} says so (telling it
 * {@link #cursor()}), log a refused document, and note a save that failed.
 */
public final class Step {
  private final List<Change> changes;
  private final boolean pendingChanged;
  private final boolean resync;
  private final OptionalLong cursor;
  private final Optional<String> error;
  private final Optional<LinkStatus> errorStatus;
  private final Optional<LinkException> saveError;

  private Step(List<Change> changes, boolean pendingChanged, boolean resync, OptionalLong cursor,
      Optional<String> error, Optional<LinkStatus> errorStatus, Optional<LinkException> saveError) {
    this.changes = changes;
    this.pendingChanged = pendingChanged;
    this.resync = resync;
    this.cursor = cursor;
    this.error = error;
    this.errorStatus = errorStatus;
    this.saveError = saveError;
  }

  /** The steps for the list on screen, as a view's change lists. */
  public List<Change> changes() {
    return changes;
  }

  /** Whether {@link LinkSession#pending()} differs from before the call. */
  public boolean pendingChanged() {
    return pendingChanged;
  }

  /** Whether to ask the gateway for a snapshot, telling it {@link #cursor()}. */
  public boolean resync() {
    return resync;
  }

  /** The cursor to tell the gateway with a resync (unsigned); empty when none is held. */
  public OptionalLong cursor() {
    return cursor;
  }

  /**
   * A document or argument the session refused, in words, for the log (for a document, the
   * resync is already asked). A call that runs out of memory throws {@link LinkException}
   * {@link LinkStatus#OUT_OF_MEMORY} instead, having changed nothing.
   */
  public Optional<String> error() {
    return error;
  }

  /**
   * The kind of {@link #error()}: {@link LinkStatus#BAD_DOCUMENT} or {@link
   * LinkStatus#INTERNAL_ERROR} (a fault of this library on a document), both with the resync
   * asked, or {@link LinkStatus#BAD_ARGUMENT} (nothing changed); empty without an error.
   */
  public Optional<LinkStatus> errorStatus() {
    return errorStatus;
  }

  /**
   * Why the call's changes were not saved, as the exception a save would have thrown (it is
   * not thrown): the session goes on in memory, and the next save that works writes everything
   * missed. Empty when saved, or for a session in memory.
   */
  public Optional<LinkException> saveError() {
    return saveError;
  }

  @Override
  public String toString() {
    String shownCursor = cursor.isPresent() ? Unsigned.decimal(cursor.getAsLong()) : "none";
    String shownSaveError = saveError.isPresent() ? saveError.get().toString() : "none";
    return "Step[changes=" + changes + ", pendingChanged=" + pendingChanged + ", resync=" + resync
        + ", cursor=" + shownCursor + ", error=" + error.orElse("none")
        + ", saveError=" + shownSaveError + "]";
  }

  /** Indexes into the texts array a session call fills beside its numbers. */
  static final int ERROR = 0;
  static final int SAVE_ERROR_MESSAGE = 1;
  static final int MSG_ID = 2;
  static final int TEXTS = 3;

  /**
   * A step as the native library hands it out: numbers {pending changed, resync, has cursor,
   * cursor, save error status, error status, then the change list's steps}, and UTF-8 texts at
   * {@link #ERROR} and {@link #SAVE_ERROR_MESSAGE} (null when absent).
   */
  static Step fromNative(long[] numbers, byte[][] texts) {
    int saveStatus = (int) numbers[4];
    Optional<LinkException> saveError = saveStatus == 0
        ? Optional.empty()
        : Optional.of(LinkException.fromNative(saveStatus, texts[SAVE_ERROR_MESSAGE]));
    Optional<String> error =
        Optional.ofNullable(texts[ERROR]).map(bytes -> new String(bytes, StandardCharsets.UTF_8));
    return new Step(Change.listOf(numbers, 6), numbers[0] != 0, numbers[1] != 0,
        numbers[2] != 0 ? OptionalLong.of(numbers[3]) : OptionalLong.empty(), error,
        error.isPresent() ? Optional.of(LinkStatus.ofCode((int) numbers[5])) : Optional.empty(),
        saveError);
  }
}
