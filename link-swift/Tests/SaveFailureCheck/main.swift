import LinkClient

// save-failure-check: a session on a file whose save fails reports it in the step, as a
// LinkError with the store's status and message, goes on in memory, and the next save that
// works writes everything missed. The save is made to fail by a limit on how large this
// process may grow a file (RLIMIT_FSIZE), which holds for the whole process: that is why this
// runs as a program of its own and not among the tests that `swift test` runs in parallel.
//
//   save-failure-check FOLDER      (a folder to make the store file in)
//
// Exit status 0 when every check held, else 1 with what failed on standard error.
#if canImport(Glibc)
  import Glibc
#elseif canImport(Darwin)
  import Darwin
#endif

func fail(_ what: String) -> Never {
  var line = "save-failure-check: \(what)\n"
  line.withUTF8 { bytes in _ = write(2, bytes.baseAddress, bytes.count) }
  exit(1)
}

func delta(version: Int, from: Int, _ turns: String) -> String {
  #"{"version":\#(version),"from":\#(from),"turns":[\#(turns)]}"#
}

#if canImport(Glibc)
  let fileSizeLimit = __rlimit_resource_t(RLIMIT_FSIZE.rawValue)
#else
  let fileSizeLimit = RLIMIT_FSIZE
#endif

/// Runs `body` with this process unable to grow a file past `bytes`.
func withFileSizeLimit<Result>(_ bytes: rlim_t, _ body: () throws -> Result) rethrows -> Result {
  var before = rlimit()
  getrlimit(fileSizeLimit, &before)
  var limited = before
  limited.rlim_cur = bytes
  // Past the limit a write fails with EFBIG instead of the signal ending the process.
  signal(SIGXFSZ, SIG_IGN)
  setrlimit(fileSizeLimit, &limited)
  defer { setrlimit(fileSizeLimit, &before) }
  return try body()
}

let arguments = CommandLine.arguments
guard arguments.count == 2 else { fail("usage: save-failure-check FOLDER") }
let path = arguments[1] + "/save-failure.db"
unlink(path)

do {
  var rows: [String] = []
  do {
    let session = try Session.open(path: path)
    _ = try session.start()
    let first = try session.onDelta(
      delta(version: 1, from: 0, #"{"input":"hi","input_seq":1,"entries":[]}"#))
    if let error = first.saveError { fail("the first save failed: \(error)") }

    // A row larger than the file may now grow by.
    let big = #"{"input":"\#(String(repeating: "x", count: 200_000))","input_seq":2,"entries":[]}"#
    let refused = try withFileSizeLimit(100_000) {
      try session.onDelta(delta(version: 2, from: 1, big))
    }
    guard let error = refused.saveError else { fail("the save past the limit succeeded") }
    if error.status != .storeNotWritable && error.status != .storeError {
      fail("the failed save's status: \(error)")
    }
    if error.message.isEmpty { fail("the failed save has no message") }
    if refused.changes != [Change(kind: .inserted, index: 1, count: 1)] {
      fail("the delta whose save failed did not apply in memory: \(refused.changes)")
    }

    let next = try session.onDelta(delta(version: 3, from: 2, #"{"input":"open","entries":[]}"#))
    if let error = next.saveError { fail("the save after the failed one failed: \(error)") }
    rows = session.view.rows
  }
  let reopened = try Session.open(path: path)
  if reopened.view.rows != rows || reopened.view.version != 3 {
    fail("the file does not hold what the failed save missed")
  }
} catch {
  fail("\(error)")
}
print("save-failure-check: the failed save was reported, and the next one wrote what it missed")
