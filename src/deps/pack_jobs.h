// Packing the missing modules: each one as soon as its analysis is done,
// in the job that analysed it and from the checkout that analysis made,
// exactly as `quarnel pack <module>` would. The pack runs as a child of
// this same program, given the analysed workspace (source/prepared.h), with
// its output in <package directory>.log. One module's failure never stops
// the others; no pack waits for another.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "deps/closure.h"
#include "deps/report.h"
#include "source/upstream.h"

namespace quarnel {

struct PackSettings {
  bool allowUnknownHoster = false;
  bool forcePrerelease = false;
};

/// What the packs of one run share. packAnalysed is safe from several
/// threads; read `rows` once every job has ended.
struct PackState {
  PackSettings settings;
  std::mutex mutex;
  std::map<std::string, std::string> moduleOfPackage;  ///< package name -> the module packed under it
  std::map<std::string, PackRow> rows;                 ///< by module
  int packsRunning = 0;                                 ///< pack children running now
};

/// Packs the analysed module `m` from its workspace `gopath` (the record
/// `u` and the log `analysisLog` of analyseUpstream) and records its row.
/// A module whose package name an earlier one took is not packed: two runs
/// would write into one directory and one log. The workspace is the
/// caller's; the child removes it once its tarball is made. The child is
/// told how many packs run with it (source/tar_xz.h), itself among them.
void packAnalysed(PackState& state, const ModuleResult& m, const upstream& u, const std::string& gopath,
                  const std::string& analysisLog);

/// The last non-empty line of a pack log, its timestamp removed: the reason
/// a failed run gave.
std::string lastLogLine(const std::string& logText);

}  // namespace quarnel
