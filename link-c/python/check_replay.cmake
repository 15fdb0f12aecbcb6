# cmake -DPYTHON=... -DLIBRARY=... -DSCRIPT=replay_exchange.py -DRECORDING=... -DEXPECTED=...
#       -DWORK_DIR=... -DMODE=whole|halves -P check_replay.cmake
# whole: replays RECORDING in one run and compares the output with EXPECTED byte for byte.
# halves: replays it in two runs with --store, a new process for each, the second resuming
# from the file the first saved; the second half is the whole recording with its first lines
# left empty, so that its line numbers stay those of the recording. The first output without
# its closing two lines, then the second without its heading and its start line (the rows
# it resumed with), must be EXPECTED.
foreach(variable IN ITEMS PYTHON LIBRARY SCRIPT RECORDING EXPECTED WORK_DIR MODE)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "check_replay.cmake: ${variable} is not set")
  endif()
endforeach()

set(ENV{LINK_CLIENT_LIBRARY} "${LIBRARY}")
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")

# replay(<output file> <args...>): runs the replay (-B: no __pycache__ in the source tree).
function(replay output)
  execute_process(COMMAND "${PYTHON}" -B "${SCRIPT}" ${ARGN}
    WORKING_DIRECTORY "${WORK_DIR}"
    OUTPUT_FILE "${output}"
    ERROR_VARIABLE errors
    RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "replay_exchange.py ${ARGN} failed (${status}):\n${errors}")
  endif()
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
  set(actual "${WORK_DIR}/whole.out")
  replay("${actual}" "${RECORDING}")
elseif(MODE STREQUAL "halves")
  file(READ "${RECORDING}" recording)
  count_lines("${recording}" lines)
  math(EXPR half "${lines} / 2")
  split_after_lines("${recording}" ${half} first second)
  string(REPEAT "\n" ${half} blank_lines)
  file(WRITE "${WORK_DIR}/first.jsonl" "${first}")
  file(WRITE "${WORK_DIR}/second.jsonl" "${blank_lines}${second}")
  replay("${WORK_DIR}/first.out" --store view.db first.jsonl)
  replay("${WORK_DIR}/second.out" --store view.db second.jsonl)

  file(READ "${WORK_DIR}/first.out" first_out)
  file(READ "${WORK_DIR}/second.out" second_out)
  count_lines("${first_out}" first_lines)
  math(EXPR first_kept "${first_lines} - 2")
  split_after_lines("${first_out}" ${first_kept} first_table closing)
  split_after_lines("${second_out}" 2 heading second_table)
  set(actual "${WORK_DIR}/both.out")
  file(WRITE "${actual}" "${first_table}${second_table}")
else()
  message(FATAL_ERROR "check_replay.cmake: MODE must be whole or halves, not ${MODE}")
endif()

execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${EXPECTED}" "${actual}"
  RESULT_VARIABLE differs)
if(NOT differs EQUAL 0)
  file(READ "${EXPECTED}" expected_text)
  file(READ "${actual}" actual_text)
  # NOTICE prints the texts as they are; FATAL_ERROR would reflow them.
  message(NOTICE "Expected:\n${expected_text}\nActual:\n${actual_text}")
  message(FATAL_ERROR "The replay's output (${actual}) differs from ${EXPECTED}.")
endif()
