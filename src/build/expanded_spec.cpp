#include "build/expanded_spec.h"

#include <algorithm>
#include <cctype>

#include "platform/format.h"
#include "spec/package_dir.h"

namespace quarnel {

namespace {

bool isOperator(std::string_view word) {
  return word == "=" || word == "<" || word == ">" || word == "<=" || word == ">=";
}

// "Source12: value" (any letter case): the tag and the value; nothing for
// another line.
bool sourceLine(std::string_view line, std::string& tag, std::string& value) {
  size_t colon = line.find(':');
  if (colon == std::string_view::npos) return false;
  std::string_view name = line.substr(0, colon);
  for (std::string_view kind : {"source", "patch"}) {
    if (!startsWithNoCase(name, kind)) continue;
    std::string_view digits = name.substr(kind.size());
    if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) return false;
    tag = std::string(name);
    value = std::string(trimSpace(line.substr(colon + 1)));
    return !value.empty();
  }
  return false;
}

// The paths of one %files line, its directives removed; none for a line
// that names documentation, licences, exclusions or default attributes.
std::vector<std::string> filesLinePaths(std::string_view line) {
  std::vector<std::string> paths;
  std::string_view rest = trimSpace(line);
  if (rest.empty() || rest.front() == '#') return paths;
  while (!rest.empty() && rest.front() == '%') {
    size_t end = 1;
    while (end < rest.size() && (std::isalnum(static_cast<unsigned char>(rest[end])) || rest[end] == '_')) ++end;
    std::string_view directive = rest.substr(1, end - 1);
    if (directive == "doc" || directive == "license" || directive == "exclude" || directive == "defattr" ||
        directive == "docdir") {
      return paths;
    }
    if (end < rest.size() && rest[end] == '(') {
      size_t close = rest.find(')', end);
      end = close == std::string_view::npos ? rest.size() : close + 1;
    }
    rest = trimSpace(rest.substr(end));
  }
  while (!rest.empty()) {
    std::string path;
    if (rest.front() == '"') {
      size_t close = rest.find('"', 1);
      path = std::string(rest.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
      rest = close == std::string_view::npos ? std::string_view() : trimSpace(rest.substr(close + 1));
    } else {
      size_t blank = rest.find_first_of(" \t");
      path = std::string(rest.substr(0, blank));
      rest = blank == std::string_view::npos ? std::string_view() : trimSpace(rest.substr(blank));
    }
    paths.push_back(std::move(path));
  }
  return paths;
}

enum class Part { preamble, files, other };

}  // namespace

bool isSource0(std::string_view tag) { return equalNoCase(tag, "source") || equalNoCase(tag, "source0"); }

std::vector<std::string> dependencyItems(std::string_view value) {
  std::vector<std::string> words;
  for (std::string_view piece : split(value, ',')) {
    for (std::string_view word : splitFields(piece)) words.emplace_back(word);
  }
  std::vector<std::string> items;
  for (size_t i = 0; i < words.size(); ++i) {
    if (i + 2 < words.size() && isOperator(words[i + 1])) {
      items.push_back(words[i] + " " + words[i + 1] + " " + words[i + 2]);
      i += 2;
    } else {
      items.push_back(words[i]);
    }
  }
  return items;
}

ExpandedSpec readExpandedSpec(std::string_view expanded) {
  ExpandedSpec spec;
  Part part = Part::preamble;
  bool mainPreamble = true;
  for (std::string_view line : specLines(expanded)) {
    if (isSectionLine(line)) {
      const bool package = line.starts_with("%package");
      if (package) mainPreamble = false;
      if (line.starts_with("%files")) {
        for (std::string_view word : splitFields(line)) spec.filesFromList |= word == "-f" || word.starts_with("-f");
      }
      part = package ? Part::preamble : line.starts_with("%files") ? Part::files : Part::other;
      continue;
    }
    if (part == Part::files) {
      for (auto& path : filesLinePaths(line)) {
        if (path == "/usr/bin" || path.starts_with("/usr/bin/")) spec.binEntries.push_back(std::move(path));
      }
      continue;
    }
    if (part != Part::preamble) continue;
    std::string tag, value;
    if (sourceLine(line, tag, value)) {
      size_t slash = value.rfind('/');
      std::string fileName = slash == std::string::npos ? value : value.substr(slash + 1);
      spec.sources.push_back(SpecSource{tag, value, fileName});
    } else if (auto v = tagValue(line, "Provides")) {
      for (auto& item : dependencyItems(*v)) {
        if (item.starts_with("bundled(golang(")) spec.bundledProvides.push_back(std::move(item));
      }
    } else if (mainPreamble && spec.name.empty()) {
      if (auto n = tagValue(line, "Name")) spec.name = std::string(*n);
    }
    if (mainPreamble && spec.version.empty()) {
      if (auto n = tagValue(line, "Version")) spec.version = std::string(*n);
    }
  }
  std::sort(spec.bundledProvides.begin(), spec.bundledProvides.end());
  std::sort(spec.binEntries.begin(), spec.binEntries.end());
  return spec;
}

}  // namespace quarnel
