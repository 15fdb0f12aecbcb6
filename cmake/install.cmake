# Install rules, on when LINK_INSTALL is (by default only when this is the top-level project).
# `cmake --install <build> --prefix <dir>` puts there:
#   include/link_client/, include/link_proto/   the public headers
#   lib/liblink_client.a, lib/liblink_proto.a   the static libraries
#   include/link_store/, lib/liblink_store.a    the store (and on Windows liblink_sqlite3.a)
#   include/link_session/, lib/liblink_session.a
#                                               the sync session
#   include/link_client/link_client.h           the C interface, and its libraries:
#   lib/liblink_client_c.a                      static (it needs the C++ libraries and SQLite)
#   lib/liblink_client_c.so, bin/link_client_c.dll (lib/liblink_client_c.dll.a)
#                                               shared, when LINK_CLIENT_SHARED is on
#   share/java/link-client.jar, lib/liblink_client_jni.so
#                                               the JVM binding, when LINK_JVM is on (its
#                                               rules are in link-jvm/CMakeLists.txt)
#   lib/cmake/link_client/                      the package: find_package(link_client CONFIG)
#                                               gives link::client and link::proto; with
#                                               COMPONENTS store also link::store; with
#                                               COMPONENTS session link::session and
#                                               link::store; with
#                                               COMPONENTS c link::client_c (static) and, when
#                                               built, link::client_c_shared
#   lib/pkgconfig/link_client.pc, link_proto.pc, link_store.pc, link_session.pc,
#   link_client_c.pc
#                                               the same for pkg-config
#   lib/liblink_client_c.so.0.1.debug, lib/liblink_client_jni.so.debug
#                                               the shared libraries' debug info (ELF
#                                               platforms): the libraries are installed
#                                               stripped, each with a link to its file
# The target link_installed builds everything the install takes, so that
#   cmake --build <build> --target link_installed && cmake --install <build> --prefix <dir>
# works on a fresh build folder (docs/embedding.md gives it; the test
# embedding-install-recipe runs it as written there).
# The libraries add themselves to their export sets in their own CMakeLists.txt, through
# link_add_library (cmake/library.cmake). The test harness is not installed: it only runs this project's own test
# programs, and installing it would make its headers an interface to keep stable.
include(CMakePackageConfigHelpers)

set(link_package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/link_client)

install(EXPORT link_client_targets
  NAMESPACE link::
  FILE link_clientTargets.cmake
  DESTINATION ${link_package_dir})
# The store component: read by the package only when it is asked for.
install(EXPORT link_client_store_targets
  NAMESPACE link::
  FILE link_client_storeTargets.cmake
  DESTINATION ${link_package_dir})
# The session component: link::session, over link::store's export set.
install(EXPORT link_client_session_targets
  NAMESPACE link::
  FILE link_client_sessionTargets.cmake
  DESTINATION ${link_package_dir})
# The C component: link::client_c links link::store, so it needs the store's export set.
install(EXPORT link_client_c_targets
  NAMESPACE link::
  FILE link_client_cTargets.cmake
  DESTINATION ${link_package_dir})
# Whether link::store needs the system's SQLite (find_package(SQLite3)) where it is used.
if(TARGET SQLite::SQLite3)
  set(LINK_STORE_SYSTEM_SQLITE 1)
  set(link_store_pc_requires ", sqlite3")
  set(link_store_pc_libs "")
  set(link_client_c_pc_requires_private "Requires.private: sqlite3")
  set(link_client_c_pc_sqlite "")
else()
  set(LINK_STORE_SYSTEM_SQLITE 0)
  set(link_store_pc_requires "")
  set(link_store_pc_libs " -llink_sqlite3")
  set(link_client_c_pc_requires_private "")
  set(link_client_c_pc_sqlite " -llink_sqlite3")
endif()

configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/link_clientConfig.cmake.in
  ${PROJECT_BINARY_DIR}/link_clientConfig.cmake
  INSTALL_DESTINATION ${link_package_dir})
# Before 1.0 a minor release may change the interface, so only 0.1.x satisfies 0.1.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/link_clientConfigVersion.cmake
  VERSION ${PROJECT_VERSION}
  COMPATIBILITY SameMinorVersion)
install(FILES
  ${PROJECT_BINARY_DIR}/link_clientConfig.cmake
  ${PROJECT_BINARY_DIR}/link_clientConfigVersion.cmake
  DESTINATION ${link_package_dir})

# pkg-config files find the prefix from their own place (${pcfiledir}), so the tree works
# wherever --prefix puts it.
set(link_pkgconfig_dir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(link_pc_prefix "${CMAKE_INSTALL_PREFIX}")
else()
  file(RELATIVE_PATH link_pc_up "/prefix/${link_pkgconfig_dir}" "/prefix")
  string(REGEX REPLACE "/$" "" link_pc_up "${link_pc_up}")
  set(link_pc_prefix "\${pcfiledir}/${link_pc_up}")
endif()
foreach(kind IN ITEMS LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${kind}}")
    set(link_pc_${kind} "${CMAKE_INSTALL_${kind}}")
  else()
    set(link_pc_${kind} "\${prefix}/${CMAKE_INSTALL_${kind}}")
  endif()
endforeach()
foreach(package IN ITEMS link_client link_proto link_store link_session link_client_c)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/${package}.pc.in ${PROJECT_BINARY_DIR}/${package}.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/${package}.pc DESTINATION ${link_pkgconfig_dir})
endforeach()

# ---- What the install takes, as one target. Every installed target is listed here: the
# recipe's test fails on one left out, since the install then stops on its missing file.
add_custom_target(link_installed)
foreach(target IN ITEMS link_proto link_client link_store link_session link_client_c
    link_client_c_shared link_client_jni link_client_jar)
  if(TARGET ${target})
    add_dependencies(link_installed ${target})
  endif()
endforeach()

# ---- Shared libraries installed stripped, their debug info beside them: objcopy copies the
# debug sections and symbols into <library>.debug, then strips the library and adds a
# .gnu_debuglink naming that file (with its CRC), where gdb and other debuggers look for it.
# The stripped library is what an app ships; the .debug file stays with the developer.
if(NOT WIN32 AND NOT APPLE AND CMAKE_OBJCOPY)
  foreach(target IN ITEMS link_client_c_shared link_client_jni)
    if(NOT TARGET ${target})
      continue()
    endif()
    install(CODE "
      set(library \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/$<TARGET_FILE_NAME:${target}>\")
      get_filename_component(library_name \"\${library}\" NAME)
      get_filename_component(library_dir \"\${library}\" DIRECTORY)
      message(STATUS \"Splitting debug info: \${library}.debug\")
      execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --only-keep-debug \"\${library_name}\"
          \"\${library_name}.debug\"
        WORKING_DIRECTORY \"\${library_dir}\"
        COMMAND_ERROR_IS_FATAL ANY)
      execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --strip-unneeded
          \"--add-gnu-debuglink=\${library_name}.debug\" \"\${library_name}\"
        WORKING_DIRECTORY \"\${library_dir}\"
        COMMAND_ERROR_IS_FATAL ANY)
      file(CHMOD \"\${library}.debug\" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
    ")
  endforeach()
endif()

# ---- The install recipe of docs/embedding.md, run as written there, and the split debug info
# of what it installs (the tests need the linux preset's build: the shared library and the
# JVM binding).
if(TARGET link_client_c_shared AND TARGET link_client_jni
   AND NOT CMAKE_CROSSCOMPILING)
  set(link_recipe_dir ${PROJECT_BINARY_DIR}/embedding-install-recipe)
  add_test(NAME embedding-install-recipe
    COMMAND ${CMAKE_COMMAND} "-DSOURCE_DIR=${PROJECT_SOURCE_DIR}" "-DWORK_DIR=${link_recipe_dir}"
      "-DLINK_CACHE_DIR=${LINK_CACHE_DIR}" -P ${CMAKE_CURRENT_LIST_DIR}/check_install_recipe.cmake)
  set_tests_properties(embedding-install-recipe PROPERTIES
    FIXTURES_SETUP link_recipe_prefix TIMEOUT 1800)
  find_program(LINK_READELF NAMES readelf REQUIRED)
  add_test(NAME install-split-debug
    COMMAND ${CMAKE_COMMAND} "-DPREFIX=${link_recipe_dir}/home/.local/link"
      "-DLIBRARIES=$<TARGET_FILE_NAME:link_client_c_shared>|$<TARGET_FILE_NAME:link_client_jni>"
      "-DREADELF=${LINK_READELF}" "-DDOC=${PROJECT_SOURCE_DIR}/docs/embedding.md"
      -P ${CMAKE_CURRENT_LIST_DIR}/check_split_debug.cmake)
  set_tests_properties(install-split-debug PROPERTIES FIXTURES_REQUIRED link_recipe_prefix)
endif()
