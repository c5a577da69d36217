#include "build/host_rpm.h"

#include "platform/format.h"
#include "platform/pattern.h"
#include "platform/process.h"

namespace quarnel {

namespace {

// The tags newer rpm versions added, and from which version on rpm reads them.
std::string_view firstRpmReading(std::string_view tag) {
  struct Newer {
    std::string_view tag;
    std::string_view since;
  };
  static constexpr Newer kNewer[] = {
      {"buildsystem", "4.20"}, {"buildoption", "4.20"}, {"sourcelicense", "4.19"}, {"translationurl", "4.20"},
      {"upstreamreleases", "4.20"},
  };
  tag = tag.substr(0, tag.find('('));  // "BuildOption(conf)"
  for (const auto& n : kNewer) {
    if (equalNoCase(n.tag, tag)) return n.since;
  }
  return "";
}

}  // namespace

std::string rpmVersionOf(std::string_view versionOutput) {
  static const RE2& line = newPattern(R"(^RPM version ([0-9][0-9A-Za-z.~^+_-]*)\s*$)");
  std::string version;
  if (!RE2::FullMatch(trimSpace(versionOutput), line, &version)) return "";
  return version;
}

Result<HostRpm> probeHostRpm() {
  HostRpm rpm;
  ProcessResult v = runCommand(Command{.program = "rpm", .args = {"--version"}});
  if (!v.error.ok()) return wrap("rpm --version", *v.error);
  rpm.version = rpmVersionOf(v.stdoutText);
  if (rpm.version.empty()) return makeError("rpm --version printed " + quote(trimSpace(v.stdoutText)));
  ProcessResult e = runCommand(Command{.program = "rpm", .args = {"--eval", "%{?autorelease:R}%{?autochangelog:C}"}});
  if (!e.error.ok()) return wrap("rpm --eval", *e.error);
  rpm.hasAutorelease = e.stdoutText.find('R') != std::string::npos;
  rpm.hasAutochangelog = e.stdoutText.find('C') != std::string::npos;
  return rpm;
}

std::vector<std::string> autospecFallbacks(const HostRpm& rpm) {
  std::vector<std::string> defines;
  if (!rpm.hasAutorelease) defines.insert(defines.end(), {"--define", "autorelease 1"});
  if (!rpm.hasAutochangelog) defines.insert(defines.end(), {"--define", "autochangelog %{nil}"});
  return defines;
}

std::string autospecNote(const HostRpm& rpm) {
  std::vector<std::string> parts;
  if (!rpm.hasAutorelease) parts.push_back("%autorelease as 1");
  if (!rpm.hasAutochangelog) parts.push_back("%autochangelog as an empty %changelog");
  if (parts.empty()) return "";
  return "INFO: rpm " + rpm.version + " has no rpmautospec macros: building with " + joinedWithAnd(parts);
}

std::string unknownTagRefusal(std::string_view rpmOutput, const std::string& rpmVersion) {
  static const RE2& unknown = newPattern(R"((?m)^error: line ([0-9]+): Unknown tag: ([A-Za-z0-9_()]+):)");
  std::string line, tag;
  if (!RE2::PartialMatch(rpmOutput, unknown, &line, &tag)) return "";
  std::string refusal = "rpm " + rpmVersion + " cannot read the tag " + terminalSafe(tag) + " (line " + line;
  if (std::string_view since = firstRpmReading(tag); !since.empty()) {
    refusal += "; rpm reads it from " + std::string(since) + " on";
  }
  return refusal + ")";
}

}  // namespace quarnel
