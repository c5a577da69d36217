/*
 * Turns the arguments after the command word into an OutdatedOptions by binding each flag to a
 * field, parsing, and taking what is left over as the package directories.
 */
#include "outdated/options.h"

#include "cli/common_flags.h"
#include "platform/flags.h"
#include "platform/format.h"
#include "platform/log.h"
#include "platform/process.h"

namespace quarnel {

OutdatedOptions parseOutdatedOptions(const std::vector<std::string>& args) {
  OutdatedOptions o;
  // Set before the flag is defined, because the help text prints this value as the default.
  o.jobs = processorCount();
  FlagSet set;
  set.name = "outdated";
  defineJobsFlag(set, &o.jobs, fmt::format("How many package directories are checked at once (default {})", o.jobs));
  defineJsonFlag(set, &o.json, "Print the results as JSON instead of a table");
  defineBoolFlag(set, "behind", &o.behind,
                 "List only the packages behind upstream or whose check failed; exit with 3 when one is behind "
                 "and none failed");
  // Holds a reference to set and builds its text only when called, so set must stay in place, with
  // its flags defined, until parsing ends.
  set.usage = [&set] {
    writeStderr(fmt::format(
                    "Usage: {0} outdated [FLAG]... <package directory>...\n"
                    "Example: {0} outdated */\n"
                    "\n"
                    "\"{0} outdated\" checks each package directory written by \"{0} pack\"\n"
                    "against its upstream repository, without cloning it, and prints the\n"
                    "packaged version, the newest one and whether the package is up to date.\n"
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
  return o;
}

}  // namespace quarnel
