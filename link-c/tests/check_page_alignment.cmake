# Checks that a shared library loads where pages are 16 KB (as on 4 KB ones): readelf -lW
# must show every LOAD segment aligned to 16 KB or more, its file offset and address equal
# modulo that alignment (so that it can be mapped), and a GNU_RELRO segment, if any, ending on
# a 16 KB boundary (so that making it read-only takes no writable data with it). Called as
#   cmake -DLIBRARY=<.so> -DREADELF=<readelf> -P check_page_alignment.cmake
cmake_minimum_required(VERSION 3.25)

foreach(required LIBRARY READELF)
  if(NOT DEFINED ${required})
    message(FATAL_ERROR "check_page_alignment.cmake: ${required} is not set")
  endif()
endforeach()
set(page 16384)

execute_process(COMMAND ${READELF} -lW "${LIBRARY}" OUTPUT_VARIABLE listing
  RESULT_VARIABLE status ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${READELF} -lW ${LIBRARY} failed (status ${status}): ${errors}")
endif()

# "  TYPE  Offset VirtAddr PhysAddr FileSiz MemSiz Flg Align", numbers in hexadecimal; the
# flags are one to three of R, W and E with spaces between.
set(hex "0x[0-9a-f]+")
string(REGEX MATCHALL "\n *(LOAD|GNU_RELRO) +${hex} +${hex} +${hex} +${hex} +${hex} [ RWE]+ ${hex}"
  segments "${listing}")
set(faults "")
set(loads 0)
foreach(segment IN LISTS segments)
  string(STRIP "${segment}" segment)
  string(REGEX MATCHALL "[^ ]+" fields "${segment}")
  list(GET fields 0 type)
  list(GET fields 1 offset)
  list(GET fields 2 address)
  list(GET fields 5 memory_size)
  list(GET fields -1 align)
  foreach(number offset address memory_size align)
    math(EXPR ${number} "${${number}}")
  endforeach()
  if(type STREQUAL "LOAD")
    math(EXPR loads "${loads} + 1")
    math(EXPR power_of_two "${align} & (${align} - 1)")
    math(EXPR skew "(${offset} - ${address}) % ${page}")
    if(align LESS page OR NOT power_of_two EQUAL 0)
      list(APPEND faults "LOAD at offset ${offset} is aligned to ${align}, not to ${page}")
    elseif(NOT skew EQUAL 0)
      list(APPEND faults "LOAD at offset ${offset}: offset and address differ modulo ${page}")
    endif()
  else()
    math(EXPR relro_end "(${address} + ${memory_size}) % ${page}")
    if(NOT relro_end EQUAL 0)
      list(APPEND faults "GNU_RELRO ends ${relro_end} bytes past a ${page}-byte boundary")
    endif()
  endif()
endforeach()
if(loads EQUAL 0)
  message(FATAL_ERROR "readelf shows no LOAD segment in ${LIBRARY}:\n${listing}")
endif()
if(faults)
  list(JOIN faults "\n  " faults)
  message(FATAL_ERROR "${LIBRARY} is not aligned for ${page}-byte pages:\n  ${faults}\n"
    "readelf -lW:\n${listing}")
endif()
message(STATUS "${loads} LOAD segments, each aligned to ${page} bytes or more")
