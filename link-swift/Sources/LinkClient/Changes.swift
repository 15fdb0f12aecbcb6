import CLinkClient

extension Outcome: CustomStringConvertible {
  /// The outcome as the library names it: "Applied", "GapResync", "Replaced", "Merged".
  public var description: String { String(cString: link_outcome_name(cValue)) }
}

/// One step of a change list: what a call did to the row list, as a list on screen would be
/// updated. Applying the steps in order to the rows before the call gives exactly the rows
/// after it.
public struct Change: Sendable, Hashable {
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
    guard let kind = Kind(change.kind) else { return nil }
    self.kind = kind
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
