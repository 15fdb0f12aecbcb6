# Runs a program and compares its standard output with a file, byte for byte; it must exit
# with status 0 and print nothing on standard error. Called as
#   cmake -DPROGRAM=<exe> [-DEMULATOR=<wine>] [-DARGS=a|b] [-DREMOVE=<file>] -DEXPECTED=<file>
#         -P compare_output.cmake
# REMOVE names a file deleted before the run (a store left by an earlier run). The program
# runs in the current folder.
cmake_minimum_required(VERSION 3.25)

foreach(required PROGRAM EXPECTED)
  if(NOT DEFINED ${required})
    message(FATAL_ERROR "compare_output.cmake: ${required} is not set")
  endif()
endforeach()
set(arguments)
if(DEFINED ARGS AND NOT ARGS STREQUAL "")
  string(REPLACE "|" ";" arguments "${ARGS}")
endif()
set(command)
if(DEFINED EMULATOR AND NOT EMULATOR STREQUAL "")
  string(REPLACE " " ";" command "${EMULATOR}")
endif()
list(APPEND command "${PROGRAM}" ${arguments})
if(DEFINED REMOVE AND NOT REMOVE STREQUAL "")
  file(REMOVE "${REMOVE}" "${REMOVE}-wal" "${REMOVE}-shm" "${REMOVE}-journal")
endif()

execute_process(COMMAND ${command}
  OUTPUT_VARIABLE actual ERROR_VARIABLE errors RESULT_VARIABLE status)
file(READ "${EXPECTED}" expected)
set(failures "")
if(NOT status STREQUAL "0")
  string(APPEND failures "exit status ${status}\n")
endif()
if(NOT errors STREQUAL "")
  string(APPEND failures "standard error:\n${errors}\n")
endif()
if(NOT actual STREQUAL expected)
  string(APPEND failures "standard output differs from ${EXPECTED}.\n--- expected\n${expected}--- actual\n${actual}")
endif()
if(NOT failures STREQUAL "")
  list(JOIN command " " shown)
  message(FATAL_ERROR "${shown}\n${failures}")
endif()
