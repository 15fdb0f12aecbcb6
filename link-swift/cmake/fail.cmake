# Fails with MESSAGE: the test that stands in for the Swift package's tests when the toolchain
# they need is missing (see ../CMakeLists.txt). Called as
#   cmake -DMESSAGE=<text> -P fail.cmake
message(FATAL_ERROR "${MESSAGE}")
