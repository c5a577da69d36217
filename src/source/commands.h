// Which commands of a vendored program are built, and under which names:
// the default rule over go's main packages, the packager's -commands
// choice, and the refusals that keep two commands from one installed name.
// Pure functions of their inputs, safe from any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"
#include "source/upstream.h"

namespace quarnel {

/// Every main package below the module as a command (the root's named
/// `rootName`), in go's order; packages outside `modulePath` are dropped.
std::vector<ProgramCommand> commandsOf(const std::vector<std::string>& mainPackages, std::string_view modulePath,
                                       std::string_view rootName);

/// The commands and what was left of the candidates.
struct CommandChoice {
  std::vector<ProgramCommand> built;
  std::vector<std::string> leftOut;  ///< the packages not built, in candidate order
};

/// The default rule: the root's main package and every main package below
/// cmd/ (at any depth); when there is neither, every one outside the
/// directories example(s), sample(s), testdata, internal, test(s), tools,
/// hack and scripts.
CommandChoice defaultCommands(const std::vector<ProgramCommand>& candidates);

/// The packager's -commands entries (installed names or package paths,
/// "./" and a final "/" allowed), in the order given. The error's message
/// is the fatal line: "No command <entry> in <importPath>; its commands:
/// <name (path)>, ...".
Result<CommandChoice> chosenCommands(const std::vector<ProgramCommand>& candidates,
                                     const std::vector<std::string>& entries, std::string_view importPath);

/// "Two commands would be installed as <name>: <path> and <path>; choose
/// with -commands" for the first name two built commands share; "" when
/// none do.
std::string nameClash(const std::vector<ProgramCommand>& built);

/// "gh (cmd/gh), gen-docs (cmd/gen-docs)".
std::string commandList(const std::vector<ProgramCommand>& commands);

/// The log lines of a choice: "Building 2 commands: ..." and, when any
/// were, "Left out: a, b (use -commands to choose)".
std::vector<std::string> choiceLogLines(const CommandChoice& choice);

/// The -commands value split at commas, blanks around each entry removed,
/// empty entries dropped.
std::vector<std::string> commandEntries(std::string_view value);

}  // namespace quarnel
