import Foundation
import LinkClient

// Documents as the gateway writes them, and a folder for store files that goes with its test.

/// A closed turn: `input_seq` and one agent entry per entry seq.
func closedTurn(_ inputSeq: UInt64, _ entrySeqs: [UInt64] = [], input: String = "hi") -> String {
  let entries = entrySeqs.map { #"{"Agent":{"text":"reply \#($0)","seq":\#($0)}}"# }
  return
    #"{"input":"\#(input)","input_seq":\#(inputSeq),"entries":[\#(entries.joined(separator: ","))]}"#
}

/// The gateway's open turn: no sequence numbers.
func openTurn(_ input: String) -> String {
  #"{"input":"\#(input)","entries":[{"Agent":{"text":"t"}}],"partial":true}"#
}

/// A turn whose input is the echo of a message sent with `msgId`.
func echoedTurn(_ inputSeq: UInt64, _ entrySeq: UInt64, msgId: String) -> String {
  #"{"input":"hi","input_seq":\#(inputSeq),"entries":[\#(echoEntry(msgId, seq: entrySeq))]}"#
}

/// The gateway's echo of a user message carrying `msgId` (JSON-escaped already).
func echoEntry(_ msgId: String, seq: UInt64? = nil) -> String {
  let seqMember = seq.map { #","seq":\#($0)"# } ?? ""
  return
    #"{"Context":{"kind":"drovan_message"\#(seqMember),"body":"<EVENT type=\"user-msg\" from=\"mobile-gw\" json=\"{&quot;msg-id&quot;:&quot;\#(msgId)&quot;}\">hi</EVENT>"}}"#
}

func delta(version: UInt64, from: Int, _ turns: [String]) -> String {
  #"{"version":\#(version),"from":\#(from),"turns":[\#(turns.joined(separator: ","))]}"#
}

func snapshot(_ turns: [String]) -> String {
  #"{"turns":[\#(turns.joined(separator: ","))]}"#
}

/// A folder of its own under the system's temporary folder, removed with its contents when
/// the value goes.
final class TemporaryFolder {
  let path: String

  init() throws {
    let url = FileManager.default.temporaryDirectory
      .appendingPathComponent("link-swift-tests-\(UUID().uuidString)")
    try FileManager.default.createDirectory(at: url, withIntermediateDirectories: true)
    path = url.path
  }

  deinit {
    try? FileManager.default.removeItem(atPath: path)
  }

  func file(_ name: String) -> String { path + "/" + name }
}
