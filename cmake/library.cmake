# link_add_library(<name> EXPORT <export set> SOURCES <files...>
#                  [PUBLIC <libraries...>] [PRIVATE <libraries...>] [INTERNAL_HEADERS])
# One of the project's C++ libraries, from the folder that calls it: the static library
# link_<name> (link::<name>) of SOURCES, with its public headers in include/, C++23 and the
# project's warnings, linking PUBLIC and PRIVATE. When LINK_INSTALL is on it is installed as
# link::<name> in <export set>, with include/ as it is.
#   INTERNAL_HEADERS  the library has headers of its own in src/: its sources include them,
#                     and the interface library link_<name>_internal gives them (with the
#                     PRIVATE libraries they include) to its own tests, fuzz targets and
#                     benchmarks, never to an app.
function(link_add_library name)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "INTERNAL_HEADERS" "EXPORT" "SOURCES;PUBLIC;PRIVATE")
  if(NOT ARG_EXPORT OR NOT ARG_SOURCES)
    message(FATAL_ERROR "link_add_library(${name}): EXPORT and SOURCES are needed")
  endif()
  set(target link_${name})
  set(own_headers "")
  if(ARG_INTERNAL_HEADERS)
    set(own_headers PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
  endif()
  add_library(${target} ${ARG_SOURCES})
  add_library(link::${name} ALIAS ${target})
  target_include_directories(${target}
    PUBLIC $<BUILD_INTERFACE:${CMAKE_CURRENT_SOURCE_DIR}/include>
      $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>
    ${own_headers})
  target_compile_features(${target} PUBLIC cxx_std_23)
  target_link_libraries(${target} PUBLIC ${ARG_PUBLIC} PRIVATE ${ARG_PRIVATE})
  link_enable_warnings(${target})

  if(ARG_INTERNAL_HEADERS)
    add_library(${target}_internal INTERFACE)
    target_include_directories(${target}_internal INTERFACE ${CMAKE_CURRENT_SOURCE_DIR}/src)
    target_link_libraries(${target}_internal INTERFACE ${target} ${ARG_PRIVATE})
  endif()

  set_target_properties(${target} PROPERTIES EXPORT_NAME ${name})
  if(LINK_INSTALL)
    install(TARGETS ${target} EXPORT ${ARG_EXPORT})
    install(DIRECTORY include/ TYPE INCLUDE)
  endif()
endfunction()
