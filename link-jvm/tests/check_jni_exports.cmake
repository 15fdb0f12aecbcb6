# Checks that the JNI library exports the JVM's entry points JNI_OnLoad and JNI_OnUnload and
# nothing else: the C interface, the C++ libraries, SQLite and the C++ runtime linked into it
# stay local, so that they never clash with another copy in the same process (the app's own
# liblink_client_c.so, another JNI library's SQLite). Called as
#   cmake -DLIBRARY=<.so> -DNM=<nm> -P check_jni_exports.cmake
cmake_minimum_required(VERSION 3.25)

foreach(required LIBRARY NM)
  if(NOT DEFINED ${required})
    message(FATAL_ERROR "check_jni_exports.cmake: ${required} is not set")
  endif()
endforeach()
execute_process(COMMAND ${NM} -D --defined-only "${LIBRARY}"
  OUTPUT_VARIABLE listing RESULT_VARIABLE status ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${LIBRARY} (status ${status}): ${errors}")
endif()
# "address type name" per line; the version node of a version script shows as an absolute
# symbol (type A) of its own name, and is not a function.
string(REGEX MATCHALL "[^\n]+" lines "${listing}")
set(exported)
foreach(line IN LISTS lines)
  if(line MATCHES "^[0-9a-fA-F]* ([A-Za-z]) (.+)$" AND NOT CMAKE_MATCH_1 STREQUAL "A")
    list(APPEND exported "${CMAKE_MATCH_2}")
  endif()
endforeach()
list(SORT exported)
if(NOT exported STREQUAL "JNI_OnLoad;JNI_OnUnload")
  message(FATAL_ERROR "${LIBRARY} exports '${exported}', not only JNI_OnLoad and JNI_OnUnload:\n"
    "${listing}")
endif()
message(STATUS "${LIBRARY} exports only: ${exported}")
