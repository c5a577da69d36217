# Turns a data file into a C++ source holding its bytes. A string literal,
# not an array behind a cast: the view is then constant-initialised, so the
# program start does nothing for it.
file(READ ${INPUT} HEX HEX)
string(LENGTH "${HEX}" HEXLEN)
math(EXPR SIZE "${HEXLEN} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\\\\x\\1" BYTES "${HEX}")
file(WRITE ${OUTPUT}
"// Generated from data/description-style.json; do not edit.\n#include <cstddef>\n#include <string_view>\nnamespace quarnel {\nextern const std::string_view descriptionJSONBytes(\"${BYTES}\", ${SIZE});\n}\n")
