# Checks that a shared library needs nothing at run time but the C library's own: ldd lists
# only libc, libm, the dynamic loader and the kernel's vDSO (no libstdc++, libgcc_s or
# libsqlite3). Called as
#   cmake -DLIBRARY=<.so> -DLDD=<ldd> -P check_self_contained.cmake
cmake_minimum_required(VERSION 3.25)

foreach(required LIBRARY LDD)
  if(NOT DEFINED ${required})
    message(FATAL_ERROR "check_self_contained.cmake: ${required} is not set")
  endif()
endforeach()

execute_process(COMMAND ${LDD} "${LIBRARY}" OUTPUT_VARIABLE listing RESULT_VARIABLE status
  ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${LDD} failed on ${LIBRARY} (status ${status}): ${errors}")
endif()
# One line per library: "\tname => path (address)", "\tpath (address)" or "\tname (address)".
string(REGEX MATCHALL "[^\n]+" lines "${listing}")
set(allowed "^(linux-vdso|linux-gate|libc|libm|ld-linux[-a-z0-9_.]*)\\.so")
set(needed)
set(unexpected)
foreach(line IN LISTS lines)
  string(STRIP "${line}" line)
  string(REGEX REPLACE " .*$" "" name "${line}")
  get_filename_component(name "${name}" NAME)
  list(APPEND needed ${name})
  if(NOT name MATCHES "${allowed}")
    list(APPEND unexpected "${line}")
  endif()
endforeach()
if(NOT needed)
  message(FATAL_ERROR "ldd listed nothing for ${LIBRARY}:\n${listing}")
endif()
if(unexpected)
  list(JOIN unexpected "\n  " unexpected)
  message(FATAL_ERROR "${LIBRARY} needs more than the C library's own:\n  ${unexpected}")
endif()
list(JOIN needed " " needed)
message(STATUS "${LIBRARY} needs only: ${needed}")
