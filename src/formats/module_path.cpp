/*
 * Splits slash-separated paths at their last "/" and decides whether the final element is a
 * version or a name. The view helpers return slices of the caller's text, so that text must
 * outlive them, while the two name functions return strings of their own. Version elements are
 * recognised by their spelling alone; only importPathMajor converts the digits to a number.
 */
#include "formats/module_path.h"

#include <algorithm>
#include <charconv>

namespace quarnel {

namespace {

// True for empty text, so callers check the length first.
bool allDigits(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The number of `digits` when it is one written without a leading zero and
// fits an int; -1 otherwise.
int plainNumber(std::string_view digits) {
  if (digits.empty() || !allDigits(digits) || (digits.size() > 1 && digits[0] == '0')) return -1;
  int n = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  // A number too large for int, such as 2147483648, sets ec and gives -1, which importPathMajor
  // turns into 0.
  return ec == std::errc() && end == digits.data() + digits.size() ? n : -1;
}

// The path without its last element and its "/" (a path of one element
// has none: "").
std::string_view parentPath(std::string_view path) {
  size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
}

}  // namespace

std::string_view lastPathElement(std::string_view path) {
  size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

bool isMajorVersionElement(std::string_view element) {
  // Comparing the whole element with "v1" keeps "v10" and "v17" valid.
  if (element.size() < 2 || element[0] != 'v' || element[1] == '0' || element == "v1") return false;
  return allDigits(element.substr(1));
}

int importPathMajor(std::string_view modulePath) {
  if (modulePath.starts_with("gopkg.in/")) {
    size_t dot = modulePath.rfind(".v");
    // A "/" after the last ".v" means the suffix is not final: "gopkg.in/yaml.v2/sub" gives 0.
    if (dot == std::string_view::npos || modulePath.find('/', dot) != std::string_view::npos) return 0;
    return std::max(plainNumber(modulePath.substr(dot + 2)), 0);
  }
  std::string_view last = lastPathElement(modulePath);
  if (last.size() == modulePath.size() || !isMajorVersionElement(last)) return 0;
  return std::max(plainNumber(last.substr(1)), 0);
}

bool modulePathMatches(std::string_view modulePath, std::string_view importPath) {
  if (modulePath == importPath) return true;
  return parentPath(modulePath) == importPath && modulePath.size() > importPath.size() &&
         isMajorVersionElement(lastPathElement(modulePath));
}

std::string installedName(std::string_view importPath) {
  std::string_view last = lastPathElement(importPath);
  // Equal sizes mean there is no "/", so a lone "v2" is kept as the name.
  if (last.size() == importPath.size() || !isMajorVersionElement(last)) return std::string(last);
  return std::string(lastPathElement(parentPath(importPath)));
}

std::string upstreamNameOf(std::string_view gopkg) {
  std::string_view last = lastPathElement(gopkg);
  // "example.com/tool/v1" gives "tool" here but "v1" from installedName.
  const bool versionElement = last.size() >= 2 && last[0] == 'v' && allDigits(last.substr(1));
  if (!versionElement || last.size() == gopkg.size()) return std::string(last);
  return std::string(lastPathElement(parentPath(gopkg)));
}

}  // namespace quarnel
