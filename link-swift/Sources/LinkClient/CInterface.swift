// The C interface's statuses and kinds, with their C values. Generated from
// link_client.h by tools/surface/generate: do not edit.
import CLinkClient

extension LinkError.Status {
  /// A handle or pointer that must not be NULL was NULL.
  public static let nullArgument = Self(rawValue: 1)
  /// A text argument is not well-formed UTF-8.
  public static let invalidUTF8 = Self(rawValue: 2)
  /// A delta, snapshot or entry that does not read; the view is unchanged.
  public static let badDocument = Self(rawValue: 3)
  /// A row index at or past the row count.
  public static let outOfRange = Self(rawValue: 4)
  /// Memory ran out; nothing changed.
  public static let outOfMemory = Self(rawValue: 5)
  /// Another store, in this process or another, has the file.
  public static let storeInUse = Self(rawValue: 6)
  /// Not one of these stores (not SQLite, another app's, empty).
  public static let notAStore = Self(rawValue: 7)
  /// Written by a newer version of this library.
  public static let storeTooNew = Self(rawValue: 8)
  /// Corrupt or truncated contents.
  public static let storeDamaged = Self(rawValue: 9)
  /// The file or its folder cannot be written, created or grown.
  public static let storeNotWritable = Self(rawValue: 10)
  /// No longer returned: saves take no change list.
  public static let changesDoNotFit = Self(rawValue: 11)
  /// Anything else the store's database or the system reported.
  public static let storeError = Self(rawValue: 12)
  /// A fault in this library; please report it.
  public static let internalError = Self(rawValue: 13)
  /// A view lent by a session: read it, change it through the session.
  public static let viewLent = Self(rawValue: 14)
  /// The store's file was moved, deleted or replaced since it was opened: that save and every later
  /// one write nothing.
  public static let storeMoved = Self(rawValue: 15)
  /// A session's step: an argument it refused (an empty msg-id); nothing changed.
  public static let badArgument = Self(rawValue: 17)
}

/// What an apply did: a delta is applied or asks for a resync, a snapshot replaces the rows or is
/// merged into them.
public enum Outcome: Sendable, Hashable {
  /// A delta: the rows from its `from` rewritten, its version taken.
  case applied
  /// A delta whose `from` is past the last row: nothing changed; ask for a snapshot.
  case gapResync
  /// A snapshot: the rows replaced whole.
  case replaced
  /// A snapshot: merged into the rows held.
  case merged

  /// The kind of a C value; nil for one that is none.
  init?(_ value: link_outcome) {
    switch value {
    case LINK_APPLIED: self = .applied
    case LINK_GAP_RESYNC: self = .gapResync
    case LINK_REPLACED: self = .replaced
    case LINK_MERGED: self = .merged
    default: return nil
    }
  }

  /// The C value.
  var cValue: link_outcome {
    switch self {
    case .applied: LINK_APPLIED
    case .gapResync: LINK_GAP_RESYNC
    case .replaced: LINK_REPLACED
    case .merged: LINK_MERGED
    }
  }
}

extension Change {
  /// What a step of a change list did.
  public enum Kind: Sendable, Hashable {
    /// The list replaced whole; `count`: the rows after it.
    case reset
    /// `count` rows at `index` dropped.
    case removed
    /// `count` rows inserted at `index`, as they stand after the apply.
    case inserted
    /// `count` rows at `index` replaced, as they stand after the apply.
    case changed

    /// The kind of a C value; nil for one that is none.
    init?(_ value: link_change_kind) {
      switch value {
      case LINK_CHANGE_RESET: self = .reset
      case LINK_CHANGE_REMOVED: self = .removed
      case LINK_CHANGE_INSERTED: self = .inserted
      case LINK_CHANGE_CHANGED: self = .changed
      default: return nil
      }
    }

    /// The C value.
    var cValue: link_change_kind {
      switch self {
      case .reset: LINK_CHANGE_RESET
      case .removed: LINK_CHANGE_REMOVED
      case .inserted: LINK_CHANGE_INSERTED
      case .changed: LINK_CHANGE_CHANGED
      }
    }
  }
}

extension ScreenItem {
  /// What an item on screen is.
  public enum Kind: Sendable, Hashable {
    /// A row: text is its JSON text.
    case row
    /// A send whose echo has not arrived: text is what was typed.
    case sending
    /// A send the transport gave up on, shown until dismissed or sent again.
    case failed

    /// The kind of a C value; nil for one that is none.
    init?(_ value: link_screen_item_kind) {
      switch value {
      case LINK_ITEM_ROW: self = .row
      case LINK_ITEM_SENDING: self = .sending
      case LINK_ITEM_FAILED: self = .failed
      default: return nil
      }
    }

    /// The C value.
    var cValue: link_screen_item_kind {
      switch self {
      case .row: LINK_ITEM_ROW
      case .sending: LINK_ITEM_SENDING
      case .failed: LINK_ITEM_FAILED
      }
    }
  }
}

extension ScreenChange {
  /// What a step of the screen's changes did.
  public enum Kind: Sendable, Hashable {
    /// The list replaced whole; `count`: the items after it.
    case reset
    /// `count` items at `index` gone.
    case removed
    /// `count` items now at `index`; read them from the screen.
    case inserted
    /// `count` items at `index` changed in place (the same ids).
    case changed
    /// The item at `index` moved to `to`.
    case moved

    /// The kind of a C value; nil for one that is none.
    init?(_ value: link_screen_change_kind) {
      switch value {
      case LINK_SCREEN_RESET: self = .reset
      case LINK_SCREEN_REMOVED: self = .removed
      case LINK_SCREEN_INSERTED: self = .inserted
      case LINK_SCREEN_CHANGED: self = .changed
      case LINK_SCREEN_MOVED: self = .moved
      default: return nil
      }
    }

    /// The C value.
    var cValue: link_screen_change_kind {
      switch self {
      case .reset: LINK_SCREEN_RESET
      case .removed: LINK_SCREEN_REMOVED
      case .inserted: LINK_SCREEN_INSERTED
      case .changed: LINK_SCREEN_CHANGED
      case .moved: LINK_SCREEN_MOVED
      }
    }
  }
}
