// swift-tools-version:6.0
// A Swift program built against the LinkClient package, as an app would be:
//   swift build -Xlinker -rpath -Xlinker <prefix>/lib, with PKG_CONFIG_PATH=<prefix>/lib/pkgconfig
//   for the C interface installed in <prefix>; then .build/debug/swift_client exchange.jsonl
import PackageDescription

let package = Package(
  name: "swift_client",
  products: [.executable(name: "swift_client", targets: ["SwiftClient"])],
  dependencies: [
    // The package by its folder: its identity is the folder's name.
    .package(path: "../../link-swift")
  ],
  targets: [
    .executableTarget(
      name: "SwiftClient",
      dependencies: [.product(name: "LinkClient", package: "link-swift")])
  ]
)
