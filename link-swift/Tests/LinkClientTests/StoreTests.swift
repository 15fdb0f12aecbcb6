import Foundation
import LinkClient
import Testing

@Suite struct StoreTests {
  @Test func aSavedViewAndTheAppsValuesComeBack() throws {
    let folder = try TemporaryFolder()
    let path = folder.file("view.db")
    let bytes: [UInt8] = [0, 0xFF, 0x7F, 10]
    do {
      let store = try Store.open(path: path)
      let view = try store.load()
      #expect(view.rowCount == 0 && view.version == 0)
      _ = try view.applyDelta(delta(version: 4, from: 0, [closedTurn(1, [2]), openTurn("open")]))
      try view.noteOwnSend("u-1")
      try store.setValue(bytes, forKey: "raw")
      try store.setValue("grüße", forKey: "draft ✍️")
      #expect(try store.value(forKey: "raw") == bytes, "a staged value reads back before the save")
      try store.save(view)
      try store.setValue("never saved", forKey: "late")
    }
    let store = try Store.open(path: path)
    let view = try store.load()
    #expect(view.rows == [closedTurn(1, [2]), openTurn("open")] && view.version == 4)
    #expect(try view.ownSends == ["u-1"])
    #expect(try store.value(forKey: "raw") == bytes)
    #expect(try store.value(forKey: "draft ✍️") == Array("grüße".utf8))
    #expect(try store.value(forKey: "late") == nil, "a value staged after the last save is gone")
    #expect(try store.value(forKey: "missing") == nil)
  }

  @Test func theLimitsOfTheAppsValues() throws {
    let folder = try TemporaryFolder()
    let store = try Store.open(path: folder.file("values.db"))
    let cases: [(key: String, length: Int, accepted: Bool)] = [
      ("", 1, false),
      (String(repeating: "k", count: 256), 1, true),
      (String(repeating: "k", count: 257), 1, false),
      ("big", 65536, true),
      ("too big", 65537, false),
    ]
    for (key, length, accepted) in cases {
      let value = [UInt8](repeating: 7, count: length)
      if accepted {
        try store.setValue(value, forKey: key)
        #expect(try store.value(forKey: key) == value)
      } else {
        let error = #expect(
          throws: LinkError.self, "\(key.utf8.count) bytes of key, \(length) of value"
        ) {
          try store.setValue(value, forKey: key)
        }
        #expect(error?.status == .storeError)
        #expect(try store.value(forKey: key) == nil, "nothing staged")
      }
    }
  }

  @Test func aStoreHasItsFileToItself() throws {
    let folder = try TemporaryFolder()
    let path = folder.file("view.db")
    var store: Store? = try Store.open(path: path)
    let error = #expect(throws: LinkError.self) { try Store.open(path: path) }
    #expect(error?.status == .storeInUse)
    #expect(store != nil)
    store = nil
    #expect(throws: Never.self) { try Store.open(path: path) }
  }

  @Test func aSessionsViewSavesIntoAStore() throws {
    let folder = try TemporaryFolder()
    let session = try Session()
    _ = try session.onDelta(delta(version: 2, from: 0, [closedTurn(1, [2])]))
    let store = try Store.open(path: folder.file("copy.db"))
    try store.save(session.view)
    #expect(try store.load().rows == [closedTurn(1, [2])])
  }

  @Test func everySaveAfterTheFileWasDeletedIsStoreMoved() throws {
    let folder = try TemporaryFolder()
    let path = folder.file("view.db")
    let store = try Store.open(path: path)
    let view = try store.load()
    _ = try view.applyDelta(delta(version: 1, from: 0, [closedTurn(1, [2])]))
    try store.save(view)
    try FileManager.default.removeItem(atPath: path)
    for _ in 0..<2 {
      let error = #expect(throws: LinkError.self) { try store.save(view) }
      #expect(error?.status == .storeMoved)
      #expect(error?.message.hasPrefix("store file moved: ") == true)
    }
  }
}
