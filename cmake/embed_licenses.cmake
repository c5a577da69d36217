# Turns the reference licence texts (one file per SPDX identifier, named
# <identifier>.txt) into a C++ source holding their bytes and a table. The
# texts are string literals, not arrays behind a cast, so that the table is
# constant-initialised: the program start does nothing for it.
file(GLOB TEXTS LIST_DIRECTORIES false "${INPUT_DIR}/*.txt")
list(SORT TEXTS)
set(ENTRIES "")
foreach(TEXT ${TEXTS})
  get_filename_component(ID ${TEXT} NAME_WLE)
  file(READ ${TEXT} HEX HEX)
  string(LENGTH "${HEX}" HEXLEN)
  math(EXPR SIZE "${HEXLEN} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\\\\x\\1" BYTES "${HEX}")
  string(APPEND ENTRIES "    {\"${ID}\", std::string_view(\"${BYTES}\", ${SIZE})},\n")
endforeach()
file(WRITE ${OUTPUT}
"// Generated from data/licenses/; do not edit.\n#include \"metadata/license_match.h\"\nnamespace quarnel {\nnamespace {\nconstexpr ReferenceLicense kLicenses[] = {\n${ENTRIES}};\n}  // namespace\nstd::span<const ReferenceLicense> referenceLicenses() { return kLicenses; }\n}  // namespace quarnel\n")
