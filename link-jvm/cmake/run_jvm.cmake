# Runs a JVM with -Xcheck:jni (the caller passes it) and fails on what the check reports: it
# prints its findings ("WARNING in native method: ...", "WARNING: JNI local refs: ...", "FATAL
# ERROR in native method: ...") on standard output and lets the program go on and exit 0, so
# an exit status alone would hide them. Also fails on a non-zero exit and on the JVM's own
# warnings ("OpenJDK 64-Bit Server VM warning: ..."). Called as
#   cmake -DJAVA=<java> -DARGS=<a|b|...> [-DEXPECT_JNI_WARNING=ON] -P run_jvm.cmake
# With EXPECT_JNI_WARNING, the run must exit 0 and the check must have reported something:
# the proof that a fault in native code is seen.
cmake_minimum_required(VERSION 3.25)

foreach(required JAVA ARGS)
  if(NOT DEFINED ${required})
    message(FATAL_ERROR "run_jvm.cmake: ${required} is not set")
  endif()
endforeach()
string(REPLACE "|" ";" arguments "${ARGS}")
execute_process(COMMAND "${JAVA}" ${arguments}
  OUTPUT_VARIABLE output ERROR_VARIABLE errors RESULT_VARIABLE status)
# Shown whatever happens, for ctest --output-on-failure.
message(NOTICE "${output}")
if(NOT errors STREQUAL "")
  message(NOTICE "standard error:\n${errors}")
endif()

set(finding_pattern "(^|\n)(WARNING|FATAL ERROR)[^\n]*|VM warning[^\n]*")
string(REGEX MATCH "${finding_pattern}" finding "${output}\n${errors}")
if(EXPECT_JNI_WARNING)
  if(NOT status STREQUAL "0" OR finding STREQUAL "")
    message(FATAL_ERROR "expected the JNI check to report a fault and the run to exit 0; "
      "exit status ${status}, report: '${finding}'")
  endif()
  return()
endif()
if(NOT status STREQUAL "0")
  message(FATAL_ERROR "exit status ${status}")
endif()
if(NOT finding STREQUAL "")
  string(STRIP "${finding}" finding)
  message(FATAL_ERROR "the JVM reported: ${finding}")
endif()
