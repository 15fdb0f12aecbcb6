package link.client;

import java.nio.charset.StandardCharsets;
import java.util.List;
import java.util.Optional;
import java.util.OptionalLong;

/**
 * What the app does after a call on a {@link LinkSession}: update the list on screen to {@link
 * #screen()} with {@link #screenChanges()} (or {@link #screenBatch()}), ask the gateway for a
 * snapshot when {@link #resync()} says so (telling it {@link #cursor()}), log a refused
 * document, and note a save that failed.
 *
 * <p>A step may be handed to another thread (the UI's) whole: its screen is the list after the
 * call, whatever the session did since, and its changes lead to it from the screen of the step
 * before.
 */
public final class Step {
  private final List<Change> changes;
  private final boolean pendingChanged;
  private final boolean resync;
  private final OptionalLong cursor;
  private final Optional<String> error;
  private final Optional<LinkStatus> errorStatus;
  private final Optional<LinkException> saveError;
  private final Screen screen;
  private final List<ScreenChange> screenChanges;
  private final ScreenBatch screenBatch;

  private Step(List<Change> changes, boolean pendingChanged, boolean resync, OptionalLong cursor,
      Optional<String> error, Optional<LinkStatus> errorStatus, Optional<LinkException> saveError,
      Screen screen, List<ScreenChange> screenChanges, ScreenBatch screenBatch) {
    this.changes = changes;
    this.pendingChanged = pendingChanged;
    this.resync = resync;
    this.cursor = cursor;
    this.error = error;
    this.errorStatus = errorStatus;
    this.saveError = saveError;
    this.screen = screen;
    this.screenChanges = screenChanges;
    this.screenBatch = screenBatch;
  }

  /**
   * The list on screen after the call: the rows held, then the sends whose echo has not
   * arrived. It never changes: read it on any thread while the session goes on.
   */
  public Screen screen() {
    return screen;
  }

  /**
   * The changes that lead from the screen before the call to {@link #screen()}, in order
   * (RecyclerView's form: each at positions in the list as it stands when applied). Minimal: a
   * send inserts one item, its echo changes that item in place, a repair that brings the same
   * rows back changes nothing.
   */
  public List<ScreenChange> screenChanges() {
    return screenChanges;
  }

  /** The same changes as one batch, the form UIKit's {@code performBatchUpdates} takes. */
  public ScreenBatch screenBatch() {
    return screenBatch;
  }

  /** The row list's changes, as a view's change lists (rows only; see {@link #screenChanges()}). */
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
        + ", saveError=" + shownSaveError + ", screenChanges=" + screenChanges + "]";
  }

  /** Where the screen's numbers start in a step's numbers, and where its lists start. */
  private static final int SCREEN = NativeLayout.STEP_NUMBERS;
  private static final int HEAD = SCREEN + NativeLayout.SCREEN_HEAD_NUMBERS;

  /**
   * A step as the native library hands it out: its numbers, its screen's (the screen's handle,
   * its item count and the counts of the lists), then the change list's steps, the screen
   * changes, the batch's removed, inserted and reloaded positions and its moves; and its UTF-8
   * texts (null when absent): in the slots of {@link NativeLayout}'s STEP_ and SCREEN_HEAD_
   * constants. The screen's handle is taken first, so that it is freed whatever fails after.
   */
  static Step fromNative(long[] numbers, byte[][] texts) {
    Screen screen = new Screen(numbers[SCREEN + NativeLayout.SCREEN_HEAD_HANDLE],
        (int) numbers[SCREEN + NativeLayout.SCREEN_HEAD_SIZE]);
    int changeCount = (int) numbers[SCREEN + NativeLayout.SCREEN_HEAD_CHANGE_COUNT];
    int screenChangeCount = (int) numbers[SCREEN + NativeLayout.SCREEN_HEAD_SCREEN_CHANGE_COUNT];
    int screenChangesAt = HEAD + NativeLayout.CHANGE_NUMBERS * changeCount;
    ScreenBatch batch = ScreenBatch.of(numbers,
        screenChangesAt + NativeLayout.SCREEN_CHANGE_NUMBERS * screenChangeCount,
        (int) numbers[SCREEN + NativeLayout.SCREEN_HEAD_REMOVED_COUNT],
        (int) numbers[SCREEN + NativeLayout.SCREEN_HEAD_INSERTED_COUNT],
        (int) numbers[SCREEN + NativeLayout.SCREEN_HEAD_RELOADED_COUNT],
        (int) numbers[SCREEN + NativeLayout.SCREEN_HEAD_MOVED_COUNT]);
    int saveStatus = (int) numbers[NativeLayout.STEP_SAVE_ERROR];
    Optional<LinkException> saveError = saveStatus == 0
        ? Optional.empty()
        : Optional.of(
              LinkException.fromNative(saveStatus, texts[NativeLayout.STEP_SAVE_ERROR_MESSAGE]));
    Optional<String> error = Optional.ofNullable(texts[NativeLayout.STEP_ERROR])
                                 .map(bytes -> new String(bytes, StandardCharsets.UTF_8));
    return new Step(Change.listOf(numbers, HEAD, changeCount),
        numbers[NativeLayout.STEP_PENDING_CHANGED] != 0, numbers[NativeLayout.STEP_RESYNC] != 0,
        numbers[NativeLayout.STEP_HAS_CURSOR] != 0
            ? OptionalLong.of(numbers[NativeLayout.STEP_CURSOR])
            : OptionalLong.empty(),
        error,
        error.isPresent()
            ? Optional.of(LinkStatus.ofCode((int) numbers[NativeLayout.STEP_ERROR_STATUS]))
            : Optional.empty(),
        saveError, screen, ScreenChange.listOf(numbers, screenChangesAt, screenChangeCount), batch);
  }
}
