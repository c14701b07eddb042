# Turns one file into a C++ translation unit holding its bytes:
#   cmake -DIN=<file> -DOUT=<file.cpp> -DSYMBOL=<name> -P embed.cmake
# gives `extern const unsigned char <name>[]` and `extern const std::size_t <name>_size`.
file(READ "${IN}" hex HEX)
string(LENGTH "${hex}" hex_len)
math(EXPR size "${hex_len} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){24})" "\\1\n  " bytes "${bytes}")
file(WRITE "${OUT}.tmp" "// Generated from ${IN}; do not edit.\n#include <cstddef>\n\
extern const unsigned char ${SYMBOL}[];\nextern const std::size_t ${SYMBOL}_size;\n\
alignas(8) const unsigned char ${SYMBOL}[] = {\n  ${bytes}0x00};\n\
const std::size_t ${SYMBOL}_size = ${size};\n")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
