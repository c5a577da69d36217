/*
 * Turns the arguments of the audit command into AuditOptions, or ends the process with a message.
 * Flags are parsed first, then the architecture list and the database URL are checked, and last
 * that a directory was given. A caller that gets a result back therefore holds a well-formed URL
 * and at least one directory.
 */
#include "audit/options.h"

#include <algorithm>
#include <optional>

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

// Does not return, so code after a call may rely on the value being valid. Bad flag values exit
// with 2, apart from the 1 used when no directory is given.
[[noreturn]] void optionError(const FlagSet& set, const std::string& line) {
  writeStderr(line + "\n");
  set.usage();
  exitProcess(2);
}

// "amd64,arm64": names of lower-case letters and digits, each once.
std::optional<std::vector<std::string>> goarchList(std::string_view value) {
  std::vector<std::string> out;
  // An empty name, as in "amd64,,arm64", rejects the whole list, while a repeated one is dropped
  // and the first position kept. Only the spelling is checked.
  for (std::string_view name : split(value, ',')) {
    bool plain = !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
      return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    });
    if (!plain) return std::nullopt;
    if (std::find(out.begin(), out.end(), name) == out.end()) out.emplace_back(name);
  }
  return out;
}

std::string defaultGoarch() {
  std::string out;
  for (std::string_view arch : kDistributionGoarch) out += (out.empty() ? "" : ",") + std::string(arch);
  return out;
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
  // Starts as the default, so an unset flag goes through the same parsing as a given one. The flag
  // set holds the address of this variable, which must live until parsing is done.
  std::string goarch = defaultGoarch();
  defineStringFlag(set, "goarch", &goarch,
                   fmt::format("The architectures the distribution builds, comma-separated: an advisory limited to "
                               "others is informational (default {})",
                               defaultGoarch()));
  defineJobsFlag(set, &o.jobs, "How many reads run at once (default: the number of processors)");
  defineJsonFlag(set, &o.json, "Print the findings as JSON instead of a table");
  // Captures the set by reference, so the callback is valid only while this function runs.
  set.usage = [&set] { printUsage(set); };
  o.dirs = parseFlagsOrExit(set, args);
  if (auto list = goarchList(goarch)) {
    o.platforms.goarch = std::move(*list);
  } else {
    optionError(set, fmt::format("invalid value {} for flag -goarch: not a comma-separated list of architectures",
                                 quote(goarch)));
  }
  // Opened only to check the URL, with no cache directory, and then discarded. A bad value is thus
  // reported as a flag error before any package is read.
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
