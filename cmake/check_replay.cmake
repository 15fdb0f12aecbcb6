# Replays the recorded exchange of examples/sync_client through a client (the C programs, the
# Python binding) and compares what it prints with the expected output, byte for byte. Each
# run must exit with status 0 and write nothing on standard error.
#   cmake "-DCOMMAND=<item|item|...>" -DRECORDING=<file> -DEXPECTED=<file> -DWORK_DIR=<folder>
#         -DMODE=whole|store|halves [-DENV=<K=V|K=V...>] -P check_replay.cmake
# COMMAND is the command before the replay's own arguments, its items separated by "|": an
# emulator and a program, or an interpreter and a script. ENV is set for every run. The runs
# happen in WORK_DIR, emptied first.
#   whole   COMMAND RECORDING, once.
#   store   COMMAND --store view.db RECORDING, once, on a new store file.
#   halves  two runs with --store view.db, a new process each, the second resuming from the
#           file the first saved. The second half is the whole recording with its first lines
#           left empty, so that its line numbers stay those of the recording. The first
#           output without its closing two lines, then the second without its heading and
#           its start line (the rows it resumed with), must be EXPECTED.
cmake_minimum_required(VERSION 3.25)

foreach(variable IN ITEMS COMMAND RECORDING EXPECTED WORK_DIR MODE)
  if(NOT DEFINED ${variable} OR "${${variable}}" STREQUAL "")
    message(FATAL_ERROR "check_replay.cmake: ${variable} is not set")
  endif()
endforeach()
string(REPLACE "|" ";" command "${COMMAND}")
if(DEFINED ENV AND NOT ENV STREQUAL "")
  string(REPLACE "|" ";" environment "${ENV}")
  foreach(pair IN LISTS environment)
    string(FIND "${pair}" "=" equals)
    string(SUBSTRING "${pair}" 0 ${equals} name)
    math(EXPR value_start "${equals} + 1")
    string(SUBSTRING "${pair}" ${value_start} -1 value)
    set(ENV{${name}} "${value}")
  endforeach()
endif()
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")

# replay(<output variable> <args...>): one run; its standard output in the variable.
function(replay output)
  execute_process(COMMAND ${command} ${ARGN}
    WORKING_DIRECTORY "${WORK_DIR}"
    OUTPUT_VARIABLE printed
    ERROR_VARIABLE errors
    RESULT_VARIABLE status)
  if(NOT status STREQUAL "0" OR NOT errors STREQUAL "")
    list(JOIN command " " shown)
    list(JOIN ARGN " " arguments)
    message(FATAL_ERROR "${shown} ${arguments}: exit status ${status}\nstandard error:\n${errors}")
  endif()
  set(${output} "${printed}" PARENT_SCOPE)
endfunction()

# The text up to its `count`th line end, and what follows it.
function(split_after_lines text count head_variable tail_variable)
  set(head "")
  set(rest "${text}")
  foreach(i RANGE 1 ${count})
    string(FIND "${rest}" "\n" end)
    if(end EQUAL -1)
      message(FATAL_ERROR "check_replay.cmake: fewer than ${count} lines")
    endif()
    math(EXPR after "${end} + 1")
    string(SUBSTRING "${rest}" 0 ${after} line)
    string(SUBSTRING "${rest}" ${after} -1 rest)
    string(APPEND head "${line}")
  endforeach()
  set(${head_variable} "${head}" PARENT_SCOPE)
  set(${tail_variable} "${rest}" PARENT_SCOPE)
endfunction()

function(count_lines text variable)
  string(REGEX REPLACE "[^\n]" "" ends "${text}")
  string(LENGTH "${ends}" count)
  set(${variable} ${count} PARENT_SCOPE)
endfunction()

if(MODE STREQUAL "whole")
  replay(actual "${RECORDING}")
elseif(MODE STREQUAL "store")
  replay(actual --store view.db "${RECORDING}")
elseif(MODE STREQUAL "halves")
  file(READ "${RECORDING}" recording)
  count_lines("${recording}" lines)
  math(EXPR half "${lines} / 2")
  split_after_lines("${recording}" ${half} first second)
  string(REPEAT "\n" ${half} blank_lines)
  file(WRITE "${WORK_DIR}/first.jsonl" "${first}")
  file(WRITE "${WORK_DIR}/second.jsonl" "${blank_lines}${second}")
  replay(first_out --store view.db first.jsonl)
  replay(second_out --store view.db second.jsonl)
  count_lines("${first_out}" first_lines)
  math(EXPR first_kept "${first_lines} - 2")
  split_after_lines("${first_out}" ${first_kept} first_table closing)
  split_after_lines("${second_out}" 2 heading second_table)
  set(actual "${first_table}${second_table}")
else()
  message(FATAL_ERROR "check_replay.cmake: MODE must be whole, store or halves, not ${MODE}")
endif()

file(READ "${EXPECTED}" expected)
if(NOT actual STREQUAL expected)
  file(WRITE "${WORK_DIR}/actual.out" "${actual}")
  # NOTICE prints the texts as they are; FATAL_ERROR would reflow them.
  message(NOTICE "Expected:\n${expected}\nActual:\n${actual}")
  message(FATAL_ERROR "The replay's output (${WORK_DIR}/actual.out) differs from ${EXPECTED}.")
endif()
