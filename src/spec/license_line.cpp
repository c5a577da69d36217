#include "spec/license_line.h"

#include <set>

#include "platform/format.h"
#include "platform/log.h"

namespace quarnel {

namespace {

constexpr std::string_view kTodo = "TODO";

std::string_view trimBlanks(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

// Splits at the top-level occurrences of " <op> " (outside parentheses).
std::vector<std::string_view> splitTopLevel(std::string_view expr, std::string_view op) {
  std::vector<std::string_view> parts;
  const std::string sep = " " + std::string(op) + " ";
  int depth = 0;
  size_t start = 0;
  for (size_t i = 0; i < expr.size(); ++i) {
    if (expr[i] == '(') ++depth;
    if (expr[i] == ')') --depth;
    if (depth == 0 && expr.compare(i, sep.size(), sep) == 0) {
      parts.push_back(trimBlanks(expr.substr(start, i - start)));
      start = i + sep.size();
      // The loop's ++i then lands on start: in "MIT AND BSD" the match is at 3, start becomes 8
      // and i 7.
      i = start - 1;
    }
  }
  parts.push_back(trimBlanks(expr.substr(start)));
  return parts;
}

// Whether the whole expression is one parenthesised group.
bool isWrapped(std::string_view expr) {
  if (expr.size() < 2 || expr.front() != '(' || expr.back() != ')') return false;
  int depth = 0;
  for (size_t i = 0; i < expr.size(); ++i) {
    if (expr[i] == '(') ++depth;
    // Depth 0 before the last character means the first parenthesis closes early, as in "(A) AND
    // (B)", so the outer two are not a pair.
    if (expr[i] == ')' && --depth == 0 && i + 1 != expr.size()) return false;
  }
  return true;
}

void addAndTerms(std::string_view expr, std::set<std::string>& terms) {
  expr = trimBlanks(expr);
  // Parentheses go only when no top-level OR is inside: "((MIT))" becomes "MIT", while "(MIT OR
  // ISC)" stays and so equals a bare "MIT OR ISC", which gets its parentheses below.
  while (isWrapped(expr) && splitTopLevel(expr.substr(1, expr.size() - 2), "OR").size() == 1) {
    expr = trimBlanks(expr.substr(1, expr.size() - 2));
  }
  if (expr.empty()) return;
  std::vector<std::string_view> parts = splitTopLevel(expr, "AND");
  if (parts.size() > 1) {
    for (std::string_view part : parts) addAndTerms(part, terms);
    return;
  }
  if (splitTopLevel(expr, "OR").size() > 1 && !isWrapped(expr)) {
    terms.insert("(" + std::string(expr) + ")");
  } else {
    terms.insert(std::string(expr));
  }
}

}  // namespace

std::string moduleLicense(std::string_view gopkg, const ModuleMetadata& m, const upstream& u) {
  if (!m.license.empty() && m.license != kTodo) return m.license;
  if (!u.detectedLicense.empty()) {
    logf("Detected license {} in {}\n", u.detectedLicense, u.detectedLicenseFiles);
    return u.detectedLicense;
  }
  if (!m.licenseFailure.empty()) logf("Could not determine license for {}: {}\n", quote(gopkg), m.licenseFailure);
  return std::string(kTodo);
}

std::string licenseLineExpression(std::string_view license, const std::vector<BundledModule>* bundled) {
  // Null returns the licence unchanged; an empty list still runs the merge, which turns "(MIT)"
  // into "MIT".
  return bundled != nullptr ? combinedLicenseExpression(license, *bundled) : std::string(license);
}

std::string combinedLicenseExpression(std::string_view mainLicense, const std::vector<BundledModule>& modules) {
  std::set<std::string> terms;
  addAndTerms(mainLicense, terms);
  // addAndTerms adds nothing for an empty licence, so the flag has to remember it.
  bool todo = mainLicense.empty();
  for (const auto& m : modules) {
    if (m.license.empty()) todo = true;
    addAndTerms(m.license, terms);
  }
  if (terms.erase("TODO") > 0) todo = true;
  std::string out;
  for (const auto& t : terms) out += (out.empty() ? "" : " AND ") + t;
  if (todo) out += out.empty() ? "TODO" : " AND TODO";
  return out;
}

}  // namespace quarnel
