# LINK_SANITIZE: every target of the project is built and linked with AddressSanitizer and
# UndefinedBehaviorSanitizer; undefined behaviour aborts instead of printing and carrying on.
# LINK_TSAN: ThreadSanitizer instead, for the harness's worker threads.
if(LINK_SANITIZE AND LINK_TSAN)
  message(FATAL_ERROR "LINK_SANITIZE and LINK_TSAN cannot be combined")
endif()
if(LINK_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
if(LINK_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()
