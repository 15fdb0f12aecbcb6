# link_enable_warnings(target): the project's warning set, fatal when LINK_WERROR is on.
# Applied per target so that dependencies are never built with our flags.
function(link_enable_warnings target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion
    -Wnon-virtual-dtor -Wold-style-cast -Woverloaded-virtual -Wnull-dereference)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    # g++ 12 reports false -Wrestrict overlaps inside std::string concatenation when
    # optimising (GCC bug 105329); the warning is kept on for later compilers.
    target_compile_options(${target} PRIVATE -Wno-restrict)
  endif()
  if(LINK_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
  # Source locations in check reports and test descriptors are relative to the project root.
  target_compile_options(${target} PRIVATE "-fmacro-prefix-map=${PROJECT_SOURCE_DIR}/=")
endfunction()
