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
