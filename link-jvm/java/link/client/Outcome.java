package link.client;

// Generated from link_client.h by tools/surface/generate: do not edit.

/** What an apply did: the C interface's {@code link_outcome}, in its order. */
public enum Outcome {
  /** A delta: the rows from its {@code from} rewritten, its version taken. */
  APPLIED,
  /** A delta whose {@code from} is past the last row: nothing changed; ask for a snapshot. */
  GAP_RESYNC,
  /** A snapshot: the rows replaced whole. */
  REPLACED,
  /** A snapshot: merged into the rows held. */
  MERGED;

  private static final Outcome[] BY_CODE = values();

  static Outcome ofCode(long code) {
    return BY_CODE[(int) code];
  }
}
