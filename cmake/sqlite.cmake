# SQLite 3 under one target name on both platforms: link::sqlite3.
#   Linux    Debian's libsqlite3-dev, found with find_package(SQLite3) (SQLite::SQLite3).
#   Windows  a static library compiled here from the pinned amalgamation (cmake/sqlite.pin),
#            which tools/fetch-sqlite puts into ${LINK_CACHE_DIR}/sqlite-<version>/.
# Sets LINK_SQLITE_VERSION to the version the build uses (on Windows the pinned one).
# On Linux with LINK_CLIENT_SHARED also link_sqlite3_bundled: the pinned amalgamation as a
# position-independent static library with hidden symbols, which the C interface's shared
# library compiles in so that it needs no SQLite on the machine that runs it. Its sources
# are copied from the cache (and checked) when it is built, not when the build is
# configured, so that a build of other targets (./run) needs no amalgamation.
# Include it from the top-level CMakeLists.txt: the Windows branch enables the C language,
# which CMake allows only at the top level of the project.

# The pin: KEY=VALUE lines, shared with tools/fetch-sqlite.
file(STRINGS "${CMAKE_CURRENT_LIST_DIR}/sqlite.pin" _link_sqlite_pin REGEX "^[A-Z0-9_]+=")
foreach(_link_line IN LISTS _link_sqlite_pin)
  string(REGEX MATCH "^([A-Z0-9_]+)=(.*)$" _link_match "${_link_line}")
  set(_link_sqlite_${CMAKE_MATCH_1} "${CMAKE_MATCH_2}")
endforeach()
foreach(_link_key IN ITEMS SQLITE_VERSION SQLITE3_C_SHA256 SQLITE3_H_SHA256)
  if("${_link_sqlite_${_link_key}}" STREQUAL "")
    message(FATAL_ERROR "cmake/sqlite.pin has no ${_link_key}")
  endif()
endforeach()
set(LINK_SQLITE_VERSION "${_link_sqlite_SQLITE_VERSION}")

# The same default as tools/fetch-sqlite; the environment is read at the first configure only.
if(NOT "$ENV{LINK_CACHE_DIR}" STREQUAL "")
  set(_link_cache_default "$ENV{LINK_CACHE_DIR}")
elseif(NOT "$ENV{XDG_CACHE_HOME}" STREQUAL "")
  set(_link_cache_default "$ENV{XDG_CACHE_HOME}/link-client")
else()
  set(_link_cache_default "$ENV{HOME}/.cache/link-client")
endif()
set(LINK_CACHE_DIR "${_link_cache_default}" CACHE PATH
  "Folder of downloaded build inputs (the SQLite amalgamation is in sqlite-<version>/)")

set(_link_sqlite_dir "${LINK_CACHE_DIR}/sqlite-${LINK_SQLITE_VERSION}")

# The compile-time options of every SQLite built here (see the Windows branch below).
set(_link_sqlite_definitions
  SQLITE_THREADSAFE=1
  SQLITE_OMIT_LOAD_EXTENSION
  SQLITE_DEFAULT_MEMSTATUS=0)

if(NOT WIN32)
  find_package(SQLite3 REQUIRED)
  add_library(link_sqlite3 INTERFACE)
  target_link_libraries(link_sqlite3 INTERFACE SQLite::SQLite3)
  add_library(link::sqlite3 ALIAS link_sqlite3)
  set(LINK_SQLITE_VERSION "${SQLite3_VERSION}")
  if(NOT LINK_CLIENT_SHARED)
    return()
  endif()

  # The amalgamation, copied into the build folder after its sums are checked again.
  set(_link_bundled_dir "${CMAKE_BINARY_DIR}/sqlite-bundled")
  set(_link_bundled_depends "${CMAKE_CURRENT_LIST_DIR}/sqlite.pin"
    "${CMAKE_CURRENT_LIST_DIR}/copy_sqlite.cmake")
  foreach(_link_file IN ITEMS sqlite3.c sqlite3.h)
    # A file fetched after this configure is found by the copy all the same; one there now is
    # also a dependency, so that the copy is made again when it changes.
    if(EXISTS "${_link_sqlite_dir}/${_link_file}")
      list(APPEND _link_bundled_depends "${_link_sqlite_dir}/${_link_file}")
    endif()
  endforeach()
  add_custom_command(
    OUTPUT "${_link_bundled_dir}/sqlite3.c" "${_link_bundled_dir}/sqlite3.h"
    COMMAND ${CMAKE_COMMAND} "-DFROM=${_link_sqlite_dir}" "-DTO=${_link_bundled_dir}"
      "-DC_SHA256=${_link_sqlite_SQLITE3_C_SHA256}" "-DH_SHA256=${_link_sqlite_SQLITE3_H_SHA256}"
      "-DFETCH=LINK_CACHE_DIR='${LINK_CACHE_DIR}' ${PROJECT_SOURCE_DIR}/tools/fetch-sqlite"
      -P "${CMAKE_CURRENT_LIST_DIR}/copy_sqlite.cmake"
    DEPENDS ${_link_bundled_depends}
    COMMENT "Checking and copying the SQLite ${_link_sqlite_SQLITE_VERSION} amalgamation"
    VERBATIM)
  add_custom_target(link_sqlite3_amalgamation
    DEPENDS "${_link_bundled_dir}/sqlite3.c" "${_link_bundled_dir}/sqlite3.h")

  add_library(link_sqlite3_bundled STATIC "${_link_bundled_dir}/sqlite3.c")
  add_dependencies(link_sqlite3_bundled link_sqlite3_amalgamation)
  # Before the system's /usr/include/sqlite3.h for every target that links it.
  target_include_directories(link_sqlite3_bundled SYSTEM BEFORE PUBLIC "${_link_bundled_dir}")
  target_compile_options(link_sqlite3_bundled PRIVATE -w)
  target_compile_definitions(link_sqlite3_bundled PRIVATE ${_link_sqlite_definitions})
  set_target_properties(link_sqlite3_bundled PROPERTIES
    POSITION_INDEPENDENT_CODE ON
    C_VISIBILITY_PRESET hidden)
  # SQLite's own use of the system: threads (in libc since glibc 2.34) and libm.
  target_link_libraries(link_sqlite3_bundled PRIVATE m)
  return()
endif()
# The files are checked at every configure: a file changed since tools/fetch-sqlite put it
# there must not be compiled into the program.
foreach(_link_file IN ITEMS sqlite3.c sqlite3.h)
  string(REPLACE "3." "3_" _link_key "${_link_file}")
  string(TOUPPER "${_link_key}" _link_key)
  set(_link_expected "${_link_sqlite_${_link_key}_SHA256}")
  set(_link_path "${_link_sqlite_dir}/${_link_file}")
  if(NOT EXISTS "${_link_path}")
    message(FATAL_ERROR "The SQLite ${LINK_SQLITE_VERSION} amalgamation for the Windows build "
      "is missing: ${_link_path} does not exist. Download it into the cache folder with\n"
      "  LINK_CACHE_DIR='${LINK_CACHE_DIR}' ${PROJECT_SOURCE_DIR}/tools/fetch-sqlite\n"
      "(tools/setup runs it too), then configure again.")
  endif()
  file(SHA256 "${_link_path}" _link_actual)
  if(NOT _link_actual STREQUAL _link_expected)
    message(FATAL_ERROR "${_link_path} has SHA-256 ${_link_actual}, but cmake/sqlite.pin "
      "says ${_link_expected}. Fetch the pinned file again with\n"
      "  LINK_CACHE_DIR='${LINK_CACHE_DIR}' ${PROJECT_SOURCE_DIR}/tools/fetch-sqlite")
  endif()
endforeach()

enable_language(C)
add_library(link_sqlite3 STATIC "${_link_sqlite_dir}/sqlite3.c")
add_library(link::sqlite3 ALIAS link_sqlite3)
# SYSTEM: warnings of the project's targets do not reach into sqlite3.h.
target_include_directories(link_sqlite3 SYSTEM PUBLIC "${_link_sqlite_dir}")
# Third-party code: none of the project's warnings and no -Werror (link_enable_warnings is
# not applied); -w keeps the compiler's default warnings about its code out of the build log.
target_compile_options(link_sqlite3 PRIVATE -w)
# Compile-time options:
#   SQLITE_THREADSAFE=1         serialized: a connection may be used from any thread, as with
#                               Debian's build.
#   SQLITE_OMIT_LOAD_EXTENSION  no loading of DLLs into the program through SQL or the API.
#   SQLITE_DEFAULT_MEMSTATUS=0  no global lock around each allocation for statistics that
#                               nothing reads.
# What an SQL statement could notice is left at SQLite's defaults, which Debian's build keeps
# too: double-quoted string literals accepted (SQLITE_DQS), foreign keys off until PRAGMA
# foreign_keys=ON (SQLITE_DEFAULT_FOREIGN_KEYS), synchronous=FULL in WAL mode as in the
# others (SQLITE_DEFAULT_WAL_SYNCHRONOUS). Changing one here alone would make the platforms
# disagree; code that relies on a setting makes it on each connection, which works the same
# on both: PRAGMA foreign_keys, PRAGMA synchronous, sqlite3_db_config with
# SQLITE_DBCONFIG_DQS_DML and SQLITE_DBCONFIG_DQS_DDL. Debian's build also has extensions
# that this one lacks (FTS3 to FTS5, R*Tree, math functions, URI file names without
# SQLITE_OPEN_URI): code for both platforms uses none of them.
target_compile_definitions(link_sqlite3 PRIVATE ${_link_sqlite_definitions})
