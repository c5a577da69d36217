// The options several commands take: each defined here, by name and kind,
// so that a command cannot spell one differently or give it another kind.
// The help text stays each command's own (the usage texts say what the
// option means for that command). For a command's main thread.
#pragma once

#include <string>
#include <vector>

#include "platform/flags.h"

namespace quarnel {

/// The help of -allow_unknown_hoster for the commands other than pack.
inline constexpr const char* kAllowUnknownHosterAsForPack =
    "Accept hosters that are not in the built-in table, as for \"pack\"";

/// -git_revision (string): the revision to check out.
void defineGitRevisionFlag(FlagSet& set, std::string* target, std::string help);

/// -force_prerelease (boolean): the default branch's head instead of a release.
void defineForcePrereleaseFlag(FlagSet& set, bool* target, std::string help);

/// -allow_unknown_hoster (boolean): names for hosters outside the table.
void defineAllowUnknownHosterFlag(FlagSet& set, bool* target, std::string help = kAllowUnknownHosterAsForPack);

/// -provides (string, repeatable): what the distribution already provides.
void defineProvidesFlag(FlagSet& set, std::vector<std::string>* target, std::string help);

/// -jobs (integer): how many run at once. Below 1 is the parser's option
/// error ("invalid value \"0\" for flag -jobs: must be at least 1"), the
/// same for every command that takes it.
void defineJobsFlag(FlagSet& set, int* target, std::string help);

/// -json (boolean): JSON on standard output instead of the text.
void defineJsonFlag(FlagSet& set, bool* target, std::string help);

}  // namespace quarnel
