import CLinkClient

/// A call the library refused: the library's status and its message, byte for byte
/// ("bad delta: missing field `from` at line 1 column 13", a store's refusal). A refusal
/// changes nothing.
///
///     do {
///       _ = try view.applyDelta(text)
///     } catch {
///       if error.status == .badDocument { askForSnapshot() }  // error.message: "bad delta: ..."
///     }
public struct LinkError: Error, Sendable, Hashable, CustomStringConvertible {
  /// A status of the C interface other than `LINK_OK`. The numbers are the C interface's
  /// and fixed; a later library may add codes, which keep their number and `name`.
  public struct Status: RawRepresentable, Sendable, Hashable, CustomStringConvertible {
    public let rawValue: Int

    public init(rawValue: Int) {
      self.rawValue = rawValue
    }

    /// A handle or pointer that must not be NULL was NULL (never from this package's own
    /// calls).
    public static let nullArgument = Status(rawValue: 1)
    /// A text given as bytes is not well-formed UTF-8.
    public static let invalidUTF8 = Status(rawValue: 2)
    /// A delta, snapshot or entry that does not read; the view is unchanged.
    public static let badDocument = Status(rawValue: 3)
    /// A row index outside the rows.
    public static let outOfRange = Status(rawValue: 4)
    /// Memory ran out; nothing changed.
    public static let outOfMemory = Status(rawValue: 5)
    /// Another store, in this process or another, has the file.
    public static let storeInUse = Status(rawValue: 6)
    /// Not one of these stores (not SQLite, another app's, empty).
    public static let notAStore = Status(rawValue: 7)
    /// Written by a newer version of the library.
    public static let storeTooNew = Status(rawValue: 8)
    /// Corrupt or truncated contents.
    public static let storeDamaged = Status(rawValue: 9)
    /// The file or its folder cannot be written, created or grown.
    public static let storeNotWritable = Status(rawValue: 10)
    /// No longer returned: saves take no change list.
    public static let changesDoNotFit = Status(rawValue: 11)
    /// Anything else the store's database or the system reported; also a path holding a NUL
    /// byte, which names no file.
    public static let storeError = Status(rawValue: 12)
    /// A fault in the library; please report it.
    public static let internalError = Status(rawValue: 13)
    /// A change asked of a view that a session lends: change it through the session.
    public static let viewLent = Status(rawValue: 14)
    /// The store's file was moved, deleted or replaced since it was opened: that save and
    /// every later one write nothing.
    public static let storeMoved = Status(rawValue: 15)
    /// In a session's step: an argument it refused (an empty msg-id); nothing changed.
    public static let badArgument = Status(rawValue: 17)

    /// The C name, such as "LINK_BAD_DOCUMENT"; "LINK_UNKNOWN_STATUS" for a number that is
    /// none.
    public var name: String {
      guard let number = link_status.RawValue(exactly: rawValue) else {
        return String(cString: link_status_name(link_status(rawValue: 0xFFFF)))
      }
      return String(cString: link_status_name(link_status(rawValue: number)))
    }

    public var description: String { name }

    init(_ status: link_status) {
      self.init(rawValue: Int(status.rawValue))
    }
  }

  public let status: Status
  /// The library's message; empty for the few calls that give none.
  public let message: String

  public init(status: Status, message: String) {
    self.status = status
    self.message = message
  }

  /// "LINK_BAD_DOCUMENT: bad delta: ...", or the status's name alone when there is no message.
  public var description: String {
    message.isEmpty ? status.name : "\(status.name): \(message)"
  }
}
