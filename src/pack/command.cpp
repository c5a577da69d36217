#include "pack/command.h"

#include "pack/pipeline.h"

namespace quarnel {

void mainPack(const std::vector<std::string>& args, const UsagePrinter& usage) {
  runPackPipeline(checkPackArguments(args, usage));
}

}  // namespace quarnel
