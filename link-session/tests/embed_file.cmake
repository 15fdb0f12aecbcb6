# cmake -DINPUT=<file> -DOUTPUT=<.cpp> -DNAME=<function> -P embed_file.cmake
# Writes a C++ file whose function NAME() gives the bytes of INPUT, so that a test program
# carries its fixture on every platform (under Wine too) without looking for it on disk.
file(READ "${INPUT}" hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" bytes "${bytes}")
file(WRITE "${OUTPUT}" "// Made by embed_file.cmake from ${INPUT}.\n#include <span>\nnamespace {\nconst unsigned char bytes[] = {\n${bytes}};\n}\nstd::span<const unsigned char> ${NAME}() { return bytes; }\n")
