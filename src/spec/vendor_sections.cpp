#include "spec/vendor_sections.h"

#include "formats/rpm_names.h"

#include <algorithm>
#include <set>

#include "source/vendoring.h"
#include "spec/writer.h"

namespace quarnel {

namespace {

// The go environment of the build and the check: the toolchain at hand,
// nothing from the network, and no go.work of upstream's deciding what
// is built.
constexpr std::string_view kOfflineGo = "export GOTOOLCHAIN=local GOPROXY=off GOWORK=off";

// The top directory for %setup -n: characters that need no quoting
// anywhere, else the name rpm's own default would give.
std::string setupDir(std::string_view dir) {
  bool plain = !dir.empty() && std::all_of(dir.begin(), dir.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
           c == '-' || c == '+' || c == '~';
  });
  // "." and ".." pass the character test but name no directory of the source's own, so they are
  // ruled out here.
  return plain && dir != "." && dir != ".." ? std::string(dir) : "%{_name}-%{version}";
}

// The go environment line of %build and %check.
std::string offlineGoLine(const VendoredSpec& v) {
  // Needed in %build and again in %check, since rpm runs each section in its own shell and exports
  // do not carry over.
  return std::string(kOfflineGo) + (v.cgo.disabled ? " CGO_ENABLED=0" : "");
}

// One go build command per command, the comments above %build.
std::string buildSection(const VendoredSpec& v) {
  std::string f;
  for (const auto& c : v.buildComments) f += commentLine(c) + "\n";
  for (const auto& p : v.leftOut) f += commentLine("Left out: " + p + " (use -commands to choose)") + "\n";
  f += "%build\n";
  f += offlineGoLine(v) + "\n";
  for (const auto& c : builtCommands(v)) f += commandBuildLines(c) + "\n";
  return f;
}

std::string commandInstallLines(const VendoredSpec& v) {
  std::string f;
  for (const auto& c : builtCommands(v)) f += commandInstallLine(c) + "\n";
  return f;
}

std::string commandFilesLines(const VendoredSpec& v) {
  std::string f;
  for (const auto& c : builtCommands(v)) f += commandFilesLine(c) + "\n";
  return f;
}

}  // namespace

std::vector<ProgramCommand> builtCommands(const VendoredSpec& v) {
  if (!v.commands.empty()) return v.commands;
  ProgramCommand root;
  root.root = true;
  std::string_view dir = v.programDir;
  while (dir.starts_with("./")) dir.remove_prefix(2);
  // "./cmd/x" becomes "cmd/x"; "", "./" and "." all end as ".".
  root.package = dir.empty() ? "." : std::string(dir);
  return {root};
}

std::string vendoredBuildRequires(const VendoredSpec& v) {
  std::string f;
  if (!v.cgo.disabled) {
    for (const auto& c : v.cgo.comments) f += commentLine(c) + "\n";
  }
  f += buildRequiresGoLine(v.goVersion) + "\n";
  f += std::string(kBuildRequiresGccLine);
  if (!v.cgo.disabled) {
    for (const auto& name : v.cgo.pkgConfig) f += "\n" + pkgConfigRequiresLine(name);
  }
  return f;
}

std::vector<std::string> setupLines(const VendoredSpec& v) {
  const std::string dir = setupDir(v.topDir);
  // -T skips unpacking Source0 again, -D keeps the directory the first %setup made, and -a 1
  // unpacks Source1 inside it.
  return {"%setup -q -n " + dir, "%setup -q -T -D -a 1 -n " + dir};
}

std::string vendorSource1Line() { return "Source1:        %{name}_%{version}.vendor.tar.xz"; }

std::string rpmBundledVersion(std::string_view goVersion) {
  std::string v(goVersion);
  if (v.starts_with("v")) v.erase(0, 1);
  constexpr std::string_view incompatible = "+incompatible";
  // "v2.0.0+incompatible" becomes "2.0.0"; any other "+" suffix stays.
  if (v.ends_with(incompatible)) v.resize(v.size() - incompatible.size());
  bool first = true;
  for (char& c : v) {
    if (c != '-') continue;
    // rpm allows no "-" inside a version, and it sorts "~" below the end of the string, so
    // 1.0.0~rc.1 stays older than 1.0.0.
    c = first ? '~' : '.';
    first = false;
  }
  return v;
}

std::string vendoredBuildSections(const VendoredSpec& v) {
  const std::string dir = setupDir(v.topDir);
  std::string f;
  f += "%prep\n";
  f += "%setup -q -n " + dir + "\n";
  // Upstream's own directories of these names would mix into ours.
  f += prepRemoveLine(v.moduleDir) + "\n";
  f += "%setup -q -T -D -a 1 -n " + dir + "\n";
  f += "%autopatch -p1\n";
  f += "\n";
  f += buildSection(v);
  f += "\n";
  f += "%install\n";
  f += commandInstallLines(v);
  for (const auto& l : bundledLicenseInstallLines()) f += l + "\n";
  f += "\n";
  f += "%if %{with check}\n";
  f += "%check\n";
  f += offlineGoLine(v) + "\n";
  f += "go test -mod=vendor ./...\n";
  f += "%endif\n";
  return f;
}

std::string vendoredFilesSection(const VendoredSpec& v) {
  std::string f = "%files\n";
  // The quotes keep a name with blanks in one piece, and rpmTagValue doubles each "%".
  for (const auto& name : v.licenseFiles) f += "%license \"" + rpmTagValue(name) + "\"\n";
  for (const auto& name : v.readmeFiles) f += "%doc \"" + rpmTagValue(name) + "\"\n";
  // Lists what bundledLicenseInstallLines installed; rpm by default fails a build that leaves
  // installed files unlisted.
  f += bundledLicenseFilesLine() + "\n";
  f += commandFilesLines(v);
  return f;
}

}  // namespace quarnel
