# Runs the install recipe of docs/embedding.md as it is written there, and checks what it
# promises: the first ```sh block after the heading "## 1. Install, then find_package" runs
# with bash -e in a copy of the source tree (SOURCE_DIR less its build folders and .git), with
# HOME set to a folder of its own (so ~/.local/link is inside WORK_DIR) and LINK_CACHE_DIR
# given on (so the SQLite the cache holds is used, not fetched again). Then every path the
# next plain ``` block lists under <prefix>/ must be in the prefix ("dir/a, b" lists a and b
# in dir), and the ```cmake project after "In your project:" must configure with the
# section's `cmake -S . -B build ...` line and build against it. Called as
#   cmake -DSOURCE_DIR=<tree> -DWORK_DIR=<scratch> -DLINK_CACHE_DIR=<cache>
#         -P check_install_recipe.cmake
cmake_minimum_required(VERSION 3.25)

foreach(required SOURCE_DIR WORK_DIR LINK_CACHE_DIR)
  if(NOT DEFINED ${required})
    message(FATAL_ERROR "check_install_recipe.cmake: ${required} is not set")
  endif()
endforeach()
set(doc "${SOURCE_DIR}/docs/embedding.md")

# The first fenced block of `text` whose opening line begins with `opening`: its body in
# `out`, and what follows its closing ``` in `rest`.
function(next_block out rest text opening)
  string(FIND "${text}" "\n${opening}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${doc}: no block opened by '${opening}' where expected")
  endif()
  math(EXPR at "${at} + 1")
  string(SUBSTRING "${text}" ${at} -1 text)
  string(FIND "${text}" "\n" line_end)
  math(EXPR line_end "${line_end} + 1")
  string(SUBSTRING "${text}" ${line_end} -1 text)
  string(FIND "${text}" "\n```" close)
  if(close EQUAL -1)
    message(FATAL_ERROR "${doc}: a block opened by '${opening}' is not closed")
  endif()
  string(SUBSTRING "${text}" 0 ${close} body)
  math(EXPR close "${close} + 4")
  string(SUBSTRING "${text}" ${close} -1 text)
  set(${out} "${body}" PARENT_SCOPE)
  set(${rest} "${text}" PARENT_SCOPE)
endfunction()

file(READ "${doc}" text)
set(heading "## 1. Install, then find_package")
string(FIND "${text}" "\n${heading}\n" at)
if(at EQUAL -1)
  message(FATAL_ERROR "${doc} has no heading '${heading}'")
endif()
string(SUBSTRING "${text}" ${at} -1 text)
string(SUBSTRING "${text}" 1 -1 after_heading)
string(FIND "${after_heading}" "\n## " section_end)
string(SUBSTRING "${after_heading}" 0 ${section_end} section)

next_block(recipe rest "${section}" "```sh")
next_block(listing rest "${rest}" "```\n")
string(FIND "${rest}" "In your project:" at)
if(at EQUAL -1)
  message(FATAL_ERROR "${doc}: no 'In your project:' after the install listing")
endif()
string(SUBSTRING "${rest}" ${at} -1 rest)
next_block(project_cmake rest "${rest}" "```cmake")
next_block(configure rest "${rest}" "```sh")

# ---- The recipe, in a copy of the tree.
set(tree "${WORK_DIR}/tree")
set(home "${WORK_DIR}/home")
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${tree}" "${home}")
file(GLOB entries RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/*" "${SOURCE_DIR}/.*")
foreach(entry IN LISTS entries)
  if(entry MATCHES "^(build.*|\\.git|\\.|\\.\\.)$")
    continue()
  endif()
  file(COPY "${SOURCE_DIR}/${entry}" DESTINATION "${tree}")
endforeach()
message(STATUS "the recipe, run in ${tree}:\n${recipe}")
execute_process(COMMAND ${CMAKE_COMMAND} -E env "HOME=${home}" "LINK_CACHE_DIR=${LINK_CACHE_DIR}"
    bash -e -c "${recipe}"
  WORKING_DIRECTORY "${tree}" RESULT_VARIABLE status)
if(NOT status STREQUAL "0")
  message(FATAL_ERROR "the install recipe of ${doc} failed (status ${status})")
endif()
set(prefix "${home}/.local/link")

# ---- Every file the listing names.
string(REPLACE ";" "," listing "${listing}")
string(REGEX MATCHALL "<prefix>/[^\n]+" lines "${listing}")
set(missing "")
set(count 0)
foreach(line IN LISTS lines)
  string(REGEX REPLACE "^<prefix>/" "" line "${line}")
  string(REGEX REPLACE "  +.*$" "" line "${line}")
  string(REPLACE ", " ";" names "${line}")
  list(POP_FRONT names first)
  get_filename_component(folder "${first}" DIRECTORY)
  foreach(path IN ITEMS "${first}" ${names})
    if(NOT path STREQUAL first)
      set(path "${folder}/${path}")
    endif()
    math(EXPR count "${count} + 1")
    if(NOT EXISTS "${prefix}/${path}")
      list(APPEND missing "${path}")
    endif()
  endforeach()
endforeach()
if(count EQUAL 0)
  message(FATAL_ERROR "${doc}: the install listing names no <prefix>/ path")
endif()
if(missing)
  list(JOIN missing "\n  " missing)
  message(FATAL_ERROR "the install did not put there what ${doc} lists:\n  ${missing}")
endif()
message(STATUS "all ${count} files that ${doc} lists are in ${prefix}")

# ---- The project the section shows, against the prefix.
set(app "${WORK_DIR}/my_app")
file(MAKE_DIRECTORY "${app}")
file(WRITE "${app}/CMakeLists.txt" "${project_cmake}\n")
file(WRITE "${app}/main.cpp" [=[
#include <link_client/digest.hpp>

int main() {
  link_client::digest::DigestView view;
  auto applied = view.apply_delta(R"({"version":1,"from":0,"turns":[]})");
  return applied ? 0 : 1;
}
]=])
string(REGEX MATCH "cmake -S [^\n]+" configure_line "${configure}")
if(configure_line STREQUAL "")
  message(FATAL_ERROR "${doc}: no 'cmake -S ...' line after the project")
endif()
foreach(step IN ITEMS "${configure_line}" "cmake --build build" "./build/my_app")
  execute_process(COMMAND ${CMAKE_COMMAND} -E env "HOME=${home}" bash -e -c "${step}"
    WORKING_DIRECTORY "${app}" RESULT_VARIABLE status)
  if(NOT status STREQUAL "0")
    message(FATAL_ERROR "the project of ${doc} against the prefix: '${step}' failed "
      "(status ${status})")
  endif()
endforeach()
