// A release configuration's YAML (anchors, aliases, merge keys) and its
// builds, on any text. Properties: reading never throws and ends in
// bounded time; the resolved tree keeps the depth and node bounds and no
// mapping holds a key twice; reading is deterministic; every command and
// comment keeps the guarantees of source/release_builds.h (names, package
// directories and tags in their character sets, ldflags that go's quoting
// can carry, comments of printable text).
#include <algorithm>

#include "formats/yaml.h"
#include "fuzz_support.h"
#include "source/release_builds.h"

using namespace quarnel;
using quarnel::fuzz::check;
using quarnel::fuzz::shown;

namespace {

bool inSet(std::string_view s, std::string_view extra) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [&](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           extra.find(c) != std::string_view::npos;
  });
}

bool printable(std::string_view s) {
  return std::none_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

// Depth and node count of a tree; keys once per mapping.
void walk(const YamlNode& node, int depth, size_t& nodes, int& deepest) {
  ++nodes;
  deepest = std::max(deepest, depth);
  for (const auto& item : node.items) walk(item, depth + 1, nodes, deepest);
  for (size_t i = 0; i < node.entries.size(); ++i) {
    for (size_t j = 0; j < i; ++j) {
      check(node.entries[i].first != node.entries[j].first, "a resolved mapping holds each key once",
            shown(node.entries[i].first));
    }
    walk(node.entries[i].second, depth + 1, nodes, deepest);
  }
}

std::string render(const YamlNode& node) {
  std::string out = std::to_string(static_cast<int>(node.kind)) + node.scalar + "(";
  for (const auto& item : node.items) out += render(item) + ",";
  for (const auto& [key, value] : node.entries) out += key + ":" + render(value) + ",";
  return out + ")";
}

void checkCommand(const ReleaseCommand& c) {
  check(inSet(c.name, "._+-") && c.name[0] != '.' && c.name[0] != '-', "a command name is a plain file name",
        shown(c.name));
  check(inSet(c.package, "/._~+-") && c.package[0] != '/' && c.package != ".." && c.package.rfind("../", 0) != 0,
        "a package directory stays below the repository", shown(c.package));
  for (const auto& tag : c.tags) check(inSet(tag, "_."), "a tag is letters, digits, _ and .", shown(tag));
  for (const auto& word : c.ldflags) {
    check(printable(word), "an ldflags word holds no control character", shown(word));
    const bool quoted = word.empty() || word.find_first_of(" \t") != std::string::npos || word[0] == '\'' ||
                        word[0] == '"';
    check(!quoted || word.find('\'') == std::string::npos || word.find('"') == std::string::npos,
          "go's -ldflags quoting can carry every word", shown(word));
  }
  for (const auto& flag : c.flags) check(flag == "-trimpath", "only -trimpath is kept of the flags", shown(flag));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 16384) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  YamlBounds bounds;
  bounds.maxNodes = 5000;
  bounds.maxDepth = 32;

  const double start = fuzz::nowMs();
  auto tree = readYaml(text, bounds);
  if (tree.ok()) {
    size_t nodes = 0;
    int deepest = 0;
    walk(*tree, 0, nodes, deepest);
    check(nodes <= bounds.maxNodes, "the node bound holds", std::to_string(nodes));
    check(deepest <= bounds.maxDepth + 2, "the depth bound holds", std::to_string(deepest));
    auto again = readYaml(text, bounds);
    check(again.ok() && render(*again) == render(*tree), "reading is deterministic", shown(text));
  } else {
    check(printable(tree.error().message()), "an error is one line", shown(tree.error().message()));
  }

  CommitFacts facts{"v1.2.3", "", "0123456789abcdef0123456789abcdef01234567", "0123456", 1700000000};
  auto config = releaseConfigFromText(".goreleaser.yaml", text, "repo", facts);
  if (config.ok()) {
    for (const auto& c : config->commands) checkCommand(c);
    for (const auto& comment : config->comments) check(printable(comment), "a comment is one line", shown(comment));
  }
  check(fuzz::nowMs() - start < 5000, "a configuration is read in bounded time", shown(text, 200));
  return 0;
}
