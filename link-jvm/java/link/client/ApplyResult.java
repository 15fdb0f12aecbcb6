package link.client;

import java.util.List;
import java.util.Objects;

/** What an apply did: its outcome, and the change list for the list on screen. */
public final class ApplyResult {
  private final Outcome outcome;
  private final List<Change> changes;

  /** An outcome and its change list, as an apply returns them. */
  public ApplyResult(Outcome outcome, List<Change> changes) {
    this.outcome = Objects.requireNonNull(outcome, "outcome");
    this.changes = Unmodifiable.copyOf(changes, "changes");
  }

  /** What the apply did. */
  public Outcome outcome() {
    return outcome;
  }

  /** The steps that turn the rows before the apply into the rows after it; empty for a gap. */
  public List<Change> changes() {
    return changes;
  }

  @Override
  public boolean equals(Object other) {
    if (!(other instanceof ApplyResult)) return false;
    ApplyResult result = (ApplyResult) other;
    return outcome == result.outcome && changes.equals(result.changes);
  }

  @Override
  public int hashCode() {
    return outcome.hashCode() * 31 + changes.hashCode();
  }

  @Override
  public String toString() {
    return outcome + " " + changes;
  }

  /** The outcome and changes as the native library hands them out: the outcome, then steps. */
  static ApplyResult fromNative(long[] numbers) {
    return new ApplyResult(Outcome.ofCode(numbers[NativeLayout.APPLY_OUTCOME]),
        Change.listOf(numbers, NativeLayout.APPLY_NUMBERS));
  }
}
