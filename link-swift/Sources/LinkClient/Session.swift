import CLinkClient

/// The sync policy, done once: keeps a view in step with the gateway and says after every
/// call what the app does next (the C interface's `link_sync_session`). The app owns the
/// connection: it hands each document the gateway sends to the session, then does what the
/// returned `Step` says. A session opened on a file saves after every call that changed
/// something, and resumes from the file in the next run.
///
///     let session = try Session.open(path: "chat.db")   // or Session() in memory only
///     var step = try session.start()                    // a reset to the rows held, a resync
///     step = try session.onDelta(frameText)             // after each frame from the gateway
///     if step.resync { askForSnapshot(cursor: step.cursor) }
///     for change in step.changes { updateList(change) }
///     if let error = step.error { log(error) }          // a refused document (no throw)
///     let (msgId, _) = try session.send("hello")        // send "hello" with msgId
///     let rows = session.view.rows                      // the session's view, read-only
///
/// Errors: a document the gateway sent that does not read (bytes that are not UTF-8
/// included) is no failure of the call: the step says so in `error` and asks for a snapshot.
/// The calls throw `LinkError` only when memory runs out, and then nothing changed (but for
/// memory running out for the step's screen once the call was made, which its message says:
/// then take `screen` and reset the list to it); opening a file throws the store's refusals.
///
/// Threads: a session may be shared between threads and tasks. It holds a lock across every
/// call into the library and the copying out of its step, so calls on one session run one at
/// a time; its lent `view` shares that lock. Everything handed out is a copy. The calls are
/// synchronous: a session on a file has written it when a call returns.
///
/// Lifetime: the session (and its file) is let go when the last reference to it goes; a
/// lent view keeps its session alive.
public final class Session: @unchecked Sendable {
  // @unchecked: the handles are used only with `lock` held.
  private let handle: OpaquePointer
  private let lentView: OpaquePointer
  let lock = Lock()

  private init(handle: OpaquePointer) throws(LinkError) {
    var lent: OpaquePointer?
    let status = link_sync_session_view(handle, &lent)
    guard status == LINK_OK, let lent else {
      link_sync_session_free(handle)
      throw LinkError(status: .internalError, message: "the session lent no view")
    }
    self.handle = handle
    lentView = lent
  }

  deinit {
    link_sync_session_free(handle)
  }

  /// A session kept in memory only.
  public convenience init() throws(LinkError) {
    var handle: OpaquePointer?
    try check(link_sync_session_new(&handle))
    guard let handle else { throw LinkError(status: .internalError, message: "no session made") }
    try self.init(handle: handle)
  }

  /// Opens the session kept in the SQLite file at `path`, created when there is none. A
  /// refused file: the statuses and messages of `Store.open(path:)` and `Store.load()`.
  public static func open(path: String) throws(LinkError) -> Session {
    try checkPath(path)
    var handle: OpaquePointer?
    var message: UnsafeMutablePointer<CChar>?
    try check(link_sync_session_open(path, &handle, &message), message)
    guard let handle else { throw LinkError(status: .internalError, message: "no session opened") }
    return try Session(handle: handle)
  }

  /// What the session file at `path` holds for a list of conversations, read without loading
  /// its rows. A refused file throws as `open(path:)` does; a file another session holds
  /// throws `.storeInUse` (ask that session instead); no file: an empty session's summary,
  /// and no file made.
  public static func summary(path: String) throws(LinkError) -> Summary {
    try checkPath(path)
    var read: UnsafeMutablePointer<link_summary>?
    var message: UnsafeMutablePointer<CChar>?
    let status = link_sync_session_summary(path, &read, &message)
    defer { link_free(read) }
    try check(status, message)
    guard let held = read?.pointee else {
      throw LinkError(status: .internalError, message: "no summary read")
    }
    return Summary(
      rows: held.rows,
      lastRow: held.last_row.map { copyText($0, held.last_row_length) },
      version: held.version, pending: held.pending,
      lastItem: held.last_item.map { copyText($0, held.last_item_length) },
      lastIsPending: held.last_is_pending)
  }

  /// The first call: the step resets the list on screen to the rows held and asks for a
  /// snapshot.
  public func start() throws(LinkError) -> Step {
    try call { session, step, message in link_sync_session_start(session, step, message) }.step
  }

  /// A delta document from the gateway.
  public func onDelta(_ text: String) throws(LinkError) -> Step {
    try onDocument(link_sync_session_on_delta, text)
  }

  /// `onDelta(_:)` with the document's bytes as they came.
  public func onDelta(_ bytes: some Collection<UInt8>) throws(LinkError) -> Step {
    try onDocument(link_sync_session_on_delta, BytesArgument(bytes: bytes))
  }

  /// A snapshot document from the gateway (the answer to a resync).
  public func onSnapshot(_ text: String) throws(LinkError) -> Step {
    try onDocument(link_sync_session_on_snapshot, text)
  }

  /// `onSnapshot(_:)` with the document's bytes as they came.
  public func onSnapshot(_ bytes: some Collection<UInt8>) throws(LinkError) -> Step {
    try onDocument(link_sync_session_on_snapshot, BytesArgument(bytes: bytes))
  }

  /// Writes the open turn's latest text, kept in memory while a reply streams in, so that a
  /// kill loses nothing; for when the app goes to the background. Nothing to write: an empty
  /// step.
  public func flush() throws(LinkError) -> Step {
    try call { session, step, message in link_sync_session_flush(session, step, message) }
      .step
  }

  /// The connection came back: the step asks for a snapshot.
  public func onReconnect() throws(LinkError) -> Step {
    try call { session, step, message in link_sync_session_on_reconnect(session, step, message) }
      .step
  }

  /// The user sent `text`: noted (and saved, for a session on a file) under a new msg-id,
  /// unique across runs and devices, before this returns. Send the text with `msgId`.
  public func send(_ text: String) throws(LinkError) -> (msgId: String, step: Step) {
    try call { session, step, message in
      withText(text) { bytes, length in
        link_sync_session_send(session, bytes, length, step, message)
      }
    }
  }

  /// `send(_:)` with the msg-id the app's transport made; the returned `msgId` is it.
  public func send(_ text: String, msgId: String) throws(LinkError) -> (msgId: String, step: Step) {
    try call { session, step, message in
      withText(text) { bytes, length in
        withText(msgId) { id, idLength in
          link_sync_session_send_with_id(session, bytes, length, id, idLength, step, message)
        }
      }
    }
  }

  /// The transport gave up on a send: its msg-id is forgotten.
  public func sendFailed(_ msgId: String) throws(LinkError) -> Step {
    try call { session, step, message in
      withText(msgId) { id, length in
        link_sync_session_send_failed(session, id, length, step, message)
      }
    }.step
  }

  /// Takes a failed send's item off the screen (`.failed`); any other msg-id changes nothing.
  public func dismiss(_ msgId: String) throws(LinkError) -> Step {
    try call { session, step, message in
      withText(msgId) { id, length in
        link_sync_session_dismiss(session, id, length, step, message)
      }
    }.step
  }

  /// The list on screen after the last call (the last step's `screen`): a value to read on
  /// any thread or task while the session goes on.
  public var screen: Screen {
    get throws(LinkError) {
      try lock.withLock { () throws(LinkError) in try takeScreen(handle) }
    }
  }

  /// The session's view, read-only (rows, cursor, echoes): the calls that would change it
  /// throw `LinkError` `.viewLent`. It shares the session's lock and keeps the session alive.
  public var view: View {
    View(lentBy: self, handle: lentView)
  }

  /// The sends whose echo has not arrived, in the order sent.
  public var pending: [PendingSend] {
    get throws(LinkError) {
      try lock.withLock { () throws(LinkError) in
        var list: UnsafeMutablePointer<link_pending_list>?
        var message: UnsafeMutablePointer<CChar>?
        let status = link_sync_session_pending(handle, &list, &message)
        defer { link_free(list) }
        try check(status, message)
        guard let list, list.pointee.count > 0, let items = list.pointee.items else { return [] }
        return UnsafeBufferPointer(start: items, count: list.pointee.count).map { send in
          PendingSend(
            msgId: copyText(send.msg_id, send.msg_id_length),
            text: copyText(send.text, send.text_length),
            fromEarlierRun: send.from_earlier_run)
        }
      }
    }
  }

  private typealias DocumentFunction = (
    OpaquePointer?, UnsafePointer<CChar>?, Int, UnsafeMutablePointer<link_step>?,
    UnsafeMutablePointer<UnsafeMutablePointer<CChar>?>?
  ) -> link_status

  private func onDocument(_ function: DocumentFunction, _ text: some TextArgument)
    throws(LinkError) -> Step
  {
    try call { session, step, message in
      text.withText { bytes, length in function(session, bytes, length, step, message) }
    }.step
  }

  /// Makes one call that fills a step, and copies the step (and the msg-id of a send) out
  /// while the lock is held: its list and texts are the session's until its next call.
  private func call(
    _ body: (
      OpaquePointer, UnsafeMutablePointer<link_step>,
      UnsafeMutablePointer<UnsafeMutablePointer<CChar>?>
    ) -> link_status
  ) throws(LinkError) -> (msgId: String, step: Step) {
    try lock.withLock { () throws(LinkError) in
      var step = link_step()
      var message: UnsafeMutablePointer<CChar>?
      try check(body(handle, &step, &message), message)
      return (copyText(step.msg_id, step.msg_id_length), try Step(step, session: handle))
    }
  }
}

/// What the app does after a call on a `Session`: update the list on screen to `screen`
/// with `screenChanges` (or `screenBatch`), ask the gateway for a snapshot when `resync` says
/// so (telling it `cursor`), log a refused document, and note a save that failed.
///
/// A step may be handed to another thread or actor (the UI's) whole: its screen is the list
/// after the call, whatever the session did since, and its changes lead to it from the screen
/// of the step before.
public struct Step: Sendable, Hashable {
  /// The row list's changes, as a view's change lists (rows only; see `screenChanges`).
  public let changes: [Change]
  /// The list on screen after the call: the rows held, then the sends whose echo has not
  /// arrived.
  public let screen: Screen
  /// The changes that lead from the screen before the call to `screen`, in order (each at
  /// positions in the list as it stands when applied). Minimal: a send inserts one item, its
  /// echo changes that item in place, a repair that brings the same rows back changes nothing.
  public let screenChanges: [ScreenChange]
  /// The same changes as one batch, as UIKit's `performBatchUpdates` takes them.
  public let screenBatch: ScreenBatch
  /// Whether `Session.pending` differs from before the call.
  public let pendingChanged: Bool
  /// Whether to ask the gateway for a snapshot, telling it `cursor`.
  public let resync: Bool
  /// The cursor to tell the gateway with a resync; nil when no row carries a sequence number.
  public let cursor: UInt64?
  /// A document or argument the session refused, in words, for the log (for a document, the
  /// resync is already asked). A call that runs out of memory throws `LinkError`
  /// `.outOfMemory` instead, having changed nothing.
  public let error: String?
  /// The kind of `error`: `.badDocument` or `.internalError` (a fault of the library on a
  /// document), both with the resync asked, or `.badArgument` (nothing changed); nil without
  /// an error.
  public let errorStatus: LinkError.Status?
  /// Why the call's changes were not saved, as the error a save would have thrown (it is not
  /// thrown): the session goes on in memory, and the next save that works writes everything
  /// missed. nil when saved, and for a session in memory.
  public let saveError: LinkError?

  public init(
    changes: [Change], pendingChanged: Bool, resync: Bool, cursor: UInt64?, error: String?,
    saveError: LinkError?, errorStatus: LinkError.Status? = nil, screen: Screen = Screen(),
    screenChanges: [ScreenChange] = [], screenBatch: ScreenBatch = ScreenBatch()
  ) {
    self.changes = changes
    self.screen = screen
    self.screenChanges = screenChanges
    self.screenBatch = screenBatch
    self.pendingChanged = pendingChanged
    self.resync = resync
    self.cursor = cursor
    self.error = error
    self.errorStatus = errorStatus
    self.saveError = saveError
  }

  init(_ step: link_step, session: OpaquePointer) throws(LinkError) {
    changes = try copyChanges(step.changes, step.change_count)
    (screen, screenChanges, screenBatch) = try copyScreen(session)
    pendingChanged = step.pending_changed
    resync = step.resync
    cursor = step.has_cursor ? step.cursor : nil
    error = step.error.map { copyText($0, step.error_length) }
    errorStatus = step.error == nil ? nil : LinkError.Status(step.error_status)
    saveError =
      step.save_error == LINK_OK
      ? nil
      : LinkError(
        status: LinkError.Status(step.save_error),
        message: step.save_error_message.map { String(cString: $0) } ?? "")
  }
}

/// A send whose echo has not arrived.
/// What a list of conversations shows of one session file (`Session.summary(path:)`): its
/// number of rows, the last row's text, its version, the number of pending sends, and the
/// last item its screen shows: the last pending send's text when there is one
/// (`lastIsPending`), else the last row's text.
public struct Summary: Sendable, Hashable {
  public let rows: Int
  public let lastRow: String?
  public let version: UInt64
  public let pending: Int
  public let lastItem: String?
  public let lastIsPending: Bool

  public init(
    rows: Int, lastRow: String?, version: UInt64, pending: Int, lastItem: String?,
    lastIsPending: Bool
  ) {
    self.rows = rows
    self.lastRow = lastRow
    self.version = version
    self.pending = pending
    self.lastItem = lastItem
    self.lastIsPending = lastIsPending
  }
}

public struct PendingSend: Sendable, Hashable {
  public let msgId: String
  /// What the user typed, as given to `Session.send(_:)`.
  public let text: String
  /// Noted before this session was opened: its fate is unknown.
  public let fromEarlierRun: Bool

  public init(msgId: String, text: String, fromEarlierRun: Bool) {
    self.msgId = msgId
    self.text = text
    self.fromEarlierRun = fromEarlierRun
  }
}
