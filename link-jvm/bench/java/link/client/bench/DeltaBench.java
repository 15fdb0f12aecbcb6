package link.client.bench;

import java.nio.charset.StandardCharsets;
import java.util.Arrays;
import link.client.ApplyResult;
import link.client.LinkView;

/**
 * What an apply costs through the JVM binding, beside the same apply made in C in the same
 * process, on c-interface-bench's documents (bench/transcript.cpp): its c_delta_row/N, a
 * one-row delta into views of 100 and 10,000 rows, and its c_idle_merge/10000, a snapshot of
 * the 10,000 rows the view already holds.
 *
 * <pre>
 *   java -Djava.library.path=build/link-jvm:build/link-jvm/bench \
 *       -cp build/link-jvm/link-client.jar:build/link-jvm/bench/link-client-bench.jar \
 *       link.client.bench.DeltaBench [REPETITIONS [ITERATIONS]]
 * </pre>
 *
 * <p>Each measure of a delta runs ITERATIONS applies (default 200,000), a measure of the merge
 * 1/4000 of them, after a warm-up of as many, which lets the JIT compile the Java side; the
 * measures take turns, REPETITIONS times (default 5), so that a change of the machine's load
 * falls on all of them, and each figure is the median.
 * Two of the merges hold an emoji (a surrogate pair) or two CJK characters at the start of
 * the first row: what a text beyond ASCII costs the String argument's encoding.
 * The last delta is the one-row delta of a view of 10,000 rows whose row has a Chinese
 * input of 104 characters: a short String the JVM keeps as UTF-16, as a CJK chat's deltas are.
 *   java String   LinkView.applyDelta(String) (applySnapshot): the text encoded as UTF-8, the
 *                 apply, the change list copied into Java objects
 *   java byte[]   the same given the document's bytes: no encoding
 *   C             link_view_apply_delta (link_view_apply_snapshot) in a C loop, with its
 *                 change list
 */
public final class DeltaBench {
  private DeltaBench() {}

  private interface Measure {
    /** The time of `iterations` applies in nanoseconds. */
    long run(int iterations);
  }

  /** One apply of the document to the view. */
  private interface Apply {
    ApplyResult to(LinkView view);
  }

  /**
   * An apply through the binding: of the document as a String, or as its bytes. Each of the
   * four is a loop of its own, so that the JIT compiles each path apart, as an app that calls
   * one of them has it.
   */
  private static Measure java(String held, String document, boolean snapshot, boolean asBytes) {
    byte[] bytes = document.getBytes(StandardCharsets.UTF_8);
    if (snapshot) {
      return asBytes ? iterations
          -> time(held, iterations, view -> view.applySnapshot(bytes))
                     : iterations -> time(held, iterations, view -> view.applySnapshot(document));
    }
    return asBytes ? iterations
        -> time(held, iterations, view -> view.applyDelta(bytes))
                   : iterations -> time(held, iterations, view -> view.applyDelta(document));
  }

  private static long time(String held, int iterations, Apply apply) {
    try (LinkView view = new LinkView()) {
      view.applySnapshot(held);
      ApplyResult last = null;
      long start = System.nanoTime();
      for (int i = 0; i < iterations; ++i) last = apply.to(view);
      long elapsed = System.nanoTime() - start;
      if (last == null) throw new AssertionError("no apply");
      return elapsed;
    }
  }

  private static Measure c(String held, String document, boolean snapshot) {
    byte[] heldBytes = held.getBytes(StandardCharsets.UTF_8);
    byte[] bytes = document.getBytes(StandardCharsets.UTF_8);
    return iterations -> {
      long elapsed = CLoop.applyLoop(heldBytes, bytes, snapshot, iterations);
      if (elapsed < 0) throw new AssertionError("an apply failed in C");
      return elapsed;
    };
  }

  private static double median(double[] values) {
    double[] sorted = values.clone();
    Arrays.sort(sorted);
    int middle = sorted.length / 2;
    return sorted.length % 2 == 1 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
  }

  public static void main(String[] args) {
    int repetitions = args.length > 0 ? Integer.parseInt(args[0]) : 5;
    int iterations = args.length > 1 ? Integer.parseInt(args[1]) : 200_000;
    String[] labels = {"one-row delta, view of 100", "one-row delta, view of 10000",
        "idle merge, 10000 rows", "idle merge, an emoji first", "idle merge, CJK first",
        "one-row delta, CJK input"};
    int[] rows = {100, 10_000, 10_000, 10_000, 10_000, 10_000};
    boolean[] snapshots = {false, false, true, true, true, false};
    // The same rows with a text beyond ASCII in the first row's input: a String that the
    // JVM keeps as UTF-16, and, for the emoji, a surrogate pair at its start.
    String[] firsts = {"", "", "", "\uD83D\uDE42 ", "\u4F60\u597D ", ""};
    // The last case's delta: its row's input in Chinese, as a CJK chat's deltas are.
    String cjkInput = "\u4F60\u597D\uFF0C\u8BF7\u628A\u8FD9\u4E2A\u6587\u4EF6\u6539\u4E00\u4E0B ";
    int merges = Math.max(1, iterations / 4000);
    int[] counts = {iterations, iterations, merges, merges, merges, iterations};
    Measure[][] measures = new Measure[labels.length][];
    for (int s = 0; s < labels.length; ++s) {
      String held =
          Transcript.snapshot(rows[s]).replaceFirst("\"input\":\"", "\"input\":\"" + firsts[s]);
      String document = snapshots[s] ? held : Transcript.lastRowDelta(rows[s]);
      if (s == labels.length - 1) {
        document = document.replaceFirst("\"input\":\"", "\"input\":\"" + cjkInput.repeat(8));
      }
      measures[s] = new Measure[] {java(held, document, snapshots[s], false),
          java(held, document, snapshots[s], true), c(held, document, snapshots[s])};
      for (Measure measure : measures[s]) measure.run(counts[s]); // warm-up
    }
    double[][][] nanosPerApply = new double[labels.length][3][repetitions];
    for (int r = 0; r < repetitions; ++r) {
      for (int s = 0; s < labels.length; ++s) {
        for (int m = 0; m < 3; ++m) {
          nanosPerApply[s][m][r] = measures[s][m].run(counts[s]) / (double) counts[s];
        }
      }
    }
    System.out.printf("medians of %d repetitions of %d applies (the merge: %d), us per apply%n",
        repetitions, iterations, counts[2]);
    System.out.printf("%-30s%14s%14s%12s%13s%13s%n", "measure", "java String", "java byte[]", "C",
        "String / C", "byte[] / C");
    for (int s = 0; s < labels.length; ++s) {
      double string = median(nanosPerApply[s][0]) / 1000;
      double bytes = median(nanosPerApply[s][1]) / 1000;
      double inC = median(nanosPerApply[s][2]) / 1000;
      System.out.printf("%-30s%14.3f%14.3f%12.3f%13.2f%13.2f%n", labels[s], string, bytes, inC,
          string / inC, bytes / inC);
    }
  }
}
