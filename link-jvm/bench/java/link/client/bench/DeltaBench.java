package link.client.bench;

import java.nio.charset.StandardCharsets;
import java.util.Arrays;
import link.client.ApplyResult;
import link.client.LinkView;
import link.client.Outcome;

/**
 * What a one-row delta costs through the JVM binding, beside the same apply made in C in the
 * same process: c-interface-bench's c_delta_row documents (bench/transcript.cpp), applied to
 * views of 100 and 10,000 rows.
 *
 * <pre>
 *   java -Djava.library.path=build/link-jvm:build/link-jvm/bench \
 *       -cp build/link-jvm/link-client.jar:build/link-jvm/bench/link-client-bench.jar \
 *       link.client.bench.DeltaBench [REPETITIONS [ITERATIONS]]
 * </pre>
 *
 * <p>Each measure runs ITERATIONS applies (default 200,000) after a warm-up of as many, which
 * lets the JIT compile the Java side; the measures take turns, REPETITIONS times (default 5),
 * so that a change of the machine's load falls on all of them, and each figure is the median.
 *   java String   LinkView.applyDelta(String): the text encoded as UTF-8, the apply, the
 *                 change list copied into Java objects
 *   java byte[]   LinkView.applyDelta(byte[]): the same without the encoding
 *   C             link_view_apply_delta in a C loop, with its change list
 */
public final class DeltaBench {
  private DeltaBench() {}

  private interface Measure {
    /** The time of `iterations` applies in nanoseconds. */
    long run(int iterations);
  }

  private static Measure java(String snapshot, String delta) {
    return iterations -> {
      try (LinkView view = new LinkView()) {
        view.applySnapshot(snapshot);
        long start = System.nanoTime();
        ApplyResult last = null;
        for (int i = 0; i < iterations; ++i) last = view.applyDelta(delta);
        long elapsed = System.nanoTime() - start;
        if (last == null || last.outcome() != Outcome.APPLIED) throw new AssertionError(last);
        return elapsed;
      }
    };
  }

  private static Measure javaBytes(String snapshot, String delta) {
    byte[] bytes = delta.getBytes(StandardCharsets.UTF_8);
    return iterations -> {
      try (LinkView view = new LinkView()) {
        view.applySnapshot(snapshot);
        long start = System.nanoTime();
        ApplyResult last = null;
        for (int i = 0; i < iterations; ++i) last = view.applyDelta(bytes);
        long elapsed = System.nanoTime() - start;
        if (last == null || last.outcome() != Outcome.APPLIED) throw new AssertionError(last);
        return elapsed;
      }
    };
  }

  private static Measure c(String snapshot, String delta) {
    byte[] snapshotBytes = snapshot.getBytes(StandardCharsets.UTF_8);
    byte[] deltaBytes = delta.getBytes(StandardCharsets.UTF_8);
    return iterations -> {
      long elapsed = CLoop.applyDeltaLoop(snapshotBytes, deltaBytes, iterations);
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
    int[] sizes = {100, 10_000};
    String[] names = {"java String", "java byte[]", "C"};
    Measure[][] measures = new Measure[sizes.length][];
    for (int s = 0; s < sizes.length; ++s) {
      String snapshot = Transcript.snapshot(sizes[s]);
      String delta = Transcript.lastRowDelta(sizes[s]);
      measures[s] =
          new Measure[] {java(snapshot, delta), javaBytes(snapshot, delta), c(snapshot, delta)};
      for (Measure measure : measures[s]) measure.run(iterations); // warm-up
    }
    double[][][] nanosPerApply = new double[sizes.length][names.length][repetitions];
    for (int r = 0; r < repetitions; ++r) {
      for (int s = 0; s < sizes.length; ++s) {
        for (int m = 0; m < names.length; ++m) {
          nanosPerApply[s][m][r] = measures[s][m].run(iterations) / (double) iterations;
        }
      }
    }
    System.out.printf(
        "one-row delta, medians of %d repetitions of %d applies (us per apply)%n",
        repetitions, iterations);
    System.out.printf(
        "%-28s%14s%14s%10s%18s%18s%n",
        "measure", names[0], names[1], names[2], "String / C", "byte[] / C");
    for (int s = 0; s < sizes.length; ++s) {
      double string = median(nanosPerApply[s][0]) / 1000;
      double bytes = median(nanosPerApply[s][1]) / 1000;
      double inC = median(nanosPerApply[s][2]) / 1000;
      System.out.printf(
          "%-28s%14.3f%14.3f%10.3f%18.2f%18.2f%n",
          "view of " + sizes[s] + " rows", string, bytes, inC, string / inC, bytes / inC);
    }
  }
}
