# cmake -DIN=file -DOUT=file.cpp -DNAME=symbol -P embed_bytes.cmake: the
# bytes of IN as `const unsigned char NAME[]` and `NAME_size`.
file(READ ${IN} hex HEX)
string(LENGTH "${hex}" n)
math(EXPR size "${n} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" bytes "${bytes}")
file(WRITE ${OUT} "// Generated from ${IN}: do not edit.
extern const unsigned char ${NAME}[];
extern const unsigned int ${NAME}_size;
alignas(4) const unsigned char ${NAME}[] = {
${bytes}0};
const unsigned int ${NAME}_size = ${size};
")
