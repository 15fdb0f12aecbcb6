# Checks the installed shared libraries' split debug info and states their sizes: each of
# LIBRARIES (file names in PREFIX/lib) must have no .debug_info left and a .gnu_debuglink
# naming <file>.debug, and that file beside it must hold the .debug_info. The sizes measured
# (the stripped library, its .debug file) must be within a fifth of what DOC's table of sizes
# says, so that the figures there stay measured ones. Called as
#   cmake -DPREFIX=<prefix> -DLIBRARIES=<a.so|b.so> -DREADELF=<readelf> -DDOC=<embedding.md>
#         -P check_split_debug.cmake
cmake_minimum_required(VERSION 3.25)

foreach(required PREFIX LIBRARIES READELF DOC)
  if(NOT DEFINED ${required})
    message(FATAL_ERROR "check_split_debug.cmake: ${required} is not set")
  endif()
endforeach()
string(REPLACE "|" ";" libraries "${LIBRARIES}")
file(READ "${DOC}" doc_text)

function(sections out file)
  execute_process(COMMAND "${READELF}" -SW "${file}" OUTPUT_VARIABLE listing
    RESULT_VARIABLE status ERROR_VARIABLE errors)
  if(NOT status STREQUAL "0")
    message(FATAL_ERROR "readelf -SW ${file} failed: ${errors}")
  endif()
  # "  [Nr] .name  TYPE ...": the brackets go first, since ']' would break a CMake list.
  string(REGEX REPLACE "\\[ *[0-9]+\\]" "" listing "${listing}")
  string(REGEX MATCHALL "\n +\\.[a-z_.]+" names "${listing}")
  list(TRANSFORM names STRIP)
  set(${out} "${names}" PARENT_SCOPE)
endfunction()

# A size in the doc's table: "| <name> | <stripped> MiB | <debug> MiB |".
function(doc_sizes stripped debug name)
  string(REPLACE "." "\\." pattern "${name}")
  if(NOT doc_text MATCHES "\n *\\| `${pattern}` \\| ([0-9.]+) MiB \\| ([0-9.]+) MiB \\|")
    message(FATAL_ERROR "${DOC} has no row '| `${name}` | N MiB | N MiB |' of sizes")
  endif()
  set(${stripped} "${CMAKE_MATCH_1}" PARENT_SCOPE)
  set(${debug} "${CMAKE_MATCH_2}" PARENT_SCOPE)
endfunction()

# Whether `bytes` is within a fifth of `mib` MiB (a decimal with up to two places).
function(near out bytes mib)
  string(REGEX MATCH "^([0-9]+)(\\.([0-9]+))?$" parsed "${mib}")
  set(whole "${CMAKE_MATCH_1}")
  set(fraction "${CMAKE_MATCH_3}00")
  string(SUBSTRING "${fraction}" 0 2 fraction)
  math(EXPR stated "(${whole} * 100 + ${fraction}) * 1048576 / 100")
  math(EXPR low "${stated} * 4 / 5")
  math(EXPR high "${stated} * 6 / 5")
  if(bytes GREATER_EQUAL low AND bytes LESS_EQUAL high)
    set(${out} ON PARENT_SCOPE)
  else()
    set(${out} OFF PARENT_SCOPE)
  endif()
endfunction()

function(mib out bytes)
  math(EXPR hundredths "${bytes} * 100 / 1048576")
  math(EXPR whole "${hundredths} / 100")
  math(EXPR fraction "${hundredths} % 100")
  if(fraction LESS 10)
    set(fraction "0${fraction}")
  endif()
  set(${out} "${whole}.${fraction}" PARENT_SCOPE)
endfunction()

set(faults "")
foreach(name IN LISTS libraries)
  set(library "${PREFIX}/lib/${name}")
  set(debug "${library}.debug")
  if(NOT EXISTS "${library}" OR NOT EXISTS "${debug}")
    list(APPEND faults "${name}: the library or ${name}.debug beside it is not installed")
    continue()
  endif()
  sections(library_sections "${library}")
  sections(debug_sections "${debug}")
  if(".debug_info" IN_LIST library_sections)
    list(APPEND faults "${name} still holds its debug info (.debug_info)")
  endif()
  if(NOT ".gnu_debuglink" IN_LIST library_sections)
    list(APPEND faults "${name} has no .gnu_debuglink")
  else()
    execute_process(COMMAND "${READELF}" --string-dump=.gnu_debuglink "${library}"
      OUTPUT_VARIABLE link)
    string(REPLACE "." "\\." pattern "${name}.debug")
    if(NOT link MATCHES "\\] +${pattern}\n")
      list(APPEND faults "${name}'s .gnu_debuglink does not name ${name}.debug: ${link}")
    endif()
  endif()
  if(NOT ".debug_info" IN_LIST debug_sections)
    list(APPEND faults "${name}.debug holds no .debug_info")
  endif()

  file(SIZE "${library}" library_bytes)
  file(SIZE "${debug}" debug_bytes)
  mib(library_mib ${library_bytes})
  mib(debug_mib ${debug_bytes})
  message(STATUS "${name}: ${library_bytes} bytes (${library_mib} MiB) stripped, "
    "${debug_bytes} bytes (${debug_mib} MiB) of debug info beside it")
  string(REGEX REPLACE "\\.so(\\..*)?$" ".so" base "${name}")
  doc_sizes(stated_library stated_debug "${base}")
  near(library_ok ${library_bytes} ${stated_library})
  near(debug_ok ${debug_bytes} ${stated_debug})
  if(NOT library_ok OR NOT debug_ok)
    list(APPEND faults "${base}: measured ${library_mib} MiB stripped and ${debug_mib} MiB of "
      "debug info, where ${DOC} says ${stated_library} and ${stated_debug} MiB: measure "
      "again and update the table")
  endif()
endforeach()
if(faults)
  list(JOIN faults "\n  " faults)
  message(FATAL_ERROR "split debug info:\n  ${faults}")
endif()
