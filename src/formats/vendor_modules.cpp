/*
 * Reads the text in one pass, with the last module pushed as the current block: annotation and
 * package lines attach to it, so either one ahead of a module line is an error. The first
 * malformed line ends the parse and no partial list is returned. The directory test looks only at
 * a path's spelling and is not used by the parser.
 */
#include "formats/vendor_modules.h"

#include <fmt/format.h>

#include "platform/format.h"

namespace quarnel {

namespace {

Error lineError(size_t number, std::string_view what) {
  return makeError(fmt::format("modules.txt line {}: {}", number, what));
}

}  // namespace

bool isDirectoryReplacement(std::string_view p) {
  return p == "." || p == ".." || p.starts_with("./") || p.starts_with("../") || p.starts_with("/");
}

Result<std::vector<VendorModule>> parseVendorModules(std::string_view text) {
  std::vector<VendorModule> modules;
  size_t number = 0;
  for (std::string_view line : split(text, '\n')) {
    // Counted before blank lines are skipped, so errors give the line's true position.
    ++number;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (trimSpace(line).empty()) continue;
    if (line.starts_with("## ")) {
      if (modules.empty()) return lineError(number, "annotation before the first module");
      for (std::string_view part : split(line.substr(3), ';')) {
        if (trimSpace(part) == "explicit") modules.back().explicitRequirement = true;
      }
      continue;
    }
    if (line.starts_with("# ")) {
      std::vector<std::string_view> f = splitFields(line.substr(2));
      VendorModule m;
      // Without "=>" the field count stands in for its position: "# m v1" gives 2, "# m => ./d"
      // gives 1. Zero means no path, so the check below also guards f[0].
      size_t arrow = f.size();
      for (size_t i = 0; i < f.size(); ++i) {
        if (f[i] == "=>") {
          arrow = i;
          break;
        }
      }
      if (arrow == 0 || arrow > 2) return lineError(number, "not a module line");
      m.path = std::string(f[0]);
      if (arrow == 2) m.version = std::string(f[1]);
      if (arrow < f.size()) {
        // For "# m v1 => n v2", 5 fields with the arrow at 2 leave 2.
        size_t rest = f.size() - arrow - 1;
        if (rest == 0 || rest > 2) return lineError(number, "malformed replacement");
        m.replacePath = std::string(f[arrow + 1]);
        if (rest == 2) m.replaceVersion = std::string(f[arrow + 2]);
      }
      modules.push_back(std::move(m));
      continue;
    }
    if (line.starts_with("#")) continue;  // a comment of a later go
    if (modules.empty()) return lineError(number, "package before the first module");
    modules.back().packages.emplace_back(trimSpace(line));
  }
  return modules;
}

}  // namespace quarnel
