package link.client;

import static link.client.Fixtures.delta;
import static link.client.Fixtures.echo;
import static link.client.Fixtures.turn;
import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.nio.charset.StandardCharsets;
import java.nio.file.Path;
import java.util.List;
import java.util.Optional;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

/**
 * Texts beyond ASCII arrive as they were sent, in both directions: characters outside the
 * Basic Multilingual Plane (which JNI's modified UTF-8 writes as two three-byte surrogates),
 * NUL (which it writes as two bytes), and the library's messages, with the characters they
 * quote and the byte positions they give.
 */
class TextTest {
  /** Two-, three- and four-byte characters, a character outside the BMP with a combining mark. */
  private static final String WORDS =
      "h\u00e9llo? \u2713 \u4f60\u597d \uD83D\uDE00 \uD83D\uDC4D\uD83C\uDFFD";

  @TempDir Path folder;

  @Test
  void rowsComeBackAsTheyWereSentCharacterAndByte() {
    String row = turn(1, WORDS + " \\u0000 nul");
    try (LinkView view = new LinkView()) {
      view.applyDelta(delta(1, 0, row));
      assertEquals(row, view.rowText(0));
      assertEquals(List.of(row), view.rows());
      assertArrayEquals(row.getBytes(StandardCharsets.UTF_8), view.rowUtf8(0));
      // The same through the byte overload.
      view.applyDelta(delta(2, 0, row).getBytes(StandardCharsets.UTF_8));
      assertEquals(row, view.rowText(0));
    }
  }

  @Test
  void msgIdsWithEmojiAndNulRoundTrip() {
    List<String> ids = List.of("u-" + WORDS, "a\0b", "\uD83D\uDE00");
    try (LinkView view = new LinkView()) {
      for (String id : ids) view.noteOwnSend(id);
      assertEquals(ids, view.ownSends());
      assertEquals(ids, view.pendingSends());
      for (String id : ids) assertTrue(view.isNoted(id), id);
      // An echo's msg-id written in JSON escapes comes out as the characters.
      assertEquals(Optional.of("a\0b"), LinkView.ownEchoMsgId(echo("a\\\\u0000b", 2)));
      assertEquals(Optional.of("\uD83D\uDE00"), LinkView.ownEchoMsgId(echo("\uD83D\uDE00", 2)));
      assertTrue(view.isOwnEcho(echo("\uD83D\uDE00", 2)));
    }
    try (LinkSession session = new LinkSession()) {
      Sent sent = session.send(WORDS, "\uD83D\uDE00\0x");
      assertEquals("\uD83D\uDE00\0x", sent.msgId());
      assertEquals(List.of(new PendingSend("\uD83D\uDE00\0x", WORDS, false)), session.pending());
    }
  }

  @Test
  void messagesKeepTheCharactersTheyQuoteAndTheirBytePositions() {
    try (LinkView view = new LinkView()) {
      // The message quotes the document's string: an emoji mangled on the way would show here.
      LinkException quoted = assertThrows(LinkException.class,
          () -> view.applyDelta("{\"version\":\"\uD83D\uDE00\",\"from\":0,\"turns\":[]}"));
      assertEquals(
          "bad delta: invalid type: string \"\uD83D\uDE00\", expected an unsigned 64-bit integer"
              + " at line 1 column 12",
          quoted.getMessage());
      // Positions count bytes: the emoji is four of them, one character, two chars in Java.
      LinkException trailing = assertThrows(LinkException.class,
          () -> view.applyDelta(delta(1, 0, turn(1, "\uD83D\uDE00")) + " \uD83D\uDE00"));
      assertEquals("bad delta: trailing characters at line 1 column "
              + (delta(1, 0, turn(1, "\uD83D\uDE00")).getBytes(StandardCharsets.UTF_8).length + 2),
          trailing.getMessage());
      LinkException offset =
          assertThrows(LinkException.class, () -> view.noteOwnSend("\uD83D\uDE00\u00e9\uDC00"));
      assertEquals("msg_id is not UTF-8: invalid byte at offset 6", offset.getMessage());
    }
  }

  @Test
  void appValuesAndKeysAreAnyBytes() {
    byte[] key = {0, (byte) 0xFF, 'k'};
    byte[] value = {(byte) 0xC0, 0, (byte) 0x80, 'v'};
    try (LinkStore store = LinkStore.open(folder.resolve("values.db"))) {
      store.setValue(key, value);
      store.setValue(WORDS, WORDS.getBytes(StandardCharsets.UTF_8));
      assertArrayEquals(value, store.value(key).orElseThrow());
      assertEquals(WORDS, new String(store.value(WORDS).orElseThrow(), StandardCharsets.UTF_8));
      assertEquals(Optional.empty(), store.value("none"));
    }
  }

  @Test
  void aStoreFileNamedBeyondAsciiIsFoundAgain() {
    Path path = folder.resolve("\u4f1a\u8a71 \uD83D\uDE00.db");
    try (LinkStore store = LinkStore.open(path); LinkView view = new LinkView()) {
      view.applyDelta(delta(1, 0, turn(1, WORDS)));
      store.save(view);
    }
    assertTrue(path.toFile().isFile());
    try (LinkStore store = LinkStore.open(path.toString()); LinkView loaded = store.load()) {
      assertEquals(List.of(turn(1, WORDS)), loaded.rows());
    }
  }

  @Test
  void aSessionsRefusalOfADocumentNotInUtf8IsAStepAndReadable() {
    try (LinkSession session = new LinkSession()) {
      Step step = session.onDelta(new byte[] {'{', (byte) 0xF0, (byte) 0x9F, '}'});
      assertTrue(step.resync());
      assertTrue(step.error().orElseThrow().startsWith("bad delta: "), step.error().get());
    }
  }
}
