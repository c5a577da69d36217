// Tar archives compressed by xz's multi-threaded encoder: tar writes an
// uncompressed stream into a pipe, and xz, spawned beside it, compresses
// that stream in blocks of a fixed size on as many threads as this run may
// use. The multi-threaded encoder's output depends on the block size and
// never on the number of threads, so one input gives the same bytes on one
// core and on fifteen; a memory limit may lower the threads, never switch
// the encoder.
#pragma once

#include <string>
#include <string_view>

#include "platform/error.h"
#include "platform/process.h"

namespace quarnel {

/// The uncompressed size of each xz block.
inline constexpr std::string_view kXzBlockSize = "8MiB";

/// Whose settings shape the compressed bytes.
enum class XzSettings {
  fixed,     ///< preset 6, with XZ_OPT and XZ_DEFAULTS removed: the same bytes everywhere
  packagers  ///< XZ_OPT and XZ_DEFAULTS honoured (the preset, filters, memory limit); threads and block size ours
};

/// The variable through which deps tells each pack child how many packs
/// run at once, the child among them. Internal to quarnel.
inline constexpr const char* kPacksRunningVariable = "QUARNEL_PACKS_RUNNING";

/// Reads and unsets kPacksRunningVariable (a positive number; 1 when it is
/// unset or anything else) as the number of packs this run shares the
/// processors with. Call it at the start of a command, before any thread.
void takePacksRunning();

/// The threads one xz may use: `processors` divided among `packsRunning`,
/// at least 1.
int xzThreadsFor(int processors, int packsRunning);

/// xzThreadsFor this process's processors (processorCount) and the packs
/// of takePacksRunning. Safe from several threads.
int xzThreads();

/// The xz command that compresses its standard input to its standard
/// output with `threads` threads in the multi-threaded encoder (one thread
/// too), blocks of kXzBlockSize, under `settings`.
Command xzCommand(XzSettings settings, int threads);

/// Runs `tar` (which writes the archive to its standard output) into
/// xzCommand(settings, xzThreads()), whose output goes to `output`
/// (created or truncated); both children's standard error is inherited.
/// Errors: xz's as "xz: <cause>" (tar then met a closed pipe), else tar's
/// as "<tarContext>: <cause>" ("exit status N" as it is for an empty
/// context); errInterrupted once an interrupt is recorded. What xz wrote
/// before a failure stays in `output`.
Status writeTarXz(const Command& tar, const std::string& output, XzSettings settings,
                  std::string_view tarContext);

}  // namespace quarnel
