import LinkClient
import Testing

@Suite struct LinkErrorTests {
  @Test func statusesCarryTheLibrarysNumbersAndNames() {
    let statuses: [(LinkError.Status, Int, String)] = [
      (.nullArgument, 1, "LINK_NULL_ARGUMENT"),
      (.invalidUTF8, 2, "LINK_INVALID_UTF8"),
      (.badDocument, 3, "LINK_BAD_DOCUMENT"),
      (.outOfRange, 4, "LINK_OUT_OF_RANGE"),
      (.outOfMemory, 5, "LINK_OUT_OF_MEMORY"),
      (.storeInUse, 6, "LINK_STORE_IN_USE"),
      (.notAStore, 7, "LINK_NOT_A_STORE"),
      (.storeTooNew, 8, "LINK_STORE_TOO_NEW"),
      (.storeDamaged, 9, "LINK_STORE_DAMAGED"),
      (.storeNotWritable, 10, "LINK_STORE_NOT_WRITABLE"),
      (.changesDoNotFit, 11, "LINK_CHANGES_DO_NOT_FIT"),
      (.storeError, 12, "LINK_STORE_ERROR"),
      (.internalError, 13, "LINK_INTERNAL_ERROR"),
      (.viewLent, 14, "LINK_VIEW_LENT"),
      (.storeMoved, 15, "LINK_STORE_MOVED"),
      (.badArgument, 17, "LINK_BAD_ARGUMENT"),
    ]
    for (status, number, name) in statuses {
      #expect(status.rawValue == number && status.name == name && status.description == name)
    }
    for number in [-1, 0x7FFF_FFFF, Int.max] {
      #expect(LinkError.Status(rawValue: number).name == "LINK_UNKNOWN_STATUS", "\(number)")
    }
  }

  @Test func anErrorDescribesItselfWithItsStatusName() {
    #expect(
      LinkError(status: .badDocument, message: "bad delta: x").description
        == "LINK_BAD_DOCUMENT: bad delta: x")
    #expect(LinkError(status: .outOfMemory, message: "").description == "LINK_OUT_OF_MEMORY")
  }

  @Test func theLibraryIsTheOneTheHeaderDescribes() {
    let number = LinkLibrary.versionNumber
    #expect(number == LinkLibrary.headerVersionNumber)
    #expect(LinkLibrary.version == "\(number / 10000).\(number / 100 % 100).\(number % 100)")
  }
}
