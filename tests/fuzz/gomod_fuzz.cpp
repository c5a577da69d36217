// The go.mod reader on any text. Properties: what it reads, written back
// as go.mod with every word quoted, reads back the same (so quotes,
// escapes, comments and blocks are undone exactly once); no word holds a
// line feed; the requirement map agrees with the list; the time is linear.
#include <string>

#include "formats/gomod.h"
#include "fuzz_support.h"

using namespace quarnel;
using quarnel::fuzz::check;
using quarnel::fuzz::shown;

namespace {

std::string quoted(const std::string& word) {
  std::string out = "\"";
  for (char c : word) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// The go.mod text of `f`, one directive a line. A module "(" goes into a
// block, since a one-line "module (" opens one.
std::string rendered(const GoModFile& f) {
  std::string out;
  if (f.module == "(") {
    out += "module (\n\t" + quoted(f.module) + "\n)\n";
  } else if (!f.module.empty()) {
    out += "module " + quoted(f.module) + "\n";
  }
  if (f.go == "(") {
    out += "go (\n\t" + quoted(f.go) + "\n)\n";
  } else if (!f.go.empty()) {
    out += "go " + quoted(f.go) + "\n";
  }
  for (const auto& r : f.require) out += "require " + quoted(r.path) + " " + quoted(r.version) + "\n";
  for (const auto& r : f.replace) {
    out += "replace " + quoted(r.oldPath) + (r.oldVersion.empty() ? "" : " " + quoted(r.oldVersion)) + " => " +
           quoted(r.newPath) + (r.newVersion.empty() ? "" : " " + quoted(r.newVersion)) + "\n";
  }
  return out;
}

bool noLineFeed(const std::string& s) { return s.find('\n') == std::string::npos; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const double start = quarnel::fuzz::nowMs();
  const GoModFile f = parseGoMod(text);
  check(quarnel::fuzz::nowMs() - start < 200 + static_cast<double>(size) / 10, "parseGoMod is linear", shown(text));

  check(noLineFeed(f.module), "the module path is one line", shown(f.module));
  check(noLineFeed(f.go), "the go line is one line", shown(f.go));
  for (const auto& r : f.require) check(noLineFeed(r.path) && noLineFeed(r.version), "a requirement is one line");
  for (const auto& r : f.replace) {
    check(noLineFeed(r.oldPath) && noLineFeed(r.oldVersion) && noLineFeed(r.newPath) && noLineFeed(r.newVersion),
          "a replacement is one line");
  }

  const std::string again = rendered(f);
  check(parseGoMod(again) == f, "what is read, written back quoted, reads back the same",
        shown(text) + " | rendered: " + shown(again));

  auto map = goModRequirements(text);
  for (const auto& r : f.require) check(map.contains(r.path), "every requirement is in the map", shown(r.path));
  check(map.size() <= f.require.size(), "the map holds only listed requirements");
  return 0;
}
