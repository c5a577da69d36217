/*
 * Turns the command line into an UpdateOptions, or ends the process with a message and the usage
 * text. The flags are bound to the fields of the result first, then the arguments are parsed, then
 * the directories are counted, and last the override values are parsed. That order decides which
 * error is reported when there are several.
 */
#include "update/options.h"

#include "cli/common_flags.h"
#include "platform/flags.h"
#include "platform/format.h"
#include "platform/log.h"
#include "platform/process.h"

namespace quarnel {

UpdateOptions parseUpdateOptions(const std::vector<std::string>& args) {
  UpdateOptions o;
  FlagSet set;
  set.name = "update";
  defineGitRevisionFlag(set, &o.gitRevision,
                   "git revision (see gitrevisions(7)) to update to instead of the newest\n"
                   "release; a revision older than the packaged version needs an Epoch");
  defineForcePrereleaseFlag(set, &o.forcePrerelease,
                 "Update to @master or @tip (the default branch's head) instead of the\n"
                 "newest release, as for \"pack\"");
  defineAllowUnknownHosterFlag(set, &o.allowUnknownHoster);
  defineProvidesFlag(set, &o.provides,
                       "What the distribution already provides (repeatable), as for \"deps\":\n"
                       "the summary names the new requirements it lacks");
  // Kept as raw text until the flags are parsed; the result holds the parsed form, made by
  // parseOverrideValues below.
  std::vector<std::string> overrides;
  defineStringListFlag(set, "override", &overrides,
                       "<module>@<version> (repeatable): bundle that version of the module (a\n"
                       "vendored spec only), at the packaged revision unless -git_revision names\n"
                       "another; go.mod and go.sum go into the vendor archive");
  // Set before parsing, so the processor count stands unless -jobs replaces it.
  o.jobs = processorCount();
  defineJobsFlag(set, &o.jobs, "How many package directories are updated at once (default: the processors)");
  // The closure is stored in the very set it refers to. Copying or moving the set elsewhere would
  // leave the copy's usage pointing at the old object, so it stays in this function.
  set.usage = [&set] {
    // Every {0} becomes the program path. A literal brace added to this text must be doubled,
    // whereas the flag descriptions are appended after formatting and may contain braces.
    writeStderr(fmt::format(
                    "Usage: {0} update [FLAG]... <package directory>...\n"
                    "Example: {0} update tidewater\n"
                    "\n"
                    "\"{0} update\" brings a package directory written by \"{0} pack\" to the\n"
                    "newest upstream release: it writes the new orig tarball beside the\n"
                    "directory and changes only the spec file's lines that quarnel owns:\n"
                    "Version and the %define commit_id line below it, URL, Source0 and its\n"
                    "#!RemoteAsset line, the BuildRequires and Requires go(...) lines\n"
                    "without a version; for a spec written with -vendor also the\n"
                    "\"# Bundled overrides:\" block (-override; an override stays while the\n"
                    "new release bundles a lower version), the \"# Bundled licences:\"\n"
                    "block, License, the bundled(golang(...))\n"
                    "Provides lines, the %install and %files lines of the bundled\n"
                    "licence files (with the new vendor archive beside the tarball),\n"
                    "each command's go build command in %build, its install and %files\n"
                    "lines, the comments above %build of what was left out, and the\n"
                    "%setup lines; for a plain spec the \"%license LICENSE*\" and \"%doc\n"
                    "README*\" lines, named one by one once a file they would find has a\n"
                    "name rpm would expand. The summary names what else changed upstream.\n"
                    "Several directories are updated side by side, each as it would be\n"
                    "alone; their summaries follow in the order given, then a table.\n"
                    "-override, -git_revision and -force_prerelease take one directory.\n"
                    "\n"
                    "Flags:\n",
                    programPath()) +
                flagDefaults(set));
  };
  std::vector<std::string> positional = parseFlagsOrExit(set, args);
  // Has to come before front() below, which is undefined on an empty vector. A missing directory
  // ends with 1, while the option errors further down end with 2.
  if (positional.empty()) {
    set.usage();
    exitProcess(1);
  }
  if (positional.size() > 1) {
    // What names one revision or one bundled version is for one package.
    for (const auto& [given, name] : {std::pair<bool, const char*>{!overrides.empty(), "-override"},
                                      {!o.gitRevision.empty(), "-git_revision"},
                                      {o.forcePrerelease, "-force_prerelease"}}) {
      // The first flag given, in the order listed, is the one reported: with both -override and
      // -git_revision and three directories, the message is "-override takes exactly one package
      // directory, not 3".
      if (!given) continue;
      writeStderr(fmt::format("{} takes exactly one package directory, not {}\n", name, positional.size()));
      set.usage();
      exitProcess(2);
    }
  }
  o.dirs = positional;
  o.dir = positional.front();
  // A revision made up of blanks only becomes empty, the same value as when the flag is absent.
  o.gitRevision = std::string(trimSpace(o.gitRevision));
  // Reached only once the directory count is accepted, so a malformed override given with two
  // directories is reported as a count error instead.
  auto parsed = parseOverrideValues(overrides);
  if (!parsed) {
    writeStderr(parsed.error().message() + "\n");
    set.usage();
    exitProcess(2);
  }
  // The parsed list is moved out, as nothing reads it afterwards.
  o.overrides = std::move(*parsed);
  return o;
}

}  // namespace quarnel
