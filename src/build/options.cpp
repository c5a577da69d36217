#include "build/options.h"

#include "cli/common_flags.h"
#include "platform/flags.h"
#include "platform/format.h"
#include "platform/fs.h"
#include "platform/log.h"
#include "platform/process.h"

namespace quarnel {

namespace {

[[noreturn]] void optionError(const FlagSet& set, const std::string& line) {
  writeStderr(line + "\n");
  set.usage();
  exitProcess(2);
}

}  // namespace

bool isWithin(const std::string& path, const std::string& dir) {
  if (dir == "/") return true;
  return path == dir || (path.size() > dir.size() && path.starts_with(dir) && path[dir.size()] == '/');
}

BuildOptions parseBuildOptions(const std::vector<std::string>& args) {
  BuildOptions o;
  FlagSet set;
  set.name = "build";
  defineJobsFlag(set, &o.jobs,
                 "How many packages are built at once (default 1: rpmbuild already uses\n"
                 "every core)");
  defineJsonFlag(set, &o.json, "Print the results as JSON instead of a table");
  defineStringFlag(set, "o", &o.outDir,
                   "Directory the results go to, in a directory named like the package\n"
                   "(default: \"results\" beside the package directories)");
  defineBoolFlag(set, "nodeps", &o.nodeps, "Do not check the build requirements (rpmbuild --nodeps)");
  defineBoolFlag(set, "network", &o.network,
                 "Let the builds reach the network (they run offline otherwise: in a\n"
                 "network namespace of their own, with only loopback up)");
  set.usage = [&set] {
    writeStderr(fmt::format(
                    "Usage: {0} build [FLAG]... <package directory>...\n"
                    "Example: {0} build tidewater\n"
                    "\n"
                    "\"{0} build\" builds each package directory's spec file with rpmbuild -ba,\n"
                    "offline, in a tree of its own: the orig tarball, the vendor archive and\n"
                    "the patches are found in the directory or beside it and given the names\n"
                    "rpm looks for. The source and binary packages and the build log go to\n"
                    "results/<package>/ beside the package directories; a failed build\n"
                    "leaves its log there and nothing else. Afterwards the binary packages'\n"
                    "bundled(golang(...)) provides and /usr/bin files are checked against the\n"
                    "spec file. The table names what was built, failed or refused.\n"
                    "\n"
                    "Flags:\n",
                    programPath()) +
                flagDefaults(set));
  };
  o.dirs = parseFlagsOrExit(set, args);
  if (o.dirs.empty()) {
    set.usage();
    exitProcess(1);
  }
  if (!o.outDir.empty()) {
    const std::string out = absoluteCleanPath(o.outDir);
    for (const auto& dir : o.dirs) {
      if (isWithin(out, absoluteCleanPath(dir))) {
        optionError(set, fmt::format("-o {} lies inside the package directory {}: results never go into one",
                                     quote(o.outDir), quote(dir)));
      }
    }
  }
  return o;
}

}  // namespace quarnel
