package link.client;

import static org.junit.jupiter.api.Assertions.assertEquals;

import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.io.PrintStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Collections;
import java.util.List;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

/**
 * The example's recorded exchange replayed through a LinkSession prints exactly what the C++
 * example prints (examples/sync_client/expected_output.txt): in one run in memory, and in two
 * halves through a file, the second session resuming where the first stopped. The paths come
 * from the system properties link.client.exchange and link.client.expected.
 */
class ReplayTest {
  @TempDir Path folder;

  private static Path property(String name) {
    String value = System.getProperty(name);
    if (value == null)
      throw new IllegalStateException("the system property " + name + " is not set");
    return Path.of(value);
  }

  private static String expected() throws IOException {
    return Files.readString(property("link.client.expected"), StandardCharsets.UTF_8);
  }

  private static String replay(LinkSession session, List<String> lines)
      throws ReplayExchange.ReplayFailure {
    ByteArrayOutputStream bytes = new ByteArrayOutputStream();
    PrintStream out = new PrintStream(bytes, true, StandardCharsets.UTF_8);
    ReplayExchange.replay(session, lines, out);
    out.flush();
    return bytes.toString(StandardCharsets.UTF_8);
  }

  /** The text without its first `head` and last `tail` lines. */
  private static String lines(String text, int head, int tail) {
    List<String> kept = new ArrayList<>(List.of(text.split("\n", -1)));
    kept.remove(kept.size() - 1); // after the last '\n'
    return String.join("\n", kept.subList(head, kept.size() - tail)) + "\n";
  }

  @Test
  void theReplayPrintsWhatTheExamplePrints() throws Exception {
    List<String> recording = ReplayExchange.readLines(property("link.client.exchange"));
    try (LinkSession session = new LinkSession()) {
      assertEquals(expected(), replay(session, recording));
    }
  }

  @Test
  void twoHalvesThroughAFilePrintWhatOneRunPrints() throws Exception {
    List<String> recording = ReplayExchange.readLines(property("link.client.exchange"));
    int half = recording.size() / 2;
    // The second half keeps its line numbers: its first lines are left blank.
    List<String> second = new ArrayList<>(Collections.nCopies(half, ""));
    second.addAll(recording.subList(half, recording.size()));
    Path path = folder.resolve("replay.db");
    String first;
    String rest;
    try (LinkSession session = LinkSession.open(path)) {
      first = replay(session, recording.subList(0, half));
    }
    try (LinkSession session = LinkSession.open(path)) {
      rest = replay(session, second);
    }
    // The first run's table without its two closing lines, then the second's without its
    // heading and its start line (the rows it resumed with).
    assertEquals(expected(), lines(first, 0, 2) + lines(rest, 2, 0));
  }
}
