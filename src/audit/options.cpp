#include "audit/options.h"

#include "cli/common_flags.h"
#include "audit/database.h"
#include "platform/flags.h"
#include "platform/format.h"
#include "platform/log.h"
#include "platform/process.h"

namespace quarnel {

namespace {

void printUsage(const FlagSet& set) {
  writeStderr(fmt::format(
                  "Usage: {0} audit [FLAG]... <package directory>...\n"
                  "Example: {0} audit */\n"
                  "\n"
                  "\"{0} audit\" reads what each package directory written by \"{0} pack\"\n"
                  "ships of Go code (its own module, and for a vendored spec every bundled\n"
                  "module from the vendor archive beside it) and lists the advisories of the\n"
                  "Go vulnerability database that hold it, with the commands that fix them.\n"
                  "The standard library and the go command are the distribution's go\n"
                  "package: their advisories are left out.\n"
                  "Exit status: 0 nothing found, 3 something found, 1 an error.\n"
                  "\n"
                  "Flags:\n",
                  programPath()) +
              flagDefaults(set));
}

[[noreturn]] void optionError(const FlagSet& set, const std::string& line) {
  writeStderr(line + "\n");
  set.usage();
  exitProcess(2);
}

}  // namespace

AuditOptions parseAuditOptions(const std::vector<std::string>& args) {
  AuditOptions o;
  o.jobs = processorCount();
  FlagSet set;
  set.name = "audit";
  defineStringFlag(set, "db", &o.db,
                   fmt::format("The vulnerability database: an https:// URL or a file:// directory (default {})",
                               kDefaultVulnDatabase));
  defineJobsFlag(set, &o.jobs, "How many reads run at once (default: the number of processors)");
  defineJsonFlag(set, &o.json, "Print the findings as JSON instead of a table");
  set.usage = [&set] { printUsage(set); };
  o.dirs = parseFlagsOrExit(set, args);
  if (auto db = openVulnDatabase(o.db, ""); !db) {
    optionError(set, fmt::format("invalid value {} for flag -db: {}", quote(o.db), db.error()));
  }
  if (o.dirs.empty()) {
    set.usage();
    exitProcess(1);
  }
  return o;
}

}  // namespace quarnel
