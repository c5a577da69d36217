// The process entry: the GitHub client, the command words and the help text.
#include <cstdlib>
#include <string>
#include <vector>

#include "audit/command.h"
#include "deps/command.h"
#include "forge/github.h"
#include "pack/command.h"
#include "platform/interrupt.h"
#include "platform/log.h"
#include "platform/process.h"
#include "outdated/command.h"
#include "update/command.h"

namespace quarnel {

/// The top-level help, followed by an empty line, on standard error.
void printHelp() {
  writeStderr(
      "quarnel - A tool to package Go modules into RPM spec files.\n"
      "\n"
      "Usage:\n"
      "  quarnel [command]\n"
      "\n"
      "Available Commands:\n"
      "  pack        Package the Go modules into an RPM spec file\n"
      "  deps        Find what the distribution lacks of a module's dependencies, and pack it\n"
      "  outdated    Check package directories for newer upstream releases\n"
      "  update      Update a package directory to the newest upstream release\n"
      "  audit       Check package directories for Go code with known vulnerabilities\n"
      "  help        Show this help message\n"
      "\n"
      "Use \"quarnel [command] --help\" for more information about a command.\n"
      "\n"
      "If there are no commands provided, the tool will default to executing the 'pack' command.\n"
      "\n");
}

}  // namespace quarnel

int main(int argc, char** argv) {
  using namespace quarnel;
  // Before any thread starts: an interrupt is recorded from here on and
  // each command cleans up after it.
  installInterruptHandlers();
  setProgramPath(argc > 0 ? argv[0] : "quarnel");
  initGitHub(envOrEmpty("GITHUB_USERNAME"), envOrEmpty("GITHUB_PASSWORD"), envOrEmpty("GITHUB_OTP"));

  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  std::string command = args.empty() ? "" : args.front();
  const std::vector<std::string> rest(args.begin() + (args.empty() ? 0 : 1), args.end());
  int status = 0;
  if (command == "help") {
    printHelp();
  } else if (command == "pack") {
    writeStderr("Executing 'pack' command...\n");
    status = mainPack(rest, nullptr);
  } else if (command == "deps") {
    writeStderr("Executing 'deps' command...\n");
    status = mainDeps(rest);
  } else if (command == "outdated") {
    writeStderr("Executing 'outdated' command...\n");
    status = mainOutdated(rest);
  } else if (command == "update") {
    writeStderr("Executing 'update' command...\n");
    status = mainUpdate(rest);
  } else if (command == "audit") {
    writeStderr("Executing 'audit' command...\n");
    status = mainAudit(rest);
  } else {
    writeStderr("No command provided. Defaulting to 'pack' command...\n");
    status = mainPack(args, printHelp);
  }
  // A progress indicator may still be finishing its last pass: end here,
  // without static destructors.
  exitProcess(status);
}
