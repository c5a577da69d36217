// The process entry: the GitHub client, the command words and the help text.
#include <cstdlib>
#include <string>
#include <vector>

#include "pack/options.h"
#include "platform/github.h"
#include "platform/log.h"

namespace quarnel {

// Placeholder until dispatch lands.
void printHelp() { writeStderr("quarnel\n\n"); }

}  // namespace quarnel

int main(int argc, char** argv) {
  using namespace quarnel;
  setProgramPath(argc > 0 ? argv[0] : "quarnel");
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  printHelp();
  exitProcess(0);
}
