import Dispatch
import Foundation
import LinkClient
import Testing

@Suite struct ViewTests {
  @Test func appliesReportTheirOutcomeAndWhatChanged() throws {
    let view = try View()
    #expect(view.rowCount == 0 && view.cursor == nil && view.version == 0)

    let first = try view.applyDelta(delta(version: 1, from: 0, [closedTurn(1, [2])]))
    #expect(
      first
        == ApplyResult(outcome: .applied, changes: [Change(kind: .inserted, index: 0, count: 1)]))

    let gap = try view.applyDelta(delta(version: 2, from: 5, [closedTurn(9)]))
    #expect(gap == ApplyResult(outcome: .gapResync, changes: []))
    #expect(view.version == 1 && view.rowCount == 1)

    let merged = try view.applySnapshot(snapshot([closedTurn(1, [2]), closedTurn(3, [4])]))
    #expect(merged.outcome == .merged)
    #expect(merged.changes.contains(Change(kind: .inserted, index: 1, count: 1)))

    // Bytes as they came, here as Foundation's Data.
    let replaced = try view.replaceWithSnapshot(Data(snapshot([closedTurn(5, [6])]).utf8))
    #expect(
      replaced
        == ApplyResult(outcome: .replaced, changes: [Change(kind: .reset, index: 0, count: 1)]))
    #expect(try view.seqs == [5, 6])
    #expect(view.version == 1, "a replace keeps the version")
  }

  @Test func outcomesPrintAsTheLibraryNamesThem() {
    #expect(
      [Outcome.applied, .gapResync, .replaced, .merged].map(\.description)
        == ["Applied", "GapResync", "Replaced", "Merged"])
  }

  @Test func rowsAreTheTextsAsSentByteForByte() throws {
    let view = try View()
    // White space, escapes and characters beyond ASCII stay exactly as the gateway wrote them.
    let rows = [
      #"{ "input" : "grüße 👋", "input_seq":1, "entries":[] }"#,
      #"{"input":"caf\u00e9","input_seq":2,"entries":[{"Agent":{"text":"\ud83d\udc4b","seq":3}}]}"#,
      openTurn("still typing"),
    ]
    _ = try view.applyDelta(delta(version: 7, from: 0, rows))
    #expect(view.rows == rows)
    #expect(try (0..<3).map { index throws(LinkError) in try view.row(at: index) } == rows)
    #expect(try view.rowKey(at: 0) == .inputSeq(1))
    #expect(try view.rowKey(at: 2) == nil, "the open turn has no key")
    #expect(try view.rowSeqs(at: 1) == [2, 3])
    #expect(try view.rowSeqs(at: 2) == [])
    #expect(view.cursor == 3 && view.version == 7)
  }

  @Test func theLargestNumbersComeBackWhole() throws {
    let view = try View()
    let most = UInt64.max
    _ = try view.applyDelta(
      delta(
        version: most, from: 0,
        [#"{"input":"x","entries":[{"Agent":{"text":"t","seq":\#(most)}}]}"#]))
    #expect(view.version == most)
    #expect(view.cursor == most)
    #expect(try view.rowKey(at: 0) == .firstSeq(most))
    #expect(try view.seqs == [most])
  }

  /// A call that the view refuses: its status, and how its message starts (all of it when
  /// `whole`).
  struct Refusal: CustomTestStringConvertible, Sendable {
    let name: String
    let call: @Sendable (View) throws -> Void
    let status: LinkError.Status
    let message: String
    var whole = false
    var testDescription: String { name }
  }

  static let refusals: [Refusal] = [
    Refusal(
      name: "a delta that is not JSON", call: { _ = try $0.applyDelta("{") }, status: .badDocument,
      message: "bad delta: "),
    Refusal(
      name: "a delta without from", call: { _ = try $0.applyDelta(#"{"version":2,"turns":[]}"#) },
      status: .badDocument, message: "bad delta: missing field `from`"),
    Refusal(
      name: "a snapshot that is not JSON", call: { _ = try $0.applySnapshot("[") },
      status: .badDocument, message: "bad snapshot: "),
    Refusal(
      name: "a snapshot without turns", call: { _ = try $0.applySnapshot(#"{"x":1}"#) },
      status: .badDocument, message: "snapshot has no turns array", whole: true),
    Refusal(
      name: "a replace without turns", call: { _ = try $0.replaceWithSnapshot("{}") },
      status: .badDocument, message: "snapshot has no turns array", whole: true),
    Refusal(
      name: "a delta's bytes not UTF-8", call: { _ = try $0.applyDelta([0x7B, 0x22, 0xFF, 0x22]) },
      status: .invalidUTF8, message: "text is not UTF-8: invalid byte at offset 2", whole: true),
    Refusal(
      name: "a snapshot's bytes not UTF-8", call: { _ = try $0.applySnapshot([0xC3]) },
      status: .invalidUTF8, message: "text is not UTF-8: invalid byte at offset 0", whole: true),
    Refusal(
      name: "an entry that is not JSON", call: { _ = try $0.isOwnEcho("nope") },
      status: .badDocument, message: "bad entry: "),
    Refusal(
      name: "an echo's msg-id of no JSON", call: { _ in _ = try View.ownEchoMsgId("") },
      status: .badDocument, message: "bad entry: "),
    Refusal(
      name: "the row past the last", call: { _ = try $0.row(at: 1) }, status: .outOfRange,
      message: "no row 1: the view holds 1 row", whole: true),
    Refusal(
      name: "a negative row", call: { _ = try $0.row(at: -1) }, status: .outOfRange,
      message: "no row -1: the view holds 1 row", whole: true),
    Refusal(
      name: "the key of a row past the last", call: { _ = try $0.rowKey(at: 5) },
      status: .outOfRange, message: "no row 5: the view holds 1 row", whole: true),
    Refusal(
      name: "the seqs of a negative row", call: { _ = try $0.rowSeqs(at: Int.min) },
      status: .outOfRange, message: "no row \(Int.min): the view holds 1 row", whole: true),
    Refusal(
      name: "the echo of a row past the last", call: { _ = try $0.rowIsOwnEcho(at: 1) },
      status: .outOfRange, message: "no row 1: the view holds 1 row", whole: true),
  ]

  @Test(arguments: refusals) func refusalsThrowTheStatusAndChangeNothing(_ refusal: Refusal) throws
  {
    let view = try View()
    _ = try view.applyDelta(delta(version: 3, from: 0, [closedTurn(1, [2])]))
    try view.noteOwnSend("u-1")
    let rowsBefore = view.rows

    let error = #expect(throws: LinkError.self) { try refusal.call(view) }
    #expect(error?.status == refusal.status)
    if refusal.whole {
      #expect(error?.message == refusal.message)
    } else {
      #expect(error?.message.hasPrefix(refusal.message) == true, "\(error?.message ?? "")")
    }
    #expect(view.rows == rowsBefore && view.version == 3)
    #expect(try view.ownSends == ["u-1"])
  }

  @Test func ownSendsAreSettledByTheirEchoes() throws {
    let view = try View()
    try view.noteOwnSend("u-1")
    try view.noteOwnSend("ü-2")
    try view.noteOwnSend("u-1")
    #expect(try view.pendingSends == ["u-1", "ü-2"])

    _ = try view.applyDelta(delta(version: 1, from: 0, [echoedTurn(1, 2, msgId: "u-1")]))
    #expect(try view.pendingSends == ["ü-2"])
    #expect(try view.ownSends == ["u-1", "ü-2"], "an echoed send stays noted")
    #expect(try view.rowIsOwnEcho(at: 0))
    #expect(try view.isOwnEcho(echoEntry("u-1")))
    #expect(try !view.isOwnEcho(echoEntry("w-7")))
    #expect(try View.ownEchoMsgId(echoEntry("w-7")) == "w-7", "anyone's echo has its msg-id")
    #expect(try View.ownEchoMsgId(#"{"Agent":{"text":"no echo"}}"#) == nil)

    #expect(try view.forgetOwnSend("ü-2"))
    #expect(try !view.forgetOwnSend("ü-2"), "forgotten already")
    #expect(try !view.isNoted("ü-2") && view.isNoted("u-1"))
    #expect(try view.pendingSends == [])
  }

  @Test func aMsgIdHoldingANulComesBackWhole() throws {
    // The echo's json attribute holds "a\u0000b": the msg-id is three bytes, NUL inside.
    #expect(try View.ownEchoMsgId(echoEntry(#"a\\u0000b"#)) == "a\u{0}b")
    #expect(try View.ownEchoMsgId(Array(echoEntry(#"a\\u0000b"#).utf8)) == "a\u{0}b")
  }

  @Test func aLostDeltaIsFlaggedAndRepairedWithTheSendsKept() throws {
    let view = try View()
    try view.noteOwnSend("u-1")
    try view.noteOwnSend("u-2")
    _ = try view.applyDelta(delta(version: 1, from: 0, [echoedTurn(1, 2, msgId: "u-1")]))
    _ = try view.applyDelta(delta(version: 2, from: 1, [openTurn("second")]))
    #expect(try view.inconsistency == nil)
    // The delta of version 3 is lost: the next turn opens over the stale one.
    _ = try view.applyDelta(delta(version: 4, from: 2, [openTurn("third")]))
    #expect(try view.inconsistency == "row 1 has no sequence number but is not the last row")

    let repaired = try view.replaceWithSnapshot(
      snapshot([echoedTurn(1, 2, msgId: "u-1"), echoedTurn(3, 4, msgId: "u-2"), openTurn("third")]))
    #expect(repaired.changes == [Change(kind: .reset, index: 0, count: 3)])
    #expect(try view.inconsistency == nil)
    #expect(view.version == 4)
    #expect(try view.pendingSends == [] && view.ownSends == ["u-1", "u-2"])
  }

  @Test func threadsSharingAViewReadWholeRows() throws {
    let view = try View()
    let texts = [
      closedTurn(1, [2], input: "first"), closedTurn(1, [2, 3, 4], input: "second one"),
    ]
    _ = try view.applyDelta(delta(version: 1, from: 0, [texts[0]]))
    // Half the threads apply, half read: every row read is one of the two texts whole.
    let torn = Counter()
    DispatchQueue.concurrentPerform(iterations: 8) { thread in
      for round in 0..<400 {
        if thread % 2 == 0 {
          _ = try? view.applyDelta(delta(version: UInt64(round + 2), from: 0, [texts[round % 2]]))
        } else {
          let rows = view.rows
          let row = try? view.row(at: 0)
          if rows.count != 1 || !texts.contains(rows[0]) || !texts.contains(row ?? "") {
            torn.add()
          }
        }
      }
    }
    #expect(torn.value == 0)
  }
}

/// A count that threads add to.
final class Counter: @unchecked Sendable {
  private let lock = NSLock()
  private var count = 0

  func add() { lock.withLock { count += 1 } }
  var value: Int { lock.withLock { count } }
}
