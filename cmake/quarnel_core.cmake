# What the tool's modules need, for the top-level project and the fuzz
# project (tests/fuzz) alike: the libraries they link (QUARNEL_CORE_LIBRARIES)
# and the sources generated from data/ (QUARNEL_GENERATED_SOURCES).
get_filename_component(QUARNEL_TOP ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)

find_package(PkgConfig REQUIRED)
find_package(fmt REQUIRED)
find_package(nlohmann_json REQUIRED)
pkg_check_modules(DEPS REQUIRED IMPORTED_TARGET
  re2 gumbo libutf8proc libcmark-gfm
  expat zlib liblzma libzstd yaml-cpp)
# libcurl and libpsl are not linked: src/platform/http.cpp opens libcurl on
# the first request and src/platform/psl.cpp libpsl on the first public
# suffix, so a start that needs neither does not pay for mapping them and
# their libraries. Only their headers are used here.
pkg_check_modules(CURL REQUIRED libcurl)
pkg_check_modules(PSL REQUIRED libpsl)
find_library(CMARK_GFM_EXTENSIONS cmark-gfm-extensions REQUIRED)
set(QUARNEL_CORE_LIBRARIES fmt::fmt nlohmann_json::nlohmann_json PkgConfig::DEPS
  ${CMARK_GFM_EXTENSIONS} ${CMAKE_DL_LIBS})

# The renderer style is compiled into the binary: no file is read at run time.
set(STYLE_JSON ${QUARNEL_TOP}/data/description-style.json)
set(STYLE_CPP ${CMAKE_BINARY_DIR}/generated/description_style.cpp)
add_custom_command(
  OUTPUT ${STYLE_CPP}
  COMMAND ${CMAKE_COMMAND} -DINPUT=${STYLE_JSON} -DOUTPUT=${STYLE_CPP}
          -P ${QUARNEL_TOP}/cmake/embed.cmake
  DEPENDS ${STYLE_JSON} ${QUARNEL_TOP}/cmake/embed.cmake
  VERBATIM)

# The reference licence texts are compiled in the same way, with a table.
file(GLOB LICENSE_TEXTS CONFIGURE_DEPENDS ${QUARNEL_TOP}/data/licenses/*.txt)
set(LICENSES_CPP ${CMAKE_BINARY_DIR}/generated/reference_licenses.cpp)
add_custom_command(
  OUTPUT ${LICENSES_CPP}
  COMMAND ${CMAKE_COMMAND} -DINPUT_DIR=${QUARNEL_TOP}/data/licenses -DOUTPUT=${LICENSES_CPP}
          -P ${QUARNEL_TOP}/cmake/embed_licenses.cmake
  DEPENDS ${LICENSE_TEXTS} ${QUARNEL_TOP}/cmake/embed_licenses.cmake
  VERBATIM)

set(QUARNEL_GENERATED_SOURCES ${STYLE_CPP} ${LICENSES_CPP})
