import CLinkClient

/// A view kept in an SQLite file, so that an app resumes where it stopped, with the app's
/// own small values beside it (the C interface's `link_view_store`).
///
///     let store = try Store.open(path: "view.db")
///     let view = try store.load()                // the view as last saved
///     _ = try view.applyDelta(text)
///     try store.save(view)                       // writes what changed since the last save
///
/// The store keeps its file to itself while it lives: it is let go when the last reference
/// to the store goes. Threads: a store may be shared between threads and tasks; it holds a
/// lock across every call into the library, and `save(_:)` holds the store's lock, then the
/// view's (no call takes them the other way round).
public final class Store: @unchecked Sendable {
  // @unchecked: the handle is used only with `lock` held.
  private let handle: OpaquePointer
  private let lock = Lock()

  private init(handle: OpaquePointer) {
    self.handle = handle
  }

  deinit {
    link_view_store_close(handle)
  }

  /// Opens the store in the file at `path`, creating an empty one when there is none. A
  /// refused file is left as it was: `.storeInUse`, `.notAStore`, `.storeTooNew`,
  /// `.storeDamaged`, `.storeNotWritable` or `.storeError`, with the store's message; a
  /// path holding a NUL byte names no file: `.storeError`.
  public static func open(path: String) throws(LinkError) -> Store {
    try checkPath(path)
    var handle: OpaquePointer?
    var message: UnsafeMutablePointer<CChar>?
    try check(link_view_store_open(path, &handle, &message), message)
    guard let handle else { throw LinkError(status: .internalError, message: "no store opened") }
    return Store(handle: handle)
  }

  /// The view as last saved (rows, version, noted sends), as a new view of its own. A saved
  /// row that does not read: `.storeDamaged`.
  public func load() throws(LinkError) -> View {
    try lock.withLock { () throws(LinkError) in
      var view: OpaquePointer?
      var message: UnsafeMutablePointer<CChar>?
      try check(link_view_store_load(handle, &view, &message), message)
      guard let view else { throw LinkError(status: .internalError, message: "no view loaded") }
      return View(owning: view)
    }
  }

  /// Saves `view`: afterwards `load()` gives exactly its rows, version and noted sends,
  /// whatever happened since the last save. The store finds what changed and writes only
  /// that. A failed save writes nothing, and the next one writes everything since the last
  /// that worked. Errors: `.storeNotWritable` (a full disk), `.storeError`, ...
  public func save(_ view: View) throws(LinkError) {
    try lock.withLock { () throws(LinkError) in
      try view.lock.withLock { () throws(LinkError) in
        var message: UnsafeMutablePointer<CChar>?
        try check(link_view_store_save(handle, view.handle, &message), message)
      }
    }
  }

  /// Stages one of the app's own values (any bytes, under a key of 1 to 256 bytes); the
  /// next `save(_:)` writes it in the same transaction as the view. Beyond the limits
  /// (values of at most 65536 bytes, at most 1024 keys): `.storeError`, nothing staged.
  public func setValue(_ value: some Collection<UInt8>, forKey key: String) throws(LinkError) {
    try lock.withLock { () throws(LinkError) in
      var message: UnsafeMutablePointer<CChar>?
      let status = withText(key) { keyText, keyLength in
        withText(bytes: value) { valueText, valueLength in
          link_view_store_set_value(handle, keyText, keyLength, valueText, valueLength, &message)
        }
      }
      try check(status, message)
    }
  }

  /// `setValue(_:forKey:)` with a text's UTF-8 bytes as the value.
  public func setValue(_ value: String, forKey key: String) throws(LinkError) {
    try setValue(Array(value.utf8), forKey: key)
  }

  /// The value under `key`: the staged one, else the saved one; nil when there is none.
  public func value(forKey key: String) throws(LinkError) -> [UInt8]? {
    try lock.withLock { () throws(LinkError) in
      var value: UnsafeMutablePointer<CChar>?
      var length = 0
      var message: UnsafeMutablePointer<CChar>?
      let status = withText(key) { keyText, keyLength in
        link_view_store_value(handle, keyText, keyLength, &value, &length, &message)
      }
      defer { link_free(value) }
      try check(status, message)
      guard let value else { return nil }
      return Array(UnsafeRawBufferPointer(start: value, count: length))
    }
  }
}
