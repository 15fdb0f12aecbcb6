package link.client;

import static link.client.Fixtures.delta;
import static link.client.Fixtures.turn;
import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.List;
import java.util.Optional;
import java.util.stream.Collectors;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

/** A view saved and loaded through the store, with the app's values beside it. */
class StoreTest {
  @TempDir Path folder;

  @Test
  void aSavedViewLoadsWithItsRowsVersionSendsAndValues() {
    Path path = folder.resolve("view.db");
    try (LinkStore store = LinkStore.open(path); LinkView view = store.load()) {
      assertEquals(List.of(), view.rows());
      view.applyDelta(delta(3, 0, turn(1, "hi"), turn(3, "next")));
      view.noteOwnSend("u-1");
      store.setValue("draft", new byte[] {'d', 0});
      // Staged: read back before the save writes it.
      assertArrayEquals(new byte[] {'d', 0}, store.value("draft").orElseThrow());
      store.save(view);
      view.applyDelta(delta(4, 2, turn(5, "unsaved")));
    }
    try (LinkStore store = LinkStore.open(path); LinkView loaded = store.load()) {
      assertEquals(List.of(turn(1, "hi"), turn(3, "next")), loaded.rows());
      assertEquals(3, loaded.version());
      assertEquals(List.of("u-1"), loaded.ownSends());
      assertArrayEquals(new byte[] {'d', 0}, store.value("draft").orElseThrow());
      assertEquals(Optional.empty(), store.value("other"));
    }
  }

  @Test
  void aSessionsLentViewCanBeSavedIntoAStore() {
    try (LinkSession session = new LinkSession();
        LinkStore store = LinkStore.open(folder.resolve("copy.db"))) {
      session.onDelta(delta(1, 0, turn(1, "hi")));
      store.save(session.view());
      try (LinkView loaded = store.load()) {
        assertEquals(session.view().rows(), loaded.rows());
      }
    }
  }

  @Test
  void everySaveAfterTheFileWasDeletedIsStoreMoved() throws IOException {
    Path path = folder.resolve("view.db");
    try (LinkStore store = LinkStore.open(path); LinkView view = store.load()) {
      view.applyDelta(delta(1, 0, turn(1, "hi")));
      store.save(view);
      Files.delete(path);
      for (int n = 0; n < 2; ++n) {
        LinkException refused = assertThrows(LinkException.class, () -> store.save(view));
        assertEquals(LinkStatus.STORE_MOVED, refused.status());
        assertEquals("LINK_STORE_MOVED", refused.status().cName());
        assertTrue(refused.getMessage().startsWith("store file moved: "), refused.getMessage());
      }
    }
    try (var left = Files.list(folder)) {
      assertEquals(List.of(), left.collect(Collectors.toList()));
    }
  }
}
