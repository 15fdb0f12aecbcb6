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

  /**
   * A step as the native library hands it out: its numbers, then the change list's steps, and
   * its UTF-8 texts (null when absent), in the slots of {@link NativeLayout}'s STEP_ constants.
   */
  static Step fromNative(long[] numbers, byte[][] texts) {
    int saveStatus = (int) numbers[NativeLayout.STEP_SAVE_ERROR];
    Optional<LinkException> saveError = saveStatus == 0
        ? Optional.empty()
        : Optional.of(
              LinkException.fromNative(saveStatus, texts[NativeLayout.STEP_SAVE_ERROR_MESSAGE]));
    Optional<String> error = Optional.ofNullable(texts[NativeLayout.STEP_ERROR])
                                 .map(bytes -> new String(bytes, StandardCharsets.UTF_8));
    return new Step(Change.listOf(numbers, NativeLayout.STEP_NUMBERS),
        numbers[NativeLayout.STEP_PENDING_CHANGED] != 0, numbers[NativeLayout.STEP_RESYNC] != 0,
        numbers[NativeLayout.STEP_HAS_CURSOR] != 0
            ? OptionalLong.of(numbers[NativeLayout.STEP_CURSOR])
            : OptionalLong.empty(),
        error,
        error.isPresent()
            ? Optional.of(LinkStatus.ofCode((int) numbers[NativeLayout.STEP_ERROR_STATUS]))
            : Optional.empty(),
        saveError);
  }
}
