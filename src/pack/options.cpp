#include "pack/options.h"

#include "pack/pipeline.h"
#include "platform/log.h"

namespace quarnel {

// Placeholder until the pack options land.
packArguments checkPackArguments(const std::vector<std::string>&, const UsagePrinter& usage) {
  if (usage) usage();
  exitProcess(1);
}

void mainPack(const std::vector<std::string>& args, const UsagePrinter& usage) {
  runPackPipeline(checkPackArguments(args, usage));
}

}  // namespace quarnel
