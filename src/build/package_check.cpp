#include "build/package_check.h"

#include <fnmatch.h>

#include <algorithm>

#include "build/results.h"
#include "platform/format.h"
#include "platform/process.h"
#include "spec/package_dir.h"

namespace quarnel {

namespace {

Result<std::string> queryPackage(const std::string& rpm, const std::string& what) {
  Command cmd;
  cmd.program = "rpm";
  cmd.args = {"-qp", what, "--", rpm};
  ProcessResult r = runCommand(cmd);
  if (!r.error.ok()) return wrap("rpm -qp " + rpm, *r.error);
  return std::move(r.stdoutText);
}

bool matches(const std::string& entry, const std::string& file) {
  if (entry == "/usr/bin" || entry == "/usr/bin/") return true;
  return entry == file || ::fnmatch(entry.c_str(), file.c_str(), 0) == 0;
}

std::string listed(const std::vector<std::string>& items) {
  std::vector<std::string> shown;
  for (const auto& item : items) shown.push_back(terminalSafe(item));
  return joinedWithAnd(shown);
}

}  // namespace

Result<PackageContents> readPackageContents(const std::vector<std::string>& rpms) {
  PackageContents c;
  for (const auto& rpm : rpms) {
    if (rpm.ends_with(".src.rpm") || isDebugPackage(rpm)) continue;
    auto provides = queryPackage(rpm, "--provides");
    if (!provides) return provides.error();
    for (std::string_view line : specLines(*provides)) {
      std::string item;
      for (std::string_view word : splitFields(line)) item += (item.empty() ? "" : " ") + std::string(word);
      if (item.starts_with("bundled(golang(")) c.bundledProvides.push_back(std::move(item));
    }
    auto files = queryPackage(rpm, "--list");
    if (!files) return files.error();
    for (std::string_view line : specLines(*files)) {
      if (line.starts_with("/usr/bin/") && line.size() > 9) c.binFiles.emplace_back(line);
    }
  }
  std::sort(c.bundledProvides.begin(), c.bundledProvides.end());
  std::sort(c.binFiles.begin(), c.binFiles.end());
  return c;
}

std::string contentsMismatch(const ExpandedSpec& spec, const PackageContents& contents) {
  std::vector<std::string> parts;
  std::vector<std::string> onlyBuilt, onlySpec;
  std::set_difference(contents.bundledProvides.begin(), contents.bundledProvides.end(), spec.bundledProvides.begin(),
                      spec.bundledProvides.end(), std::back_inserter(onlyBuilt));
  std::set_difference(spec.bundledProvides.begin(), spec.bundledProvides.end(), contents.bundledProvides.begin(),
                      contents.bundledProvides.end(), std::back_inserter(onlySpec));
  if (!onlyBuilt.empty()) parts.push_back("the packages provide " + listed(onlyBuilt) + ", the spec file does not");
  if (!onlySpec.empty()) parts.push_back("the spec file provides " + listed(onlySpec) + ", the packages do not");

  std::vector<std::string> unnamed, missing;
  for (const auto& file : contents.binFiles) {
    if (spec.filesFromList) break;
    if (std::none_of(spec.binEntries.begin(), spec.binEntries.end(),
                     [&](const std::string& e) { return matches(e, file); })) {
      unnamed.push_back(file);
    }
  }
  for (const auto& entry : spec.binEntries) {
    if (entry == "/usr/bin" || entry == "/usr/bin/") continue;  // the directory, whatever it holds
    if (std::none_of(contents.binFiles.begin(), contents.binFiles.end(),
                     [&](const std::string& f) { return matches(entry, f); })) {
      missing.push_back(entry);
    }
  }
  if (!unnamed.empty()) parts.push_back("the packages install " + listed(unnamed) + ", the spec file names no such command");
  if (!missing.empty()) parts.push_back("the spec file names " + listed(missing) + ", the packages do not install it");
  std::string out;
  for (const auto& p : parts) out += (out.empty() ? "" : "; ") + p;
  return out;
}

}  // namespace quarnel
