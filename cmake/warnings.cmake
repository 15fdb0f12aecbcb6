# link_enable_warnings(target): the project's warning set, fatal when LINK_WERROR is on.
# Applied per target so that dependencies are never built with our flags.
function(link_enable_warnings target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion
    -Wnon-virtual-dtor -Wold-style-cast -Woverloaded-virtual -Wnull-dereference)
  if(LINK_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
  # Source locations in check reports and test descriptors are relative to the project root.
  target_compile_options(${target} PRIVATE "-fmacro-prefix-map=${PROJECT_SOURCE_DIR}/=")
endfunction()
