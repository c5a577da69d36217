// The include rule of src/ (src/README.md): the rooms below the tool's own
// modules include only rooms at or below their level, and never a tool
// module. Every `#include "…"` line of src/ is read and checked.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The rooms each lower room may include; a room not named here is a tool
// module (pack, deps, spec, metadata, …) and may include anything.
const std::vector<std::pair<std::string, std::set<std::string>>>& lowerRooms() {
  static const std::vector<std::pair<std::string, std::set<std::string>>> rooms = {
      {"platform", {"platform"}},
      {"formats", {"platform", "formats"}},
      {"forge", {"platform", "formats", "forge"}},
      {"vcs", {"platform", "formats", "vcs"}},
  };
  return rooms;
}

// The folder of a path below src/ ("" for a file at the top, a tool module).
std::string roomOf(const std::string& path) {
  const auto slash = path.find('/');
  return slash == std::string::npos ? "" : path.substr(0, slash);
}

// Whether a file below src/ (`from`) may include `target` (as written in
// the include line, relative to src/).
bool mayInclude(const std::string& from, const std::string& target) {
  const std::string room = roomOf(from);
  for (const auto& [name, allowed] : lowerRooms()) {
    if (name == room) return allowed.count(roomOf(target)) != 0;
  }
  return true;
}

TEST(IncludeRule, Table) {
  struct Case {
    std::string from, target;
    bool allowed;
  };
  const Case cases[] = {
      {"platform/http.cpp", "platform/error.h", true},
      {"platform/http.cpp", "formats/gzip.h", false},
      {"platform/http.cpp", "spec.h", false},
      {"formats/rpmmd.cpp", "platform/fs.h", true},
      {"formats/rpmmd.cpp", "forge/github.h", false},
      {"forge/github.cpp", "formats/html_meta.h", true},
      {"forge/github.cpp", "vcs/vcs.h", false},
      {"forge/github.cpp", "metadata.h", false},
      {"vcs/vcs.cpp", "formats/html_meta.h", true},
      {"vcs/vcs.cpp", "forge/forge.h", false},
      {"vcs/vcs.cpp", "pack/naming.h", false},
      {"pack/pipeline.cpp", "spec.h", true},
      {"spec.cpp", "forge/github.h", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(mayInclude(c.from, c.target), c.allowed) << c.from << " -> " << c.target;
  }
}

TEST(IncludeRule, HoldsInSrc) {
  const fs::path src = fs::path(QUARNEL_SOURCE_DIR) / "src";
  ASSERT_TRUE(fs::is_directory(src)) << src;
  int read = 0;
  for (const auto& entry : fs::recursive_directory_iterator(src)) {
    if (!entry.is_regular_file()) continue;
    const std::string ext = entry.path().extension().string();
    if (ext != ".h" && ext != ".cpp") continue;
    const std::string from = fs::relative(entry.path(), src).generic_string();
    std::ifstream in(entry.path());
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
      const std::string prefix = "#include \"";
      if (!line.starts_with(prefix)) continue;
      const auto end = line.find('"', prefix.size());
      if (end == std::string::npos) continue;
      const std::string target = line.substr(prefix.size(), end - prefix.size());
      EXPECT_TRUE(mayInclude(from, target))
          << "src/" << from << ":" << number << ": includes \"" << target << "\", which the include rule "
          << "in src/README.md does not allow for " << roomOf(from) << "/";
    }
    ++read;
  }
  EXPECT_GT(read, 0);
}

}  // namespace
