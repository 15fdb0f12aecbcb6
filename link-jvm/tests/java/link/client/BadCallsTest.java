package link.client;

import static link.client.Fixtures.delta;
import static link.client.Fixtures.turn;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;

import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.stream.Stream;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.DynamicTest;
import org.junit.jupiter.api.TestFactory;
import org.junit.jupiter.api.io.TempDir;

/**
 * Every kind of refusal, as a table: null arguments, closed objects, texts that are not UTF-8,
 * documents that do not read, rows outside the view, changes to a lent view and the store's
 * refusals, each with its exception, status and message; after each, the objects it was made
 * on are as they were.
 */
class BadCallsTest {
  private static final String ROW = turn(1, "h\u00e9llo \u2713");
  private static final String TEXT_FILE_CONTENT = "not a database, just some text\n".repeat(10);

  @TempDir Path folder;

  /** What the calls are made on: one row and one noted send everywhere. */
  private LinkView view;
  private LinkStore store;
  private LinkSession session;
  private Path storePath;
  private Path textFile;
  private LinkView closedView;
  private LinkStore closedStore;
  private LinkSession closedSession;
  private LinkView lentOfClosed;

  @BeforeEach
  void open() throws IOException {
    view = new LinkView();
    view.applyDelta(delta(1, 0, ROW));
    view.noteOwnSend("u-1");
    storePath = folder.resolve("view.db");
    store = LinkStore.open(storePath);
    session = new LinkSession();
    session.onDelta(delta(1, 0, ROW));
    session.send("hi", "u-1");
    textFile = folder.resolve("notes.txt");
    Files.write(textFile, TEXT_FILE_CONTENT.getBytes(StandardCharsets.UTF_8));
    closedView = new LinkView();
    closedView.close();
    closedStore = LinkStore.open(folder.resolve("closed.db"));
    closedStore.close();
    closedSession = new LinkSession();
    lentOfClosed = closedSession.view();
    closedSession.close();
  }

  @AfterEach
  void close() {
    view.close();
    store.close();
    session.close();
  }

  private interface Call {
    void run() throws Exception;
  }

  private static final class Case {
    final String name;
    final Class<? extends Throwable> type;
    final LinkStatus status; // for LinkException
    final String message;
    final Call call;

    Case(String name, Class<? extends Throwable> type, LinkStatus status, String message,
        Call call) {
      this.name = name;
      this.type = type;
      this.status = status;
      this.message = message;
      this.call = call;
    }
  }

  private static Case refused(String name, LinkStatus status, String message, Call call) {
    return new Case(name, LinkException.class, status, message, call);
  }

  private static Case thrown(
      String name, Class<? extends Throwable> type, String message, Call call) {
    return new Case(name, type, null, message, call);
  }

  private List<Case> cases() {
    List<Case> cases = new ArrayList<>();
    // Null arguments: NullPointerException naming the argument, before the library is called.
    Class<NullPointerException> npe = NullPointerException.class;
    cases.add(thrown("applyDelta(null String)", npe, "text", () -> view.applyDelta((String) null)));
    cases.add(thrown("applyDelta(null bytes)", npe, "text", () -> view.applyDelta((byte[]) null)));
    cases.add(thrown("applySnapshot(null)", npe, "text", () -> view.applySnapshot((String) null)));
    cases.add(thrown(
        "replaceWithSnapshot(null)", npe, "text", () -> view.replaceWithSnapshot((byte[]) null)));
    cases.add(thrown("noteOwnSend(null)", npe, "msgId", () -> view.noteOwnSend(null)));
    cases.add(thrown("forgetOwnSend(null)", npe, "msgId", () -> view.forgetOwnSend(null)));
    cases.add(thrown("isNoted(null)", npe, "msgId", () -> view.isNoted(null)));
    cases.add(thrown("isOwnEcho(null)", npe, "entry", () -> view.isOwnEcho(null)));
    cases.add(thrown("ownEchoMsgId(null)", npe, "entry", () -> LinkView.ownEchoMsgId(null)));
    cases.add(
        thrown("LinkStore.open(null String)", npe, "path", () -> LinkStore.open((String) null)));
    cases.add(thrown("LinkStore.open(null Path)", npe, "path", () -> LinkStore.open((Path) null)));
    cases.add(thrown("save(null)", npe, "view", () -> store.save(null)));
    cases.add(
        thrown("setValue(null key)", npe, "key", () -> store.setValue((String) null, new byte[1])));
    cases.add(thrown("setValue(null value)", npe, "value", () -> store.setValue("k", null)));
    cases.add(thrown("value(null)", npe, "key", () -> store.value((byte[]) null)));
    cases.add(thrown("LinkSession.open(null)", npe, "path", () -> LinkSession.open((String) null)));
    cases.add(thrown("onDelta(null)", npe, "text", () -> session.onDelta((String) null)));
    cases.add(thrown("onSnapshot(null)", npe, "text", () -> session.onSnapshot((byte[]) null)));
    cases.add(thrown("send(null)", npe, "text", () -> session.send(null)));
    cases.add(thrown("send(text, null)", npe, "msgId", () -> session.send("x", null)));
    cases.add(thrown("sendFailed(null)", npe, "msgId", () -> session.sendFailed(null)));

    // Closed objects: IllegalStateException, for every kind of call.
    Class<IllegalStateException> ise = IllegalStateException.class;
    String viewClosed = "the view is closed";
    cases.add(thrown(
        "closed view: applyDelta", ise, viewClosed, () -> closedView.applyDelta(delta(1, 0))));
    cases.add(thrown("closed view: rowCount", ise, viewClosed, () -> closedView.rowCount()));
    cases.add(thrown("closed view: rowText", ise, viewClosed, () -> closedView.rowText(0)));
    cases.add(thrown("closed view: rows", ise, viewClosed, () -> closedView.rows()));
    cases.add(thrown("closed view: cursor", ise, viewClosed, () -> closedView.cursor()));
    cases.add(
        thrown("closed view: noteOwnSend", ise, viewClosed, () -> closedView.noteOwnSend("u")));
    cases.add(
        thrown("closed view: pendingSends", ise, viewClosed, () -> closedView.pendingSends()));
    cases.add(
        thrown("closed view: inconsistency", ise, viewClosed, () -> closedView.inconsistency()));
    cases.add(thrown("closed view: saved", ise, viewClosed, () -> store.save(closedView)));
    String storeClosed = "the store is closed";
    cases.add(thrown("closed store: load", ise, storeClosed, () -> closedStore.load()));
    cases.add(thrown("closed store: save", ise, storeClosed, () -> closedStore.save(view)));
    cases.add(thrown(
        "closed store: setValue", ise, storeClosed, () -> closedStore.setValue("k", new byte[1])));
    cases.add(thrown("closed store: value", ise, storeClosed, () -> closedStore.value("k")));
    String sessionClosed = "the session is closed";
    cases.add(thrown("closed session: start", ise, sessionClosed, () -> closedSession.start()));
    cases.add(thrown(
        "closed session: onDelta", ise, sessionClosed, () -> closedSession.onDelta(delta(1, 0))));
    cases.add(thrown("closed session: send", ise, sessionClosed, () -> closedSession.send("x")));
    cases.add(thrown("closed session: pending", ise, sessionClosed, () -> closedSession.pending()));
    cases.add(thrown(
        "closed session's view: rowCount", ise, sessionClosed, () -> lentOfClosed.rowCount()));
    cases.add(thrown("closed session's view: seqs", ise, sessionClosed, () -> lentOfClosed.seqs()));
    cases.add(
        thrown("closed session's view: saved", ise, sessionClosed, () -> store.save(lentOfClosed)));

    // Texts that are not UTF-8: a string with an unpaired surrogate, or bytes that are not;
    // the offset is in bytes of the UTF-8 text.
    LinkStatus utf8 = LinkStatus.INVALID_UTF8;
    cases.add(refused("applyDelta: lone high surrogate", utf8,
        "text is not UTF-8: invalid byte at offset 0", () -> view.applyDelta("\uD800")));
    cases.add(refused("applyDelta: bytes", utf8, "text is not UTF-8: invalid byte at offset 1",
        () -> view.applyDelta(new byte[] {'{', (byte) 0xFF})));
    cases.add(refused("applySnapshot: lone low surrogate after an emoji", utf8,
        "text is not UTF-8: invalid byte at offset 5",
        () -> view.applySnapshot("\"\uD83D\uDE00\uDC00\"")));
    cases.add(refused("applySnapshot: lone high surrogate after a question mark and an accent",
        utf8, "text is not UTF-8: invalid byte at offset 4",
        () -> view.applySnapshot("\"?\u00e9\uD800\"")));
    cases.add(refused("replaceWithSnapshot: overlong NUL", utf8,
        "text is not UTF-8: invalid byte at offset 0",
        () -> view.replaceWithSnapshot(new byte[] {(byte) 0xC0, (byte) 0x80})));
    cases.add(refused("noteOwnSend", utf8, "msg_id is not UTF-8: invalid byte at offset 2",
        () -> view.noteOwnSend("u-\uDC00")));
    cases.add(refused("forgetOwnSend", utf8, "msg_id is not UTF-8: invalid byte at offset 0",
        () -> view.forgetOwnSend("\uD800u-1")));
    cases.add(refused("isNoted", utf8, "msg_id is not UTF-8: invalid byte at offset 3",
        () -> view.isNoted("u-1\uDBFF")));
    cases.add(refused("isOwnEcho", utf8, "entry is not UTF-8: invalid byte at offset 1",
        () -> view.isOwnEcho("\"\uDFFF\"")));
    cases.add(refused("ownEchoMsgId", utf8, "entry is not UTF-8: invalid byte at offset 1",
        () -> LinkView.ownEchoMsgId("\"\uD800\"")));
    cases.add(refused("send: text", utf8, "text is not UTF-8: invalid byte at offset 2",
        () -> session.send("hi\uD83D")));
    cases.add(refused("send: msg-id", utf8, "msg_id is not UTF-8: invalid byte at offset 0",
        () -> session.send("hi", "\uDE00")));
    cases.add(refused("sendFailed", utf8, "msg_id is not UTF-8: invalid byte at offset 1",
        () -> session.sendFailed("u\uD800")));
    cases.add(refused("LinkStore.open", utf8,
        "path is not UTF-8: invalid byte at offset " + (folder.toString().length() + 1),
        () -> LinkStore.open(folder + "/\uD800.db")));

    // Documents that do not read: the view's own messages.
    LinkStatus bad = LinkStatus.BAD_DOCUMENT;
    cases.add(refused("applyDelta: missing field", bad,
        "bad delta: missing field `from` at line 1 column 13",
        () -> view.applyDelta("{\"version\":1}")));
    cases.add(refused("applyDelta: duplicate field", bad,
        "bad delta: duplicate field `version` at line 1 column 14",
        () -> view.applyDelta("{\"version\":1,\"version\":2,\"from\":0,\"turns\":[]}")));
    cases.add(refused("applyDelta: empty", bad,
        "bad delta: EOF while parsing a value at line 1 column 1", () -> view.applyDelta("")));
    cases.add(refused("applySnapshot: no turns", bad, "snapshot has no turns array",
        () -> view.applySnapshot("{}")));
    cases.add(refused("applySnapshot: trailing characters", bad,
        "bad snapshot: trailing characters at line 1 column 14",
        () -> view.applySnapshot("{\"turns\":[]} x")));
    cases.add(refused("replaceWithSnapshot: no turns", bad, "snapshot has no turns array",
        () -> view.replaceWithSnapshot("{\"turns\":1}")));
    cases.add(refused("isOwnEcho: not JSON", bad,
        "bad entry: EOF while parsing an object at line 1 column 2", () -> view.isOwnEcho("{")));
    cases.add(refused("ownEchoMsgId: not JSON", bad,
        "bad entry: EOF while parsing an object at line 1 column 2",
        () -> LinkView.ownEchoMsgId("{")));

    // Rows outside the view, negative indices included.
    LinkStatus range = LinkStatus.OUT_OF_RANGE;
    for (int index : new int[] {1, -1, Integer.MAX_VALUE, Integer.MIN_VALUE}) {
      String message = "no row " + index + ": the view holds 1 row";
      cases.add(refused("rowText(" + index + ")", range, message, () -> view.rowText(index)));
      cases.add(refused("rowUtf8(" + index + ")", range, message, () -> view.rowUtf8(index)));
      cases.add(refused("rowKey(" + index + ")", range, message, () -> view.rowKey(index)));
      cases.add(refused("rowSeqs(" + index + ")", range, message, () -> view.rowSeqs(index)));
      cases.add(
          refused("rowIsOwnEcho(" + index + ")", range, message, () -> view.rowIsOwnEcho(index)));
      cases.add(refused("lent view: rowText(" + index + ")", range, message,
          () -> session.view().rowText(index)));
    }

    // A lent view is read-only.
    LinkStatus lent = LinkStatus.VIEW_LENT;
    String lentMessage = "the view is lent by a session: change it through the session";
    cases.add(refused("lent view: applyDelta", lent, lentMessage,
        () -> session.view().applyDelta(delta(2, 1, turn(3, "x")))));
    cases.add(refused("lent view: applySnapshot", lent, lentMessage,
        () -> session.view().applySnapshot(Fixtures.snapshot())));
    cases.add(refused("lent view: replaceWithSnapshot", lent, lentMessage,
        () -> session.view().replaceWithSnapshot(Fixtures.snapshot())));
    cases.add(refused(
        "lent view: noteOwnSend", lent, lentMessage, () -> session.view().noteOwnSend("u-2")));
    cases.add(refused(
        "lent view: forgetOwnSend", lent, lentMessage, () -> session.view().forgetOwnSend("u-1")));

    // The store's refusals.
    cases.add(refused("open: a text file", LinkStatus.NOT_A_STORE,
        "not a store: file is not a database", () -> LinkStore.open(textFile)));
    cases.add(refused("open: a folder", LinkStatus.NOT_A_STORE, "not a store: not a regular file",
        () -> LinkStore.open(folder)));
    cases.add(refused("open: a file in use", LinkStatus.STORE_IN_USE,
        "store in use: database is locked", () -> LinkStore.open(storePath)));
    cases.add(refused("session open: a file in use", LinkStatus.STORE_IN_USE,
        "store in use: database is locked", () -> LinkSession.open(storePath)));
    cases.add(refused("open: a folder that is not there", LinkStatus.STORE_NOT_WRITABLE,
        "store not writable: unable to open database file",
        () -> LinkStore.open(folder.resolve("none/view.db"))));
    cases.add(refused("setValue: empty key", LinkStatus.STORE_ERROR,
        "store error: an app value's key must be 1 to 256 bytes",
        () -> store.setValue("", new byte[1])));
    cases.add(refused("setValue: key too long", LinkStatus.STORE_ERROR,
        "store error: an app value's key must be 1 to 256 bytes",
        () -> store.setValue("k".repeat(257), new byte[1])));
    cases.add(refused("setValue: value too long", LinkStatus.STORE_ERROR,
        "store error: an app value holds at most 65536 bytes",
        () -> store.setValue("k", new byte[65537])));
    Class<IllegalArgumentException> iae = IllegalArgumentException.class;
    cases.add(thrown("open: a NUL in the path", iae, "the path holds a NUL character: a?b",
        () -> LinkStore.open("a\0b")));
    cases.add(thrown("session open: a NUL in the path", iae, "the path holds a NUL character: ?",
        () -> LinkSession.open("\0")));
    return cases;
  }

  @TestFactory
  Stream<DynamicTest> everyRefusalSaysWhyAndChangesNothing() {
    return cases().stream().map(c -> DynamicTest.dynamicTest(c.name, () -> check(c)));
  }

  private void check(Case c) throws IOException {
    Throwable thrown = assertThrows(c.type, c.call::run, c.name);
    assertEquals(c.message, thrown.getMessage(), c.name);
    if (c.status != null) assertEquals(c.status, ((LinkException) thrown).status(), c.name);
    // Nothing changed.
    assertEquals(List.of(ROW), view.rows());
    assertEquals(1, view.version());
    assertEquals(List.of("u-1"), view.ownSends());
    assertEquals(List.of(ROW), session.view().rows());
    assertEquals(1, session.pending().size());
    try (LinkView loaded = store.load()) {
      assertEquals(List.of(), loaded.rows());
    }
    assertEquals(TEXT_FILE_CONTENT, Files.readString(textFile));
  }
}
