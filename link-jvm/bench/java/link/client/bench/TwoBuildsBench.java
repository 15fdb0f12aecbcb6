package link.client.bench;

import java.lang.reflect.Method;
import java.net.URL;
import java.net.URLClassLoader;
import java.nio.charset.StandardCharsets;
import java.nio.file.Path;
import java.util.Arrays;

/**
 * A session's one-row delta (c_delta_row's documents) through two builds of the binding in one
 * JVM, taking turns: what a change of the binding costs a step, measured under one machine
 * load. Each build's jar is loaded by a class loader of its own, with its native library named
 * by the system property link.client.library as its classes load; the bench jar alone is on the
 * class path.
 *
 * <pre>
 *   java -cp build/link-jvm/bench/link-client-bench.jar link.client.bench.TwoBuildsBench \
 *       BEFORE.jar BEFORE.so AFTER.jar AFTER.so ROWS [ITERATIONS [TURNS]]
 * </pre>
 *
 * <p>Each turn runs ITERATIONS calls (default 50,000) through each build, after a warm-up of
 * as many; the figures are the medians of TURNS turns (default 9), µs per call.
 */
public final class TwoBuildsBench {
  private TwoBuildsBench() {}

  /** One build's session, holding the rows, and its onDelta(byte[]). */
  private static final class Build {
    private final Object session;
    private final Method onDelta;

    Build(String jar, String library, String held)
        throws ReflectiveOperationException, java.net.MalformedURLException {
      System.setProperty("link.client.library", Path.of(library).toAbsolutePath().toString());
      ClassLoader loader = new URLClassLoader(new URL[] {Path.of(jar).toUri().toURL()}, null);
      Class<?> type = Class.forName("link.client.LinkSession", true, loader);
      session = type.getConstructor().newInstance();
      type.getMethod("onSnapshot", String.class).invoke(session, held);
      onDelta = type.getMethod("onDelta", byte[].class);
    }

    double microsPerCall(byte[] delta, int iterations) throws ReflectiveOperationException {
      long start = System.nanoTime();
      for (int i = 0; i < iterations; ++i) onDelta.invoke(session, (Object) delta);
      return (System.nanoTime() - start) / 1000.0 / iterations;
    }
  }

  private static double median(double[] values) {
    double[] sorted = values.clone();
    Arrays.sort(sorted);
    return sorted[sorted.length / 2];
  }

  public static void main(String[] args) throws Exception {
    if (args.length < 5) {
      System.err.println("usage: TwoBuildsBench BEFORE.jar BEFORE.so AFTER.jar AFTER.so ROWS "
          + "[ITERATIONS [TURNS]]");
      System.exit(1);
    }
    int rows = Integer.parseInt(args[4]);
    int iterations = args.length > 5 ? Integer.parseInt(args[5]) : 50_000;
    int turns = args.length > 6 ? Integer.parseInt(args[6]) : 9;
    String held = Transcript.snapshot(rows);
    byte[] delta = Transcript.lastRowDelta(rows).getBytes(StandardCharsets.UTF_8);
    Build before = new Build(args[0], args[1], held);
    Build after = new Build(args[2], args[3], held);
    before.microsPerCall(delta, iterations);
    after.microsPerCall(delta, iterations);
    double[] first = new double[turns];
    double[] second = new double[turns];
    for (int t = 0; t < turns; ++t) {
      first[t] = before.microsPerCall(delta, iterations);
      second[t] = after.microsPerCall(delta, iterations);
    }
    System.out.printf("%d rows: before %.3f us, after %.3f us, after / before %.2f%n", rows,
        median(first), median(second), median(second) / median(first));
  }
}
