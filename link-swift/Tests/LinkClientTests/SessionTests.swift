import Dispatch
import Foundation
import LinkClient
import Testing

@Suite struct SessionTests {
  @Test func theFirstStepResetsTheListAndAsksForASnapshot() throws {
    let session = try Session()
    let step = try session.start()
    #expect(
      step
        == Step(
          changes: [Change(kind: .reset, index: 0, count: 0)], pendingChanged: false, resync: true,
          cursor: nil, error: nil, saveError: nil,
          screenChanges: [ScreenChange(kind: .reset, index: 0, count: 0)]))
  }

  @Test func documentsBecomeStepsAndRefusedOnesAskForAResync() throws {
    let session = try Session()
    _ = try session.start()
    let applied = try session.onDelta(delta(version: 1, from: 0, [closedTurn(1, [2])]))
    #expect(applied.changes == [Change(kind: .inserted, index: 0, count: 1)])
    #expect(!applied.resync && applied.error == nil)

    // A document that does not read is no failure of the call: the step says why.
    let refused = try session.onDelta(#"{"version":2}"#)
    #expect(refused.resync && refused.cursor == 2 && refused.changes == [])
    #expect(refused.error?.hasPrefix("bad delta: ") == true, "\(refused.error ?? "")")
    #expect(refused.errorStatus == .badDocument && applied.errorStatus == nil)
    let notUTF8 = try session.onSnapshot([0x7B, 0xFF])
    #expect(notUTF8.resync && notUTF8.error != nil)

    let gap = try session.onDelta(delta(version: 3, from: 4, [closedTurn(9)]))
    #expect(gap.resync && gap.cursor == 2 && gap.error == nil)
    let answer = try session.onSnapshot(snapshot([closedTurn(1, [2]), closedTurn(3, [4])]))
    #expect(!answer.resync && answer.changes.contains(Change(kind: .inserted, index: 1, count: 1)))
    let reconnected = try session.onReconnect()
    #expect(reconnected.resync && reconnected.cursor == 4)
    #expect(session.view.rows == [closedTurn(1, [2]), closedTurn(3, [4])])
  }

  @Test func aRefusedArgumentSaysItsKindAndNotesNothing() throws {
    let session = try Session()
    let refused = try session.send("typed", msgId: "")
    #expect(refused.step.error == "bad msg-id: empty" && refused.step.errorStatus == .badArgument)
    #expect(try !refused.step.resync && session.pending.isEmpty)
  }

  @Test func sendsWaitForTheirEchoOrFail() throws {
    let session = try Session()
    _ = try session.start()
    let first = try session.send("grüße 👋")
    let second = try session.send("hello")
    #expect(!first.msgId.isEmpty && first.msgId != second.msgId)
    #expect(first.step.pendingChanged && first.step.changes == [])
    let given = try session.send("from the transport", msgId: "app-ü-1")
    #expect(given.msgId == "app-ü-1")
    #expect(
      try session.pending == [
        PendingSend(msgId: first.msgId, text: "grüße 👋", fromEarlierRun: false),
        PendingSend(msgId: second.msgId, text: "hello", fromEarlierRun: false),
        PendingSend(msgId: "app-ü-1", text: "from the transport", fromEarlierRun: false),
      ])

    let failed = try session.sendFailed(second.msgId)
    #expect(failed.pendingChanged)
    let echoed = try session.onDelta(
      delta(version: 1, from: 0, [echoedTurn(1, 2, msgId: first.msgId)]))
    #expect(echoed.pendingChanged)
    #expect(try session.pending.map(\.msgId) == ["app-ü-1"])
    #expect(try session.view.rowIsOwnEcho(at: 0))
  }

  @Test func theLentViewReadsButRefusesChanges() throws {
    var session: Session? = try Session()
    _ = try session?.onDelta(delta(version: 1, from: 0, [closedTurn(1, [2])]))
    let view = try #require(session?.view)
    let changes: [(String, (View) throws -> Void)] = [
      ("applyDelta", { _ = try $0.applyDelta(delta(version: 2, from: 1, [])) }),
      ("applySnapshot", { _ = try $0.applySnapshot(snapshot([])) }),
      ("replaceWithSnapshot", { _ = try $0.replaceWithSnapshot(snapshot([])) }),
      ("noteOwnSend", { try $0.noteOwnSend("u-1") }),
      ("forgetOwnSend", { _ = try $0.forgetOwnSend("u-1") }),
    ]
    for (name, change) in changes {
      let error = #expect(throws: LinkError.self, "\(name)") { try change(view) }
      #expect(error?.status == .viewLent, "\(name)")
      #expect(error?.message == "the view is lent by a session: change it through the session")
    }
    // The view keeps its session alive.
    session = nil
    #expect(view.rows == [closedTurn(1, [2])] && view.version == 1)
  }

  @Test func aSessionOnAFileResumesWhereItStopped() throws {
    let folder = try TemporaryFolder()
    let path = folder.file("chat é.db")
    var sent = ""
    do {
      let session = try Session.open(path: path)
      _ = try session.start()
      let step = try session.onDelta(delta(version: 1, from: 0, [closedTurn(1, [2])]))
      #expect(step.saveError == nil)
      sent = try session.send("hello").msgId
      // The file is the session's while it lives.
      let error = #expect(throws: LinkError.self) { try Session.open(path: path) }
      #expect(error?.status == .storeInUse)
      #expect(error?.message.hasPrefix("store in use: ") == true)
    }
    let resumed = try Session.open(path: path)
    #expect(try resumed.start().changes == [Change(kind: .reset, index: 0, count: 1)])
    #expect(resumed.view.rows == [closedTurn(1, [2])] && resumed.view.version == 1)
    #expect(try resumed.pending == [PendingSend(msgId: sent, text: "hello", fromEarlierRun: true)])
  }

  @Test func aStreamedOpenTurnIsWrittenByFlushAndLostWithoutIt() throws {
    let folder = try TemporaryFolder()
    let path = folder.file("chat.db")
    do {
      let session = try Session.open(path: path)
      _ = try session.onDelta(delta(version: 1, from: 0, [closedTurn(1, [2]), openTurn("a")]))
      _ = try session.onDelta(delta(version: 2, from: 1, [openTurn("ab")]))
    }
    // Closed without flush(): the open turn as last saved.
    do {
      let session = try Session.open(path: path)
      #expect(session.view.rows == [closedTurn(1, [2]), openTurn("a")])
      _ = try session.onDelta(delta(version: 2, from: 1, [openTurn("abc")]))
      let flushed = try session.flush()
      #expect(flushed.changes == [] && !flushed.resync && flushed.saveError == nil)
    }
    let resumed = try Session.open(path: path)
    #expect(resumed.view.rows == [closedTurn(1, [2]), openTurn("abc")])
  }

  @Test func aSummaryReadsAClosedFileAndRefusesOneInUse() throws {
    let folder = try TemporaryFolder()
    let path = folder.file("chat.db")
    #expect(
      try Session.summary(path: path)
        == Summary(
          rows: 0, lastRow: nil, version: 0, pending: 0, lastItem: nil, lastIsPending: false))
    #expect(!FileManager.default.fileExists(atPath: path))
    do {
      let session = try Session.open(path: path)
      _ = try session.onDelta(delta(version: 4, from: 0, [closedTurn(1, [2]), closedTurn(3, [4])]))
      _ = try session.send("café soon", msgId: "u-1")
      let error = #expect(throws: LinkError.self) { try Session.summary(path: path) }
      #expect(error?.status == .storeInUse)
    }
    #expect(
      try Session.summary(path: path)
        == Summary(
          rows: 2, lastRow: closedTurn(3, [4]), version: 4, pending: 1, lastItem: "café soon",
          lastIsPending: true))
  }

  @Test func refusedFilesThrowTheStoresStatus() throws {
    let folder = try TemporaryFolder()
    let notAStore = folder.file("not-a-store.db")
    try Data("not SQLite, only text that is long enough to be read as a header".utf8)
      .write(to: URL(fileURLWithPath: notAStore))
    let cases: [(path: String, status: LinkError.Status, message: String)] = [
      (notAStore, .notAStore, "not a store: "),
      (folder.file("no-such-folder/chat.db"), .storeNotWritable, "store not writable: "),
      (folder.file("a\u{0}b.db"), .storeError, "the path holds a NUL byte"),
    ]
    for (path, status, message) in cases {
      for open in [{ _ = try Session.open(path: $0) }, { _ = try Store.open(path: $0) }]
        as [(String) throws -> Void]
      {
        let error = #expect(throws: LinkError.self, "\(path)") { try open(path) }
        #expect(error?.status == status, "\(path): \(error?.description ?? "")")
        #expect(error?.message.hasPrefix(message) == true, "\(path): \(error?.message ?? "")")
      }
    }
    #expect(
      !FileManager.default.fileExists(atPath: folder.file("a")), "no file named by half the path")
  }

  @Test func threadsSharingASessionEachGetTheirOwnSend() throws {
    let session = try Session()
    _ = try session.start()
    let msgIds = Collected()
    DispatchQueue.concurrentPerform(iterations: 6) { thread in
      for round in 0..<50 {
        if let sent = try? session.send("message \(thread)-\(round)") { msgIds.add(sent.msgId) }
        _ = try? session.pending
        _ = session.view.rows
      }
    }
    let pending = try session.pending
    #expect(msgIds.values.count == 300 && Set(msgIds.values).count == 300)
    #expect(Set(pending.map(\.msgId)) == Set(msgIds.values))
  }
}

/// Texts that threads add to.
final class Collected: @unchecked Sendable {
  private let lock = NSLock()
  private var texts: [String] = []

  func add(_ text: String) { lock.withLock { texts.append(text) } }
  var values: [String] { lock.withLock { texts } }
}
