# nlohmann/json, header-only (for the Windows cross build the toolchain file points at it).
find_package(nlohmann_json 3.11 REQUIRED)
