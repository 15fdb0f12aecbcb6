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
  /// and fixed; a later library may add codes, which keep their number and `name`. The
  /// constants (`.badDocument`, ...) are generated from the C header (CInterface.swift). A path
  /// holding a NUL byte, which names no file, is refused as `.storeError`.
  public struct Status: RawRepresentable, Sendable, Hashable, CustomStringConvertible {
    public let rawValue: Int

    public init(rawValue: Int) {
      self.rawValue = rawValue
    }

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
