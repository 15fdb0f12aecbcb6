import Foundation
import LinkClient
import Testing

// The list on screen: own messages shown at once and replaced in place by their echo, failed
// ones until dismissed, both forms of changes leading exactly to each step's screen, sends
// resumed from a file, and a screen read on another thread while the session goes on.
@Suite struct ScreenTests {
  @Test func aSendIsAnItemAtOnceAndItsEchoTakesItsIdInPlace() throws {
    let session = try Session()
    _ = try session.start()
    _ = try session.onDelta(delta(version: 1, from: 0, [closedTurn(1, [2])]))
    let sent = try session.send("hello")
    #expect(sent.step.screenChanges == [ScreenChange(kind: .inserted, index: 1, count: 1)])
    #expect(sent.step.screenBatch == ScreenBatch(inserted: [1]))
    let sending = sent.step.screen[1]
    #expect(
      sending
        == ScreenItem(
          id: sending.id, kind: .sending, text: "hello", msgId: sent.msgId, fromEarlierRun: false))

    let echoed = echoedTurn(3, 4, msgId: sent.msgId)
    let step = try session.onDelta(delta(version: 2, from: 1, [echoed]))
    #expect(step.screenChanges == [ScreenChange(kind: .changed, index: 1, count: 1)])
    #expect(step.screenBatch == ScreenBatch(reloaded: [1]))
    #expect(
      step.screen[1]
        == ScreenItem(
          id: sending.id, kind: .row, text: echoed, msgId: sent.msgId, fromEarlierRun: false))
    #expect(step.screen[0].msgId == "")
    #expect(try session.screen == step.screen)
  }

  @Test func aFailedSendStaysUntilDismissed() throws {
    let session = try Session()
    _ = try session.start()
    let lost = try session.send("lost", msgId: "u-1")
    let failed = try session.sendFailed("u-1")
    #expect(failed.screenChanges == [ScreenChange(kind: .changed, index: 0, count: 1)])
    #expect(failed.screen[0].kind == .failed && failed.screen[0].id == lost.step.screen[0].id)
    #expect(failed.screen[0].text == "lost")

    let other = try session.dismiss("u-2")
    #expect(other.screenChanges.isEmpty && other.screenBatch.isEmpty && other.screen.count == 1)
    let dismissed = try session.dismiss("u-1")
    #expect(dismissed.screenChanges == [ScreenChange(kind: .removed, index: 0, count: 1)])
    #expect(dismissed.screenBatch == ScreenBatch(removed: [0]))
    #expect(dismissed.screen.isEmpty)
  }

  @Test func anEchoThatOvertakesAnEarlierSendMovesItsItem() throws {
    let session = try Session()
    _ = try session.start()
    _ = try session.onDelta(delta(version: 1, from: 0, [closedTurn(1, [2])]))
    let first = try session.send("one", msgId: "u-1").step.screen[1].id
    let second = try session.send("two", msgId: "u-2").step.screen[2].id
    let step = try session.onDelta(delta(version: 2, from: 1, [echoedTurn(3, 4, msgId: "u-2")]))
    #expect(step.screenBatch.moved == [ScreenBatch.Move(from: 2, to: 1)])
    #expect(step.screenBatch.reloaded == [2], "moved and changed: named in both")
    #expect(step.screen.map(\.id) == [step.screen[0].id, second, first])
  }

  @Test func listsKeptByEitherFormOfChangesAreEveryStepsScreen() throws {
    let rows = [closedTurn(1, [2], input: "a"), closedTurn(3, [4], input: "b")]
    let closed = closedTurn(5, [6], input: "streaming on")
    let edited = closedTurn(5, [6], input: "edited")
    let calls: [(Session) throws -> Step] = [
      { try $0.start() },
      { try $0.onDelta(delta(version: 1, from: 0, rows)) },
      { try $0.send("mine", msgId: "u-1").step },
      { try $0.send("again", msgId: "u-2").step },
      { try $0.onDelta(delta(version: 2, from: 2, [openTurn("streaming")])) },
      { try $0.onDelta(delta(version: 3, from: 2, [openTurn("streaming on")])) },
      // The open turn closes, gaining its key, with the echo of the second send after it.
      { try $0.onDelta(delta(version: 4, from: 2, [closed, echoedTurn(7, 8, msgId: "u-2")])) },
      { try $0.sendFailed("u-1") },
      // A repair that brings the same rows back changes nothing.
      { try $0.onSnapshot(snapshot(rows + [closed, echoedTurn(7, 8, msgId: "u-2")])) },
      { try $0.onReconnect() },
      // A snapshot that rewrites one row and drops another.
      { try $0.onSnapshot(snapshot([rows[0], edited, echoedTurn(7, 8, msgId: "u-2")])) },
      { try $0.onDelta(#"{"version":"#) },
      { try $0.send("third", msgId: "u-3").step },
      { try $0.dismiss("u-1") },
      {
        try $0.onDelta(
          delta(
            version: 5, from: 0,
            [
              rows[0], edited, echoedTurn(7, 8, msgId: "u-2"), echoedTurn(9, 10, msgId: "u-3"),
              closedTurn(11, [12]),
            ]))
      },
    ]
    let session = try Session()
    var inOrder: [ScreenItem] = []
    var batched: [ScreenItem] = []
    for (number, call) in calls.enumerated() {
      let step = try call(session)
      let fault = applyChanges(step.screenChanges, to: &inOrder, after: step.screen)
      #expect(fault == nil, "call \(number): \(step.screenChanges)")
      let batchFault = applyBatch(step.screenBatch, to: &batched, after: step.screen)
      #expect(batchFault == nil, "call \(number): \(step.screenBatch)")
      #expect(repeatedId(step.screen) == nil)
      if number == 8 || number == 9 { #expect(step.screenChanges.isEmpty, "call \(number)") }
    }
    let screen = try session.screen
    #expect(screen.count == session.view.rows.count, "every send echoed")
    #expect(screen[3].kind == .row && screen[3].msgId == "u-3")
  }

  /// A gateway of its own, in a few lines: closed turns (some echoing the user's sends, in any
  /// order), an open turn streaming and closing, deltas lost on the way (a gap, a resync, the
  /// snapshot that answers it), whole snapshots that bring the same rows back, sends that fail
  /// and are dismissed. After every step both lists equal the screen, no id is there twice,
  /// and each echo takes its sending item's id.
  @Test(arguments: 1...4)
  func randomStepsKeepBothListsOnTheScreenAndEchoesInPlace(seed: UInt64) throws {
    var random = SplitMix(seed: seed)
    var truth: [String] = []
    var open: String? = nil
    var version: UInt64 = 0
    var nextSeq: UInt64 = 1
    var sent = 0
    var pending: [String] = []
    var failed: [String] = []
    let session = try Session()
    var inOrder: [ScreenItem] = []
    var batched: [ScreenItem] = []
    var before: [ScreenItem] = []
    var step = try session.start()
    for n in 0..<400 {
      #expect(applyChanges(step.screenChanges, to: &inOrder, after: step.screen) == nil, "\(n)")
      #expect(applyBatch(step.screenBatch, to: &batched, after: step.screen) == nil, "\(n)")
      #expect(repeatedId(step.screen) == nil, "\(n)")
      #expect(echoesInPlace(before: before, after: step.screen) == nil, "\(n)")
      before = Array(step.screen)
      if step.resync {
        step = try session.onSnapshot(snapshot(truth + (open.map { [$0] } ?? [])))
        continue
      }
      let choice = random.below(10)
      if choice <= 3 {
        // A closed turn, the open one closing into it or a new one, maybe an echo.
        let turn =
          !pending.isEmpty && random.below(2) == 0
          ? echoedTurn(nextSeq, nextSeq + 1, msgId: pending.remove(at: random.below(pending.count)))
          : closedTurn(nextSeq, [nextSeq + 1], input: "turn \(nextSeq)")
        nextSeq += 2
        let from = truth.count
        truth.append(turn)
        open = random.below(3) == 0 ? openTurn("streaming \(n)") : nil
        version += 1
        let document = delta(version: version, from: from, [turn] + (open.map { [$0] } ?? []))
        // One delta in eight is lost on the way.
        step = random.below(8) == 0 ? try session.onReconnect() : try session.onDelta(document)
      } else if choice == 4 {
        let msgId = "u-\(sent)"
        sent += 1
        pending.append(msgId)
        step = try session.send("typed \(msgId)", msgId: msgId).step
      } else if choice == 5, open != nil {
        open = openTurn("streaming \(n)")
        version += 1
        step = try session.onDelta(delta(version: version, from: truth.count, [open!]))
      } else if choice == 6, !pending.isEmpty {
        let msgId = pending.remove(at: random.below(pending.count))
        failed.append(msgId)
        step = try session.sendFailed(msgId)
      } else if choice == 7, !failed.isEmpty {
        step = try session.dismiss(failed.remove(at: random.below(failed.count)))
      } else if choice == 8 {
        step = try session.onSnapshot(snapshot(truth + (open.map { [$0] } ?? [])))
      } else {
        step = try session.onReconnect()
      }
    }
  }

  @Test func aScreenOutlivesItsSession() throws {
    var rows: [String] = []
    for i in 0..<40 {
      let seq = UInt64(2 * i + 1)
      rows.append(closedTurn(seq, [seq + 1]))
    }
    var screen = Screen()
    do {
      let session = try Session()
      _ = try session.start()
      screen = try session.onDelta(delta(version: 1, from: 0, rows)).screen
      let rewrite = delta(version: 2, from: 0, [closedTurn(1, [2], input: "rewritten")])
      _ = try session.onDelta(rewrite)
    }
    let texts = screen.map(\.text)
    #expect(texts == rows)
    #expect(Set(screen.map(\.id)).count == rows.count)
  }

  @Test func aResumedSendIsFromAnEarlierRunAndItsEchoTakesItsId() throws {
    let folder = try TemporaryFolder()
    let path = folder.file("chat.db")
    do {
      let session = try Session.open(path: path)
      _ = try session.start()
      _ = try session.onDelta(delta(version: 1, from: 0, [closedTurn(1, [2]), closedTurn(3, [4])]))
      #expect(try !session.send("typed", msgId: "u-1").step.screen[2].fromEarlierRun)
    }
    let session = try Session.open(path: path)
    let resumed = try session.start().screen
    #expect(resumed.count == 3)
    let sending = resumed[2]
    #expect(
      sending
        == ScreenItem(
          id: sending.id, kind: .sending, text: "typed", msgId: "u-1", fromEarlierRun: true))
    let echoed = try session.onDelta(delta(version: 2, from: 2, [echoedTurn(5, 6, msgId: "u-1")]))
    #expect(echoed.screenChanges == [ScreenChange(kind: .changed, index: 2, count: 1)])
    #expect(echoed.screen[2].id == sending.id && echoed.screen[2].kind == .row)
  }

  /// The thread rule: a reader holding the screen of step k and reading it while the session
  /// makes steps k+1, k+2, ... sees exactly the screen of step k, read for the first time only
  /// after the session moved on (rows rewritten, sends echoed, the open turn streaming) and,
  /// at the end, after the session is gone.
  @Test func aReaderHoldingStepKsScreenSeesItWhileTheSessionGoesOn() async throws {
    let steps = 300
    let rowCount = 150
    func rewrite(_ k: Int) -> String {
      var rows: [String] = []
      for i in 0..<rowCount {
        let seq = UInt64(2 * i + 1)
        rows.append(closedTurn(seq, [seq + 1], input: "row \(i) at step \(k)"))
      }
      return delta(version: UInt64(k + 1), from: 0, rows + [openTurn("streaming \(k)")])
    }
    let (handed, hand) = AsyncStream<(Int, Screen, [ScreenItem])>.makeStream()
    let made = Counter()
    let reader = Task.detached { () -> [String] in
      var faults: [String] = []
      for await (k, screen, expected) in handed {
        while made.value < min(k + 3, steps) { await Task.yield() }
        let read = (0..<screen.count).reversed().map { screen[$0] }.reversed()
        if Array(read) != expected { faults.append("step \(k) read otherwise") }
      }
      return faults
    }
    do {
      let session = try Session()
      _ = try session.start()
      for k in 0..<steps {
        let step: Step
        switch k % 5 {
        case 1: step = try session.send("typed \(k)", msgId: "u-\(k)").step
        case 3:
          let echo = echoedTurn(UInt64(2 * rowCount + 1), 1, msgId: "u-\(k - 2)")
          step = try session.onDelta(delta(version: UInt64(k + 1), from: rowCount, [echo]))
        default: step = try session.onDelta(rewrite(k))
        }
        // What step k's screen holds, read from a handle of its own before the session goes on.
        let expected = Array(try session.screen)
        hand.yield((k, step.screen, expected))
        made.add()
      }
    }
    hand.finish()
    #expect(await reader.value == [])
  }
}

/// What is wrong with the echoes on `after`: a row echoing a send that was a sending or failed
/// item `before`, new on the screen, must have taken that item's id.
func echoesInPlace(before: [ScreenItem], after: Screen) -> String? {
  var sends: [String: UInt64] = [:]
  var rows = Set<UInt64>()
  for item in before {
    if item.kind == .row { rows.insert(item.id) } else { sends[item.msgId] = item.id }
  }
  for item in after where item.kind == .row {
    if let send = sends[item.msgId], item.id != send, !rows.contains(item.id) {
      return "the echo of \(item.msgId) is item \(item.id), not \(send)"
    }
  }
  return nil
}

/// A small random number generator of a fixed sequence for a seed (SplitMix64).
struct SplitMix {
  var state: UInt64

  init(seed: UInt64) { state = seed }

  mutating func next() -> UInt64 {
    state &+= 0x9E37_79B9_7F4A_7C15
    var z = state
    z = (z ^ (z >> 30)) &* 0xBF58_476D_1CE4_E5B9
    z = (z ^ (z >> 27)) &* 0x94D0_49BB_1331_11EB
    return z ^ (z >> 31)
  }

  /// A number in 0..<bound.
  mutating func below(_ bound: Int) -> Int { Int(next() % UInt64(bound)) }
}
