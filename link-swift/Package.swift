// swift-tools-version:6.0
import PackageDescription

let package = Package(
  name: "LinkClient",
  products: [
    .library(name: "LinkClient", targets: ["LinkClient"])
  ],
  targets: [
    .systemLibrary(name: "CLinkClient", pkgConfig: "link_client_c"),
    .target(name: "LinkClient", dependencies: ["CLinkClient"]),
    // The C heap's bytes in use (glibc), for the tests that check that nothing leaks.
    .target(name: "HeapProbe", path: "Tests/HeapProbe"),
    .testTarget(name: "LinkClientTests", dependencies: ["LinkClient", "HeapProbe"]),
    // A failed save, in a process of its own: the limit it sets holds for the whole process.
    .executableTarget(
      name: "SaveFailureCheck", dependencies: ["LinkClient"], path: "Tests/SaveFailureCheck"),
  ]
)
