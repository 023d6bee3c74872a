# cmake -DINPUT=file -DOUTPUT=file.cpp -DNAMESPACE=ns -DSYMBOL=name -P embed_bytes.cmake
# Writes a C++ source that defines `const uint8_t SYMBOL[]` holding the file's bytes.
file(READ "${INPUT}" hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" bytes "${bytes}")
string(LENGTH "${hex}" hex_length)
math(EXPR length "${hex_length} / 2")
file(WRITE "${OUTPUT}.tmp" "// Generated from ${INPUT}; do not edit.\n#include <cstdint>\nnamespace ${NAMESPACE} {\nextern const uint8_t ${SYMBOL}[${length}];\nconst uint8_t ${SYMBOL}[${length}] = {\n${bytes}};\n}\n")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
