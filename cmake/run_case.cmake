# Runs one command line of a test program and compares its standard output, standard error
# and exit status with the expected ones. Called as
#   cmake -DPROGRAM=<exe> [-DEMULATOR=<wine>] [-DARGS=a|b|c] [-DENV=K=V|K=V]
#         [-DWRAPPER=cmd|arg] -DSTATUS=<n> -DEXPECTED=<dir/name> [-DSORT=ON] -P run_case.cmake
# WRAPPER is a command that runs the program (and its emulator), such as taskset|-c|0.
# EXPECTED names <name>.out and <name>.err (a missing file means empty output). Before the
# comparison, CR LF becomes LF, the run time "finished in N.NNs" becomes "finished in T.TTs"
# and the program name after "Usage: " becomes PROG. With SORT the lines of standard output
# are compared in sorted order (for runs whose result lines may come in any order). With
# LINK_UPDATE_EXPECTED=1 in the environment the expected files are rewritten from this run
# instead (review them before committing).
cmake_minimum_required(VERSION 3.25)

foreach(required PROGRAM STATUS EXPECTED)
  if(NOT DEFINED ${required})
    message(FATAL_ERROR "run_case.cmake: ${required} is not set")
  endif()
endforeach()

set(arguments)
if(DEFINED ARGS AND NOT ARGS STREQUAL "")
  string(REPLACE "|" ";" arguments "${ARGS}")
endif()
set(environment)
if(DEFINED ENV AND NOT ENV STREQUAL "")
  string(REPLACE "|" ";" environment "${ENV}")
endif()
set(wrapper)
if(DEFINED WRAPPER AND NOT WRAPPER STREQUAL "")
  string(REPLACE "|" ";" wrapper "${WRAPPER}")
endif()

# The harness's own variables come only from the case, never from the caller's shell.
set(command ${CMAKE_COMMAND} -E env --unset=LINK_TEST_THREADS --unset=LINK_TEST_NOCAPTURE
  --unset=LINK_BACKTRACE ${environment})
list(APPEND command ${wrapper})
if(DEFINED EMULATOR AND NOT EMULATOR STREQUAL "")
  list(APPEND command ${EMULATOR})
endif()
list(APPEND command ${PROGRAM} ${arguments})

execute_process(COMMAND ${command}
  OUTPUT_VARIABLE actual_out ERROR_VARIABLE actual_err RESULT_VARIABLE actual_status)

function(normalise variable)
  set(text "${${variable}}")
  string(REPLACE "\r\n" "\n" text "${text}")
  string(REGEX REPLACE "finished in [0-9]+\\.[0-9][0-9]s" "finished in T.TTs" text "${text}")
  string(REGEX REPLACE "Usage: [^\n]* \\[OPTIONS\\]" "Usage: PROG [OPTIONS]" text "${text}")
  if(SORT)
    # Brackets and semicolons mean something to CMake lists: hide them while sorting.
    string(REPLACE "[" "<lb>" text "${text}")
    string(REPLACE "]" "<rb>" text "${text}")
    string(REPLACE ";" "<sc>" text "${text}")
    string(REPLACE "\n" ";" lines "${text}")
    list(SORT lines)
    list(JOIN lines "\n" text)
    string(REPLACE "<sc>" ";" text "${text}")
    string(REPLACE "<rb>" "]" text "${text}")
    string(REPLACE "<lb>" "[" text "${text}")
  endif()
  set(${variable} "${text}" PARENT_SCOPE)
endfunction()

normalise(actual_out)
normalise(actual_err)

if("$ENV{LINK_UPDATE_EXPECTED}")
  # An empty output has no file.
  foreach(stream out err)
    if(actual_${stream} STREQUAL "")
      file(REMOVE "${EXPECTED}.${stream}")
    else()
      file(WRITE "${EXPECTED}.${stream}" "${actual_${stream}}")
    endif()
  endforeach()
  message(STATUS "updated ${EXPECTED} (status ${actual_status})")
  return()
endif()

set(expected_out "")
set(expected_err "")
if(EXISTS "${EXPECTED}.out")
  file(READ "${EXPECTED}.out" expected_out)
endif()
if(EXISTS "${EXPECTED}.err")
  file(READ "${EXPECTED}.err" expected_err)
endif()
normalise(expected_out)
normalise(expected_err)

set(failures "")
if(NOT actual_status STREQUAL STATUS)
  string(APPEND failures "exit status: expected ${STATUS}, got ${actual_status}\n")
endif()
if(NOT actual_out STREQUAL expected_out)
  string(APPEND failures "standard output differs.\n--- expected\n${expected_out}\n--- actual\n${actual_out}\n")
endif()
if(NOT actual_err STREQUAL expected_err)
  string(APPEND failures "standard error differs.\n--- expected\n${expected_err}\n--- actual\n${actual_err}\n")
endif()
if(NOT failures STREQUAL "")
  list(JOIN command " " shown)
  message(FATAL_ERROR "${shown}\n${failures}")
endif()
