# With LINK_SANITIZE every target of the project is built and linked with ASan and UBSan;
# undefined behaviour aborts instead of printing and carrying on.
if(LINK_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
