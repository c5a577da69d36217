// Command-line options by the rules packagers know from Go programs: "-name"
// or "--name", "-name=value", a string value in the next argument, bare
// boolean options, "--" ending the options, and a usage listing sorted by
// name.
#pragma once

#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace quarnel {

enum class FlagKind {
  string,
  boolean,
  stringList,  ///< repeatable: each occurrence appends its value
  integer,     ///< a decimal int
};

/// One option: its name (without hyphens), kind, help text and the variable
/// it sets.
struct Flag {
  std::string name;
  FlagKind kind = FlagKind::string;
  std::string help;
  std::string* stringTarget = nullptr;
  bool* boolTarget = nullptr;
  std::vector<std::string>* listTarget = nullptr;
  int* intTarget = nullptr;
  int intMinimum = std::numeric_limits<int>::min();  ///< integers: the least value accepted
};

/// A named set of options with its usage printer.
struct FlagSet {
  std::string name;
  std::function<void()> usage;  ///< called for help and after an error line
  std::vector<Flag> flags;
};

/// Adds a string option that writes into `*target`.
void defineStringFlag(FlagSet& set, std::string name, std::string* target, std::string help);

/// Adds a boolean option that writes into `*target`.
void defineBoolFlag(FlagSet& set, std::string name, bool* target, std::string help);

/// Adds a repeatable string option: every occurrence appends to `*target`.
void defineStringListFlag(FlagSet& set, std::string name, std::vector<std::string>* target,
                          std::string help);

/// Adds an integer option ("invalid value %q for flag -name: parse error");
/// a value below `minimum` is an error of the parse too ("invalid value %q
/// for flag -name: must be at least <minimum>").
void defineIntFlag(FlagSet& set, std::string name, int* target, std::string help,
                   int minimum = std::numeric_limits<int>::min());

enum class FlagOutcome { parsed, help, error };

/// What parsing found, without printing or exiting.
struct FlagParseResult {
  FlagOutcome outcome = FlagOutcome::parsed;
  std::string errorLine;                ///< for error: the line, without line feed
  std::vector<std::string> positional;  ///< for parsed: the arguments left
};

/// Parses `args`, setting the targets of the options it meets. Stops at the
/// first argument that is not an option ("-" alone included) and drops a
/// "--" that ends the options. Prints nothing.
FlagParseResult parseFlags(const FlagSet& set, const std::vector<std::string>& args);

/// parseFlags in exit-on-error mode: on an error writes the line and a line
/// feed to standard error, runs the usage printer and exits with status 2;
/// for -h, -help, --h or --help runs the usage printer and exits with 0.
/// Returns the positional arguments.
std::vector<std::string> parseFlagsOrExit(const FlagSet& set, const std::vector<std::string>& args);

/// The options sorted by name, each "  -name" (plus " string" for string
/// options, " value" for repeatable ones, " int" for integers), then a line feed, four spaces and a tab, then the help text
/// with every inner line feed followed by four spaces and a tab, then a line
/// feed.
std::string flagDefaults(const FlagSet& set);

}  // namespace quarnel
