# Turns a data file into a C++ source holding its bytes.
file(READ ${INPUT} HEX HEX)
string(LENGTH "${HEX}" HEXLEN)
math(EXPR SIZE "${HEXLEN} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," BYTES "${HEX}")
file(WRITE ${OUTPUT}
"// Generated from data/description-style.json; do not edit.\n#include <cstddef>\n#include <string_view>\nnamespace quarnel {\nstatic const unsigned char kStyle[] = {${BYTES}};\nextern const std::string_view descriptionJSONBytes(reinterpret_cast<const char*>(kStyle), ${SIZE});\n}\n")
