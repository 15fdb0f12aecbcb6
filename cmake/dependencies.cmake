# nlohmann/json, header-only. Its package points at the build machine's /usr/include; in a
# cross build that folder must not be searched (glibc's headers would shadow mingw-w64's), so
# there the package's headers are staged in a folder of their own and used from it.
find_package(nlohmann_json 3.11 REQUIRED)

if(CMAKE_CROSSCOMPILING)
  get_target_property(json_include_dirs nlohmann_json::nlohmann_json INTERFACE_INCLUDE_DIRECTORIES)
  find_path(LINK_NLOHMANN_JSON_INCLUDE_DIR nlohmann/json.hpp
    PATHS ${json_include_dirs} NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
  if(NOT LINK_NLOHMANN_JSON_INCLUDE_DIR)
    message(FATAL_ERROR "nlohmann/json.hpp not found in ${json_include_dirs}")
  endif()
  set(staged "${PROJECT_BINARY_DIR}/third_party/include")
  file(MAKE_DIRECTORY "${staged}")
  file(COPY "${LINK_NLOHMANN_JSON_INCLUDE_DIR}/nlohmann" DESTINATION "${staged}")
  set_target_properties(nlohmann_json::nlohmann_json PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "${staged}")
endif()
