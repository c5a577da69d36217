#include "pack/command.h"

#include "pack/pipeline.h"
#include "source/prepared.h"
#include "source/tar_xz.h"

namespace quarnel {

int mainPack(const std::vector<std::string>& args, const UsagePrinter& usage) {
  // Taken first: no child of this run sees it.
  std::string prepared = takePreparedWorkspace();
  takePacksRunning();
  packArguments a = checkPackArguments(args, usage);
  a.preparedWorkspace = std::move(prepared);
  runPackPipeline(std::move(a));
  return 0;
}

}  // namespace quarnel
