/*
 * Runs argument lists through parseFlags and compares the outcome, the error line, the remaining
 * arguments and the variables the options write to. A FlagSet is filled by the define functions,
 * which tie each option name to a variable of the test; parsing then stores straight into those
 * variables. The tests therefore build a new set and new variables for each case, so that nothing
 * carries over. The help listing from flagDefaults and the exit codes of parseFlagsOrExit are
 * checked separately.
 */
#include "platform/flags.h"

#include <gtest/gtest.h>

namespace quarnel {
namespace {

struct Values {
  std::string str;
  std::string other;
  bool on = false;
  bool yes = false;
};

// The set refers to the fields of v by address, so v must outlive the returned set and must not be
// moved while it is in use.
FlagSet makeSet(Values& v) {
  FlagSet set;
  set.name = "test";
  defineStringFlag(set, "str", &v.str, "a string");
  defineStringFlag(set, "other", &v.other, "another string");
  defineBoolFlag(set, "on", &v.on, "a switch");
  defineBoolFlag(set, "yes", &v.yes, "another switch");
  return set;
}

// positional, str and on are compared only for rows whose outcome is parsed; in the help and error
// rows they have no effect.
struct ParseCase {
  std::vector<std::string> args;
  FlagOutcome outcome;
  std::string errorLine;
  std::vector<std::string> positional;
  std::string str;
  bool on;
};

TEST(Flags, ParsesLikeGoPrograms) {
  // One dash and two mean the same, three are a syntax error, and error lines name the option with
  // a single dash however it was typed. The value begins after the first "=", so -str=a=b gives
  // a=b, and -str= gives an empty value without taking the next argument. When an option is
  // repeated, the last one counts: -on=0 -on=1 ends as true.
  const std::vector<ParseCase> cases = {
      {{}, FlagOutcome::parsed, "", {}, "", false},
      {{"-str", "v", "x"}, FlagOutcome::parsed, "", {"x"}, "v", false},
      {{"--str=v", "x"}, FlagOutcome::parsed, "", {"x"}, "v", false},
      {{"-str=", "x"}, FlagOutcome::parsed, "", {"x"}, "", false},
      {{"-str=a=b"}, FlagOutcome::parsed, "", {}, "a=b", false},
      // A string option takes the next argument even when it looks like an option.
      {{"-str", "-on", "x"}, FlagOutcome::parsed, "", {"x"}, "-on", false},
      // A bare boolean never takes the next argument.
      {{"-on", "false", "x"}, FlagOutcome::parsed, "", {"false", "x"}, "", true},
      {{"-on=False", "x"}, FlagOutcome::parsed, "", {"x"}, "", false},
      {{"-on=T"}, FlagOutcome::parsed, "", {}, "", true},
      {{"-on=0", "-on=1"}, FlagOutcome::parsed, "", {}, "", true},
      {{"-str", "a", "-str", "b"}, FlagOutcome::parsed, "", {}, "b", false},
      // Parsing stops at the first non-option, at "-" and after "--".
      {{"x", "-on"}, FlagOutcome::parsed, "", {"x", "-on"}, "", false},
      {{"-", "-on"}, FlagOutcome::parsed, "", {"-", "-on"}, "", false},
      {{"--", "-on", "x"}, FlagOutcome::parsed, "", {"-on", "x"}, "", false},
      {{"-on", "--", "--"}, FlagOutcome::parsed, "", {"--"}, "", true},
      {{""}, FlagOutcome::parsed, "", {""}, "", false},
      {{"-h"}, FlagOutcome::help, "", {}, "", false},
      {{"--help"}, FlagOutcome::help, "", {}, "", false},
      {{"-help=x", "y"}, FlagOutcome::help, "", {}, "", false},
      {{"---on"}, FlagOutcome::error, "bad flag syntax: ---on", {}, "", false},
      {{"-=x"}, FlagOutcome::error, "bad flag syntax: -=x", {}, "", false},
      {{"--=x"}, FlagOutcome::error, "bad flag syntax: --=x", {}, "", false},
      {{"-nope=1"}, FlagOutcome::error, "flag provided but not defined: -nope", {}, "", false},
      {{"-On"}, FlagOutcome::error, "flag provided but not defined: -On", {}, "", false},
      {{"-on=maybe"}, FlagOutcome::error, "invalid boolean value \"maybe\" for -on: parse error", {}, "", true},
      {{"-on="}, FlagOutcome::error, "invalid boolean value \"\" for -on: parse error", {}, "", false},
      {{"-str"}, FlagOutcome::error, "flag needs an argument: -str", {}, "", false},
      {{"-on", "--str"}, FlagOutcome::error, "flag needs an argument: -str", {}, "", true},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    Values v;
    FlagSet set = makeSet(v);
    FlagParseResult r = parseFlags(set, c.args);
    EXPECT_EQ(r.outcome, c.outcome);
    EXPECT_EQ(r.errorLine, c.errorLine);
    // What a stopped parse leaves in the variables is not part of what is tested.
    if (c.outcome != FlagOutcome::parsed) continue;
    EXPECT_EQ(r.positional, c.positional);
    EXPECT_EQ(v.str, c.str);
    EXPECT_EQ(v.on, c.on);
  }
}

TEST(Flags, DefaultsListSortedByNameWithIndentedHelp) {
  Values v;
  FlagSet set;
  defineStringFlag(set, "zeta", &v.str, "last\nof all");
  defineBoolFlag(set, "alpha", &v.on, "first");
  defineStringFlag(set, "Beta", &v.other, "upper case sorts first");
  // Sorting goes by byte value, so Beta (B is 66) comes before alpha (a is 97), whatever the order
  // of definition. A string option shows its type after the name, a switch shows none. Each line
  // of the help text gets the same indent, as the two lines of zeta show.
  EXPECT_EQ(flagDefaults(set),
            "  -Beta string\n    \tupper case sorts first\n"
            "  -alpha\n    \tfirst\n"
            "  -zeta string\n    \tlast\n    \tof all\n");
}

TEST(FlagsDeathTest, ExitOnErrorPrintsLineThenUsage) {
  Values v;
  FlagSet set = makeSet(v);
  // EXPECT_EXIT matches what the child process writes to stderr, so the usage text has to go
  // there. The ^ and $ in the patterns pin down the whole output: the error line comes first, then
  // the usage, and nothing else.
  set.usage = [] { fprintf(stderr, "USAGE\n"); };
  EXPECT_EXIT(parseFlagsOrExit(set, {"-nope"}), ::testing::ExitedWithCode(2),
              "^flag provided but not defined: -nope\nUSAGE\n$");
  // Asking for help is no error: the exit code is 0 and no line precedes the usage. The earlier
  // exit happened in a child process, so set can be used again here.
  EXPECT_EXIT(parseFlagsOrExit(set, {"--h"}), ::testing::ExitedWithCode(0), "^USAGE\n$");
}

}  // namespace
}  // namespace quarnel

namespace quarnel {
namespace {

// Repeatable and integer options: every occurrence of a list option counts,
// an integer takes only a whole decimal number.
TEST(Flags, ListAndIntegerOptions) {
  struct Case {
    std::vector<std::string> args;
    std::string errorLine;
    std::vector<std::string> list;
    int number;
  };
  // 7 is the value number starts with, so the first row also shows that an option which is not
  // given leaves its variable alone. 99999999999 consists of digits only but does not fit a 32-bit
  // int, and it is refused with the same parse error as 1x.
  const std::vector<Case> cases = {
      {{"-p", "a", "-p=b", "--p", "c", "x"}, "", {"a", "b", "c"}, 7},
      {{"-n", "12"}, "", {}, 12},
      {{"-n=-3"}, "", {}, -3},
      {{"-n", "1x"}, "invalid value \"1x\" for flag -n: parse error", {}, 7},
      {{"-n="}, "invalid value \"\" for flag -n: parse error", {}, 7},
      {{"-n", "99999999999"}, "invalid value \"99999999999\" for flag -n: parse error", {}, 7},
      {{"-p"}, "flag needs an argument: -p", {}, 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    std::vector<std::string> list;
    int number = 7;
    FlagSet set;
    defineStringListFlag(set, "p", &list, "sources");
    defineIntFlag(set, "n", &number, "count");
    FlagParseResult r = parseFlags(set, c.args);
    EXPECT_EQ(r.errorLine, c.errorLine);
    if (!c.errorLine.empty()) continue;
    EXPECT_EQ(list, c.list);
    EXPECT_EQ(number, c.number);
  }
  // A list option shows the type word "value" and an integer "int". n is listed before p although
  // it was defined after it.
  std::vector<std::string> list;
  int number = 0;
  FlagSet set;
  defineStringListFlag(set, "p", &list, "sources");
  defineIntFlag(set, "n", &number, "count");
  EXPECT_EQ(flagDefaults(set), "  -n int\n    \tcount\n  -p value\n    \tsources\n");
}

// An integer with a least value: below it is an error of the parse, in the
// order the options stand, with the value as it was given.
TEST(Flags, IntegerBelowItsMinimumIsAnOptionError) {
  struct Case {
    std::vector<std::string> args;
    std::string errorLine;
    int number;
  };
  // -00 is a valid number equal to 0, so it fails on the minimum, and the message repeats the text
  // as typed. -2147483648 still fits a 32-bit int and fails the same way instead of as a parse
  // error. The last two rows hold two errors each, and the one that stands first is reported.
  const std::vector<Case> cases = {
      {{"-n", "1"}, "", 1},
      {{"-n=40"}, "", 40},
      {{"-n", "0"}, "invalid value \"0\" for flag -n: must be at least 1", 7},
      {{"-n=-00"}, "invalid value \"-00\" for flag -n: must be at least 1", 7},
      {{"-n", "-2147483648"}, "invalid value \"-2147483648\" for flag -n: must be at least 1", 7},
      {{"-n", "0", "-x"}, "invalid value \"0\" for flag -n: must be at least 1", 7},
      {{"-x", "-n", "0"}, "flag provided but not defined: -x", 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    int number = 7;
    FlagSet set;
    // The last argument is the least value accepted: 1 itself passes, 0 does not.
    defineIntFlag(set, "n", &number, "count", 1);
    FlagParseResult r = parseFlags(set, c.args);
    EXPECT_EQ(r.errorLine, c.errorLine);
    EXPECT_EQ(r.outcome, c.errorLine.empty() ? FlagOutcome::parsed : FlagOutcome::error);
    // number is compared only after a successful parse, so the 7 in the failing rows is not
    // checked.
    if (c.errorLine.empty()) {
      EXPECT_EQ(number, c.number);
    }
  }
}

}  // namespace
}  // namespace quarnel
