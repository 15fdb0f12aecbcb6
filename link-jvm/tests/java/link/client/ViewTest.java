package link.client;

import static link.client.Fixtures.delta;
import static link.client.Fixtures.echo;
import static link.client.Fixtures.echoedTurn;
import static link.client.Fixtures.openTurn;
import static link.client.Fixtures.snapshot;
import static link.client.Fixtures.turn;
import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.nio.charset.StandardCharsets;
import java.util.List;
import java.util.Optional;
import java.util.OptionalLong;
import org.junit.jupiter.api.Test;

/** What a view hands out after its applies: rows, keys, seqs, change lists, own sends. */
class ViewTest {
  @Test
  void anAppliedDeltaHandsOutItsRowsKeysAndSeqs() {
    try (LinkView view = new LinkView()) {
      assertEquals(OptionalLong.empty(), view.cursor());
      assertEquals(0, view.rowCount());
      ApplyResult result = view.applyDelta(delta(1, 0, turn(1, "hi"), openTurn("next")));
      assertEquals(
          new ApplyResult(Outcome.APPLIED, List.of(new Change(Change.Kind.INSERTED, 0, 2))),
          result);
      assertEquals(List.of(turn(1, "hi"), openTurn("next")), view.rows());
      assertEquals(turn(1, "hi"), view.rowText(0));
      assertArrayEquals(turn(1, "hi").getBytes(StandardCharsets.UTF_8), view.rowUtf8(0));
      assertEquals(new RowKey(RowKey.Kind.INPUT_SEQ, 1), view.rowKey(0));
      assertEquals(new RowKey(RowKey.Kind.NONE, 0), view.rowKey(1));
      assertArrayEquals(new long[] {1, 2}, view.rowSeqs(0));
      assertArrayEquals(new long[0], view.rowSeqs(1));
      assertArrayEquals(new long[] {1, 2}, view.seqs());
      assertEquals(OptionalLong.of(2), view.cursor());
      assertEquals(1, view.version());
      assertEquals(Optional.empty(), view.inconsistency());
    }
  }

  @Test
  void aGapChangesNothingAndAsksForASnapshot() {
    try (LinkView view = new LinkView()) {
      view.applyDelta(delta(1, 0, turn(1, "hi")));
      assertEquals(new ApplyResult(Outcome.GAP_RESYNC, List.of()),
          view.applyDelta(delta(3, 5, turn(9, "later"))));
      assertEquals(List.of(turn(1, "hi")), view.rows());
      assertEquals(1, view.version());
    }
  }

  @Test
  void snapshotsMergeOrReplaceWithTheirChangeLists() {
    try (LinkView view = new LinkView()) {
      view.applyDelta(delta(1, 0, turn(1, "hi"), openTurn("open")));
      // The held turn merged, the open turn replaced by the closed one and a new one.
      ApplyResult merged =
          view.applySnapshot(snapshot(turn(1, "hi"), turn(3, "next"), turn(5, "x")));
      assertEquals(Outcome.MERGED, merged.outcome());
      assertEquals(
          List.of(new Change(Change.Kind.CHANGED, 1, 1), new Change(Change.Kind.INSERTED, 2, 1)),
          merged.changes());
      assertEquals(List.of(turn(1, "hi"), turn(3, "next"), turn(5, "x")), view.rows());
      // Byte arrays are taken as they are.
      ApplyResult replaced =
          view.replaceWithSnapshot(snapshot(turn(7, "only")).getBytes(StandardCharsets.UTF_8));
      assertEquals(new ApplyResult(Outcome.REPLACED, List.of(new Change(Change.Kind.RESET, 0, 1))),
          replaced);
      assertEquals(1, view.version());
    }
  }

  @Test
  void aResultHeldStaysAsItWasAfterLaterAppliesAndClose() {
    // The library's change list is rewritten by the next apply and freed with the view: the
    // binding's copy is not.
    LinkView view = new LinkView();
    ApplyResult first = view.applyDelta(delta(1, 0, turn(1, "a"), turn(3, "b"), turn(5, "c")));
    long[] seqs = view.seqs();
    view.applySnapshot(snapshot(turn(7, "d")));
    view.close();
    assertEquals(List.of(new Change(Change.Kind.INSERTED, 0, 3)), first.changes());
    assertArrayEquals(new long[] {1, 2, 3, 4, 5, 6}, seqs);
  }

  @Test
  void ownSendsAreNotedListedEchoedAndForgotten() {
    try (LinkView view = new LinkView()) {
      for (String msgId : List.of("u-1", "u-2", "u-\u00e9")) view.noteOwnSend(msgId);
      view.noteOwnSend("u-1"); // noting twice is noting once
      view.applyDelta(delta(1, 0, turn(1, "hi"), echoedTurn(3, "u-2")));
      assertEquals(List.of("u-1", "u-2", "u-\u00e9"), view.ownSends());
      assertEquals(List.of("u-1", "u-\u00e9"), view.pendingSends());
      assertFalse(view.rowIsOwnEcho(0));
      assertTrue(view.rowIsOwnEcho(1));
      assertTrue(view.isNoted("u-\u00e9"));
      assertFalse(view.isNoted("u-9"));
      assertTrue(view.isOwnEcho(echo("u-1", 9)));
      assertFalse(view.isOwnEcho(echo("w-7", 9)));
      assertEquals(Optional.of("w-7"), LinkView.ownEchoMsgId(echo("w-7", 9)));
      assertEquals(
          Optional.empty(), LinkView.ownEchoMsgId("{\"Agent\":{\"text\":\"Hi\",\"seq\":2}}"));
      assertTrue(view.forgetOwnSend("u-2"));
      assertFalse(view.forgetOwnSend("u-2"));
      assertFalse(view.rowIsOwnEcho(1));
      assertEquals(List.of("u-1", "u-\u00e9"), view.ownSends());
    }
  }

  @Test
  void aLostDeltaIsFlaggedAndRepairedKeepingTheSends() {
    try (LinkView view = new LinkView()) {
      view.noteOwnSend("u-1");
      view.noteOwnSend("u-2");
      view.applyDelta(delta(1, 0, echoedTurn(1, "u-1")));
      view.applyDelta(delta(2, 1, openTurn("second")));
      // The delta closing the second turn is lost; the third turn's opening one applies.
      assertEquals(Outcome.APPLIED, view.applyDelta(delta(4, 2, openTurn("third"))).outcome());
      assertEquals(Optional.of("row 1 has no sequence number but is not the last row"),
          view.inconsistency());
      List<String> gateway = List.of(echoedTurn(1, "u-1"), echoedTurn(3, "u-2"), openTurn("third"));
      assertEquals(new ApplyResult(Outcome.REPLACED, List.of(new Change(Change.Kind.RESET, 0, 3))),
          view.replaceWithSnapshot(snapshot(gateway)));
      assertEquals(Optional.empty(), view.inconsistency());
      assertEquals(gateway, view.rows());
      assertEquals(4, view.version());
      assertEquals(List.of(), view.pendingSends());
      assertEquals(List.of("u-1", "u-2"), view.ownSends());
    }
  }

  @Test
  void theLibraryVersionIsItsNumber() {
    String[] parts = LinkLibrary.version().split("\\.");
    assertEquals(3, parts.length);
    assertEquals(Integer.parseInt(parts[0]) * 10000 + Integer.parseInt(parts[1]) * 100
            + Integer.parseInt(parts[2]),
        LinkLibrary.versionNumber());
  }
}
