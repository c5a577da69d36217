// The include rule of src/ (src/README.md): each shared room includes only
// the rooms below it, and a command folder includes shared rooms, never
// another command's folder. Every `#include "…"` line of src/ is read and
// checked.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The shared rooms, each with the rooms it may include (itself always). A
// room not named here is a command (pack, deps, update, outdated, …): it
// may include every shared room and its own folder, nothing else; main.cpp
// may include anything.
const std::vector<std::pair<std::string, std::set<std::string>>>& sharedRooms() {
  static const std::vector<std::pair<std::string, std::set<std::string>>> rooms = {
      {"platform", {}},
      {"formats", {"platform"}},
      {"forge", {"platform", "formats"}},
      {"vcs", {"platform", "formats"}},
      {"terminal", {"platform"}},
      {"distribution", {"platform", "formats"}},
      {"metadata", {"platform", "formats", "forge", "vcs"}},
      {"cli", {"platform", "formats", "vcs"}},
      {"source", {"platform", "formats", "forge", "vcs", "terminal", "distribution", "metadata"}},
      {"spec", {"platform", "formats", "forge", "vcs", "terminal", "distribution", "metadata", "source"}},
  };
  return rooms;
}

// The folder of a path below src/ ("" for a file at the top: main.cpp).
std::string roomOf(const std::string& path) {
  const auto slash = path.find('/');
  return slash == std::string::npos ? "" : path.substr(0, slash);
}

const std::set<std::string>* sharedRoomRule(const std::string& room) {
  for (const auto& [name, allowed] : sharedRooms()) {
    if (name == room) return &allowed;
  }
  return nullptr;
}

// Whether a file below src/ (`from`) may include `target` (as written in
// the include line, relative to src/).
bool mayInclude(const std::string& from, const std::string& target) {
  const std::string room = roomOf(from);
  const std::string to = roomOf(target);
  if (room.empty() || room == to) return true;
  if (const auto* allowed = sharedRoomRule(room)) return allowed->count(to) != 0;
  // A command: every shared room, no other command.
  return sharedRoomRule(to) != nullptr;
}

TEST(IncludeRule, Table) {
  struct Case {
    std::string from, target;
    bool allowed;
  };
  const Case cases[] = {
      {"platform/http.cpp", "platform/error.h", true},
      {"platform/http.cpp", "formats/gzip.h", false},
      {"platform/http.cpp", "spec/writer.h", false},
      {"formats/rpmmd.cpp", "platform/fs.h", true},
      {"formats/rpmmd.cpp", "forge/github.h", false},
      {"forge/github.cpp", "formats/html_meta.h", true},
      {"forge/github.cpp", "vcs/vcs.h", false},
      {"forge/github.cpp", "metadata/lookup.h", false},
      {"vcs/vcs.cpp", "formats/html_meta.h", true},
      {"vcs/vcs.cpp", "forge/forge.h", false},
      {"vcs/vcs.cpp", "source/naming.h", false},
      {"metadata/lookup.cpp", "forge/github.h", true},
      {"metadata/license.cpp", "source/upstream.h", false},
      {"source/workspace.cpp", "metadata/license.h", true},
      {"source/vendoring.cpp", "spec/vendor_sections.h", false},
      {"spec/writer.cpp", "source/upstream.h", true},
      {"spec/writer.cpp", "pack/options.h", false},
      {"terminal/progress.cpp", "source/upstream.h", false},
      {"pack/pipeline.cpp", "spec/writer.h", true},
      {"pack/pipeline.cpp", "pack/options.h", true},
      {"update/command.cpp", "pack/pipeline.h", false},
      {"update/command.cpp", "outdated/command.h", false},
      {"deps/options.cpp", "cli/import_path.h", true},
      {"main.cpp", "update/command.h", true},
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
