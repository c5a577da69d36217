/*
 * Binds each shared option name to one value kind and passes on the command's own target and help
 * text. The target is handed over as a pointer, so it must still exist when the options are
 * parsed.
 */
#include "cli/common_flags.h"

#include <utility>

namespace quarnel {

void defineGitRevisionFlag(FlagSet& set, std::string* target, std::string help) {
  defineStringFlag(set, "git_revision", target, std::move(help));
}

void defineForcePrereleaseFlag(FlagSet& set, bool* target, std::string help) {
  defineBoolFlag(set, "force_prerelease", target, std::move(help));
}

void defineAllowUnknownHosterFlag(FlagSet& set, bool* target, std::string help) {
  defineBoolFlag(set, "allow_unknown_hoster", target, std::move(help));
}

void defineProvidesFlag(FlagSet& set, std::vector<std::string>* target, std::string help) {
  defineStringListFlag(set, "provides", target, std::move(help));
}

void defineJobsFlag(FlagSet& set, int* target, std::string help) {
  // The last argument is the lower bound: 1 is accepted, 0 refused.
  defineIntFlag(set, "jobs", target, std::move(help), 1);
}

void defineJsonFlag(FlagSet& set, bool* target, std::string help) {
  defineBoolFlag(set, "json", target, std::move(help));
}

}  // namespace quarnel
