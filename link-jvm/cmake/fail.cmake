# Fails with MESSAGE: the test that stands in for the JVM binding's tests when the tools they
# need are missing (see link-jvm/CMakeLists.txt). Called as
#   cmake -DMESSAGE=<text> -P fail.cmake
message(FATAL_ERROR "${MESSAGE}")
