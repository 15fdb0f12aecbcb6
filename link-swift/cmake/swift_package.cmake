# Builds or tests the Swift package against the C interface as installed, as an app on Linux
# would: pkg-config's link_client_c.pc from the prefix (PKG_CONFIG_PATH) gives the header's
# folder and the library, and the prefix's lib folder becomes the programs' run path.
#   cmake -DSWIFT=<swift> -DPACKAGE=<package folder> -DEXAMPLE=<a package that uses it>
#         -DSCRATCH=<folder for SwiftPM's build folders> -DPREFIX=<install prefix>
#         -DLIBDIR=<lib folder under it> -DBUILD_DIR=<CMake build> -DSTEP=build|test
#         -P swift_package.cmake
#   build  installs BUILD_DIR into PREFIX (emptied first), then builds the package with its
#          tests (swift build --build-tests, in SCRATCH/package) and the example that depends
#          on it (in SCRATCH/example)
#   test   runs the package's tests built (swift test --skip-build)
cmake_minimum_required(VERSION 3.25)

foreach(variable IN ITEMS SWIFT PACKAGE EXAMPLE SCRATCH PREFIX LIBDIR BUILD_DIR STEP)
  if(NOT DEFINED ${variable} OR "${${variable}}" STREQUAL "")
    message(FATAL_ERROR "swift_package.cmake: ${variable} is not set")
  endif()
endforeach()

# run(<command...>): runs it, its output passed through; stops on a failure.
function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status)
  if(NOT status STREQUAL "0")
    list(JOIN ARGN " " shown)
    message(FATAL_ERROR "${shown}: exit status ${status}")
  endif()
endfunction()

set(pkgconfig_dir "${PREFIX}/${LIBDIR}/pkgconfig")
if(DEFINED ENV{PKG_CONFIG_PATH} AND NOT "$ENV{PKG_CONFIG_PATH}" STREQUAL "")
  set(ENV{PKG_CONFIG_PATH} "${pkgconfig_dir}:$ENV{PKG_CONFIG_PATH}")
else()
  set(ENV{PKG_CONFIG_PATH} "${pkgconfig_dir}")
endif()
set(package_options --package-path "${PACKAGE}" --scratch-path "${SCRATCH}/package")
set(run_path -Xlinker -rpath -Xlinker "${PREFIX}/${LIBDIR}")

if(STEP STREQUAL "build")
  file(REMOVE_RECURSE "${PREFIX}")
  execute_process(COMMAND ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${PREFIX}"
    OUTPUT_VARIABLE installed ERROR_VARIABLE installed RESULT_VARIABLE status)
  if(NOT status STREQUAL "0")
    message(FATAL_ERROR "cmake --install ${BUILD_DIR} --prefix ${PREFIX} failed:\n${installed}")
  endif()
  # SwiftPM keeps the list of a path dependency's sources in its build folder and does not
  # look again when a file is added or removed: the example would then be built against the
  # package's old files. The build folders go when the list of Swift files has changed.
  file(GLOB_RECURSE swift_files RELATIVE "${PACKAGE}" "${PACKAGE}/*.swift" "${EXAMPLE}/*.swift")
  list(SORT swift_files)
  string(SHA256 sources_now "${swift_files}")
  set(sources_file "${SCRATCH}/swift-sources.sha256")
  if(EXISTS "${sources_file}")
    file(READ "${sources_file}" sources_before)
  else()
    set(sources_before "")
  endif()
  if(NOT sources_before STREQUAL sources_now)
    file(REMOVE_RECURSE "${SCRATCH}/package" "${SCRATCH}/example")
    file(MAKE_DIRECTORY "${SCRATCH}")
    file(WRITE "${sources_file}" "${sources_now}")
  endif()
  run("${SWIFT}" build ${package_options} --build-tests ${run_path})
  run("${SWIFT}" build --package-path "${EXAMPLE}" --scratch-path "${SCRATCH}/example"
    ${run_path})
elseif(STEP STREQUAL "test")
  run("${SWIFT}" test ${package_options} --skip-build)
else()
  message(FATAL_ERROR "swift_package.cmake: STEP must be build or test, not ${STEP}")
endif()
