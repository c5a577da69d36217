/*
 * Turns the deps arguments into a DepsOptions by binding each flag to a field of it, parsing, and
 * taking the import path from what is left over. Defaults must be in place before the flags are
 * defined, and the usage function before parsing starts.
 */
#include "deps/options.h"

#include "cli/common_flags.h"
#include "cli/import_path.h"
#include "platform/flags.h"
#include "platform/log.h"
#include "platform/process.h"

namespace quarnel {

namespace {

std::string depsUsageHeader() {
  // The program path is the single format argument, used wherever {0} stands; a literal brace in
  // this text would have to be doubled.
  return fmt::format(
      "Usage: {0} deps [FLAG]... <go-package-importpath>\n"
      "Example: {0} deps -provides /srv/repo/fennacre -pack github.com/cli/cli\n"
      "\n"
      "\"{0} deps\" finds the dependencies of the specified Go module that the\n"
      "distribution does not provide yet, and their dependencies in turn, and\n"
      "prints them as a tree, in an order they can be built in and in groups\n"
      "that can be built side by side (with -json, as one JSON document). With\n"
      "-pack, it packs the module and every missing one in the current working\n"
      "directory, each as soon as it is analysed.\n"
      "\n"
      "Flags:\n",
      programPath());
}

}  // namespace

DepsOptions parseDepsOptions(const std::vector<std::string>& args) {
  DepsOptions o;
  // Set before the flags are defined, because the help text of -jobs prints this value as the
  // default.
  o.jobs = processorCount();
  FlagSet set;
  set.name = "deps";
  defineProvidesFlag(set, &o.provides,
                       "What the distribution already provides (repeatable): an rpm-md repository\n"
                       "(a directory or an https URL holding repodata/repomd.xml) or a text file\n"
                       "with one provide a line, as \"dnf repoquery --provides\" prints them");
  defineBoolFlag(set, "pack", &o.pack,
                 "Also pack the module (unless it is provided) and every missing one,\n"
                 "each as \"pack\" would, its output in <package directory>.log");
  defineJsonFlag(set, &o.json,
                 "Print the whole result as one JSON document on standard output instead\n"
                 "of the report (see the manual page); no progress line");
  defineJobsFlag(set, &o.jobs,
                fmt::format("How many modules are analysed or packed at once (default {})", o.jobs));
  defineAllowUnknownHosterFlag(set, &o.allowUnknownHoster);
  defineForcePrereleaseFlag(set, &o.forcePrerelease,
                 "Use @master or @tip instead of the latest tagged version, as for \"pack\"");
  // The flag list is built when the function is called, so it covers every flag defined by then.
  // The set is captured by reference, so the function must not outlive this call.
  set.usage = [&set] { writeStderr(depsUsageHeader() + flagDefaults(set)); };

  std::vector<std::string> positional = parseFlagsOrExit(set, args);
  // Flags alone are not enough: without an import path the usage is printed and the status is 1,
  // unlike the 2 of an option error.
  if (positional.empty()) {
    set.usage();
    exitProcess(1);
  }
  // The list is not empty here, as the branch above ends the process.
  o.gopkg = stripScheme(positional.front());
  return o;
}

}  // namespace quarnel
