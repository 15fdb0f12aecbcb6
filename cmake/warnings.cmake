# link_enable_warnings(<target> [APP_LEVEL]): the project's warnings on the target's C and C++
# sources, each language its own set, fatal when LINK_WERROR is on. Applied per target so that
# dependencies are never built with our flags.
#   APP_LEVEL  only -Wall -Wextra -Wpedantic, the warnings an app's own build commonly has:
#              for the C test programs, which compile the C interface's header as an app does.
function(link_enable_warnings target)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "APP_LEVEL" "" "")
  set(common -Wall -Wextra -Wpedantic)
  if(ARG_APP_LEVEL)
    target_compile_options(${target} PRIVATE ${common})
  else()
    set(strict -Wshadow -Wconversion -Wsign-conversion)
    set(cxx_only -Wnon-virtual-dtor -Wold-style-cast -Woverloaded-virtual)
    set(c_only -Wstrict-prototypes -Wmissing-prototypes)
    target_compile_options(${target} PRIVATE ${common} ${strict}
      "$<$<COMPILE_LANGUAGE:CXX>:${cxx_only}>" "$<$<COMPILE_LANGUAGE:C>:${c_only}>"
      -Wnull-dereference)
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
      # g++ 12 reports false -Wrestrict overlaps inside std::string concatenation when
      # optimising (GCC bug 105329); the warning is kept on for later compilers.
      target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-Wno-restrict>)
    endif()
  endif()
  if(LINK_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
  if(NOT ARG_APP_LEVEL)
    # Source locations in check reports and test descriptors are relative to the project root.
    target_compile_options(${target} PRIVATE
      "$<$<COMPILE_LANGUAGE:CXX>:-fmacro-prefix-map=${PROJECT_SOURCE_DIR}/=>")
  endif()
endfunction()
