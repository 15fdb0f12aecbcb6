# Runs the self-test with --logfile LOGFILE and checks the outcome.
#   cmake -DPROGRAM=<exe> [-DEMULATOR=<wine>] -DLOGFILE=<path> -DREASON=<regex> -P check_logfile.cmake
# With REASON empty the log must be written: status 0 and one line for the test in the file.
# Otherwise the run must end with status 101 and, after the deprecation warning, the line
# "error: io error when listing tests: " and a reason matching REASON on standard error.
cmake_minimum_required(VERSION 3.25)
set(command ${PROGRAM} --test-threads 1 --logfile ${LOGFILE} passes_and)
if(DEFINED EMULATOR AND NOT EMULATOR STREQUAL "")
  list(PREPEND command ${EMULATOR})
endif()
execute_process(COMMAND ${command} OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
string(REPLACE "\r\n" "\n" err "${err}")
set(warning "warning: `--logfile` is deprecated\n")
if(REASON STREQUAL "")
  file(READ "${LOGFILE}" log)
  string(REPLACE "\r\n" "\n" log "${log}")
  if(NOT status EQUAL 0 OR NOT err STREQUAL warning OR NOT log STREQUAL "ok selftest::passes_and_prints\n")
    message(FATAL_ERROR "status ${status}\nstandard error:\n${err}\nlog:\n${log}")
  endif()
  return()
endif()
if(NOT status EQUAL 101)
  message(FATAL_ERROR "status ${status} instead of 101\n${out}\n${err}")
endif()
if(NOT err MATCHES "^${warning}error: io error when listing tests: (${REASON})\n$")
  message(FATAL_ERROR "standard error is not the warning and the io error (${REASON}):\n${err}")
endif()
