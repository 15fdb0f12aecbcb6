# Makes a fresh virtual environment and installs the package from the source tree into it, as
# a user would: `python -m venv VENV`, then `VENV/bin/python -m pip install PACKAGE_DIR`
# (pip builds the shared library with CMake; LINK_CACHE_DIR tells that build where the pinned
# SQLite is). Called as
#   cmake -DPYTHON=<python3> -DVENV=<folder> -DPACKAGE_DIR=<link-c/python>
#         -DLINK_CACHE_DIR=<cache> -P make_venv.cmake
cmake_minimum_required(VERSION 3.25)

foreach(required PYTHON VENV PACKAGE_DIR LINK_CACHE_DIR)
  if(NOT DEFINED ${required})
    message(FATAL_ERROR "make_venv.cmake: ${required} is not set")
  endif()
endforeach()

file(REMOVE_RECURSE "${VENV}")
execute_process(COMMAND "${PYTHON}" -m venv "${VENV}" RESULT_VARIABLE status)
if(NOT status STREQUAL "0")
  message(FATAL_ERROR "'${PYTHON} -m venv' failed (status ${status}): on Debian it needs "
    "python3-venv (tools/setup installs it)")
endif()
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env --unset=LINK_CLIENT_LIBRARY "LINK_CACHE_DIR=${LINK_CACHE_DIR}"
    "${VENV}/bin/python" -m pip install --disable-pip-version-check "${PACKAGE_DIR}"
  RESULT_VARIABLE status)
if(NOT status STREQUAL "0")
  message(FATAL_ERROR "pip install ${PACKAGE_DIR} into ${VENV} failed (status ${status})")
endif()
