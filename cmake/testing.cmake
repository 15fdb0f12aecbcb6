# link_add_test_program(<name> SOURCES <files...> LIBRARIES <targets...>)
# A test program built on the harness and registered with CTest under its own name. In the
# Windows build CTest runs it through CMAKE_CROSSCOMPILING_EMULATOR (Wine).
function(link_add_test_program name)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "" "SOURCES;LIBRARIES")
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE link::harness ${ARG_LIBRARIES})
  link_enable_warnings(${name})
  add_test(NAME ${name} COMMAND ${name})
  link_test_environment(${name})
endfunction()

# link_add_test_programs(PREFIX <prefix> [DIRECTORY <folder>] [LIBRARIES <targets...>]
#                        [EXCLUDE <file names...>])
# One test program for each *_tests.cpp file in <folder> (by default the calling folder),
# named <prefix>-<file name without .cpp, dashes for underscores>: merge_tests.cpp with
# PREFIX link-client is link-client-merge-tests. A new file is built and run without
# touching a list: the glob is checked again at each build. The programs' names are left in
# LINK_TEST_PROGRAMS in the caller's scope. EXCLUDE names files that the folder builds
# otherwise (by hand, because they need more than a test program). A folder without such files is an error, so that a moved folder does not
# silently lose its tests.
function(link_add_test_programs)
  cmake_parse_arguments(PARSE_ARGV 0 ARG "" "PREFIX;DIRECTORY" "LIBRARIES;EXCLUDE")
  if(NOT ARG_DIRECTORY)
    set(ARG_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  file(GLOB sources CONFIGURE_DEPENDS ${ARG_DIRECTORY}/*_tests.cpp)
  if(NOT sources)
    message(FATAL_ERROR "link_add_test_programs: no *_tests.cpp file in ${ARG_DIRECTORY}")
  endif()
  set(programs "")
  foreach(source IN LISTS sources)
    get_filename_component(name ${source} NAME)
    if(name IN_LIST ARG_EXCLUDE)
      continue()
    endif()
    get_filename_component(stem ${source} NAME_WE)
    string(REPLACE "_" "-" program "${ARG_PREFIX}-${stem}")
    link_add_test_program(${program} SOURCES ${source} LIBRARIES ${ARG_LIBRARIES})
    list(APPEND programs ${program})
  endforeach()
  set(LINK_TEST_PROGRAMS ${programs} PARENT_SCOPE)
endfunction()

# The tests that also run under ThreadSanitizer: the tsan preset builds the target
# threaded-tests and runs the tests labelled "threaded", and both come from here.
# link_threaded_tests(), called at the end of a folder's CMakeLists.txt, marks every test and
# every program that folder added.
if(NOT TARGET threaded-tests)
  add_custom_target(threaded-tests)
endif()
function(link_threaded_tests)
  get_property(tests DIRECTORY PROPERTY TESTS)
  if(tests)
    set_property(TEST ${tests} APPEND PROPERTY LABELS threaded)
  endif()
  get_property(targets DIRECTORY PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE")
      add_dependencies(threaded-tests ${target})
    endif()
  endforeach()
endfunction()

# Wine keeps its own messages and its prefix out of the way of the tests.
function(link_test_environment test)
  if(CMAKE_CROSSCOMPILING)
    set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT
      "WINEDEBUG=-all" "WINEPREFIX=${PROJECT_BINARY_DIR}/wineprefix")
  endif()
endfunction()

# link_cli_case(<test> PROGRAM <target> STATUS <n> EXPECTED <path without extension>
#               [ARGS <args...>] [ENV <K=V...>] [WRAPPER <command...>] [SORT])
# A CTest test that runs <target> with ARGS (through Wine in the Windows build; under WRAPPER,
# such as `taskset -c 0`, when given) and compares its output and exit status with
# EXPECTED.out / EXPECTED.err (see run_case.cmake).
function(link_cli_case test)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "SORT" "PROGRAM;STATUS;EXPECTED" "ARGS;ENV;WRAPPER")
  list(JOIN ARG_ARGS "|" joined_args)
  list(JOIN ARG_ENV "|" joined_env)
  list(JOIN ARG_WRAPPER "|" joined_wrapper)
  set(emulator "")
  if(CMAKE_CROSSCOMPILING AND CMAKE_CROSSCOMPILING_EMULATOR)
    list(JOIN CMAKE_CROSSCOMPILING_EMULATOR " " emulator)
  endif()
  add_test(NAME ${test}
    COMMAND ${CMAKE_COMMAND}
      "-DPROGRAM=$<TARGET_FILE:${ARG_PROGRAM}>" "-DEMULATOR=${emulator}"
      "-DARGS=${joined_args}" "-DENV=${joined_env}" "-DWRAPPER=${joined_wrapper}"
      "-DSTATUS=${ARG_STATUS}"
      "-DEXPECTED=${ARG_EXPECTED}" "-DSORT=${ARG_SORT}"
      -P "${PROJECT_SOURCE_DIR}/cmake/run_case.cmake")
  link_test_environment(${test})
endfunction()
