import CLinkClient

/// The C library this module runs on.
public enum LinkLibrary {
  /// The loaded library's version, such as "0.1.0".
  public static var version: String { String(cString: link_version()) }

  /// The loaded library's version as a number: MAJOR * 10000 + MINOR * 100 + PATCH (0.1.0 is
  /// 100).
  public static var versionNumber: UInt32 { link_version_number() }

  /// The version of the header this module was compiled against, as the same number: it
  /// differs from `versionNumber` when the app runs with another library than it was built
  /// with.
  public static let headerVersionNumber: UInt32 =
    UInt32(LINK_CLIENT_VERSION_MAJOR) * 10000 + UInt32(LINK_CLIENT_VERSION_MINOR) * 100
    + UInt32(LINK_CLIENT_VERSION_PATCH)
}
