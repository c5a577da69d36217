#include "pack/pipeline.h"

#include "platform/log.h"

namespace quarnel {

// Placeholder until the pipeline lands.
void runPackPipeline(packArguments) { fatalLine("packaging is not available yet"); }
Result<std::string> createDirectory(const std::string&) { return makeError("not available"); }
Status copyFile(const std::string&, const std::string&) { return makeError("not available"); }

}  // namespace quarnel
