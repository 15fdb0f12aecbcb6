# Checks that a built C interface library exports exactly the functions its header declares
# (link-c/surface.json, generated from it, lists them): none missing, nothing else. Called as
#   cmake -DSURFACE=<surface.json> -DLIBRARY=<.so or .dll> -DFORMAT=elf|pe -DTOOL=<nm or objdump>
#         [-DVERSION_NODE=<node>] -P check_exports.cmake
# ELF: the defined dynamic symbols (nm -D --defined-only); PE: the DLL's export table
# (objdump -p). With VERSION_NODE (ELF), every exported function must carry that version
# node as its default version (nm shows "name@@NODE"), and the node itself is not counted
# as an export.
cmake_minimum_required(VERSION 3.25)

foreach(required SURFACE LIBRARY FORMAT TOOL)
  if(NOT DEFINED ${required})
    message(FATAL_ERROR "check_exports.cmake: ${required} is not set")
  endif()
endforeach()

# The header's functions, as tools/surface/generate read them into link-c/surface.json.
file(READ "${SURFACE}" surface)
string(JSON function_count LENGTH "${surface}" functions)
set(declared)
if(function_count GREATER 0)
  math(EXPR last "${function_count} - 1")
  foreach(index RANGE ${last})
    string(JSON name GET "${surface}" functions ${index} name)
    list(APPEND declared ${name})
  endforeach()
endif()
list(LENGTH declared declared_count)
if(declared_count EQUAL 0)
  message(FATAL_ERROR "no functions found in ${SURFACE}")
endif()

if(FORMAT STREQUAL "elf")
  execute_process(COMMAND ${TOOL} -D --defined-only "${LIBRARY}"
    OUTPUT_VARIABLE listing RESULT_VARIABLE status)
  # "<address> <type> <name>" lines; a version node's definition is an absolute symbol
  # ("A") of its own name, and not a function.
  string(REGEX MATCHALL "[0-9a-fA-F]+ [A-Za-z] [^\n]+" entries "${listing}")
  list(FILTER entries EXCLUDE REGEX "^[0-9a-fA-F]+ A ")
  set(pattern "^[0-9a-fA-F]+ [A-Za-z] ")
elseif(FORMAT STREQUAL "pe")
  execute_process(COMMAND ${TOOL} -p "${LIBRARY}" OUTPUT_VARIABLE listing RESULT_VARIABLE status)
  # The export table's name list, up to the blank line after it: "\t[   3] link_free".
  string(REGEX MATCH "\\[Ordinal/Name Pointer\\] Table[^\n]*\n" table_start "${listing}")
  string(FIND "${listing}" "${table_start}" table_at)
  set(table "")
  if(NOT table_start STREQUAL "")
    string(LENGTH "${table_start}" table_start_length)
    math(EXPR table_at "${table_at} + ${table_start_length}")
    string(SUBSTRING "${listing}" ${table_at} -1 table)
    string(FIND "${table}" "\n\n" table_end)
    if(table_end GREATER_EQUAL 0)
      string(SUBSTRING "${table}" 0 ${table_end} table)
    endif()
  endif()
  string(REGEX MATCHALL "\\[ *[0-9]+\\] [^\n]+" entries "${table}")
  set(pattern "^\\[ *[0-9]+\\] ")
else()
  message(FATAL_ERROR "FORMAT must be elf or pe, not ${FORMAT}")
endif()
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${TOOL} failed on ${LIBRARY} (status ${status})")
endif()
set(exported)
set(unversioned)
foreach(entry IN LISTS entries)
  string(REGEX REPLACE "${pattern}" "" name "${entry}")
  string(STRIP "${name}" name)
  if(DEFINED VERSION_NODE)
    if(NOT name MATCHES "@@${VERSION_NODE}$")
      list(APPEND unversioned ${name})
    endif()
  endif()
  string(REGEX REPLACE "@.*$" "" name "${name}")
  list(APPEND exported ${name})
endforeach()
if(unversioned)
  list(JOIN unversioned " " unversioned)
  message(FATAL_ERROR "${LIBRARY}: exports without the version node ${VERSION_NODE}: "
    "${unversioned}")
endif()

set(missing ${declared})
list(REMOVE_ITEM missing ${exported})
set(extra ${exported})
list(REMOVE_ITEM extra ${declared})
if(missing OR extra)
  list(JOIN missing " " missing)
  list(JOIN extra " " extra)
  message(FATAL_ERROR "${LIBRARY} does not export exactly the functions of link_client.h "
    "(${SURFACE})\n"
    "  declared but not exported: ${missing}\n  exported but not declared: ${extra}")
endif()
if(DEFINED VERSION_NODE)
  message(STATUS "${LIBRARY}: exports exactly the ${declared_count} functions of the header, "
    "each as version ${VERSION_NODE}")
else()
  message(STATUS "${LIBRARY}: exports exactly the ${declared_count} functions of the header")
endif()
