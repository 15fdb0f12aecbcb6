package link.client;

import java.io.IOException;
import java.io.PrintStream;
import java.io.UncheckedIOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Collections;
import java.util.HashMap;
import java.util.HashSet;
import java.util.List;
import java.util.Map;
import java.util.OptionalLong;
import java.util.Set;

/**
 * The example client of examples/sync_client in Java: replays a recorded exchange with the
 * gateway through a {@link LinkSession} and prints what the C++ example prints, byte for byte.
 *
 * <pre>
 *   java link.client.ReplayExchange [--store FILE] RECORDING.jsonl
 * </pre>
 *
 * <p>For each line it prints what the session asks the app to do, what changed in the row list,
 * where the session stands, and what changed on the step's screen: own messages shown at once
 * as sending items, and each echo taking its sending item's place and id (checked); at the end
 * every sequence number held and the sends still waiting for their echo. With --store the
 * session is kept in FILE: it resumes from there and saves after every call that changed
 * something.
 *
 * <p>Each recorded line is {"KIND":VALUE} with one member: a delta, a snapshot, a send (VALUE
 * is the msg-id the app's transport made, in quotes) or an echo (a transcript entry). VALUE is
 * the text between the first ':' and the last '}', given to the session as it stands. Exit
 * status 0 when every line was replayed, 1 when a line is unusable, the session cannot be
 * opened or saved, or an echo does not take its sending item's id.
 */
public final class ReplayExchange {
  private static final String[] CHANGE_NAMES = {"reset", "removed", "inserted", "changed"};
  private static final String[] SCREEN_CHANGE_NAMES = {
      "reset", "removed", "inserted", "changed", "moved"};

  private ReplayExchange() {}

  /** Why a replay stopped: a line that is not one recorded document, or a failed save. */
  static final class ReplayFailure extends Exception {
    private static final long serialVersionUID = 1L;

    ReplayFailure(String message) {
      super(message);
    }

    static ReplayFailure unusable(long number) {
      return new ReplayFailure("line " + number + " is not a recorded document");
    }
  }

  public static void main(String[] args) {
    boolean storing = args.length == 3 && args[0].equals("--store");
    if (args.length != 1 && !storing) {
      System.err.println("usage: ReplayExchange [--store FILE] RECORDING.jsonl");
      System.exit(1);
    }
    // The table is UTF-8 with '\n' line ends, as sync_client prints it.
    PrintStream out = new PrintStream(System.out, false, StandardCharsets.UTF_8);
    try {
      List<String> lines = readLines(Path.of(args[args.length - 1]));
      try (LinkSession session = storing ? LinkSession.open(Path.of(args[1])) : new LinkSession()) {
        replay(session, lines, out);
      }
    } catch (ReplayFailure | LinkException | UncheckedIOException failure) {
      out.flush();
      System.err.println("ReplayExchange: " + failure.getMessage());
      System.exit(1);
    }
    out.flush();
  }

  /** The recording's lines, split at '\n' only, as std::getline reads them. */
  static List<String> readLines(Path recording) {
    try {
      String text = new String(Files.readAllBytes(recording), StandardCharsets.UTF_8);
      return List.of(text.split("\n", -1));
    } catch (IOException e) {
      throw new UncheckedIOException("cannot read " + recording, e);
    }
  }

  /**
   * Replays `lines` (line 1 first) through the session and prints the table. Blank lines are
   * skipped but counted, so that a second half of a recording keeps its line numbers.
   */
  static void replay(LinkSession session, List<String> lines, PrintStream out)
      throws ReplayFailure {
    LinkView view = session.view();
    printRow(out, "line", "document", "action", "cursor", "version", "rows", "pending", "changes",
        "screen");
    // The screen the list shows: empty until the first call.
    List<ScreenItem> shown = Collections.emptyList();
    // The first call: the rows held, and a resync.
    Step started = session.start();
    shown = printState(out, session, 0, "start", action(started), started, shown);
    for (int i = 0; i < lines.size(); ++i) {
      String line = lines.get(i);
      long number = i + 1;
      if (line.endsWith("\r")) line = line.substring(0, line.length() - 1);
      if (line.isEmpty()) continue;
      int colon = line.indexOf(':');
      int closing = line.lastIndexOf('}');
      if (!line.startsWith("{\"") || colon < 0 || closing < colon)
        throw ReplayFailure.unusable(number);
      int kindEnd = line.indexOf('"', 2);
      if (kindEnd < 0 || kindEnd > colon) throw ReplayFailure.unusable(number);
      String kind = line.substring(2, kindEnd);
      String value = line.substring(colon + 1, closing);
      Step step = null;
      String action;
      switch (kind) {
        case "delta":
          step = session.onDelta(value);
          action = action(step);
          break;
        case "snapshot":
          step = session.onSnapshot(value);
          action = action(step);
          break;
        case "send":
          if (value.length() < 2 || !value.startsWith("\"") || !value.endsWith("\"")) {
            throw ReplayFailure.unusable(number);
          }
          // The recording keeps only the msg-id; the text the user typed stands in.
          String msgId = value.substring(1, value.length() - 1);
          Sent sent = session.send("text of " + msgId, msgId);
          step = sent.step();
          action = "sent " + sent.msgId();
          break;
        case "echo":
          // An own echo is the gateway's copy of a message this client already shows.
          action =
              view.isOwnEcho(value) ? "own " + LinkView.ownEchoMsgId(value).orElse("") : "not own";
          break;
        default: throw ReplayFailure.unusable(number);
      }
      shown = printState(out, session, number, kind, action, step, shown);
    }
    StringBuilder seqs = new StringBuilder("seqs:");
    for (long seq : view.seqs()) seqs.append(' ').append(Long.toUnsignedString(seq));
    out.print(seqs + "\n");
    StringBuilder pending = new StringBuilder("pending sends:");
    for (PendingSend send : session.pending()) {
      pending.append(' ').append(send.msgId()).append(" \"").append(send.text()).append('"');
      if (send.fromEarlierRun()) pending.append(" (from an earlier run)");
    }
    out.print(pending + "\n");
  }

  /** What a step asks of the app: a refused document, a resync, or nothing. */
  static String action(Step step) {
    if (step.error().isPresent()) return "error: " + step.error().get();
    return step.resync() ? "resync" : "-";
  }

  /**
   * A change list as a list UI would apply it: "changed 3", "inserted 4-5", "reset 0-3"; "-"
   * when nothing changed.
   */
  static String describe(List<Change> changes) {
    StringBuilder text = new StringBuilder();
    for (Change change : changes) {
      if (text.length() > 0) text.append(", ");
      text.append(CHANGE_NAMES[change.kind().ordinal()]);
      if (change.count() == 0) continue;
      text.append(' ').append(change.index());
      if (change.count() > 1) text.append('-').append(change.index() + change.count() - 1);
    }
    return text.length() == 0 ? "-" : text.toString();
  }

  /**
   * The screen's changes as a list UI applies them, in order: as {@link #describe(List)}, and
   * "moved 2->1" for an item that moved.
   */
  static String describeScreen(List<ScreenChange> changes) {
    StringBuilder text = new StringBuilder();
    for (ScreenChange change : changes) {
      if (text.length() > 0) text.append(", ");
      text.append(SCREEN_CHANGE_NAMES[change.kind().ordinal()]);
      if (change.kind() == ScreenChange.Kind.MOVED) {
        text.append(' ').append(change.index()).append("->").append(change.to());
        continue;
      }
      if (change.count() == 0) continue;
      text.append(' ').append(change.index());
      if (change.count() > 1) text.append('-').append(change.index() + change.count() - 1);
    }
    return text.length() == 0 ? "-" : text.toString();
  }

  /**
   * The screen's changes, then what they did to own messages: "sending u-1 #2" for a send shown
   * at once, "echo of u-1 #2" for the row that echoes it and took its item's id, "echo of u-1 in
   * row #5" for an echo inside a row already shown. A failure when an echo took another id.
   */
  static String screenColumn(List<ScreenItem> before, Step step) throws ReplayFailure {
    Map<String, Long> sends = new HashMap<>();
    Set<Long> shownRows = new HashSet<>();
    for (ScreenItem item : before) {
      if (item.kind() == ScreenItem.Kind.ROW) {
        shownRows.add(item.id());
      } else {
        sends.put(item.msgId(), item.id());
      }
    }
    StringBuilder notes = new StringBuilder();
    for (ScreenItem item : step.screen()) {
      Long send = sends.get(item.msgId());
      String id = "#" + Long.toUnsignedString(item.id());
      String note = null;
      if (item.kind() == ScreenItem.Kind.SENDING && send == null) {
        note = "sending " + item.msgId() + " " + id;
      } else if (item.kind() == ScreenItem.Kind.ROW && send != null) {
        if (item.id() == send) {
          note = "echo of " + item.msgId() + " " + id;
        } else if (shownRows.contains(item.id())) {
          note = "echo of " + item.msgId() + " in row " + id;
        } else {
          throw new ReplayFailure("the echo of " + item.msgId() + " is item " + id
              + ", not its sending item #" + Long.toUnsignedString(send));
        }
      }
      if (note != null) notes.append(notes.length() == 0 ? ": " : ", ").append(note);
    }
    return describeScreen(step.screenChanges()) + notes;
  }

  /** Prints the row of a line; returns the screen the list shows after it. */
  private static List<ScreenItem> printState(PrintStream out, LinkSession session, long number,
      String kind, String action, Step step, List<ScreenItem> shown) throws ReplayFailure {
    if (step != null && step.saveError().isPresent()) {
      throw new ReplayFailure(
          "line " + number + ": not saved: " + step.saveError().get().getMessage());
    }
    String screen = step != null ? screenColumn(shown, step) : "-";
    LinkView view = session.view();
    OptionalLong cursor = view.cursor();
    printRow(out, Long.toString(number), kind, action,
        cursor.isPresent() ? Long.toUnsignedString(cursor.getAsLong()) : "-",
        Long.toUnsignedString(view.version()), Integer.toString(view.rowCount()),
        Integer.toString(session.pending().size()), step != null ? describe(step.changes()) : "-",
        screen);
    return step != null ? step.screen() : shown;
  }

  private static void printRow(PrintStream out, String line, String kind, String action,
      String cursor, String version, String rows, String pending, String changes, String screen) {
    out.print(String.format("%-6s%-10s%-12s%-8s%-9s%-6s%-9s%-25s%s\n", line, kind, action, cursor,
        version, rows, pending, changes, screen));
  }
}
