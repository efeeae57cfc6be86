# Writes a C++ source holding the bytes of IN as SYMBOL_data / SYMBOL_size.
file(READ "${IN}" hex HEX)
string(LENGTH "${hex}" hex_len)
math(EXPR size "${hex_len} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" bytes "${bytes}")
file(WRITE "${OUT}"
"// Generated from ${IN}; do not edit.\n#include <cstddef>\n"
"namespace gearloom {\nextern const unsigned char ${SYMBOL}_data[] = {\n${bytes}0x00};\n"
"extern const std::size_t ${SYMBOL}_size = ${size};\n}  // namespace gearloom\n")
