import CLinkClient

/// What an apply did: a delta is applied or asks for a resync, a snapshot replaces the rows
/// or is merged into them. Printed as the library names it ("Applied", "GapResync",
/// "Replaced", "Merged").
public enum Outcome: Sendable, Hashable, CustomStringConvertible {
  /// A delta: the rows from its `from` rewritten, its version taken.
  case applied
  /// A delta whose `from` is past the last row: nothing changed; ask for a snapshot.
  case gapResync
  /// A snapshot: the rows replaced whole.
  case replaced
  /// A snapshot: merged into the held rows.
  case merged

  init?(_ outcome: link_outcome) {
    switch outcome {
    case LINK_APPLIED: self = .applied
    case LINK_GAP_RESYNC: self = .gapResync
    case LINK_REPLACED: self = .replaced
    case LINK_MERGED: self = .merged
    default: return nil
    }
  }

  var cValue: link_outcome {
    switch self {
    case .applied: LINK_APPLIED
    case .gapResync: LINK_GAP_RESYNC
    case .replaced: LINK_REPLACED
    case .merged: LINK_MERGED
    }
  }

  public var description: String { String(cString: link_outcome_name(cValue)) }
}

/// One step of a change list: what a call did to the row list, as a list on screen would be
/// updated. Applying the steps in order to the rows before the call gives exactly the rows
/// after it.
public struct Change: Sendable, Hashable {
  public enum Kind: Sendable, Hashable {
    /// The list replaced whole; `count`: the rows after it.
    case reset
    /// `count` rows at `index` dropped.
    case removed
    /// `count` rows inserted at `index` (as they stand after the call).
    case inserted
    /// `count` rows at `index` replaced (as they stand after the call).
    case changed
  }

  public let kind: Kind
  /// In the list as it stands when this step is applied.
  public let index: Int
  public let count: Int

  public init(kind: Kind, index: Int, count: Int) {
    self.kind = kind
    self.index = index
    self.count = count
  }

  init?(_ change: link_change) {
    switch change.kind {
    case LINK_CHANGE_RESET: kind = .reset
    case LINK_CHANGE_REMOVED: kind = .removed
    case LINK_CHANGE_INSERTED: kind = .inserted
    case LINK_CHANGE_CHANGED: kind = .changed
    default: return nil
    }
    index = change.index
    count = change.count
  }
}

/// A view's apply: its outcome and what it did to the row list.
public struct ApplyResult: Sendable, Hashable {
  public let outcome: Outcome
  public let changes: [Change]

  public init(outcome: Outcome, changes: [Change]) {
    self.outcome = outcome
    self.changes = changes
  }
}

/// What identifies a row across deltas and snapshots (the merge matches rows by it). A row
/// without sequence numbers, the gateway's open turn, has none.
public enum RowKey: Sendable, Hashable {
  /// The row's `input_seq`.
  case inputSeq(UInt64)
  /// No `input_seq`: the row's first sequence number.
  case firstSeq(UInt64)
}

/// The library's change list, copied; a kind the library does not define is its fault.
func copyChanges(_ changes: UnsafePointer<link_change>?, _ count: Int) throws(LinkError)
  -> [Change]
{
  guard let changes, count > 0 else { return [] }
  var copied: [Change] = []
  copied.reserveCapacity(count)
  for change in UnsafeBufferPointer(start: changes, count: count) {
    guard let known = Change(change) else {
      throw LinkError(
        status: .internalError, message: "the library gave a change of kind \(change.kind.rawValue)"
      )
    }
    copied.append(known)
  }
  return copied
}
