// A timeline of a run for finding where its time goes: with QUARNEL_TRACE
// set to a file name, each traceEvent appends one line
//   <Unix time in seconds, 6 decimals> <process id> <subject> <event>
// to that file (opened for appending, so that the children of a run, which
// inherit the variable, write into the same timeline). Without the
// variable it does nothing but check a static once made.
//
// Bounds: subject and event are cut to 512 bytes each; control characters
// become '?'. Errors: none reported (a trace that cannot be written is
// left out). Threads: traceEvent is safe from several threads; each line
// is one write(2) on an O_APPEND descriptor, so lines of several threads
// and processes never interleave.
#pragma once

#include <string_view>

namespace quarnel {

/// Whether QUARNEL_TRACE names a file (read once).
bool tracing();

/// Appends "<time> <subject> <event>" to the trace, when tracing.
void traceEvent(std::string_view subject, std::string_view event);

}  // namespace quarnel
