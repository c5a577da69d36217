#include "platform/fs.h"

#include <unistd.h>

namespace quarnel {

// Placeholders until the file-system layer lands.
std::string tempDirectory() { return "/tmp"; }
Result<std::string> makeTempDir() { return makeError("not available"); }
Result<std::string> makeTempFile() { return makeError("not available"); }
Status removeAll(const std::string&) { return makeError("not available"); }
Status removeFile(const std::string&) { return makeError("not available"); }
Result<FileInfo> statPath(const std::string&, bool) { return makeError("not available"); }
Result<std::vector<std::string>> listDir(const std::string&) { return makeError("not available"); }
Status makeDir(const std::string&, unsigned) { return makeError("not available"); }
Result<std::string> currentDir() { return makeError("not available"); }
std::string joinPath(const std::string& a, const std::string& b) { return a + "/" + b; }
std::string cleanPath(const std::string& path) { return path; }
void walkTree(const std::string&, const std::function<WalkAction(const WalkEntry&)>&) {}
UniqueFd& UniqueFd::operator=(UniqueFd&& o) noexcept {
  if (this != &o) {
    if (fd >= 0) ::close(fd);
    fd = o.fd;
    o.fd = -1;
  }
  return *this;
}
UniqueFd::~UniqueFd() {
  if (fd >= 0) ::close(fd);
}
Status UniqueFd::close(const std::string&) { return std::nullopt; }
Result<UniqueFd> openRead(const std::string&) { return makeError("not available"); }
Result<UniqueFd> createTruncate(const std::string&, unsigned) { return makeError("not available"); }
Status copyAll(int, const std::string&, int, const std::string&) { return makeError("not available"); }
Status writeAll(int, const std::string&, std::string_view) { return makeError("not available"); }

}  // namespace quarnel
