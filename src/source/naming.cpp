/*
 * Derives a package name in two stages: a raw name is put together from the import path, then
 * normalizePackageName reduces it to the permitted characters. Program kinds take the custom name
 * or the last path element and do not look at the host, so an unknown hoster cannot fail them.
 * Library kinds first replace the host by a short identifier, from the table or from the host's
 * own text, and then append the remaining path elements. No state is kept here between calls.
 */
#include "source/naming.h"

#include <array>
#include <utility>
#include <vector>

#include "platform/format.h"
#include "platform/log.h"
#include "platform/psl.h"

namespace quarnel {

namespace {

// Hosts as they begin an import path, and the identifier the distribution's
// package names use for them. Compared byte for byte.
constexpr std::array<std::pair<std::string_view, std::string_view>, 33> knownHosters{{
    {"bazil.org", "bazil"},
    {"bitbucket.org", "bitbucket"},
    {"blitiri.com.ar", "blitiri"},
    {"cloud.google.com", "googlecloud"},
    {"code.google.com", "googlecode"},
    {"codeberg.org", "codeberg"},
    {"fortio.org", "fortio"},
    {"fyne.io", "fyne"},
    {"git.sr.ht", "sourcehut"},
    {"github.com", "github"},
    {"gitlab.com", "gitlab"},
    {"go.bug.st", "bugst"},
    {"go.cypherpunks.ru", "cypherpunks"},
    {"go.mongodb.org", "mongodb"},
    {"go.opentelemetry.io", "opentelemetry"},
    {"go.step.sm", "step"},
    {"go.uber.org", "uber"},
    {"go4.org", "go4"},
    {"gocloud.dev", "gocloud"},
    {"golang.org", "golang"},
    {"google.golang.org", "google"},
    {"gopkg.in", "gopkg"},
    {"k8s.io", "k8s"},
    {"modernc.org", "modernc"},
    {"salsa.debian.org", "debian"},
    {"sigs.k8s.io", "k8s-sigs"},
    {"software.sslmate.com", "sslmate"},
    {"zgo.at", "zgoat"},
    // Personal import hosts of individual Go developers.
    {"dmitri.shuralyov.com", "shuralyov"},
    {"filippo.io", "filippo"},
    {"honnef.co", "honnef"},
    {"mvdan.cc", "mvdan"},
    {"rsc.io", "rsc"},
}};

bool namedLikeProgram(packageType t) {
  return t == packageType::program || t == packageType::programLibrary;
}

}  // namespace

Result<std::string> nameFromGopkg(std::string_view gopkg, packageType t, std::string_view customProgPkgName,
                                  bool allowUnknownHoster) {
  if (namedLikeProgram(t)) return programPackageName(gopkg, customProgPkgName);
  std::vector<std::string_view> parts = split(gopkg, '/');
  Result<std::string> host = shortHostName(gopkg, allowUnknownHoster);
  if (!host) return host.error();
  std::string name = "go-" + *host;
  // Starts at 1 because element 0 is the host, which the identifier already stands for:
  // "github.com/Foo/bar_baz" gives "go-github-Foo-bar_baz", normalised to "go-github-foo-bar-baz".
  for (size_t i = 1; i < parts.size(); ++i) {
    name += '-';
    name += parts[i];
  }
  return normalizePackageName(name);
}

std::string programPackageName(std::string_view gopkg, std::string_view customProgPkgName) {
  if (!customProgPkgName.empty()) return normalizePackageName(customProgPkgName);
  return normalizePackageName(split(gopkg, '/').back());
}

Result<std::string> shortHostName(std::string_view gopkg, bool allowUnknownHoster) {
  std::string_view fqdn = gopkg.substr(0, gopkg.find('/'));
  for (const auto& [host, id] : knownHosters) {
    if (host == fqdn) return std::string(id);
  }
  if (!allowUnknownHoster) return makeError("unknown hoster " + quote(fqdn));
  std::string suffix = publicSuffix(fqdn);
  // Stripping needs at least one character and a dot before the suffix, so a host equal to its
  // suffix is returned whole. The test also keeps the unsigned length below from wrapping round.
  if (fqdn.size() <= suffix.size() + 1) {
    logf("WARNING: Cannot strip suffix {} from {} (too short), using {} as hostname.", quote(suffix),
         quote(fqdn), quote(fqdn));
    return std::string(fqdn);
  }
  // The extra 1 removes the dot: "git.example.org" with the suffix "org" leaves "git.example".
  std::string host(fqdn.substr(0, fqdn.size() - suffix.size() - 1));
  logf("WARNING: Using {} as canonical hostname for {}. If that is not okay, please file a bug against {}.\n",
       quote(host), quote(fqdn), programPath());
  return host;
}

std::string normalizePackageName(std::string_view str) {
  std::string out;
  out.reserve(str.size());
  // Works on bytes: "/" and the bytes of non-ASCII characters match no branch and vanish without a
  // replacement, so "a/b" becomes "ab".
  for (char c : str) {
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.') {
      out += c;
    } else if (c >= 'A' && c <= 'Z') {
      out += static_cast<char>(c - 'A' + 'a');
    } else if (c == '_') {
      out += '-';
    }
  }
  // Trims after the mapping, so that underscores at the ends go too: "__A_b_" is "--a-b-" here and
  // leaves "a-b".
  size_t first = out.find_first_not_of('-');
  if (first == std::string::npos) return "TODO";
  size_t last = out.find_last_not_of('-');
  out = out.substr(first, last - first + 1);
  return out.size() < 2 ? "TODO" : out;
}

}  // namespace quarnel
