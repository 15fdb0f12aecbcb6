package link.client.bench;

import java.nio.charset.StandardCharsets;
import java.util.Arrays;
import link.client.LinkSession;
import link.client.LinkView;
import link.client.Screen;
import link.client.Step;

/**
 * What the list on screen costs through the JVM binding: a one-row delta (c-interface-bench's
 * c_delta_row documents, bench/transcript.cpp) into a session of 100 and of 10,000 rows, with
 * the step's screen read as an app might read it, beside the same apply on a bare view.
 *
 * <pre>
 *   java -Djava.library.path=build/link-jvm \
 *       -cp build/link-jvm/link-client.jar:build/link-jvm/bench/link-client-bench.jar \
 *       link.client.bench.ScreenBench [REPETITIONS [ITERATIONS]]
 * </pre>
 *
 *   view          LinkView.applyDelta(byte[]): the rows and their change list, no screen
 *   step          LinkSession.onDelta(byte[]): the step with its screen (taken, unread) and
 *                 both forms of its changes
 *   + window      the same, then the last 20 items read, as a list adapter showing the end
 *                 of the conversation reads them (one block copied out)
 *   + every item  the same, then every item read: what copying the screen's texts at once
 *                 would cost each step
 *
 * <p>Each measure runs ITERATIONS calls (default 20,000; every item: 1/20 of them) after a
 * warm-up of as many; the measures take turns REPETITIONS times (default 5) and each figure is
 * the median.
 */
public final class ScreenBench {
  private ScreenBench() {}

  private interface Measure {
    long run(int iterations);
  }

  private static Measure view(String held, byte[] delta) {
    return iterations -> {
      try (LinkView view = new LinkView()) {
        view.applySnapshot(held);
        long start = System.nanoTime();
        for (int i = 0; i < iterations; ++i) view.applyDelta(delta);
        return System.nanoTime() - start;
      }
    };
  }

  /** A session's one-row delta, then `read` items from the end of the step's screen. */
  private static Measure session(String held, byte[] delta, int read) {
    return iterations -> {
      try (LinkSession session = new LinkSession()) {
        session.onSnapshot(held);
        long seen = 0;
        long start = System.nanoTime();
        for (int i = 0; i < iterations; ++i) {
          Step step = session.onDelta(delta);
          Screen screen = step.screen();
          int from = Math.max(0, screen.size() - read);
          for (int k = screen.size() - 1; k >= from; --k) seen += screen.get(k).text().length();
        }
        long elapsed = System.nanoTime() - start;
        if (read > 0 && seen == 0) throw new AssertionError("nothing read");
        return elapsed;
      }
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
    int iterations = args.length > 1 ? Integer.parseInt(args[1]) : 20_000;
    int[] rows = {100, 10_000};
    String[] labels = {"view", "step", "+ window", "+ every item"};
    int[] counts = {iterations, iterations, iterations, Math.max(1, iterations / 20)};
    Measure[][] measures = new Measure[rows.length][];
    for (int s = 0; s < rows.length; ++s) {
      String held = Transcript.snapshot(rows[s]);
      byte[] delta = Transcript.lastRowDelta(rows[s]).getBytes(StandardCharsets.UTF_8);
      measures[s] = new Measure[] {view(held, delta), session(held, delta, 0),
          session(held, delta, 20), session(held, delta, rows[s])};
      for (int m = 0; m < labels.length; ++m) measures[s][m].run(counts[m]); // warm-up
    }
    double[][][] nanos = new double[rows.length][labels.length][repetitions];
    for (int r = 0; r < repetitions; ++r) {
      for (int s = 0; s < rows.length; ++s) {
        for (int m = 0; m < labels.length; ++m) {
          nanos[s][m][r] = measures[s][m].run(counts[m]) / (double) counts[m];
        }
      }
    }
    System.out.printf(
        "medians of %d repetitions of %d calls, us per call%n", repetitions, iterations);
    System.out.printf("%-8s%12s%12s%12s%14s%12s%12s%n", "rows", labels[0], labels[1], labels[2],
        labels[3], "step/view", "every/step");
    for (int s = 0; s < rows.length; ++s) {
      double[] us = new double[labels.length];
      for (int m = 0; m < labels.length; ++m) us[m] = median(nanos[s][m]) / 1000;
      System.out.printf("%-8d%12.3f%12.3f%12.3f%14.3f%12.2f%12.1f%n", rows[s], us[0], us[1], us[2],
          us[3], us[1] / us[0], us[3] / us[1]);
    }
  }
}
