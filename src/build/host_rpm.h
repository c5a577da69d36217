// What the host's rpm can read: its version, the tags newer rpm versions
// added, and the rpmautospec macros (%autorelease, %autochangelog) that
// not every host has. Safe from several threads once probed.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"

namespace quarnel {

/// The host's rpm as the builds use it.
struct HostRpm {
  std::string version;            ///< "4.18.0"
  bool hasAutorelease = false;    ///< %autorelease is defined
  bool hasAutochangelog = false;  ///< %autochangelog is defined
};

/// Runs `rpm --version` and `rpm --eval` once. Errors: "rpm --version:
/// %w", "rpm --version printed <q>", "rpm --eval: %w".
Result<HostRpm> probeHostRpm();

/// The version from `rpm --version`'s line ("RPM version 4.18.0"); "" when
/// the line is not one.
std::string rpmVersionOf(std::string_view versionOutput);

/// The --define arguments of the plain fallbacks for the rpmautospec
/// macros the host lacks: "autorelease 1" and "autochangelog %{nil}" (a
/// Release of 1 and an empty %changelog, as a first build has).
std::vector<std::string> autospecFallbacks(const HostRpm& rpm);

/// The log note on those fallbacks, "" when the host has both macros.
std::string autospecNote(const HostRpm& rpm);

/// The refusal for rpm's "Unknown tag" error in `rpmOutput` (what rpmspec
/// or rpmbuild printed): "rpm 4.18.0 cannot read the tag BuildSystem (line
/// 19; rpm reads it from 4.20 on)"; "" when rpm stopped for another reason.
std::string unknownTagRefusal(std::string_view rpmOutput, const std::string& rpmVersion);

}  // namespace quarnel
