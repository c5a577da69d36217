// The include rule of src/ (src/README.md): each shared room includes only
// the rooms below it, and a command folder includes shared rooms, never
// another command's folder. Every `#include "…"` line of src/ is read and
// checked.
#include <gtest/gtest.h>

#include <cctype>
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

// Where a fatal line may be written: a command's folder, cli/fatal (the
// lines several commands share), cli/run_outputs (a run's failure, after
// it removed what the run made) and platform/log, which defines them.
bool mayWriteFatalLines(const std::string& from) {
  const std::string room = roomOf(from);
  if (room.empty() || sharedRoomRule(room) == nullptr) return true;  // main.cpp or a command
  return from.starts_with("cli/fatal.") || from.starts_with("cli/run_outputs.") || from.starts_with("platform/log.");
}

TEST(IncludeRule, FatalLinesTable) {
  const std::pair<std::string, bool> cases[] = {
      {"pack/pipeline.cpp", true},     {"update/options.cpp", true},   {"audit/command.cpp", true},
      {"cli/fatal.cpp", true},         {"platform/log.cpp", true},     {"cli/import_path.cpp", false},
      {"cli/run_outputs.cpp", true},
      {"source/workspace.cpp", false}, {"spec/rewrite.cpp", false},    {"platform/fs.cpp", false},
  };
  for (const auto& [from, allowed] : cases) EXPECT_EQ(mayWriteFatalLines(from), allowed) << from;
}

// No shared room but cli/fatal and cli/run_outputs ends the process with a
// fatal line: the others return their errors to the command.
TEST(IncludeRule, FatalLinesOnlyWhereTheyMayBe) {
  const fs::path src = fs::path(QUARNEL_SOURCE_DIR) / "src";
  ASSERT_TRUE(fs::is_directory(src)) << src;
  for (const auto& entry : fs::recursive_directory_iterator(src)) {
    if (!entry.is_regular_file()) continue;
    const std::string from = fs::relative(entry.path(), src).generic_string();
    if (mayWriteFatalLines(from)) continue;
    std::ifstream in(entry.path());
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
      const auto code = line.substr(0, line.find("//"));
      for (const char* call : {"fatalf(", "fatalLine("}) {
        const auto at = code.find(call);
        const bool named = at != std::string::npos &&
                           (at == 0 || !(std::isalnum(static_cast<unsigned char>(code[at - 1])) || code[at - 1] == '_'));
        EXPECT_FALSE(named) << "src/" << from << ":" << number << ": writes a fatal line (" << call
                            << "), which src/README.md allows only in a command's folder, cli/fatal and cli/run_outputs";
      }
    }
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
