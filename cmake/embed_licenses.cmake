# Turns the reference licence texts (one file per SPDX identifier, named
# <identifier>.txt) into a C++ source holding their bytes and a table.
file(GLOB TEXTS LIST_DIRECTORIES false "${INPUT_DIR}/*.txt")
list(SORT TEXTS)
set(ARRAYS "")
set(ENTRIES "")
set(INDEX 0)
foreach(TEXT ${TEXTS})
  get_filename_component(ID ${TEXT} NAME_WLE)
  file(READ ${TEXT} HEX HEX)
  string(LENGTH "${HEX}" HEXLEN)
  math(EXPR SIZE "${HEXLEN} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," BYTES "${HEX}")
  string(APPEND ARRAYS "static const unsigned char kText${INDEX}[] = {${BYTES}};\n")
  string(APPEND ENTRIES "    {\"${ID}\", std::string_view(reinterpret_cast<const char*>(kText${INDEX}), ${SIZE})},\n")
  math(EXPR INDEX "${INDEX} + 1")
endforeach()
file(WRITE ${OUTPUT}
"// Generated from data/licenses/; do not edit.\n#include \"license_match.h\"\nnamespace quarnel {\nnamespace {\n${ARRAYS}const ReferenceLicense kLicenses[] = {\n${ENTRIES}};\n}  // namespace\nstd::span<const ReferenceLicense> referenceLicenses() { return kLicenses; }\n}  // namespace quarnel\n")
