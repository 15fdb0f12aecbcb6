import CLinkClient

// How texts cross into the C interface and back: a text goes in as a pointer and a length
// in bytes; what the library hands out is copied into Swift values and freed (with
// link_free) before the call returns.

/// A message or text the caller must free: read, then freed. nil for NULL.
func takeText(_ text: UnsafeMutablePointer<CChar>?) -> String? {
  guard let text else { return nil }
  defer { link_free(text) }
  return String(cString: text)
}

/// `length` bytes at `text` as a String (the library's texts are UTF-8 and may hold a NUL).
func copyText(_ text: UnsafePointer<CChar>?, _ length: Int) -> String {
  guard let text, length > 0 else { return "" }
  return String(decoding: UnsafeRawBufferPointer(start: text, count: length), as: UTF8.self)
}

/// Throws the status as a LinkError unless it is LINK_OK, with the call's message (freed
/// either way; "" for a call that gives none).
func check(_ status: link_status, _ message: UnsafeMutablePointer<CChar>? = nil)
  throws(LinkError)
{
  let text = takeText(message)
  guard status != LINK_OK else { return }
  throw LinkError(status: LinkError.Status(status), message: text ?? "")
}

/// Calls `body` with the UTF-8 bytes of `text` as the C interface takes a text.
func withText<Result>(_ text: String, _ body: (UnsafePointer<CChar>?, Int) -> Result) -> Result {
  var text = text
  return text.withUTF8 { bytes in
    body(UnsafeRawPointer(bytes.baseAddress)?.assumingMemoryBound(to: CChar.self), bytes.count)
  }
}

/// Calls `body` with `bytes` as the C interface takes a text; the library checks the UTF-8.
func withText<Bytes: Collection<UInt8>, Result>(
  bytes: Bytes, _ body: (UnsafePointer<CChar>?, Int) -> Result
) -> Result {
  let contiguous = bytes.withContiguousStorageIfAvailable { buffer in
    body(UnsafeRawPointer(buffer.baseAddress)?.assumingMemoryBound(to: CChar.self), buffer.count)
  }
  if let contiguous { return contiguous }
  return Array(bytes).withUnsafeBufferPointer { buffer in
    body(UnsafeRawPointer(buffer.baseAddress)?.assumingMemoryBound(to: CChar.self), buffer.count)
  }
}

/// A path for the C interface's NUL-terminated paths: a NUL inside would name another file.
func checkPath(_ path: String) throws(LinkError) {
  if path.utf8.contains(0) {
    throw LinkError(status: .storeError, message: "the path holds a NUL byte, so it names no file")
  }
}

/// The texts of a link_string_list, which is then freed.
func takeStringList(_ list: UnsafeMutablePointer<link_string_list>?) -> [String] {
  guard let list else { return [] }
  defer { link_free(list) }
  let listed = list.pointee
  return (0..<listed.count).map { i in copyText(listed.items[i], listed.lengths[i]) }
}

/// `count` sequence numbers at `seqs`, copied.
func copySeqs(_ seqs: UnsafePointer<UInt64>?, _ count: Int) -> [UInt64] {
  guard let seqs, count > 0 else { return [] }
  return Array(UnsafeBufferPointer(start: seqs, count: count))
}

/// A text argument: a String, given as its UTF-8, or bytes as they came (which the library
/// checks for UTF-8).
protocol TextArgument {
  func withText<Result>(_ body: (UnsafePointer<CChar>?, Int) -> Result) -> Result
}

extension String: TextArgument {
  func withText<Result>(_ body: (UnsafePointer<CChar>?, Int) -> Result) -> Result {
    LinkClient.withText(self, body)
  }
}

/// Bytes as a text argument.
struct BytesArgument<Bytes: Collection<UInt8>>: TextArgument {
  let bytes: Bytes

  func withText<Result>(_ body: (UnsafePointer<CChar>?, Int) -> Result) -> Result {
    LinkClient.withText(bytes: bytes, body)
  }
}
