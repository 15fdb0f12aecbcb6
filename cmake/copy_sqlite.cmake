# Copies the pinned SQLite amalgamation (sqlite3.c, sqlite3.h) from the cache folder into the
# build folder, for the Linux shared library that compiles it in, after checking each file's
# SHA-256 against the pin. Run at build time by cmake/sqlite.cmake's custom command:
#   cmake -DFROM=<cache>/sqlite-<version> -DTO=<build folder> -DC_SHA256=<sum> -DH_SHA256=<sum>
#         -DFETCH=<the command that fetches it> -P copy_sqlite.cmake
# A missing file or a wrong sum fails the build with the command to run; nothing is copied.
cmake_minimum_required(VERSION 3.25)

foreach(required FROM TO C_SHA256 H_SHA256 FETCH)
  if(NOT DEFINED ${required})
    message(FATAL_ERROR "copy_sqlite.cmake: ${required} is not set")
  endif()
endforeach()

foreach(file IN ITEMS sqlite3.c sqlite3.h)
  if(file STREQUAL "sqlite3.c")
    set(expected "${C_SHA256}")
  else()
    set(expected "${H_SHA256}")
  endif()
  set(path "${FROM}/${file}")
  if(NOT EXISTS "${path}")
    message(FATAL_ERROR "The SQLite amalgamation that the Linux shared library compiles in is "
      "missing: ${path} does not exist. Download it into the cache folder with\n  ${FETCH}\n"
      "(tools/setup runs it for ./test), then build again.")
  endif()
  file(SHA256 "${path}" actual)
  if(NOT actual STREQUAL expected)
    message(FATAL_ERROR "${path} has SHA-256 ${actual}, but cmake/sqlite.pin says "
      "${expected}. Fetch the pinned file again with\n  ${FETCH}")
  endif()
endforeach()

file(MAKE_DIRECTORY "${TO}")
foreach(file IN ITEMS sqlite3.c sqlite3.h)
  file(COPY_FILE "${FROM}/${file}" "${TO}/${file}")
endforeach()
