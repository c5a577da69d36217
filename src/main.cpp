// The process entry: the GitHub client, the table of commands and the help
// text made from it.
#include <array>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "audit/command.h"
#include "build/command.h"
#include "deps/command.h"
#include "forge/github.h"
#include "pack/command.h"
#include "platform/interrupt.h"
#include "platform/log.h"
#include "platform/process.h"
#include "outdated/command.h"
#include "update/command.h"

namespace quarnel {
namespace {

using Entry = int (*)(const std::vector<std::string>& args);

/// One command word: its one-line help and its entry, called with the
/// arguments after the word.
struct Command {
  std::string_view name;
  std::string_view help;
  Entry entry;
};

int runHelp(const std::vector<std::string>& args);
int runPack(const std::vector<std::string>& args) { return mainPack(args, nullptr); }

/// Every command word, in the order the help lists them: the dispatch and
/// the help both read this table. Constant-initialised, built before nothing.
constexpr std::array kCommands{
    Command{"pack", "Package the Go modules into an RPM spec file", runPack},
    Command{"deps", "Find what the distribution lacks of a module's dependencies, and pack it", mainDeps},
    Command{"outdated", "Check package directories for newer upstream releases", mainOutdated},
    Command{"update", "Update a package directory to the newest upstream release", mainUpdate},
    Command{"audit", "Check package directories for Go code with known vulnerabilities", mainAudit},
    Command{"build", "Build package directories with rpmbuild, offline, into results beside them", mainBuild},
    Command{"help", "Show this help message", runHelp},
};

/// The top-level help, followed by an empty line, on standard error.
void printHelp() {
  std::string text =
      "quarnel - A tool to package Go modules into RPM spec files.\n"
      "\n"
      "Usage:\n"
      "  quarnel [command]\n"
      "\n"
      "Available Commands:\n";
  for (const Command& c : kCommands) {
    text += "  ";
    text += c.name;
    text.append(c.name.size() < 12 ? 12 - c.name.size() : 1, ' ');
    text += c.help;
    text += '\n';
  }
  text +=
      "\n"
      "Use \"quarnel [command] --help\" for more information about a command.\n"
      "\n"
      "If there are no commands provided, the tool will default to executing the 'pack' command.\n"
      "\n";
  writeStderr(text);
}

int runHelp(const std::vector<std::string>&) {
  printHelp();
  return 0;
}

const Command* findCommand(std::string_view word) {
  for (const Command& c : kCommands) {
    if (c.name == word) return &c;
  }
  return nullptr;
}

/// Runs the command `args` names (help without a line of its own), or pack
/// with every argument when the first names none.
int dispatch(const std::vector<std::string>& args) {
  const Command* command = args.empty() ? nullptr : findCommand(args.front());
  if (command == nullptr) {
    writeStderr("No command provided. Defaulting to 'pack' command...\n");
    return mainPack(args, printHelp);
  }
  if (command->entry != runHelp) writeStderr("Executing '" + std::string(command->name) + "' command...\n");
  return command->entry(std::vector<std::string>(args.begin() + 1, args.end()));
}

}  // namespace
}  // namespace quarnel

int main(int argc, char** argv) {
  using namespace quarnel;
  // Before any thread starts: an interrupt is recorded from here on and
  // each command cleans up after it.
  installInterruptHandlers();
  setProgramPath(argc > 0 ? argv[0] : "quarnel");
  initGitHub(envOrEmpty("GITHUB_USERNAME"), envOrEmpty("GITHUB_PASSWORD"), envOrEmpty("GITHUB_OTP"));

  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  const int status = dispatch(args);
  // A progress indicator may still be finishing its last pass: end here,
  // without static destructors.
  exitProcess(status);
}
