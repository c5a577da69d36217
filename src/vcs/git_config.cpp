#include "vcs/git_config.h"

#include "platform/format.h"

namespace quarnel {

namespace {

// The http.* variables that change how git reaches a server, in git's
// lower-case spelling.
bool changesTransport(std::string_view variable) {
  for (std::string_view v : {"proxy", "sslverify", "sslcainfo", "sslcapath", "sslcert", "sslkey", "extraheader",
                             "cookiefile", "followredirects"}) {
    if (variable == v) return true;
  }
  return false;
}

// The lower-case host of a URL ("https://Host:8443/x" gives "host"); the
// whole text when it has no scheme.
std::string hostOf(std::string_view url) {
  size_t scheme = url.find("://");
  std::string_view rest = scheme == std::string_view::npos ? url : url.substr(scheme + 3);
  rest = rest.substr(0, rest.find_first_of("/?#"));
  if (size_t at = rest.rfind('@'); at != std::string_view::npos) rest = rest.substr(at + 1);
  if (!rest.starts_with('[')) rest = rest.substr(0, rest.find(':'));
  return toLowerAscii(rest);
}

// Whether the http.<subsection>. settings may apply to `url`: the same
// host, any host where the subsection holds a wildcard, never where it
// names another scheme.
bool subsectionMayMatch(std::string_view subsection, std::string_view url) {
  if (size_t scheme = subsection.find("://"); scheme != std::string_view::npos) {
    if (toLowerAscii(subsection.substr(0, scheme)) != "https") return false;
  }
  if (subsection.find('*') != std::string_view::npos) return true;
  return hostOf(subsection) == hostOf(url);
}

}  // namespace

std::vector<GitConfigEntry> parseGitConfigList(std::string_view output) {
  std::vector<GitConfigEntry> entries;
  while (!output.empty()) {
    size_t end = output.find('\0');
    std::string_view entry = output.substr(0, end);
    output.remove_prefix(end == std::string_view::npos ? output.size() : end + 1);
    if (entry.empty()) continue;
    size_t newline = entry.find('\n');
    if (newline == std::string_view::npos) {
      entries.push_back({std::string(entry), ""});
    } else {
      entries.push_back({std::string(entry.substr(0, newline)), std::string(entry.substr(newline + 1))});
    }
  }
  return entries;
}

std::string gitOwnsUrl(const std::vector<GitConfigEntry>& config, std::string_view url) {
  for (const auto& [key, value] : config) {
    const size_t firstDot = key.find('.');
    const size_t lastDot = key.rfind('.');
    if (firstDot == std::string::npos) continue;
    const std::string_view section = std::string_view(key).substr(0, firstDot);
    const std::string_view variable = std::string_view(key).substr(lastDot + 1);
    const std::string_view subsection =
        lastDot > firstDot ? std::string_view(key).substr(firstDot + 1, lastDot - firstDot - 1) : std::string_view();
    if (section == "url" && (variable == "insteadof" || variable == "pushinsteadof") && !value.empty() &&
        url.starts_with(value)) {
      return "the git configuration rewrites the URL (" + key + ")";
    }
    if (section == "http" && changesTransport(variable) &&
        (lastDot == firstDot || subsectionMayMatch(subsection, url))) {
      return "the git configuration sets " + key;
    }
  }
  return "";
}

}  // namespace quarnel
