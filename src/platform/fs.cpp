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
std::string joinPath(const std::string& a, const std::string& b) {
  if (a.empty() && b.empty()) return "";
  if (a.empty()) return cleanPath(b);
  return cleanPath(a + "/" + b);
}

// Go's lexical rules: doubled separators, "." elements and ".." after a
// name are removed; ".." at the start of a rooted path is dropped; an empty
// result is ".".
std::string cleanPath(const std::string& path) {
  if (path.empty()) return ".";
  const bool rooted = path[0] == '/';
  const size_t n = path.size();
  std::string out;
  out.reserve(n);
  size_t r = 0;
  size_t dotdot = 0;  // where ".." may no longer be backed over
  if (rooted) {
    out.push_back('/');
    r = 1;
    dotdot = 1;
  }
  while (r < n) {
    if (path[r] == '/') {
      ++r;
    } else if (path[r] == '.' && (r + 1 == n || path[r + 1] == '/')) {
      ++r;
    } else if (path[r] == '.' && path[r + 1] == '.' && (r + 2 == n || path[r + 2] == '/')) {
      r += 2;
      if (out.size() > dotdot) {
        size_t w = out.size() - 1;
        while (w > dotdot && out[w] != '/') --w;
        out.resize(w);
      } else if (!rooted) {
        if (!out.empty()) out.push_back('/');
        out += "..";
        dotdot = out.size();
      }
    } else {
      if ((rooted && out.size() != 1) || (!rooted && !out.empty())) out.push_back('/');
      while (r < n && path[r] != '/') out.push_back(path[r++]);
    }
  }
  if (out.empty()) return ".";
  return out;
}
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
