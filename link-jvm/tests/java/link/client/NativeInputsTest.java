package link.client;

import static org.junit.jupiter.api.Assertions.assertDoesNotThrow;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;

import java.util.ArrayList;
import java.util.List;
import java.util.stream.Stream;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.DynamicTest;
import org.junit.jupiter.api.TestFactory;

/**
 * The native methods themselves, below the classes that check their arguments first: a null
 * array, a null pointer, a negative index or a texts array without room is refused with a
 * LinkException and never crashes the JVM, whichever method gets it.
 */
class NativeInputsTest {
  private long view;
  private long session;
  private long screen;

  @BeforeEach
  void open() {
    view = Native.viewNew();
    session = Native.sessionNew();
    screen = Native.sessionScreen(session);
  }

  @AfterEach
  void close() {
    Native.screenFree(screen);
    Native.viewFree(view);
    Native.sessionFree(session);
  }

  private interface Call {
    void run();
  }

  private static final class Case {
    final String name;
    final LinkStatus status;
    final Call call;

    Case(String name, LinkStatus status, Call call) {
      this.name = name;
      this.status = status;
      this.call = call;
    }
  }

  private List<Case> cases() {
    byte[] text = "{}".getBytes(java.nio.charset.StandardCharsets.UTF_8);
    byte[][] texts = new byte[NativeLayout.STEP_TEXTS][];
    LinkStatus nul = LinkStatus.NULL_ARGUMENT;
    List<Case> cases = new ArrayList<>();
    // Null arrays.
    cases.add(new Case("viewApplyDelta(null)", nul, () -> Native.viewApplyDelta(view, null)));
    cases.add(new Case("viewApplySnapshot(null)", nul, () -> Native.viewApplySnapshot(view, null)));
    cases.add(new Case(
        "viewReplaceWithSnapshot(null)", nul, () -> Native.viewReplaceWithSnapshot(view, null)));
    cases.add(
        new Case("viewApplyDeltaString(null)", nul, () -> Native.viewApplyDeltaString(view, null)));
    cases.add(new Case(
        "viewApplySnapshotString(null)", nul, () -> Native.viewApplySnapshotString(view, null)));
    cases.add(new Case("viewReplaceWithSnapshotString(null)", nul,
        () -> Native.viewReplaceWithSnapshotString(view, null)));
    cases.add(new Case("viewNoteOwnSend(null)", nul, () -> Native.viewNoteOwnSend(view, null)));
    cases.add(new Case("viewForgetOwnSend(null)", nul, () -> Native.viewForgetOwnSend(view, null)));
    cases.add(new Case("viewIsNoted(null)", nul, () -> Native.viewIsNoted(view, null)));
    cases.add(new Case("viewIsOwnEcho(null)", nul, () -> Native.viewIsOwnEcho(view, null)));
    cases.add(new Case("ownEchoMsgId(null)", nul, () -> Native.ownEchoMsgId(null)));
    cases.add(new Case("storeOpen(null)", nul, () -> Native.storeOpen(null)));
    cases.add(new Case("sessionOpen(null)", nul, () -> Native.sessionOpen(null)));
    cases.add(new Case(
        "sessionOnDelta(null text)", nul, () -> Native.sessionOnDelta(session, null, texts)));
    cases.add(new Case("sessionOnDeltaString(null text)", nul,
        () -> Native.sessionOnDeltaString(session, null, texts)));
    cases.add(new Case("sessionOnSnapshotString(null text)", nul,
        () -> Native.sessionOnSnapshotString(session, null, texts)));
    cases.add(new Case(
        "sessionSendString(null text)", nul, () -> Native.sessionSendString(session, null, texts)));
    cases.add(new Case("sessionSendString(texts without room)", LinkStatus.INTERNAL_ERROR,
        () -> Native.sessionSendString(session, "hello", new byte[1][])));
    cases.add(new Case("sessionSendWithId(null msg-id)", nul,
        () -> Native.sessionSendWithId(session, text, null, texts)));
    cases.add(new Case("sessionStart(null texts)", nul, () -> Native.sessionStart(session, null)));
    cases.add(new Case("sessionSend(texts without room)", LinkStatus.INTERNAL_ERROR,
        () -> Native.sessionSend(session, text, new byte[1][])));
    cases.add(new Case(
        "sessionDismiss(null msg-id)", nul, () -> Native.sessionDismiss(session, null, texts)));
    cases.add(new Case("screenItems(null numbers)", nul,
        () -> Native.screenItems(screen, 0, 0, null, new byte[0][])));
    cases.add(new Case(
        "screenItems(null texts)", nul, () -> Native.screenItems(screen, 0, 0, new long[0], null)));
    // Null pointers.
    cases.add(new Case("viewApplyDelta(0)", nul, () -> Native.viewApplyDelta(0, text)));
    cases.add(
        new Case("viewApplyDelta(0, String)", nul, () -> Native.viewApplyDeltaString(0, "{}")));
    cases.add(new Case(
        "viewApplySnapshot(0, String)", nul, () -> Native.viewApplySnapshotString(0, "{}")));
    cases.add(new Case(
        "sessionOnDelta(0, String)", nul, () -> Native.sessionOnDeltaString(0, "{}", texts)));
    cases.add(new Case("viewRowCount(0)", nul, () -> Native.viewRowCount(0)));
    cases.add(new Case("viewRowText(0)", nul, () -> Native.viewRowText(0, 0)));
    cases.add(new Case("viewRowKey(0)", nul, () -> Native.viewRowKey(0, 0)));
    cases.add(new Case("viewRowSeqs(0)", nul, () -> Native.viewRowSeqs(0, 0)));
    cases.add(new Case("viewRowIsOwnEcho(0)", nul, () -> Native.viewRowIsOwnEcho(0, 0)));
    cases.add(new Case("viewCursor(0)", nul, () -> Native.viewCursor(0)));
    cases.add(new Case("viewVersion(0)", nul, () -> Native.viewVersion(0)));
    cases.add(new Case("viewSeqs(0)", nul, () -> Native.viewSeqs(0)));
    cases.add(new Case("viewNoteOwnSend(0)", nul, () -> Native.viewNoteOwnSend(0, text)));
    cases.add(new Case("viewPendingSends(0)", nul, () -> Native.viewPendingSends(0)));
    cases.add(new Case("viewOwnSends(0)", nul, () -> Native.viewOwnSends(0)));
    cases.add(new Case("viewInconsistency(0)", nul, () -> Native.viewInconsistency(0)));
    cases.add(new Case("storeLoad(0)", nul, () -> Native.storeLoad(0)));
    cases.add(new Case("storeSave(0, view)", nul, () -> Native.storeSave(0, view)));
    cases.add(new Case("storeSetValue(0)", nul, () -> Native.storeSetValue(0, text, text)));
    cases.add(new Case("storeValue(0)", nul, () -> Native.storeValue(0, text)));
    cases.add(new Case("sessionStart(0)", nul, () -> Native.sessionStart(0, texts)));
    cases.add(new Case("sessionOnDelta(0)", nul, () -> Native.sessionOnDelta(0, text, texts)));
    cases.add(new Case("sessionView(0)", nul, () -> Native.sessionView(0)));
    cases.add(new Case("sessionPending(0)", nul, () -> Native.sessionPending(0)));
    cases.add(new Case("sessionDismiss(0)", nul, () -> Native.sessionDismiss(0, text, texts)));
    cases.add(new Case("sessionScreen(0)", nul, () -> Native.sessionScreen(0)));
    // Indices no size_t can come from.
    LinkStatus range = LinkStatus.OUT_OF_RANGE;
    cases.add(new Case("viewRowText(-1)", range, () -> Native.viewRowText(view, -1)));
    cases.add(
        new Case("viewRowKey(MIN_VALUE)", range, () -> Native.viewRowKey(view, Integer.MIN_VALUE)));
    cases.add(new Case("viewRowSeqs(-1)", range, () -> Native.viewRowSeqs(view, -1)));
    cases.add(new Case("viewRowIsOwnEcho(-1)", range, () -> Native.viewRowIsOwnEcho(view, -1)));
    long[] numbers = new long[3];
    byte[][] itemTexts = new byte[2][];
    cases.add(new Case(
        "screenItems(-1)", range, () -> Native.screenItems(screen, -1, 1, numbers, itemTexts)));
    cases.add(new Case("screenItems(past the items)", range,
        () -> Native.screenItems(screen, 0, 1, numbers, itemTexts)));
    cases.add(new Case("screenItems(MAX_VALUE, MAX_VALUE)", range,
        ()
            -> Native.screenItems(
                screen, Integer.MAX_VALUE, Integer.MAX_VALUE, numbers, itemTexts)));
    cases.add(new Case("screenItems(a negative count)", range,
        () -> Native.screenItems(screen, 0, -1, numbers, itemTexts)));
    cases.add(new Case("screenItems(0 with items asked)", range,
        () -> Native.screenItems(0, 0, 1, numbers, itemTexts)));
    return cases;
  }

  @TestFactory
  Stream<DynamicTest> everyNativeMethodRefusesWhatItCannotUse() {
    return cases().stream().map(c -> DynamicTest.dynamicTest(c.name, () -> {
      LinkException refused = assertThrows(LinkException.class, c.call::run);
      assertEquals(c.status, refused.status(), refused.toString());
    }));
  }

  @TestFactory
  Stream<DynamicTest> freeingNothingDoesNothing() {
    return Stream.of(
        DynamicTest.dynamicTest("viewFree(0)", () -> assertDoesNotThrow(() -> Native.viewFree(0))),
        DynamicTest.dynamicTest(
            "storeClose(0)", () -> assertDoesNotThrow(() -> Native.storeClose(0))),
        DynamicTest.dynamicTest(
            "sessionFree(0)", () -> assertDoesNotThrow(() -> Native.sessionFree(0))),
        DynamicTest.dynamicTest(
            "screenFree(0)", () -> assertDoesNotThrow(() -> Native.screenFree(0))),
        DynamicTest.dynamicTest("screenCount(0)", () -> assertEquals(0, Native.screenCount(0))));
  }
}
