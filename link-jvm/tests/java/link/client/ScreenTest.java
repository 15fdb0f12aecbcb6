package link.client;

import static link.client.Fixtures.delta;
import static link.client.Fixtures.echoedTurn;
import static link.client.Fixtures.openTurn;
import static link.client.Fixtures.snapshot;
import static link.client.Fixtures.turn;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.Collections;
import java.util.List;
import java.util.function.Function;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

/**
 * The list on screen: own messages shown at once and replaced in place by their echo, failed
 * ones until dismissed, both forms of changes leading exactly to each step's screen, sends
 * resumed from a file, and the screen as an immutable list.
 */
class ScreenTest {
  @TempDir Path folder;

  private static ScreenChange change(ScreenChange.Kind kind, int index, int count) {
    return new ScreenChange(kind, index, count, 0);
  }

  private static ScreenBatch batch(List<Integer> removed, List<Integer> inserted,
      List<Integer> reloaded, ScreenBatch.Move... moved) {
    return new ScreenBatch(removed, inserted, reloaded, Arrays.asList(moved));
  }

  private static final List<Integer> NONE = Collections.emptyList();

  @Test
  void aSendIsAnItemAtOnceAndItsEchoTakesItsIdInPlace() {
    try (LinkSession session = new LinkSession()) {
      session.start();
      session.onDelta(delta(1, 0, turn(1, "hi")));
      Sent sent = session.send("hello");
      Step step = sent.step();
      assertEquals(List.of(change(ScreenChange.Kind.INSERTED, 1, 1)), step.screenChanges());
      assertEquals(batch(NONE, List.of(1), NONE), step.screenBatch());
      ScreenItem sending = step.screen().get(1);
      assertEquals(
          new ScreenItem(sending.id(), ScreenItem.Kind.SENDING, "hello", sent.msgId(), false),
          sending);

      step = session.onDelta(delta(2, 1, echoedTurn(3, sent.msgId())));
      assertEquals(List.of(change(ScreenChange.Kind.CHANGED, 1, 1)), step.screenChanges());
      assertEquals(batch(NONE, NONE, List.of(1)), step.screenBatch());
      ScreenItem row = step.screen().get(1);
      assertEquals(sending.id(), row.id());
      assertEquals(ScreenItem.Kind.ROW, row.kind());
      assertEquals(sent.msgId(), row.msgId());
      assertEquals(echoedTurn(3, sent.msgId()), row.text());
      assertEquals("", step.screen().get(0).msgId(), "a row that echoes no own send");
      assertEquals(step.screen(), session.screen());
    }
  }

  @Test
  void aFailedSendStaysUntilDismissed() {
    try (LinkSession session = new LinkSession()) {
      session.start();
      Sent lost = session.send("lost", "u-1");
      Step failed = session.sendFailed("u-1");
      assertEquals(List.of(change(ScreenChange.Kind.CHANGED, 0, 1)), failed.screenChanges());
      ScreenItem item = failed.screen().get(0);
      assertEquals(ScreenItem.Kind.FAILED, item.kind());
      assertEquals(lost.step().screen().get(0).id(), item.id());
      assertEquals("lost", item.text());

      // Any other msg-id changes nothing; a failed one goes.
      Step other = session.dismiss("u-2");
      assertTrue(other.screenChanges().isEmpty());
      assertTrue(other.screenBatch().isEmpty());
      assertEquals(1, other.screen().size());
      Step dismissed = session.dismiss("u-1");
      assertEquals(List.of(change(ScreenChange.Kind.REMOVED, 0, 1)), dismissed.screenChanges());
      assertEquals(batch(List.of(0), NONE, NONE), dismissed.screenBatch());
      assertTrue(dismissed.screen().isEmpty());
      assertThrows(NullPointerException.class, () -> session.dismiss(null));
      assertThrows(LinkException.class, () -> session.dismiss("\ud800"));
    }
  }

  @Test
  void anEchoThatOvertakesAnEarlierSendMovesItsItem() {
    try (LinkSession session = new LinkSession()) {
      session.start();
      session.onDelta(delta(1, 0, turn(1, "hi")));
      long first = session.send("one", "u-1").step().screen().get(1).id();
      long second = session.send("two", "u-2").step().screen().get(2).id();
      Step step = session.onDelta(delta(2, 1, echoedTurn(3, "u-2")));
      assertEquals(List.of(new ScreenBatch.Move(2, 1)), step.screenBatch().moved());
      assertEquals(List.of(2), step.screenBatch().reloaded(), "moved and changed: named in both");
      List<Long> ids = new ArrayList<>();
      for (ScreenItem item : step.screen()) ids.add(item.id());
      assertEquals(List.of(step.screen().get(0).id(), second, first), ids);
    }
  }

  /** One call of a scenario. */
  private interface Call extends Function<LinkSession, Step> {}

  @Test
  void listsKeptByEitherFormOfChangesAreEveryStepsScreen() {
    String open = openTurn("streaming");
    List<Call> calls = List.of(LinkSession::start,
        s
        -> s.onDelta(delta(1, 0, turn(1, "a"), turn(3, "b"))),
        s
        -> s.send("mine", "u-1").step(),
        s
        -> s.send("again", "u-2").step(),
        s
        -> s.onDelta(delta(2, 2, open)),
        s
        -> s.onDelta(delta(3, 2, openTurn("streaming on"))),
        // The open turn closes, gaining its key, with the echo of the second send after it.
        s
        -> s.onDelta(delta(4, 2, turn(5, "streaming on"), echoedTurn(7, "u-2"))),
        s
        -> s.sendFailed("u-1"),
        // A repair that brings the same rows back changes nothing.
        s
        -> s.onSnapshot(
            snapshot(turn(1, "a"), turn(3, "b"), turn(5, "streaming on"), echoedTurn(7, "u-2"))),
        s
        -> s.onReconnect(),
        // A snapshot that rewrites one row and drops another.
        s
        -> s.onSnapshot(
            snapshot(turn(1, "a"), turn(5, "streaming on, edited"), echoedTurn(7, "u-2"))),
        s
        -> s.onDelta("{\"version\":"),
        s
        -> s.send("third", "u-3").step(),
        s
        -> s.dismiss("u-1"),
        s
        -> s.onDelta(delta(5, 0, turn(1, "a"), turn(5, "streaming on, edited"),
            echoedTurn(7, "u-2"), echoedTurn(9, "u-3"), turn(11, "last"))));
    try (LinkSession session = new LinkSession()) {
      List<ScreenItem> inOrder = new ArrayList<>();
      List<ScreenItem> batched = new ArrayList<>();
      int number = 0;
      for (Call call : calls) {
        Step step = call.apply(session);
        String at = "call " + number++ + ": ";
        assertNull(ScreenReplay.applyChanges(step.screenChanges(), inOrder, step.screen()),
            () -> at + step.screenChanges());
        assertNull(ScreenReplay.applyBatch(step.screenBatch(), batched, step.screen()),
            () -> at + step.screenBatch());
        assertNull(ScreenReplay.repeatedId(step.screen()), at);
        if (number == 9 || number == 10) {
          assertTrue(step.screenChanges().isEmpty(), at + "nothing changed");
        }
      }
      assertEquals(session.view().rows().size(), session.screen().size(), "every send echoed");
      assertEquals(ScreenItem.Kind.ROW, session.screen().get(3).kind());
      assertEquals("u-3", session.screen().get(3).msgId());
    }
  }

  /**
   * A gateway of its own, in a few lines: closed turns (some echoing the user's sends, in any
   * order), an open turn streaming and closing, deltas lost on the way (a gap, a resync, the
   * snapshot that answers it), whole snapshots that bring the same rows back, sends that fail
   * and are dismissed. After every step both lists equal the screen, no id is there twice,
   * and each echo takes its sending item's id.
   */
  @Test
  void randomStepsKeepBothListsOnTheScreenAndEchoesInPlace() {
    for (long seed = 1; seed <= 6; ++seed) {
      java.util.Random random = new java.util.Random(seed);
      List<String> truth = new ArrayList<>();
      String open = null;
      long version = 0;
      long nextSeq = 1;
      int sent = 0;
      List<String> pending = new ArrayList<>();
      List<String> failed = new ArrayList<>();
      try (LinkSession session = new LinkSession()) {
        List<ScreenItem> inOrder = new ArrayList<>();
        List<ScreenItem> batched = new ArrayList<>();
        List<ScreenItem> before = new ArrayList<>();
        Step step = session.start();
        for (int n = 0; n < 400; ++n) {
          String at = "seed " + seed + ", step " + n + ": ";
          assertNull(ScreenReplay.applyChanges(step.screenChanges(), inOrder, step.screen()),
              at + step.screenChanges());
          assertNull(ScreenReplay.applyBatch(step.screenBatch(), batched, step.screen()),
              at + step.screenBatch());
          assertNull(ScreenReplay.repeatedId(step.screen()), at);
          assertNull(echoesInPlace(before, step.screen()), at);
          before = new ArrayList<>(step.screen());
          if (step.resync()) {
            List<String> all = new ArrayList<>(truth);
            if (open != null) all.add(open);
            step = session.onSnapshot(snapshot(all));
            continue;
          }
          int choice = random.nextInt(10);
          if (choice <= 3) {
            // A closed turn, the open one closing into it or a new one, maybe an echo.
            String turn = !pending.isEmpty() && random.nextBoolean()
                ? echoedTurn(nextSeq, pending.remove(random.nextInt(pending.size())))
                : turn(nextSeq, "turn " + nextSeq);
            nextSeq += 2;
            int from = truth.size();
            truth.add(turn);
            open = random.nextInt(3) == 0 ? openTurn("streaming " + n) : null;
            String[] turns = open == null ? new String[] {turn} : new String[] {turn, open};
            String document = delta(++version, from, turns);
            // One delta in eight is lost on the way.
            step = random.nextInt(8) == 0 ? session.onReconnect() : session.onDelta(document);
          } else if (choice == 4) {
            String msgId = "u-" + sent++;
            pending.add(msgId);
            step = session.send("typed " + msgId, msgId).step();
          } else if (choice == 5 && open != null) {
            open = openTurn("streaming " + n);
            step = session.onDelta(delta(++version, truth.size(), open));
          } else if (choice == 6 && !pending.isEmpty()) {
            String msgId = pending.remove(random.nextInt(pending.size()));
            failed.add(msgId);
            step = session.sendFailed(msgId);
          } else if (choice == 7 && !failed.isEmpty()) {
            step = session.dismiss(failed.remove(random.nextInt(failed.size())));
          } else if (choice == 8) {
            List<String> all = new ArrayList<>(truth);
            if (open != null) all.add(open);
            step = session.onSnapshot(snapshot(all));
          } else {
            step = session.onReconnect();
          }
        }
      }
    }
  }

  /**
   * What is wrong with the echoes on {@code after}: a row echoing a send that was a sending
   * or failed item {@code before}, new on the screen, must have taken that item's id.
   */
  private static String echoesInPlace(List<ScreenItem> before, Screen after) {
    java.util.Map<String, Long> sends = new java.util.HashMap<>();
    java.util.Set<Long> rows = new java.util.HashSet<>();
    for (ScreenItem item : before) {
      if (item.kind() == ScreenItem.Kind.ROW) {
        rows.add(item.id());
      } else {
        sends.put(item.msgId(), item.id());
      }
    }
    for (ScreenItem item : after) {
      Long send = sends.get(item.msgId());
      if (item.kind() == ScreenItem.Kind.ROW && send != null && item.id() != send
          && !rows.contains(item.id())) {
        return "the echo of " + item.msgId() + " is item " + item.id() + ", not " + send;
      }
    }
    return null;
  }

  @Test
  void aResumedSendIsFromAnEarlierRunAndItsEchoTakesItsId() {
    Path file = folder.resolve("chat.db");
    try (LinkSession session = LinkSession.open(file)) {
      session.start();
      session.onDelta(delta(1, 0, turn(1, "a"), turn(3, "b")));
      assertFalse(session.send("typed", "u-1").step().screen().get(2).fromEarlierRun());
    }
    try (LinkSession session = LinkSession.open(file)) {
      Screen resumed = session.start().screen();
      assertEquals(3, resumed.size());
      ScreenItem sending = resumed.get(2);
      assertEquals(
          new ScreenItem(sending.id(), ScreenItem.Kind.SENDING, "typed", "u-1", true), sending);
      Step echoed = session.onDelta(delta(2, 2, echoedTurn(5, "u-1")));
      assertEquals(List.of(change(ScreenChange.Kind.CHANGED, 2, 1)), echoed.screenChanges());
      assertEquals(sending.id(), echoed.screen().get(2).id());
      assertEquals(ScreenItem.Kind.ROW, echoed.screen().get(2).kind());
    }
  }

  @Test
  void aScreenIsAnImmutableListThatOutlivesItsSession() {
    Screen screen;
    Screen empty;
    try (LinkSession session = new LinkSession()) {
      empty = session.start().screen();
      List<String> rows = new ArrayList<>();
      for (int i = 0; i < 3 * Screen.BLOCK + 5; ++i) rows.add(turn(2 * i + 1, "row " + i));
      screen = session.onDelta(delta(1, 0, rows.toArray(new String[0]))).screen();
      session.onDelta(delta(2, 0, turn(1, "rewritten")));
    }
    assertTrue(empty.isEmpty());
    assertFalse(empty.holdsNative(), "nothing to read");
    assertEquals(3 * Screen.BLOCK + 5, screen.size());
    // Read from the end, across blocks, after the session is gone; once every item is read,
    // the native screen is let go.
    for (int i = screen.size() - 1; i >= 0; --i) {
      assertEquals(turn(2 * i + 1, "row " + i), screen.get(i).text());
      if (i == Screen.BLOCK) assertTrue(screen.holdsNative(), "the first block not read yet");
    }
    assertFalse(screen.holdsNative());
    assertEquals(screen.get(7), screen.get(7));
    assertNotEquals(screen.get(7).id(), screen.get(8).id());
    ScreenItem first = screen.get(0);
    assertThrows(IndexOutOfBoundsException.class, () -> screen.get(-1));
    assertThrows(IndexOutOfBoundsException.class, () -> screen.get(screen.size()));
    assertThrows(UnsupportedOperationException.class, () -> screen.add(first));
    assertThrows(UnsupportedOperationException.class, () -> screen.set(0, first));
    assertThrows(UnsupportedOperationException.class, () -> screen.remove(0));
    assertThrows(UnsupportedOperationException.class,
        () -> session().screenChanges().add(change(ScreenChange.Kind.RESET, 0, 0)));
  }

  private static Step session() {
    try (LinkSession session = new LinkSession()) {
      return session.start();
    }
  }
}
