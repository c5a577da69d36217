/*
 * Turns the pack command's arguments into a checked packArguments, or ends the process with a
 * message. checkPackArguments parses the flags into a PackOptions, refuses flag combinations that
 * cannot work, resolves the import path to its repository root, and then derives the package names
 * and the output directory name from that root. The order matters: the cheap refusals come before
 * the resolution, and the names need both the root and the copied naming options.
 */
#include "pack/options.h"

#include "cli/common_flags.h"
#include "cli/fatal.h"
#include "cli/import_path.h"

#include "source/commands.h"
#include "source/naming.h"
#include "platform/flags.h"
#include "platform/format.h"
#include "platform/fs.h"
#include "platform/interrupt.h"
#include "platform/log.h"
#include "vcs/vcs.h"

namespace quarnel {

namespace {

constexpr std::string_view exampleImportPath = "github.com/cli/cli";

struct TypeWord {
  std::string_view word;
  packageType type;
};

// Matched whole and case-sensitively against the trimmed word. The empty entry makes an unset
// -type mean guess. The two mixed kinds are distinct: "l+p" gives libraryProgram, "p+l" gives
// programLibrary, and "both" is an alias of the first.
constexpr TypeWord typeWords[] = {
    {"", packageType::guess},
    {"guess", packageType::guess},
    {"library", packageType::library},
    {"lib", packageType::library},
    {"l", packageType::library},
    {"dev", packageType::library},
    {"program", packageType::program},
    {"prog", packageType::program},
    {"p", packageType::program},
    {"library+program", packageType::libraryProgram},
    {"lib+prog", packageType::libraryProgram},
    {"l+p", packageType::libraryProgram},
    {"both", packageType::libraryProgram},
    {"program+library", packageType::programLibrary},
    {"prog+lib", packageType::programLibrary},
    {"p+l", packageType::programLibrary},
    {"combined", packageType::programLibrary},
};

std::string packUsageHeader() {
  const std::string& prog = programPath();
  return fmt::format(
      "Usage: {0} [pack] [FLAG]... <go-package-importpath>\n"
      "Example: {0} pack {1}\n"
      "\n"
      "\"{0} pack\" downloads the specified Go package from the Internet,\n"
      "and creates new files and directories in the current working directory.\n"
      "\n"
      "Flags:\n",
      prog, exampleImportPath);
}

// Flag values as typed, before checking. The texts are trimmed, split or looked up only when
// checkPackArguments copies them into packArguments.
struct PackOptions {
  std::string gitRevision;
  bool forcePrerelease = false;
  std::string pkgTypeString;
  std::string customProgPkgName;
  bool allowUnknownHoster = false;
  bool vendor = false;
  std::string commands;
};

// Stores pointers to the fields of o in the flag set, so o must outlive the parsing.
void definePackFlags(FlagSet& set, PackOptions& o) {
  defineGitRevisionFlag(set, &o.gitRevision,
                   "git revision (see gitrevisions(7)) of the specified Go package\n"
                   "to check out, defaulting to the default behavior of git clone.\n"
                   "Useful in case you do not want to package e.g. current HEAD.");
  defineForcePrereleaseFlag(set, &o.forcePrerelease,
                 "Package @master or @tip instead of the latest tagged version");
  defineStringFlag(set, "type", &o.pkgTypeString,
                   "Set package type, one of:\n"
                   " * \"library\" (aliases: \"lib\", \"l\", \"dev\")\n"
                   " * \"program\" (aliases: \"prog\", \"p\")\n"
                   " * \"library+program\" (aliases: \"lib+prog\", \"l+p\", \"both\")\n"
                   " * \"program+library\" (aliases: \"prog+lib\", \"p+l\", \"combined\")");
  defineStringFlag(set, "program_package_name", &o.customProgPkgName,
                   "Override the program package name, and the source package name too\n"
                   "when appropriate, e.g. to name " + std::string(exampleImportPath) + " as \"gh\"");
  defineAllowUnknownHosterFlag(set, &o.allowUnknownHoster,
                 "The orvenne naming conventions use a canonical identifier for\n"
                 "the hostname (see https://docs.fennacre.org/packaging/go/),\n"
                 "and the mapping is hardcoded into this program.\n"
                 "In case you want to package a Go package living on an unknown hoster,\n"
                 "you may set this flag to true and double-check that the resulting\n"
                 "package name is sane. Contact orvenne if unsure.");
  defineStringFlag(set, "commands", &o.commands,
                   "Build only these commands of a vendored program (names or paths below the module, "
                   "comma-separated)");
  defineBoolFlag(set, "vendor", &o.vendor,
                 "Bundle the dependencies: write a vendor archive and a spec that builds the program from it");
}

// Characters of a revision that may be shown in a hint as they are.
// The package name of the kind, or the run's end when the hoster gives none.
std::string packageNameOrExit(std::string_view gopkg, packageType t, const packArguments& a) {
  // Reads the naming options from a, so customProgPkgName and allowUnknownHoster must be filled in
  // before the first call.
  Result<std::string> name = nameFromGopkg(gopkg, t, a.customProgPkgName, a.allowUnknownHoster);
  if (!name) exitNoPackageName(name.error());
  return std::move(*name);
}

}  // namespace

// Returns "" only when nothing exists under the name; otherwise it returns the message to die
// with. A stat failure other than "does not exist" counts as a problem too, since the name cannot
// be shown to be free.
std::string packageDirectoryProblem(const std::string& name) {
  Result<FileInfo> info = statPath(name, true);
  if (!info) {
    if (isNotExist(info.error())) return "";
    return fmt::format("Failed to stat {}: {}\n", quote(name), info.error().message());
  }
  if (info->kind != EntryKind::directory) return fmt::format("{} exists but is not a directory\n", quote(name));
  // The listing only chooses the message: an empty directory is refused as well as a full one.
  Result<std::vector<std::string>> entries = listDir(name);
  if (!entries) return fmt::format("Failed to read directory {}: {}\n", quote(name), entries.error().message());
  if (!entries->empty()) return fmt::format("Output directory {} exists and is non-empty, aborting\n", quote(name));
  // Empty, but the run would still fail to make it, after it had written
  // the tarballs over the packager's files of the same names.
  return fmt::format("Output directory {} already exists, aborting\n", quote(name));
}



// An unknown word gives nullopt, which differs from guess, the result for an empty word.
std::optional<packageType> packageTypeFromWord(std::string_view word) {
  const std::string_view trimmed = trimSpace(word);
  for (const TypeWord& w : typeWords) {
    if (w.word == trimmed) return w.type;
  }
  return std::nullopt;
}


packArguments checkPackArguments(const std::vector<std::string>& args, const UsagePrinter& usage) {
  FlagSet set;
  set.name = "pack";
  PackOptions o;
  definePackFlags(set, o);
  // The fallback printer refers to the local set, which lives until this function returns; it is
  // used when the caller passed an empty usage.
  set.usage = usage ? usage : [&set] { writeStderr(packUsageHeader() + flagDefaults(set)); };

  std::vector<std::string> positional = parseFlagsOrExit(set, args);
  if (positional.empty()) {
    set.usage();
    exitProcess(1);
  }

  // Before the import path is resolved: nothing is fetched for a run that
  // cannot be made.
  if (!o.commands.empty() && !o.vendor) fatalLine("Cannot use -commands without -vendor");
  if (o.vendor) {
    // An unrecognized word gives no type and passes here; it is refused further down, where -type
    // is looked up again. With -vendor, "-type=p" and an unset -type go on, while "-type=lib" and
    // "-type=both" end the run.
    std::optional<packageType> t = packageTypeFromWord(o.pkgTypeString);
    if (t && *t != packageType::guess && *t != packageType::program) {
      fatalf("Cannot vendor: -vendor packs a program, and -type={} is not one", o.pkgTypeString);
    }
  }

  packArguments a;
  a.vendor = o.vendor;
  a.commands = commandEntries(o.commands);
  // Trimmed before the test for a leading "-", so blanks in front cannot hide one: " -x" is
  // refused like "-x". The message quotes the text as typed.
  a.gitRevision = trimSpace(o.gitRevision);
  // git would take such a revision for one of its options.
  if (a.gitRevision.starts_with("-")) {
    fatalf("-git_revision={} must not begin with \"-\", aborting\n", quote(o.gitRevision));
  }
  a.forcePrerelease = o.forcePrerelease;
  a.customProgPkgName = o.customProgPkgName;
  a.allowUnknownHoster = o.allowUnknownHoster;

  // A scheme in front of the argument is dropped first. From here on the resolved root stands for
  // the package, so an argument naming a path below the root gets the root's names.
  a.repoRoot = resolveImportPathOrExit(stripScheme(positional.front()));
  const std::string gopkg = a.repoRoot.root;
  a.gopkg = gopkg;

  // Worked out for every kind, even when only a program is asked for, so a host that yields no
  // library name ends the run here.
  a.fennacreLib = packageNameOrExit(gopkg, packageType::library, a);
  a.fennacreProgram = programPackageName(gopkg, a.customProgPkgName);

  std::optional<packageType> t = packageTypeFromWord(o.pkgTypeString);
  if (!t) fatalf("-type={} not recognized, aborting\n", quote(o.pkgTypeString));
  a.pkgType = *t;

  if (a.pkgType != packageType::guess) {
    a.fennacreSrc = packageNameOrExit(gopkg, a.pkgType, a);
    // Refuses anything that exists under the name, file or directory. A stat that fails for
    // another reason passes this test and is caught by packageDirectoryProblem below.
    if (statPath(a.fennacreSrc, true).ok()) {
      fatalf("Output directory {} already exists, aborting\n", quote(a.fennacreSrc));
    }
  } else {
    // With guess the kind is not settled yet, so the library name serves as the source name, and
    // the directory check below tests that name.
    a.fennacreSrc = a.fennacreLib;
  }

  // Compares the resolved root, not the typed argument. A root such as "github.com/Foo/Bar"
  // differs from its lower-case form and draws the warning, but the run goes on, since capitals
  // can be right.
  if (std::string lower = toLowerAscii(gopkg); lower != gopkg) {
    logf("WARNING: Go package names are case-sensitive. Did you really mean {} instead of {}?\n",
         quote(gopkg), quote(lower));
  }

  // Runs for every kind, and for guess it is the only check of the output directory here.
  if (std::string problem = packageDirectoryProblem(a.fennacreSrc); !problem.empty()) fatalLine(problem);
  return a;
}

}  // namespace quarnel
