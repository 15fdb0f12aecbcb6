import LinkClient

// swift_client: a command-line client in Swift that replays a recorded exchange with the
// gateway through a Session and prints, for each line, what the app is asked to do, what
// changed in its row list, where the session stands afterwards, and what changed on the
// step's screen: own messages shown at once as sending items, and each echo taking its
// sending item's place and id (checked); at the end, every sequence number held and the
// sends still waiting for their echo.
//
//   swift_client [--store FILE] RECORDING.jsonl
//
// With --store, the session is kept in FILE: it resumes from there (a new file starts empty)
// and saves after every call that changed something.
//
// The recording holds one JSON object per line with a single member: {"delta": {...}},
// {"snapshot": {...}}, {"send": "u-1"} (the msg-id the app's transport made) or
// {"echo": {...}}. Each document is handed to the session as the bytes the recording holds
// it in: the text between the line's first ':' and its last '}'. Exit status: 0 when every
// line was replayed, 1 when the file or a line of it is unusable, when the session cannot be
// opened or saved, or when an echo does not take its sending item's id.
#if canImport(Glibc)
  import Glibc
#elseif canImport(Musl)
  import Musl
#elseif canImport(Darwin)
  import Darwin
#endif

/// A failure that ends the run, with what to tell the user.
struct Failure: Error {
  let message: String
}

/// One line of the recording: its kind ("delta", ...) and the value's bytes as they stand.
struct RecordedLine {
  let kind: String
  let value: ArraySlice<UInt8>

  /// `{"KIND":VALUE}`; nil for a line of another shape.
  init?(_ line: ArraySlice<UInt8>) {
    let quote = UInt8(ascii: "\"")
    let colon = UInt8(ascii: ":")
    guard line.starts(with: [UInt8(ascii: "{"), quote]),
      let valueStart = line.firstIndex(of: colon),
      let closing = line.lastIndex(of: UInt8(ascii: "}")), closing > valueStart,
      let kindEnd = line[(line.startIndex + 2)..<valueStart].firstIndex(of: quote)
    else { return nil }
    kind = String(decoding: line[(line.startIndex + 2)..<kindEnd], as: UTF8.self)
    value = line[(valueStart + 1)..<closing]
  }
}

/// A change list as a list UI would apply it: "changed 3", "inserted 4-5", "removed 1",
/// "reset 0-3" for a list replaced whole; "-" when nothing changed.
func describe(_ changes: [Change]) -> String {
  guard !changes.isEmpty else { return "-" }
  return changes.map { change in
    var text: String
    switch change.kind {
    case .reset: text = "reset"
    case .removed: text = "removed"
    case .inserted: text = "inserted"
    case .changed: text = "changed"
    }
    if change.count > 0 { text += " \(change.index)" }
    if change.count > 1 { text += "-\(change.index + change.count - 1)" }
    return text
  }.joined(separator: ", ")
}

/// The screen's changes as a list UI applies them, in order: as `describe`, and "moved 2->1"
/// for an item that moved.
func describe(_ changes: [ScreenChange]) -> String {
  guard !changes.isEmpty else { return "-" }
  return changes.map { change in
    var text: String
    switch change.kind {
    case .reset: text = "reset"
    case .removed: text = "removed"
    case .inserted: text = "inserted"
    case .changed: text = "changed"
    case .moved: return "moved \(change.index)->\(change.to)"
    }
    if change.count > 0 { text += " \(change.index)" }
    if change.count > 1 { text += "-\(change.index + change.count - 1)" }
    return text
  }.joined(separator: ", ")
}

/// The screen's changes, then what they did to own messages: "sending u-1 #2" for a send
/// shown at once, "echo of u-1 #2" for the row that echoes it and took its item's id, "echo
/// of u-1 in row #5" for an echo inside a row already shown. A failure when an echo took
/// another id.
func screenColumn(before: Screen, step: Step) throws(Failure) -> String {
  var sends: [String: UInt64] = [:]
  var shownRows = Set<UInt64>()
  for item in before {
    if item.kind == .row { shownRows.insert(item.id) } else { sends[item.msgId] = item.id }
  }
  var notes: [String] = []
  for item in step.screen {
    let send = sends[item.msgId]
    if item.kind == .sending && send == nil {
      notes.append("sending \(item.msgId) #\(item.id)")
    } else if item.kind == .row, let send {
      if item.id == send {
        notes.append("echo of \(item.msgId) #\(item.id)")
      } else if shownRows.contains(item.id) {
        notes.append("echo of \(item.msgId) in row #\(item.id)")
      } else {
        throw Failure(
          message: "the echo of \(item.msgId) is item #\(item.id), not its sending item #\(send)")
      }
    }
  }
  return describe(step.screenChanges) + (notes.isEmpty ? "" : ": " + notes.joined(separator: ", "))
}

/// What a step asks of the app: a refused document (and a resync), a resync, or nothing.
func action(_ step: Step) -> String {
  if let error = step.error { return "error: " + error }
  return step.resync ? "resync" : "-"
}

func tableRow(_ columns: [String]) -> String {
  let widths = [6, 10, 12, 8, 9, 6, 9, 25]
  var row = ""
  for (column, text) in columns.enumerated() {
    row += text
    if column < widths.count {
      row += String(repeating: " ", count: max(0, widths[column] - text.utf8.count))
    }
  }
  return row
}

/// Hands one recorded line to the session: what the app is asked to do, and the step (none
/// for an echo, which is only read).
func replay(_ line: RecordedLine, on session: Session) throws -> (String, Step?) {
  switch line.kind {
  case "delta":
    let step = try session.onDelta(line.value)
    return (action(step), step)
  case "snapshot":
    let step = try session.onSnapshot(line.value)
    return (action(step), step)
  case "send"
  where line.value.count >= 2 && line.value.first == UInt8(ascii: "\"")
    && line.value.last == UInt8(ascii: "\""):
    // The recording keeps only the msg-id; the text the user typed stands in.
    let msgId = String(decoding: line.value.dropFirst().dropLast(), as: UTF8.self)
    let sent = try session.send("text of \(msgId)", msgId: msgId)
    return ("sent " + sent.msgId, sent.step)
  case "echo":
    // An own echo is the gateway's copy of a message this client already shows: a client
    // collapses the two instead of showing the message twice.
    guard try session.view.isOwnEcho(line.value) else { return ("not own", nil) }
    return ("own " + (try View.ownEchoMsgId(line.value) ?? ""), nil)
  default:
    throw Failure(message: "is not a recorded document")
  }
}

func readFile(_ path: String) throws(Failure) -> [UInt8] {
  guard let file = fopen(path, "rb") else {
    throw Failure(message: "cannot open \(path): \(String(cString: strerror(errno)))")
  }
  defer { fclose(file) }
  var bytes: [UInt8] = []
  var buffer = [UInt8](repeating: 0, count: 65536)
  while true {
    let count = fread(&buffer, 1, buffer.count, file)
    bytes += buffer[0..<count]
    if count < buffer.count { break }
  }
  guard ferror(file) == 0 else { throw Failure(message: "cannot read \(path)") }
  return bytes
}

func run(recording path: String, store: String?) throws {
  let recording = try readFile(path)
  let session: Session
  do {
    // Resuming: the session as last saved. An app would tell the user and start a new file
    // when this one is refused.
    if let store {
      session = try Session.open(path: store)
    } else {
      session = try Session()
    }
  } catch {
    throw Failure(message: error.message)
  }
  let view = session.view
  // The screen the list shows: empty until the first call.
  var shown = Screen()

  func printRow(_ number: Int, _ kind: String, _ action: String, _ step: Step?) throws {
    if let saveError = step?.saveError {
      throw Failure(message: "line \(number): not saved: \(saveError.message)")
    }
    var screen = "-"
    if let step {
      do {
        screen = try screenColumn(before: shown, step: step)
      } catch {
        throw Failure(message: "line \(number): \(error.message)")
      }
      shown = step.screen
    }
    print(
      tableRow([
        String(number), kind, action, view.cursor.map(String.init) ?? "-", String(view.version),
        String(view.rowCount), String(try session.pending.count), describe(step?.changes ?? []),
        screen,
      ]))
  }

  print(
    tableRow([
      "line", "document", "action", "cursor", "version", "rows", "pending", "changes", "screen",
    ]))
  // The first call: the rows held, and a resync.
  let start = try session.start()
  try printRow(0, "start", action(start), start)
  // Lines end at '\n' (a '\r' before it is dropped); empty lines are skipped, and the line
  // numbers count them.
  for (offset, rawLine) in recording.split(
    separator: UInt8(ascii: "\n"), omittingEmptySubsequences: false
  )
  .enumerated() {
    let number = offset + 1
    let text = rawLine.last == UInt8(ascii: "\r") ? rawLine.dropLast() : rawLine
    if text.isEmpty { continue }
    guard let line = RecordedLine(text) else {
      throw Failure(message: "line \(number) is not a recorded document")
    }
    let action: String
    let step: Step?
    do {
      (action, step) = try replay(line, on: session)
    } catch let error as Failure {
      throw Failure(message: "line \(number) \(error.message)")
    } catch {
      throw Failure(message: "line \(number): \(error)")
    }
    try printRow(number, line.kind, action, step)
  }
  print("seqs:" + (try view.seqs).map { " \($0)" }.joined())
  let pending = try session.pending.map { send in
    " \(send.msgId) \"\(send.text)\"" + (send.fromEarlierRun ? " (from an earlier run)" : "")
  }
  print("pending sends:" + pending.joined())
}

/// Writes a line on standard error (its file descriptor: the C `stderr` is shared mutable
/// state to Swift's concurrency checks).
func printError(_ text: String) {
  var line = text + "\n"
  line.withUTF8 { bytes in _ = write(2, bytes.baseAddress, bytes.count) }
}

let arguments = CommandLine.arguments
let storing = arguments.count == 4 && arguments[1] == "--store"
guard arguments.count == 2 || storing else {
  printError("usage: swift_client [--store FILE] RECORDING.jsonl")
  exit(1)
}
do {
  try run(recording: arguments[arguments.count - 1], store: storing ? arguments[2] : nil)
} catch {
  printError("swift_client: \((error as? Failure)?.message ?? "\(error)")")
  exit(1)
}
