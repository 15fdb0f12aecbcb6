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
