// Regular expressions (RE2) compiled on first use. Every pattern of the
// tool is made through newPattern, as a function-local static at the one
// place that reads it:
//
//   static const RE2& tagName = newPattern(R"(...)");
//
// so that a run compiles only what it matches against: help, usage and an
// option error compile none. Compiling costs far more than the match of a
// short text, and a pattern built at program start is paid by every run.
#pragma once

#include <re2/re2.h>

#include <string_view>

namespace quarnel {

/// A pattern compiled now and kept for the life of the process (never
/// destroyed, so a thread still matching at exit cannot see it go). Safe
/// from several threads, as is a function-local static holding it.
const RE2& newPattern(std::string_view text);

/// How many patterns newPattern has compiled in this process.
int patternsCompiled();

/// With QUARNEL_COUNT_PATTERNS=1 in the environment, writes "patterns
/// compiled: N" to standard error; exitProcess calls it, so that a test can
/// tell what a run of the binary compiled.
void reportPatternsCompiled();

}  // namespace quarnel
