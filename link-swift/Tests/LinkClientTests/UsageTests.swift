import Foundation
import LinkClient
import Testing

// The examples of docs/embedding.md's Swift section, as written there but for the files'
// folder, around an app's stand-ins: they must compile and do what the page says.

/// What the examples' app does with what the session asks of it.
final class App {
  var snapshotsAsked: [UInt64?] = []
  var listUpdates: [Change] = []
  var logged: [String] = []
  var replacements: [String] = []

  func requestSnapshot(cursor: UInt64?) { snapshotsAsked.append(cursor) }
  func updateList(_ kind: Change.Kind, _ index: Int, _ count: Int) {
    listUpdates.append(Change(kind: kind, index: index, count: count))
  }
  func log(_ texts: String...) { logged.append(texts.joined(separator: " ")) }
  func requestSnapshotToReplaceWith(_ why: String) { replacements.append(why) }
}

@Suite struct UsageTests {
  @Test func theSessionExample() throws {
    let folder = try TemporaryFolder()
    let app = App()
    let frameText = delta(version: 1, from: 0, [closedTurn(1, [2])])
    func requestSnapshot(cursor: UInt64?) { app.requestSnapshot(cursor: cursor) }
    func updateList(_ kind: Change.Kind, _ index: Int, _ count: Int) {
      app.updateList(kind, index, count)
    }
    func log(_ text: String) { app.log(text) }

    let session = try Session.open(path: folder.file("chat.db"))  // or try Session() in memory only
    var step = try session.start()  // a reset to the rows held, and a resync
    step = try session.onDelta(frameText)  // after each frame (a String, or its bytes)
    if step.resync { requestSnapshot(cursor: step.cursor) }  // UInt64?, nil when none is held
    for change in step.changes { updateList(change.kind, change.index, change.count) }
    if let error = step.error { log(error) }  // a refused document: nothing is thrown
    let (msgId, _) = try session.send("hello")  // send "hello" with msgId
    let rows = session.view.rows  // the session's view, read-only
    for send in try session.pending { print(send.msgId, send.text, send.fromEarlierRun) }

    #expect(app.listUpdates == [Change(kind: .inserted, index: 0, count: 1)])
    #expect(app.snapshotsAsked.isEmpty && app.logged.isEmpty)
    #expect(rows == [closedTurn(1, [2])])
    #expect(try session.pending.map(\.msgId) == [msgId])
    #expect(FileManager.default.fileExists(atPath: folder.file("chat.db")))
  }

  @Test func theViewAndStoreExample() throws {
    let folder = try TemporaryFolder()
    let app = App()
    func requestSnapshot(cursor: UInt64?) { app.requestSnapshot(cursor: cursor) }
    func log(_ texts: String...) { app.log(texts.joined(separator: " ")) }
    func requestSnapshotToReplaceWith(_ why: String) { app.requestSnapshotToReplaceWith(why) }

    for deltaText in [
      delta(version: 1, from: 0, [closedTurn(1, [2]), openTurn("a")]),
      delta(version: 2, from: 9, []), "not a delta", delta(version: 3, from: 2, [openTurn("b")]),
    ] {
      let store = try Store.open(path: folder.file("view.db"))
      let view = try store.load()  // the view as last saved
      do {
        let result = try view.applyDelta(deltaText)  // .applied or .gapResync, and the changes
        if result.outcome == .gapResync { requestSnapshot(cursor: view.cursor) }
        try store.save(view)  // the store finds what changed
      } catch {  // a LinkError (typed throws):
        log(error.status.name, error.message)  // "LINK_BAD_DOCUMENT", "bad delta: ..."
      }
      try store.setValue("draft", forKey: "compose")  // written by the next save, with the view
      if let why = try view.inconsistency { requestSnapshotToReplaceWith(why) }
    }
    #expect(app.snapshotsAsked == [2])
    #expect(app.logged.count == 1 && app.logged[0].hasPrefix("LINK_BAD_DOCUMENT bad delta: "))
    #expect(app.replacements == ["row 1 has no sequence number but is not the last row"])
  }
}
