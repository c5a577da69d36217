// The option parser and the pack command's word checks on any command line.
// Properties: the positional arguments are a suffix of the line that starts
// at a non-option or after "--"; a string option holds the value of its last
// occurrence; a boolean option changes only when named; help comes only
// when asked for; an error has its line; the -type word ignores white
// space around it; the scheme strip leaves a suffix of the path.
#include <algorithm>
#include <map>
#include <optional>
#include <set>

#include "fuzz_support.h"
#include "cli/import_path.h"
#include "pack/options.h"
#include "platform/flags.h"
#include "platform/format.h"

using namespace quarnel;
using quarnel::fuzz::check;

namespace {

constexpr std::string_view kUnset = "\x01unset";

// The value a string option gets from args[i] (and args[i+1]), if it names it.
std::optional<std::string> occurrence(const std::vector<std::string>& args, size_t i, std::string_view name) {
  std::string_view a = args[i];
  for (std::string_view dashes : {"--", "-"}) {
    if (!a.starts_with(dashes)) continue;
    std::string_view rest = a.substr(dashes.size());
    if (rest == name) return i + 1 < args.size() ? std::optional<std::string>(args[i + 1]) : std::nullopt;
    if (rest.starts_with(name) && rest.size() > name.size() && rest[name.size()] == '=') {
      return std::string(rest.substr(name.size() + 1));
    }
    return std::nullopt;
  }
  return std::nullopt;
}

bool namesFlag(std::string_view a, std::string_view name) {
  for (std::string_view dashes : {"--", "-"}) {
    if (!a.starts_with(dashes)) continue;
    std::string_view rest = a.substr(dashes.size());
    return rest == name || (rest.starts_with(name) && rest.size() > name.size() && rest[name.size()] == '=');
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // One argument per NUL-separated field, as in argv.
  std::vector<std::string> args = quarnel::fuzz::fieldsOf(data, size, 24);
  if (size == 0) args.clear();

  std::string rev(kUnset), type(kUnset), name(kUnset);
  bool force = false, unknown = true;
  FlagSet set;
  set.name = "pack";
  defineStringFlag(set, "git_revision", &rev, "revision");
  defineStringFlag(set, "type", &type, "type");
  defineStringFlag(set, "program_package_name", &name, "name");
  defineBoolFlag(set, "force_prerelease", &force, "force");
  defineBoolFlag(set, "allow_unknown_hoster", &unknown, "unknown");
  FlagParseResult r = parseFlags(set, args);

  if (r.outcome == FlagOutcome::error) {
    check(!r.errorLine.empty(), "an error has a line");
  }
  if (r.outcome == FlagOutcome::help) {
    bool asked = std::any_of(args.begin(), args.end(), [](const std::string& a) {
      return namesFlag(a, "h") || namesFlag(a, "help");
    });
    check(asked, "help only when asked for");
  }
  if (r.outcome == FlagOutcome::parsed) {
    size_t k = args.size() - r.positional.size();
    check(r.positional.size() <= args.size() &&
              std::equal(r.positional.begin(), r.positional.end(), args.begin() + static_cast<long>(k)),
          "positional arguments are a suffix of the line");
    bool stoppedAtDoubleDash = k > 0 && args[k - 1] == "--";
    bool stoppedAtNonOption = k < args.size() && (args[k].size() < 2 || args[k][0] != '-');
    check(k == args.size() || stoppedAtDoubleDash || stoppedAtNonOption,
          "parsing stops only at the end, after \"--\" or at a non-option");
    size_t optionsEnd = stoppedAtDoubleDash ? k - 1 : k;
    // Walk the options again: a string option without "=" takes the next
    // argument as its value.
    std::map<std::string, std::string> last;
    std::set<std::string> named;
    for (size_t i = 0; i < optionsEnd; ++i) {
      bool valueFollows = false;
      for (std::string_view flag : {"git_revision", "type", "program_package_name"}) {
        if (!namesFlag(args[i], flag)) continue;
        named.insert(std::string(flag));
        last[std::string(flag)] = *occurrence(args, i, flag);
        valueFollows = args[i].find('=') == std::string::npos;
      }
      for (std::string_view flag : {"force_prerelease", "allow_unknown_hoster"}) {
        if (namesFlag(args[i], flag)) named.insert(std::string(flag));
      }
      if (valueFollows) ++i;
    }
    for (auto [flag, target] : {std::pair{"git_revision", &rev}, {"type", &type}, {"program_package_name", &name}}) {
      auto it = last.find(flag);
      check(it != last.end() ? *target == it->second : *target == kUnset, "a string option holds its last value",
            flag);
    }
    check(named.count("force_prerelease") || !force, "a boolean option changes only when named");
    check(named.count("allow_unknown_hoster") || unknown, "a boolean option changes only when named");
  }

  for (const std::string& a : args) {
    check(packageTypeFromWord(a) == packageTypeFromWord(trimSpace(a)), "-type ignores white space", a);
    std::string stripped = stripScheme(a);
    check(std::string_view(a).ends_with(stripped), "stripScheme leaves a suffix", a);
  }
  return 0;
}
