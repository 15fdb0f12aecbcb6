# link_rebuild_static(<name> FROM <target> [HIDDEN] [EXCLUDE_FROM_ALL]
#                     [REPLACE <libraries...>] [WITH <libraries...>] [DEFINITIONS <definitions...>])
# A static library of <target>'s sources compiled again, with its include folders,
# definitions and libraries, but with the libraries REPLACE (as <target> links them: by name
# or alias) left out and those of WITH linked first in their place, so that their headers are
# the ones found, and with DEFINITIONS added to its own.
#   HIDDEN            position-independent with its symbols hidden, for a shared library whose
#                     only interface is C: the C interface's shared library carries the store
#                     and the session built on the pinned SQLite this way, and the JNI library
#                     the C interface itself.
#   EXCLUDE_FROM_ALL  built only for what links it (a variant for one test program).
# The copies for tests and benchmarks (a store that does not sync its commits, a view that
# keeps no consistency answer) are made the same way with DEFINITIONS.
function(link_rebuild_static name)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "HIDDEN;EXCLUDE_FROM_ALL" "FROM"
    "REPLACE;WITH;DEFINITIONS")
  get_target_property(sources ${ARG_FROM} SOURCES)
  get_target_property(folder ${ARG_FROM} SOURCE_DIR)
  list(TRANSFORM sources PREPEND "${folder}/" REGEX "^[^/]")
  get_target_property(libraries ${ARG_FROM} LINK_LIBRARIES)
  if(NOT libraries)
    set(libraries "")
  endif()
  if(ARG_REPLACE)
    list(REMOVE_ITEM libraries ${ARG_REPLACE})
  endif()
  set(exclude "")
  if(ARG_EXCLUDE_FROM_ALL)
    set(exclude EXCLUDE_FROM_ALL)
  endif()
  add_library(${name} STATIC ${exclude} ${sources})
  target_include_directories(${name}
    PUBLIC $<TARGET_PROPERTY:${ARG_FROM},INTERFACE_INCLUDE_DIRECTORIES>
    PRIVATE $<TARGET_PROPERTY:${ARG_FROM},INCLUDE_DIRECTORIES>)
  target_compile_definitions(${name}
    PRIVATE $<TARGET_PROPERTY:${ARG_FROM},COMPILE_DEFINITIONS> ${ARG_DEFINITIONS})
  target_compile_features(${name} PUBLIC cxx_std_23)
  target_link_libraries(${name} PUBLIC ${ARG_WITH} ${libraries})
  if(ARG_HIDDEN)
    set_target_properties(${name} PROPERTIES
      POSITION_INDEPENDENT_CODE ON
      CXX_VISIBILITY_PRESET hidden
      VISIBILITY_INLINES_HIDDEN ON)
  endif()
  link_enable_warnings(${name})
endfunction()
