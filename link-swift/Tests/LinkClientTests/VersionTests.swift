import Testing
@testable import LinkClient

@Test func versionIsTheHeaders() {
  #expect(LinkLibrary.version == "0.1.0")
}
