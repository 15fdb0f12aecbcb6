package link.client;

import java.util.AbstractList;
import java.util.RandomAccess;

/**
 * The list a chat screen shows, as the session kept it after one call: every row held, in
 * order, then the sends whose echo has not arrived, in the order sent (sending ones, then
 * failed ones stay until dismissed). Taken from a {@link Step} (the screen after that call) or
 * from {@link LinkSession#screen()}.
 *
 * <p>An immutable list: it never changes once made, and the calls that would change it throw
 * {@code UnsupportedOperationException}. It may be read on any thread, by any number of
 * threads at once, while the session goes on with its next calls, and after the session is
 * closed: hand the step's screen to the UI thread with the step's changes, and the list there
 * is always the one those changes lead to.
 *
 * <p>Costs: taking a screen copies nothing. Its items are copied out of the native screen the
 * first time they are read, 16 at a time, and kept, so that a list adapter reading the rows it
 * shows pays for those only. The native screen shares what did not change with the screens of
 * the steps before and after it; it is let go once every item has been read, or by the
 * binding's backstop (see the package documentation) when the screen becomes unreachable.
 */
public final class Screen extends AbstractList<ScreenItem> implements RandomAccess {
  /** Items copied out in one call into the library. */
  static final int BLOCK = 16;
  /** Blocks per page: the blocks read are kept in pages made as they are needed. */
  private static final int PAGE = 64;

  private static final ScreenItem.Kind[] KINDS = ScreenItem.Kind.values();

  private final NativePointer pointer;
  private final int size;
  /**
   * The blocks read so far, in pages of PAGE blocks, each page made when one of its blocks is
   * first read: a screen that was read in one place holds a few small arrays, whatever its
   * size. Guarded by pointer.lock.
   */
  private ScreenItem[][][] pages;
  /** Items not read yet; at 0 the native screen is let go. Guarded by pointer.lock. */
  private int unread;

  /** Takes the native screen {@code screen} of {@code size} items. */
  Screen(long screen, int size) {
    this.pointer = new NativePointer(this, screen, Native::screenFree, "the screen");
    this.size = size;
    this.unread = size;
    if (size == 0) pointer.close();
  }

  /** The session's screen now: a new native screen handle, taken with the session's lock. */
  static Screen take(long screen) {
    int size;
    try {
      size = Native.screenCount(screen);
    } catch (RuntimeException | Error failure) {
      Native.screenFree(screen);
      throw failure;
    }
    return new Screen(screen, size);
  }

  /** Whether the native screen is still held (for the tests). */
  boolean holdsNative() {
    synchronized (pointer.lock) {
      return pointer.isOpen();
    }
  }

  @Override
  public int size() {
    return size;
  }

  /** Item {@code index}; IndexOutOfBoundsException outside the items. */
  @Override
  public ScreenItem get(int index) {
    if (index < 0 || index >= size) {
      throw new IndexOutOfBoundsException("index " + index + " of a screen of " + size + " items");
    }
    int number = index / BLOCK;
    synchronized (pointer.lock) {
      if (pages == null) pages = new ScreenItem[(size - 1) / (BLOCK * PAGE) + 1][][];
      ScreenItem[][] page = pages[number / PAGE];
      if (page == null) {
        page = new ScreenItem[PAGE][];
        pages[number / PAGE] = page;
      }
      ScreenItem[] block = page[number % PAGE];
      if (block == null) {
        block = read(number);
        page[number % PAGE] = block;
        unread -= block.length;
        if (unread == 0) pointer.close();
      }
      return block[index % BLOCK];
    }
  }

  /** Block {@code number}, copied out of the native screen (with the lock held). */
  private ScreenItem[] read(int number) {
    int start = number * BLOCK;
    int count = Math.min(BLOCK, size - start);
    long[] numbers = new long[NativeLayout.SCREEN_ITEM_NUMBERS * count];
    byte[][] texts = new byte[NativeLayout.SCREEN_ITEM_TEXTS * count][];
    Native.screenItems(pointer.get(), start, count, numbers, texts);
    ScreenItem[] block = new ScreenItem[count];
    for (int i = 0; i < count; ++i) {
      int at = NativeLayout.SCREEN_ITEM_NUMBERS * i;
      int textsAt = NativeLayout.SCREEN_ITEM_TEXTS * i;
      byte[] msgId = texts[textsAt + NativeLayout.SCREEN_ITEM_MSG_ID];
      block[i] = new ScreenItem(numbers[at + NativeLayout.SCREEN_ITEM_ID],
          KINDS[(int) numbers[at + NativeLayout.SCREEN_ITEM_KIND]],
          Utf8.decode(texts[textsAt + NativeLayout.SCREEN_ITEM_TEXT]),
          msgId == null ? "" : Utf8.decode(msgId),
          numbers[at + NativeLayout.SCREEN_ITEM_FROM_EARLIER_RUN] != 0);
    }
    return block;
  }
}
