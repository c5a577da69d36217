/*
 * Turns a module's main packages into named commands and decides which of them are built.
 * commandsOf makes the candidates; defaultCommands then splits them by where they lie in the
 * module, while chosenCommands splits them by a list of entries such as commandEntries returns.
 * Either way the result is a CommandChoice, whose built part can go to nameClash and which
 * choiceLogLines puts into words. No state is kept between calls.
 */
#include "source/commands.h"

#include <algorithm>
#include <map>

#include "formats/module_path.h"
#include "platform/format.h"

namespace quarnel {

namespace {

// Directories whose programs are upstream's own helpers, not what users run.
bool inHelperDirectory(std::string_view package) {
  constexpr std::string_view helpers[] = {"example", "examples", "sample", "samples", "testdata", "internal",
                                          "test",    "tests",    "tools",  "hack",    "scripts",  "vendor"};
  // Whole path elements are compared, the last one included: "pkg/tools/gen" matches through
  // "tools", "toolbox/gen" does not.
  for (std::string_view element : split(package, '/')) {
    if (std::find(std::begin(helpers), std::end(helpers), element) != std::end(helpers)) return true;
  }
  return false;
}

std::string describe(const ProgramCommand& c) { return c.name + " (" + c.package + ")"; }

// An entry as a package path: "./cmd/a/" -> "cmd/a", "./" -> ".".
std::string entryPath(std::string_view entry) {
  while (entry.starts_with("./")) entry.remove_prefix(2);
  while (entry.size() > 1 && entry.ends_with("/")) entry.remove_suffix(1);
  return entry.empty() ? "." : std::string(entry);
}

}  // namespace

std::vector<ProgramCommand> commandsOf(const std::vector<std::string>& mainPackages, std::string_view modulePath,
                                       std::string_view rootName) {
  std::vector<ProgramCommand> out;
  // The trailing slash keeps a sibling such as "example.com/foobar" from passing as part of
  // "example.com/foo". Packages outside the module are skipped.
  const std::string prefix = std::string(modulePath) + "/";
  for (const auto& pkg : mainPackages) {
    ProgramCommand c;
    if (pkg == modulePath) {
      c.name = rootName;
      c.package = ".";
      c.root = true;
    } else if (pkg.starts_with(prefix)) {
      c.name = installedName(pkg);
      c.package = pkg.substr(prefix.size());
    } else {
      continue;
    }
    out.push_back(std::move(c));
  }
  return out;
}

CommandChoice defaultCommands(const std::vector<ProgramCommand>& candidates) {
  // One primary candidate switches the rule for the whole list: with "cmd/a" and "gen", only
  // "cmd/a" is built, and "gen" alone would be. The helper directories count only when there is no
  // primary, so "cmd/internal/x" is still built.
  auto primary = [](const ProgramCommand& c) { return c.root || c.package.starts_with("cmd/"); };
  const bool anyPrimary = std::any_of(candidates.begin(), candidates.end(), primary);
  CommandChoice choice;
  for (const auto& c : candidates) {
    const bool built = anyPrimary ? primary(c) : !inHelperDirectory(c.package);
    if (built) {
      choice.built.push_back(c);
    } else {
      choice.leftOut.push_back(c.package);
    }
  }
  return choice;
}

Result<CommandChoice> chosenCommands(const std::vector<ProgramCommand>& candidates,
                                     const std::vector<std::string>& entries, std::string_view importPath) {
  CommandChoice choice;
  std::vector<bool> taken(candidates.size(), false);
  for (const auto& entry : entries) {
    const std::string path = entryPath(entry);
    bool found = false;
    for (size_t i = 0; i < candidates.size(); ++i) {
      // The name is compared with the entry as typed, the package with its normalised path, so
      // "./cmd/a/" finds package "cmd/a". The loop does not end at a match: an entry that is the
      // name of two candidates takes both.
      if (candidates[i].name != entry && candidates[i].package != path) continue;
      found = true;
      // An entry given twice, or once by name and once by path, adds its command once. The built
      // list follows the order of the entries, the left-out list that of the candidates.
      if (!taken[i]) choice.built.push_back(candidates[i]);
      taken[i] = true;
    }
    if (found) continue;
    std::string known;
    for (const auto& c : candidates) known += (known.empty() ? "" : ", ") + describe(c);
    return makeError(fmt::format("No command {} in {}; its commands: {}", entry, importPath,
                                 known.empty() ? "none" : known));
  }
  for (size_t i = 0; i < candidates.size(); ++i) {
    if (!taken[i]) choice.leftOut.push_back(candidates[i].package);
  }
  return choice;
}

// Returns the message for the first clash, or "" when all names differ. The map points into
// `built`, which stays unchanged meanwhile; emplace keeps the earlier command, so the message
// names that one first.
std::string nameClash(const std::vector<ProgramCommand>& built) {
  std::map<std::string, const ProgramCommand*> seen;
  for (const auto& c : built) {
    auto [it, fresh] = seen.emplace(c.name, &c);
    if (fresh) continue;
    return fmt::format("Two commands would be installed as {}: {} and {}; choose with -commands", c.name,
                       it->second->package, c.package);
  }
  return "";
}

std::string commandList(const std::vector<ProgramCommand>& commands) {
  std::string out;
  for (const auto& c : commands) out += (out.empty() ? "" : ", ") + describe(c);
  return out;
}

std::vector<std::string> choiceLogLines(const CommandChoice& choice) {
  const size_t n = choice.built.size();
  std::vector<std::string> lines = {
      fmt::format("Building {} command{}: {}", n, n == 1 ? "" : "s", commandList(choice.built))};
  if (!choice.leftOut.empty()) {
    std::string left;
    for (const auto& p : choice.leftOut) left += (left.empty() ? "" : ", ") + p;
    lines.push_back("Left out: " + left + " (use -commands to choose)");
  }
  return lines;
}

std::vector<std::string> commandEntries(std::string_view value) {
  std::vector<std::string> out;
  for (std::string_view part : split(value, ',')) {
    part = trimSpace(part);
    // Blank parts are dropped: "a, ,b" gives "a" and "b", and a blank value gives an empty list.
    if (!part.empty()) out.emplace_back(part);
  }
  return out;
}

}  // namespace quarnel
