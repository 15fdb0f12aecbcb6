# Cross build for Windows x86-64 with mingw-w64 (posix thread model), run under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
# C is enabled only where C sources are built (the SQLite amalgamation, cmake/sqlite.cmake).
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
# Static runtime: the programs need no libstdc++ or winpthread DLLs beside them.
# mingw-w64's g++ 12 in C++23 mode emits std::type_info::operator== inline in every object
# that compares types, and libstdc++.a defines it too; unoptimised static links then see two
# definitions of the same function. They are identical, so the linker may keep the first.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -Wl,--allow-multiple-definition")
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 /usr)

# nlohmann/json is header-only and comes from the build machine, whose package names
# /usr/include; the cross compiler must not search that folder (glibc's headers would hide
# mingw-w64's). A private root holds links to just nlohmann's headers and package, and the
# package is taken from there, so its include folder holds nothing else.
set(_link_host_json_root "${CMAKE_BINARY_DIR}/host-json")
if(EXISTS /usr/include/nlohmann/json.hpp AND EXISTS /usr/share/cmake/nlohmann_json)
  file(MAKE_DIRECTORY "${_link_host_json_root}/include" "${_link_host_json_root}/share/cmake")
  if(NOT EXISTS "${_link_host_json_root}/include/nlohmann")
    file(CREATE_LINK /usr/include/nlohmann "${_link_host_json_root}/include/nlohmann" SYMBOLIC)
  endif()
  if(NOT EXISTS "${_link_host_json_root}/share/cmake/nlohmann_json")
    file(CREATE_LINK /usr/share/cmake/nlohmann_json
      "${_link_host_json_root}/share/cmake/nlohmann_json" SYMBOLIC)
  endif()
  set(nlohmann_json_DIR "${_link_host_json_root}/share/cmake/nlohmann_json")
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
