import CLinkClient

/// The client's copy of a conversation: the rows that the gateway's deltas and snapshots
/// build, each held as the JSON text it arrived in, and the msg-ids of this client's own
/// sends, whose echoes it recognises (the C interface's `link_view`).
///
///     let view = try View()
///     let result = try view.applyDelta(text)     // .applied or .gapResync, and the changes
///     if result.outcome == .gapResync { askForSnapshot(cursor: view.cursor) }
///     for row in view.rows { show(row) }         // each row's JSON text
///
/// Most apps need only a `Session`, which drives a view for them and lends it to read.
///
/// Errors: a refused call throws `LinkError` with the library's status and message, and
/// changes nothing. Everything handed out (rows, change lists, sequence numbers, msg-ids) is
/// a copy, so nothing a caller holds changes with the next apply.
///
/// Threads: a view may be shared between threads and tasks. It holds a lock across every
/// call into the library and the copying out of its results, so calls on one view run one
/// at a time: a row read while another thread applies is a whole row of before or after the
/// apply. `rows` reads every row in one hold of the lock; reading `row(at:)` index by index
/// may see an apply in between. The view a session lends shares the session's lock.
public final class View: @unchecked Sendable {
  // @unchecked: the handle is used only with `lock` held.
  let handle: OpaquePointer
  let lock: Lock
  /// The session that lends this view and frees it; nil for a view of its own.
  private let lender: Session?

  /// The empty view: no rows, no own sends, version 0.
  public convenience init() throws(LinkError) {
    var handle: OpaquePointer?
    try check(link_view_new(&handle))
    guard let handle else { throw LinkError(status: .internalError, message: "no view made") }
    self.init(owning: handle)
  }

  init(owning handle: OpaquePointer) {
    self.handle = handle
    lock = Lock()
    lender = nil
  }

  init(lentBy session: Session, handle: OpaquePointer) {
    self.handle = handle
    lock = session.lock
    lender = session
  }

  deinit {
    if lender == nil { link_view_free(handle) }
  }

  // MARK: Applies

  /// Applies a delta document (JSON text): `.applied`, or `.gapResync` when its `from` is
  /// past the last row (nothing changed: ask for a snapshot). A document that does not read:
  /// `LinkError` `.badDocument` ("bad delta: ..."), the view unchanged.
  public func applyDelta(_ text: String) throws(LinkError) -> ApplyResult {
    try apply(link_view_apply_delta, text)
  }

  /// `applyDelta(_:)` with the document's bytes as they came.
  public func applyDelta(_ bytes: some Collection<UInt8>) throws(LinkError) -> ApplyResult {
    try apply(link_view_apply_delta, BytesArgument(bytes: bytes))
  }

  /// Applies a snapshot document (`{"turns":[...], "after_predates_window":true?}`):
  /// `.replaced` or `.merged`. A document that does not read: `.badDocument` ("bad
  /// snapshot: ..." or "snapshot has no turns array"), the view unchanged.
  public func applySnapshot(_ text: String) throws(LinkError) -> ApplyResult {
    try apply(link_view_apply_snapshot, text)
  }

  /// `applySnapshot(_:)` with the document's bytes as they came.
  public func applySnapshot(_ bytes: some Collection<UInt8>) throws(LinkError) -> ApplyResult {
    try apply(link_view_apply_snapshot, BytesArgument(bytes: bytes))
  }

  /// Replaces the rows whole by a snapshot's, whatever it is flagged: `.replaced` with one
  /// `.reset`. The noted sends and the version stay: the repair of a view that
  /// `inconsistency` flags.
  public func replaceWithSnapshot(_ text: String) throws(LinkError) -> ApplyResult {
    try apply(link_view_replace_with_snapshot, text)
  }

  /// `replaceWithSnapshot(_:)` with the document's bytes as they came.
  public func replaceWithSnapshot(_ bytes: some Collection<UInt8>) throws(LinkError)
    -> ApplyResult
  {
    try apply(link_view_replace_with_snapshot, BytesArgument(bytes: bytes))
  }

  private typealias ApplyFunction = (
    OpaquePointer?, UnsafePointer<CChar>?, Int, UnsafeMutablePointer<link_outcome>?,
    UnsafeMutablePointer<UnsafePointer<link_change>?>?, UnsafeMutablePointer<Int>?,
    UnsafeMutablePointer<UnsafeMutablePointer<CChar>?>?
  ) -> link_status

  private func apply(_ function: ApplyFunction, _ text: some TextArgument) throws(LinkError)
    -> ApplyResult
  {
    try lock.withLock {
      text.withText { bytes, length in
        var outcome = LINK_APPLIED
        var changes: UnsafePointer<link_change>?
        var count = 0
        var message: UnsafeMutablePointer<CChar>?
        let status = function(handle, bytes, length, &outcome, &changes, &count, &message)
        // The change list is the view's until its next apply: copied with the lock held.
        return Result { () throws(LinkError) in
          try check(status, message)
          guard let known = Outcome(outcome) else {
            throw LinkError(
              status: .internalError, message: "the library gave outcome \(outcome.rawValue)")
          }
          return ApplyResult(outcome: known, changes: try copyChanges(changes, count))
        }
      }
    }.get()
  }

  // MARK: Rows

  /// The number of rows held.
  public var rowCount: Int {
    lock.withLock { rowCountHeld() }
  }

  /// Row `index`'s JSON text, byte for byte as the gateway sent it. An index outside the
  /// rows, negative ones included: `.outOfRange` ("no row 5: the view holds 3 rows").
  public func row(at index: Int) throws(LinkError) -> String {
    try lock.withLock { () throws(LinkError) in try rowHeld(index) }
  }

  /// Every row's JSON text, all read at one moment.
  public var rows: [String] {
    lock.withLock {
      (0..<rowCountHeld()).compactMap { index in try? rowHeld(index) }
    }
  }

  /// Row `index`'s key; nil for a row without sequence numbers (the open turn).
  public func rowKey(at index: Int) throws(LinkError) -> RowKey? {
    try lock.withLock { () throws(LinkError) in
      var kind = LINK_KEY_NONE
      var value: UInt64 = 0
      try checkRow(
        index < 0 ? LINK_OUT_OF_RANGE : link_view_row_key(handle, index, &kind, &value), index)
      switch kind {
      case LINK_KEY_INPUT_SEQ: return .inputSeq(value)
      case LINK_KEY_FIRST_SEQ: return .firstSeq(value)
      default: return nil
      }
    }
  }

  /// Row `index`'s sequence numbers: its `input_seq` first, then each entry's `seq`.
  public func rowSeqs(at index: Int) throws(LinkError) -> [UInt64] {
    try lock.withLock { () throws(LinkError) in
      var seqs: UnsafePointer<UInt64>?
      var count = 0
      try checkRow(
        index < 0 ? LINK_OUT_OF_RANGE : link_view_row_seqs(handle, index, &seqs, &count), index)
      return copySeqs(seqs, count)
    }
  }

  /// Whether one of row `index`'s entries is the echo of a msg-id noted with
  /// `noteOwnSend(_:)`.
  public func rowIsOwnEcho(at index: Int) throws(LinkError) -> Bool {
    try lock.withLock { () throws(LinkError) in
      var isOwn = false
      try checkRow(
        index < 0 ? LINK_OUT_OF_RANGE : link_view_row_is_own_echo(handle, index, &isOwn), index)
      return isOwn
    }
  }

  private func rowCountHeld() -> Int {
    var count = 0
    _ = link_view_row_count(handle, &count)
    return count
  }

  private func rowHeld(_ index: Int) throws(LinkError) -> String {
    var text: UnsafePointer<CChar>?
    var length = 0
    try checkRow(
      index < 0 ? LINK_OUT_OF_RANGE : link_view_row_text(handle, index, &text, &length), index)
    // The text is the view's: copied before the lock is let go.
    return copyText(text, length)
  }

  /// The row functions give no message: an index outside the rows is told in words here. (A
  /// negative index is refused before the call, which would read it as a huge size_t.)
  private func checkRow(_ status: link_status, _ index: Int) throws(LinkError) {
    guard status == LINK_OUT_OF_RANGE else { return try check(status) }
    let count = rowCountHeld()
    throw LinkError(
      status: .outOfRange,
      message: "no row \(index): the view holds \(count) row\(count == 1 ? "" : "s")")
  }

  // MARK: Where the view stands

  /// The largest sequence number held; nil when no row carries one.
  public var cursor: UInt64? {
    lock.withLock {
      var hasCursor = false
      var cursor: UInt64 = 0
      _ = link_view_cursor(handle, &hasCursor, &cursor)
      return hasCursor ? cursor : nil
    }
  }

  /// The version of the last delta applied; 0 until one is.
  public var version: UInt64 {
    lock.withLock {
      var version: UInt64 = 0
      _ = link_view_version(handle, &version)
      return version
    }
  }

  /// Every sequence number held, row by row.
  public var seqs: [UInt64] {
    get throws(LinkError) {
      try lock.withLock { () throws(LinkError) in
        var seqs: UnsafeMutablePointer<UInt64>?
        var count = 0
        var message: UnsafeMutablePointer<CChar>?
        let status = link_view_seqs(handle, &seqs, &count, &message)
        defer { link_free(seqs) }
        try check(status, message)
        return copySeqs(seqs, count)
      }
    }
  }

  /// The first thing about the held rows that a well-behaved gateway never produces, in
  /// words; nil for a consistent view. When there is one, the view has drifted from the
  /// gateway's copy (a delta was lost): ask for a snapshot and give it to
  /// `replaceWithSnapshot(_:)`. Check it after every apply.
  public var inconsistency: String? {
    get throws(LinkError) {
      try lock.withLock { () throws(LinkError) in
        var description: UnsafeMutablePointer<CChar>?
        var message: UnsafeMutablePointer<CChar>?
        let status = link_view_inconsistency(handle, &description, &message)
        let text = takeText(description)
        try check(status, message)
        return text
      }
    }
  }

  // MARK: Own sends

  /// Records the msg-id of a message this client sent, so that its echo is recognised.
  /// Noting an id twice is the same as once.
  public func noteOwnSend(_ msgId: String) throws(LinkError) {
    try lock.withLock { () throws(LinkError) in
      var message: UnsafeMutablePointer<CChar>?
      let status = withText(msgId) { text, length in
        link_view_note_own_send(handle, text, length, &message)
      }
      try check(status, message)
    }
  }

  /// Forgets a noted msg-id (a send that failed); whether it was noted.
  @discardableResult
  public func forgetOwnSend(_ msgId: String) throws(LinkError) -> Bool {
    try lock.withLock { () throws(LinkError) in
      var wasNoted = false
      var message: UnsafeMutablePointer<CChar>?
      let status = withText(msgId) { text, length in
        link_view_forget_own_send(handle, text, length, &wasNoted, &message)
      }
      try check(status, message)
      return wasNoted
    }
  }

  /// Whether a msg-id is noted (and not forgotten since).
  public func isNoted(_ msgId: String) throws(LinkError) -> Bool {
    try lock.withLock { () throws(LinkError) in
      var noted = false
      var message: UnsafeMutablePointer<CChar>?
      let status = withText(msgId) { text, length in
        link_view_is_noted(handle, text, length, &noted, &message)
      }
      try check(status, message)
      return noted
    }
  }

  /// The noted msg-ids, in the order noted, whose echo is not among the held rows.
  public var pendingSends: [String] {
    get throws(LinkError) { try stringList(link_view_pending_sends) }
  }

  /// Every noted msg-id, in the order noted, echoed or not: what to note again on a view
  /// made afresh.
  public var ownSends: [String] {
    get throws(LinkError) { try stringList(link_view_own_sends) }
  }

  private func stringList(
    _ function: (
      OpaquePointer?, UnsafeMutablePointer<UnsafeMutablePointer<link_string_list>?>?,
      UnsafeMutablePointer<UnsafeMutablePointer<CChar>?>?
    ) -> link_status
  ) throws(LinkError) -> [String] {
    try lock.withLock { () throws(LinkError) in
      var list: UnsafeMutablePointer<link_string_list>?
      var message: UnsafeMutablePointer<CChar>?
      let status = function(handle, &list, &message)
      let texts = takeStringList(list)
      try check(status, message)
      return texts
    }
  }

  /// Whether a transcript entry (JSON text) is the gateway's echo of a message noted with
  /// `noteOwnSend(_:)`. Text that is not one JSON value: `.badDocument` ("bad entry: ...").
  public func isOwnEcho(_ entry: String) throws(LinkError) -> Bool {
    try isOwnEcho(argument: entry)
  }

  /// `isOwnEcho(_:)` with the entry's bytes as they came.
  public func isOwnEcho(_ bytes: some Collection<UInt8>) throws(LinkError) -> Bool {
    try isOwnEcho(argument: BytesArgument(bytes: bytes))
  }

  private func isOwnEcho(argument entry: some TextArgument) throws(LinkError) -> Bool {
    try lock.withLock { () throws(LinkError) in
      var isOwn = false
      var message: UnsafeMutablePointer<CChar>?
      let status = entry.withText { text, length in
        link_view_is_own_echo(handle, text, length, &isOwn, &message)
      }
      try check(status, message)
      return isOwn
    }
  }

  /// The msg-id an entry (JSON text) carries when it is the echo of a user message, this
  /// client's or another's; nil when it is no echo. Text that is not one JSON value:
  /// `.badDocument` ("bad entry: ...").
  public static func ownEchoMsgId(_ entry: String) throws(LinkError) -> String? {
    try ownEchoMsgId(argument: entry)
  }

  /// `ownEchoMsgId(_:)` with the entry's bytes as they came.
  public static func ownEchoMsgId(_ bytes: some Collection<UInt8>) throws(LinkError) -> String? {
    try ownEchoMsgId(argument: BytesArgument(bytes: bytes))
  }

  private static func ownEchoMsgId(argument entry: some TextArgument) throws(LinkError) -> String? {
    var msgId: UnsafeMutablePointer<CChar>?
    var length = 0
    var message: UnsafeMutablePointer<CChar>?
    let status = entry.withText { text, textLength in
      link_own_echo_msg_id(text, textLength, &msgId, &length, &message)
    }
    defer { link_free(msgId) }
    try check(status, message)
    // A msg-id may hold a NUL: its length counts every byte.
    return msgId.map { copyText($0, length) }
  }
}
