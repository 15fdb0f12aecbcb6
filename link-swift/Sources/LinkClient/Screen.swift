import CLinkClient

/// An item of the list on screen (`Screen`): a row the session holds, a send whose echo has not
/// arrived, or a send the transport gave up on.
///
/// Its `id` stays the same while it is the same item, and no screen holds two items with the
/// same id: use it as the list's identity (`Identifiable`, SwiftUI's `ForEach`, a diffable data
/// source's item identifier). A sending item's id passes to the row that brings its echo, so
/// that the list shows the echo as a change in place.
public struct ScreenItem: Sendable, Hashable, Identifiable {
  /// Stable while it is the same item; unique within a screen.
  public let id: UInt64
  public let kind: Kind
  /// A row's JSON text; for a send, the text typed.
  public let text: String
  /// A send's msg-id; for a row, the msg-id of the own send it echoes, or "" when none.
  public let msgId: String
  /// A sending item noted before this session was opened: its fate is unknown.
  public let fromEarlierRun: Bool

  public init(id: UInt64, kind: Kind, text: String, msgId: String, fromEarlierRun: Bool) {
    self.id = id
    self.kind = kind
    self.text = text
    self.msgId = msgId
    self.fromEarlierRun = fromEarlierRun
  }
}

/// The list a chat screen shows, as the session kept it after one call: every row held, in
/// order, then the sends whose echo has not arrived, in the order sent (failed ones stay
/// until dismissed). Taken from a `Step` (the screen after that call) or from
/// `Session.screen`.
///
/// A value that never changes: it may be read from any thread or task, by any number at once,
/// while the session goes on with its next calls, and after the session is gone. Hand the
/// step to the main actor whole, and the list there is always the one its changes lead to.
///
/// Costs: taking a screen copies nothing; an item is copied out (its texts made into Strings)
/// each time it is read. The screen shares what did not change with the screens of the steps
/// before and after it, and is let go with the last copy of the value.
public struct Screen: RandomAccessCollection, Sendable, Hashable {
  /// The native screen; nil for the empty screen of `Step`'s initializer.
  private let held: Handle?
  public let count: Int

  /// The empty screen.
  public init() {
    held = nil
    count = 0
  }

  /// Takes the screen handle `screen`.
  init(taking screen: OpaquePointer) {
    held = Handle(screen)
    count = link_screen_count(screen)
  }

  public var startIndex: Int { 0 }
  public var endIndex: Int { count }

  /// Item `position`, in `0..<count` (outside it, a precondition fails, as an Array's does).
  public subscript(position: Int) -> ScreenItem {
    precondition(position >= 0 && position < count, "index \(position) of \(count) items")
    var item = link_screen_item()
    guard let held, link_screen_item_at(held.screen, position, &item) == LINK_OK else {
      preconditionFailure("item \(position) of \(count) not read")
    }
    let kind = ScreenItem.Kind(item.kind) ?? .row
    return ScreenItem(
      id: item.id, kind: kind, text: copyText(item.text, item.text_length),
      msgId: copyText(item.msg_id, item.msg_id_length), fromEarlierRun: item.from_earlier_run)
  }

  public static func == (left: Screen, right: Screen) -> Bool {
    left.count == right.count && left.elementsEqual(right)
  }

  public func hash(into hasher: inout Hasher) {
    hasher.combine(count)
    for item in self { hasher.combine(item) }
  }

  /// The native screen, freed with the last value that holds it. It never changes, and the
  /// library reads it from any number of threads at once.
  private final class Handle: @unchecked Sendable {
    let screen: OpaquePointer

    init(_ screen: OpaquePointer) { self.screen = screen }

    deinit { link_screen_free(screen) }
  }
}

/// One step of the sequential form of a step's changes to the list on screen: applied in
/// order to the screen before the call, the steps give the screen after it.
public struct ScreenChange: Sendable, Hashable {
  public let kind: Kind
  /// In the list as it stands when this step is applied.
  public let index: Int
  /// Items concerned (reset: the items after it; moved: 1).
  public let count: Int
  /// Moved: where the item stands once moved; else 0.
  public let to: Int

  public init(kind: Kind, index: Int, count: Int, to: Int = 0) {
    self.kind = kind
    self.index = index
    self.count = count
    self.to = to
  }

  init?(_ change: link_screen_change) {
    guard let kind = Kind(change.kind) else { return nil }
    self.kind = kind
    index = change.index
    count = change.count
    to = change.to
  }
}

/// A step's changes to the list on screen as one batch, as UIKit's `performBatchUpdates`
/// takes them: removals at positions in the list before, insertions at positions in the list
/// after, reloads at positions before (items changed in place), moves before -> after. An
/// item both moved and changed is in `moved` and in `reloaded`: move it, then reconfigure it.
public struct ScreenBatch: Sendable, Hashable {
  /// An item's move, from its position before to its position after.
  public struct Move: Sendable, Hashable {
    public let from: Int
    public let to: Int

    public init(from: Int, to: Int) {
      self.from = from
      self.to = to
    }
  }

  public let removed: [Int]
  public let inserted: [Int]
  public let reloaded: [Int]
  public let moved: [Move]

  public init(removed: [Int] = [], inserted: [Int] = [], reloaded: [Int] = [], moved: [Move] = []) {
    self.removed = removed
    self.inserted = inserted
    self.reloaded = reloaded
    self.moved = moved
  }

  /// Whether nothing changed.
  public var isEmpty: Bool {
    removed.isEmpty && inserted.isEmpty && reloaded.isEmpty && moved.isEmpty
  }

  init(_ batch: link_screen_batch) {
    func positions(_ at: UnsafePointer<Int>?, _ count: Int) -> [Int] {
      guard let at, count > 0 else { return [] }
      return Array(UnsafeBufferPointer(start: at, count: count))
    }
    removed = positions(batch.removed, batch.removed_count)
    inserted = positions(batch.inserted, batch.inserted_count)
    reloaded = positions(batch.reloaded, batch.reloaded_count)
    let from = positions(batch.moved_from, batch.moved_count)
    let to = positions(batch.moved_to, batch.moved_count)
    moved = zip(from, to).map { Move(from: $0, to: $1) }
  }
}

/// The last call's screen, its changes in order and as a batch, copied while the session's
/// lock is held. The call itself was made: memory running out here says so, and how to catch
/// up.
func copyScreen(_ session: OpaquePointer) throws(LinkError) -> (
  Screen, [ScreenChange], ScreenBatch
) {
  var changes: UnsafePointer<link_screen_change>?
  var count = 0
  var batch = link_screen_batch()
  var taken: OpaquePointer?
  var status = link_sync_session_screen_changes(session, &changes, &count)
  if status == LINK_OK { status = link_sync_session_screen_batch(session, &batch) }
  if status == LINK_OK { status = link_sync_session_screen(session, &taken) }
  if status == LINK_OUT_OF_MEMORY {
    throw LinkError(
      status: .outOfMemory,
      message: "out of memory for the step's screen after the call was made: take "
        + "Session.screen and reset the list to it")
  }
  try check(status)
  guard let taken else { throw LinkError(status: .internalError, message: "no screen taken") }
  let screen = Screen(taking: taken)
  var copied: [ScreenChange] = []
  if let changes, count > 0 {
    copied.reserveCapacity(count)
    for change in UnsafeBufferPointer(start: changes, count: count) {
      guard let known = ScreenChange(change) else {
        throw LinkError(
          status: .internalError,
          message: "the library gave a screen change of kind \(change.kind.rawValue)")
      }
      copied.append(known)
    }
  }
  return (screen, copied, ScreenBatch(batch))
}

/// The session's screen now.
func takeScreen(_ session: OpaquePointer) throws(LinkError) -> Screen {
  var screen: OpaquePointer?
  try check(link_sync_session_screen(session, &screen))
  guard let screen else { throw LinkError(status: .internalError, message: "no screen taken") }
  return Screen(taking: screen)
}
