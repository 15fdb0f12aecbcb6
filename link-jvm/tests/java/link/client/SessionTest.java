package link.client;

import static link.client.Fixtures.delta;
import static link.client.Fixtures.snapshot;
import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertSame;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.StandardCopyOption;
import java.util.ArrayList;
import java.util.List;
import java.util.Optional;
import java.util.OptionalLong;
import java.util.stream.Collectors;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

/** The session's steps, sends and pending list, its lent view, and resuming from a file. */
class SessionTest {
  @TempDir Path folder;

  /** A closed turn `seq` whose input is `text`; with `msgId`, the input's echo of that send. */
  private static String turn(int seq, String text, String msgId) {
    String entries = "{\"Agent\":{\"text\":\"ok\",\"seq\":" + (seq + 1) + "}}";
    if (msgId != null) {
      entries = "{\"Context\":{\"kind\":\"drovan_message\",\"body\":\"<EVENT type=\\\"user-msg\\\" "
          + "from=\\\"mobile-gw\\\" json=\\\"{&quot;msg-id&quot;:&quot;" + msgId + "&quot;}\\\">"
          + text + "</EVENT>\"}}," + entries;
    }
    return "{\"input\":\"" + text + "\",\"input_seq\":" + seq + ",\"entries\":[" + entries + "]}";
  }

  @Test
  void aRefusedArgumentSaysItsKindAndNotesNothing() {
    try (LinkSession session = new LinkSession()) {
      Step refused = session.send("typed", "").step();
      assertEquals(Optional.of("bad msg-id: empty"), refused.error());
      assertEquals(Optional.of(LinkStatus.BAD_ARGUMENT), refused.errorStatus());
      assertFalse(refused.resync());
      assertEquals(List.of(), session.pending());
    }
  }

  @Test
  void stepsCarryChangesResyncsCursorsAndRefusals() {
    try (LinkSession session = new LinkSession()) {
      Step step = session.start();
      assertEquals(List.of(new Change(Change.Kind.RESET, 0, 0)), step.changes());
      assertTrue(step.resync());
      assertEquals(OptionalLong.empty(), step.cursor());
      assertEquals(Optional.empty(), step.error());
      assertEquals(Optional.empty(), step.errorStatus());
      assertEquals(Optional.empty(), step.saveError());

      step = session.onDelta(delta(1, 0, turn(1, "hi", null)));
      assertEquals(List.of(new Change(Change.Kind.INSERTED, 0, 1)), step.changes());
      assertFalse(step.resync());
      // A gap: nothing changes, and a snapshot is asked for from the cursor held.
      step = session.onDelta(delta(3, 5, turn(6, "later", null)));
      assertEquals(List.of(), step.changes());
      assertTrue(step.resync());
      assertEquals(OptionalLong.of(2), step.cursor());
      // A refused document: the reason for the log, and a resync; no exception.
      step = session.onDelta("{\"version\":");
      assertTrue(step.resync());
      assertEquals(
          Optional.of("bad delta: EOF while parsing a value at line 1 column 12"), step.error());
      assertEquals(Optional.of(LinkStatus.BAD_DOCUMENT), step.errorStatus());
      step = session.onSnapshot(snapshot(turn(1, "hi", null), turn(3, "next", null)));
      assertFalse(step.resync());
      assertEquals(2, session.view().rowCount());
      assertTrue(session.onReconnect().resync());
    }
  }

  @Test
  void sendsArePendingUntilEchoedOrFailed() {
    try (LinkSession session = new LinkSession()) {
      session.start();
      Sent made = session.send("h\u00e9llo");
      assertFalse(made.msgId().isEmpty());
      assertTrue(made.step().pendingChanged());
      Sent given = session.send("second", "u-2");
      assertEquals("u-2", given.msgId());
      assertEquals(List.of(new PendingSend(made.msgId(), "h\u00e9llo", false),
                       new PendingSend("u-2", "second", false)),
          session.pending());
      assertTrue(session.sendFailed(made.msgId()).pendingChanged());
      Step echoed = session.onDelta(delta(1, 0, turn(1, "second", "u-2")));
      assertTrue(echoed.pendingChanged());
      assertEquals(List.of(), session.pending());
      assertTrue(session.view().rowIsOwnEcho(0));
      // A msg-id the session made is unique.
      assertFalse(session.send("again").msgId().equals(session.send("again").msgId()));
    }
  }

  @Test
  void theLentViewIsTheSessionsOwnAndReadOnly() {
    LinkSession session = new LinkSession();
    LinkView view = session.view();
    assertSame(view, session.view());
    session.onDelta(delta(1, 0, turn(1, "hi", null)));
    assertEquals(1, view.rowCount());
    view.close(); // the session's: closing it does nothing
    assertEquals(1, view.rowCount());
    LinkException refused = assertThrows(LinkException.class, () -> view.noteOwnSend("u-1"));
    assertEquals(LinkStatus.VIEW_LENT, refused.status());
    session.close();
    assertThrows(IllegalStateException.class, view::rowCount);
    session.close(); // twice is once
  }

  @Test
  void aSessionOnAFileResumesWithItsRowsAndPendingSends() {
    Path path = folder.resolve("chat.db");
    try (LinkSession session = LinkSession.open(path)) {
      session.start();
      session.onDelta(delta(1, 0, turn(1, "hi", null)));
      session.send("lost with the app", "u-9");
    }
    try (LinkSession session = LinkSession.open(path.toString())) {
      Step step = session.start();
      assertEquals(List.of(new Change(Change.Kind.RESET, 0, 1)), step.changes());
      assertEquals(OptionalLong.of(2), step.cursor());
      assertEquals(List.of(turn(1, "hi", null)), session.view().rows());
      assertEquals(List.of(new PendingSend("u-9", "lost with the app", true)), session.pending());
      // The file is the session's while it is open.
      LinkException inUse = assertThrows(LinkException.class, () -> LinkStore.open(path));
      assertEquals(LinkStatus.STORE_IN_USE, inUse.status());
    }
  }

  private static String openTurn(String text) {
    return "{\"input\":\"q\",\"entries\":[{\"Agent\":{\"text\":\"" + text
        + "\"}}],\"partial\":true}";
  }

  @Test
  void aSummaryReadsAClosedFileAndRefusesOneInUseOrNotAStore() throws IOException {
    Path path = folder.resolve("chat.db");
    assertEquals(new Summary(0, Optional.empty(), 0, 0, Optional.empty(), false),
        LinkSession.summary(path.toString()));
    assertFalse(Files.exists(path));
    try (LinkSession session = LinkSession.open(path)) {
      session.onDelta(delta(4, 0, turn(1, "hi", null), turn(3, "there", null)));
      session.send("caf\u00e9 soon", "u-1");
      LinkException inUse =
          assertThrows(LinkException.class, () -> LinkSession.summary(path.toString()));
      assertEquals(LinkStatus.STORE_IN_USE, inUse.status());
    }
    assertEquals(new Summary(2, Optional.of(turn(3, "there", null)), 4, 1,
                     Optional.of("caf\u00e9 soon"), true),
        LinkSession.summary(path.toString()));
    Path notes = folder.resolve("notes.txt");
    Files.writeString(notes, "not a store");
    LinkException refused =
        assertThrows(LinkException.class, () -> LinkSession.summary(notes.toString()));
    assertEquals(LinkStatus.NOT_A_STORE, refused.status());
  }

  @Test
  void aStreamedOpenTurnIsWrittenByFlushAndLostWithoutIt() {
    Path path = folder.resolve("chat.db");
    try (LinkSession session = LinkSession.open(path)) {
      session.onDelta(delta(1, 0, turn(1, "hi", null), openTurn("a")));
      session.onDelta(delta(2, 1, openTurn("ab")));
    }
    // Closed without flush(): the open turn as last saved.
    try (LinkSession session = LinkSession.open(path)) {
      assertEquals(List.of(turn(1, "hi", null), openTurn("a")), session.view().rows());
      session.onDelta(delta(2, 1, openTurn("abc")));
      Step flushed = session.flush();
      assertEquals(List.of(), flushed.changes());
      assertFalse(flushed.resync());
    }
    try (LinkSession session = LinkSession.open(path)) {
      assertEquals(List.of(turn(1, "hi", null), openTurn("abc")), session.view().rows());
    }
  }

  /**
   * Writes a session file through the C++ interface (the program link-session-write-sends, in
   * the system property link.client.write_sends), which takes a send's text and msg-id as any
   * bytes: each send is {text, msg-id}, or {text} for a msg-id the session makes. The msg-ids
   * sent, as UTF-8.
   */
  private static List<String> writeSends(Path path, byte[]... sends)
      throws IOException, InterruptedException {
    List<String> command =
        new ArrayList<>(List.of(System.getProperty("link.client.write_sends"), path.toString()));
    for (int i = 0; i < sends.length; i += 2) {
      command.add(toHex(sends[i]) + (sends[i + 1] == null ? "" : ":" + toHex(sends[i + 1])));
    }
    Process writer =
        new ProcessBuilder(command).redirectError(ProcessBuilder.Redirect.INHERIT).start();
    String printed = new String(writer.getInputStream().readAllBytes(), StandardCharsets.US_ASCII);
    assertEquals(0, writer.waitFor(), "link-session-write-sends");
    List<String> msgIds = new ArrayList<>();
    for (String line : printed.split("\n")) {
      byte[] msgId = new byte[line.length() / 2];
      for (int i = 0; i < msgId.length; ++i) {
        msgId[i] = (byte) Integer.parseInt(line.substring(2 * i, 2 * i + 2), 16);
      }
      msgIds.add(new String(msgId, StandardCharsets.UTF_8));
    }
    return msgIds;
  }

  private static String toHex(byte[] bytes) {
    StringBuilder hex = new StringBuilder();
    for (byte b : bytes) hex.append(String.format("%02x", b & 0xFF));
    return hex.toString();
  }

  private static byte[] bytes(String text) {
    return text.getBytes(StandardCharsets.UTF_8);
  }

  @Test
  void keptTextsThatAreNotUtf8ArriveWithReplacementCharacters() throws Exception {
    // A file written through the C++ interface may hold texts that are not UTF-8: each
    // ill-formed sequence arrives as U+FFFD (no JNI conversion sees the bytes), the other sends
    // as they were, and the app can send the text again under the same msg-id or give the send
    // up. (A msg-id that is not UTF-8 is refused by the session itself.)
    Path path = folder.resolve("chat.db");
    byte[] latin1 = {'c', 'a', 'f', (byte) 0xE9};
    List<String> made = writeSends(path, bytes("first"), null, latin1, null, bytes("third"),
        bytes("u-3"), bytes("x"), bytes("u-4"));
    try (LinkSession session = LinkSession.open(path)) {
      List<PendingSend> expected = List.of(new PendingSend(made.get(0), "first", true),
          new PendingSend(made.get(1), "caf\ufffd", true), new PendingSend("u-3", "third", true),
          new PendingSend("u-4", "x", true));
      assertEquals(expected, session.pending());
      assertEquals(List.of(made.get(0), made.get(1), "u-3", "u-4"), session.view().pendingSends());
      session.send(session.pending().get(1).text(), made.get(1));
      session.sendFailed("u-3");
      assertEquals(
          List.of(new PendingSend(made.get(0), "first", true),
              new PendingSend(made.get(1), "caf\ufffd", false), new PendingSend("u-4", "x", true)),
          session.pending());
    }
  }

  @Test
  void aSessionWhoseFileIsReplacedReportsItAndGoesOnInMemory() throws IOException {
    Path path = folder.resolve("chat.db");
    Path backup = folder.resolve("backup.db");
    try (LinkSession session = LinkSession.open(backup)) {
      session.onDelta(delta(1, 0, turn(1, "from the backup", null)));
    }
    byte[] backupBytes = Files.readAllBytes(backup);
    try (LinkSession session = LinkSession.open(path)) {
      session.onDelta(delta(1, 0, turn(1, "hi", null)));
      Files.move(backup, path, StandardCopyOption.REPLACE_EXISTING);
      Sent sent = session.send("kept in memory");
      LinkException refused = sent.step().saveError().orElseThrow();
      assertEquals(LinkStatus.STORE_MOVED, refused.status());
      assertTrue(refused.getMessage().startsWith("store file moved: "), refused.getMessage());
      assertEquals(LinkStatus.STORE_MOVED,
          session.onDelta(delta(2, 1, turn(3, "next", null))).saveError().orElseThrow().status());
      assertEquals(2, session.view().rowCount());
      assertEquals(1, session.pending().size());
    }
    try (var left = Files.list(folder)) {
      assertEquals(List.of(path), left.collect(Collectors.toList()));
    }
    assertArrayEquals(backupBytes, Files.readAllBytes(path));
  }
}
