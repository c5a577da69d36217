# Writes OUTPUT, a header defining QUARNEL_COMMIT_TEXT: COMMIT when given
# (a build from a tarball passes it), else the short hash git names for
# SOURCE_DIR's HEAD when SOURCE_DIR is a git work tree of its own (never a
# repository around an unpacked tarball), else "". The file is rewritten
# only when its text changes, so that a build with the same commit
# compiles nothing again. Run at configure time and before every build.
set(commit "${COMMIT}")
if(commit STREQUAL "" AND EXISTS "${SOURCE_DIR}/.git")
  find_program(GIT git)
  if(GIT)
    execute_process(COMMAND "${GIT}" -C "${SOURCE_DIR}" rev-parse --short HEAD
      OUTPUT_VARIABLE commit OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      set(commit "")
    endif()
  endif()
endif()
string(REGEX REPLACE "[^0-9A-Za-z._-]" "" commit "${commit}")
set(text "// Made by cmake/commit.cmake: the commit quarnel is built from.\n#define QUARNEL_COMMIT_TEXT \"${commit}\"\n")
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" old)
else()
  set(old "")
endif()
if(NOT old STREQUAL text)
  file(WRITE "${OUTPUT}" "${text}")
endif()
