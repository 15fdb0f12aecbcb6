# Compiles registry_check.cpp with the build's compiler, as it is and with each fault, and
# checks that the faultless file compiles and that each fault is stopped by the registry's
# check with its message.
#   cmake -DCOMPILER=<c++> -DINCLUDE=<harness/include> -DSOURCE=<registry_check.cpp>
#         -P check_registry.cmake
cmake_minimum_required(VERSION 3.25)
set(listing "the registry must list each test this file declares with HARNESS_TEST exactly once")
set(order "the registry must be sorted by test name")
set(faults NONE LEAVE_OUT_FIRST LEAVE_OUT_MIDDLE LEAVE_OUT_LAST LIST_ONE_TWICE OUT_OF_ORDER)
set(messages "" "${listing}" "${listing}" "${listing}" "${listing}" "${order}")
set(failures "")
foreach(fault message IN ZIP_LISTS faults messages)
  execute_process(
    COMMAND ${COMPILER} -std=c++23 -fsyntax-only -D${fault} -I${INCLUDE} ${SOURCE}
    OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
  if(fault STREQUAL "NONE")
    if(NOT status EQUAL 0)
      string(APPEND failures "the faultless file does not compile:\n${out}${err}\n")
    endif()
  elseif(status EQUAL 0)
    string(APPEND failures "${fault}: compiles\n")
  else()
    string(FIND "${err}" "${message}" at)
    if(at EQUAL -1)
      string(APPEND failures "${fault}: fails without \"${message}\":\n${out}${err}\n")
    endif()
  endif()
endforeach()
if(NOT failures STREQUAL "")
  message(FATAL_ERROR "${failures}")
endif()
