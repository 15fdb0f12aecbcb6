#if canImport(Glibc)
  import HeapProbe
  import LinkClient
  import Testing

  /// What the library hands out to free (messages, lists, msg-ids, values) is freed: many
  /// rounds of every such call leave the C heap as it was.
  @Suite struct MemoryTests {
    static func heapInUse() -> Int { heap_probe_in_use() }

    @Test func whatTheLibraryHandsOutIsFreed() throws {
      let folder = try TemporaryFolder()
      let store = try Store.open(path: folder.file("memory.db"))
      let session = try Session()
      let view = try View()
      try view.noteOwnSend("u-1")
      _ = try view.applyDelta(delta(version: 1, from: 0, [closedTurn(1, [2]), openTurn("o")]))
      _ = try view.applyDelta(delta(version: 2, from: 2, [openTurn("p")]))
      try store.setValue("a value", forKey: "key")
      _ = try session.send("hello", msgId: "m-1")

      func round() throws {
        _ = try? view.applyDelta("not a delta")
        _ = try? view.row(at: 9)
        _ = try view.seqs
        _ = try view.pendingSends
        _ = try view.ownSends
        _ = try view.inconsistency
        _ = try View.ownEchoMsgId(echoEntry("u-1"))
        _ = try? View.ownEchoMsgId("{")
        _ = try store.value(forKey: "key")
        _ = try session.onDelta("not a delta either")
        _ = try session.pending
      }
      for _ in 0..<100 { try round() }  // whatever is made once, on first use, is made now
      let before = Self.heapInUse()
      for _ in 0..<5000 { try round() }
      let grown = Self.heapInUse() - before
      #expect(grown < 64 * 1024, "the C heap grew by \(grown) bytes over 5000 rounds")
    }
  }
#endif
