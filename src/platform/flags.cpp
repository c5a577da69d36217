/*
 * Parses command-line options against a table of flags and writes the results straight into
 * variables of the caller. The define functions fill the table with target pointers, so those
 * variables must still exist when parsing runs. parseFlags walks the arguments once from left to
 * right, and parseFlagsOrExit turns its outcome into output and an exit status. Options met before
 * an error have already set their targets.
 */
#include "platform/flags.h"

#include <algorithm>
#include <charconv>

#include "platform/format.h"
#include "platform/log.h"

namespace quarnel {

namespace {

// The first entry wins when two flags share a name. The pointer leads into set.flags, so it holds
// only until that vector changes.
const Flag* findFlag(const FlagSet& set, std::string_view name) {
  for (const Flag& f : set.flags) {
    if (f.name == name) return &f;
  }
  return nullptr;
}

// The words strconv.ParseBool accepts.
bool parseBoolWord(std::string_view word, bool& out) {
  for (std::string_view t : {"1", "t", "T", "TRUE", "true", "True"}) {
    // The comma operator stores the value first and then returns true; for an unknown word `out`
    // is left untouched.
    if (word == t) return out = true, true;
  }
  for (std::string_view f : {"0", "f", "F", "FALSE", "false", "False"}) {
    if (word == f) return out = false, true;
  }
  return false;
}

FlagParseResult failure(std::string line) {
  FlagParseResult r;
  r.outcome = FlagOutcome::error;
  r.errorLine = std::move(line);
  return r;
}

}  // namespace

void defineStringFlag(FlagSet& set, std::string name, std::string* target, std::string help) {
  set.flags.push_back({std::move(name), FlagKind::string, std::move(help), target, nullptr});
}

void defineBoolFlag(FlagSet& set, std::string name, bool* target, std::string help) {
  set.flags.push_back({std::move(name), FlagKind::boolean, std::move(help), nullptr, target});
}

void defineStringListFlag(FlagSet& set, std::string name, std::vector<std::string>* target,
                          std::string help) {
  // The positional initialisers reach only as far as boolTarget, so the list target is set by name
  // afterwards.
  Flag f{std::move(name), FlagKind::stringList, std::move(help), nullptr, nullptr};
  f.listTarget = target;
  set.flags.push_back(std::move(f));
}

void defineIntFlag(FlagSet& set, std::string name, int* target, std::string help, int minimum) {
  Flag f{std::move(name), FlagKind::integer, std::move(help), nullptr, nullptr};
  f.intTarget = target;
  f.intMinimum = minimum;
  set.flags.push_back(std::move(f));
}

FlagParseResult parseFlags(const FlagSet& set, const std::vector<std::string>& args) {
  size_t i = 0;
  // `i` is the first argument not yet consumed; whatever remains from there when the loop ends
  // becomes the positional arguments.
  while (i < args.size()) {
    const std::string& arg = args[i];
    if (arg.size() < 2 || arg[0] != '-') break;
    size_t minuses = 1;
    if (arg[1] == '-') {
      minuses = 2;
      if (arg.size() == 2) {  // "--" ends the options and is dropped
        ++i;
        break;
      }
    }
    std::string_view name = std::string_view(arg).substr(minuses);
    // Rejects what is left of "---x" ("-x") or "-=x" ("=x").
    if (name.empty() || name[0] == '-' || name[0] == '=') {
      return failure("bad flag syntax: " + arg);
    }
    // From here `i` points past the option, at the argument that may serve as its value.
    ++i;
    bool hasValue = false;
    std::string_view value;
    // Splits at the first "=" only: "-o=a=b" gives the name "o" and the value "a=b". "-o=" has a
    // value, the empty one, and takes no further argument.
    if (size_t eq = name.find('=', 1); eq != std::string_view::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
      hasValue = true;
    }
    const Flag* flag = findFlag(set, name);
    if (flag == nullptr) {
      // Looked at only after the lookup failed, so a set that defines its own "h" or "help" keeps
      // it.
      if (name == "help" || name == "h") {
        FlagParseResult r;
        r.outcome = FlagOutcome::help;
        return r;
      }
      return failure("flag provided but not defined: -" + std::string(name));
    }
    // A boolean never takes the next argument: "-v false" sets v to true, and "false" ends the
    // options as the first positional argument.
    if (flag->kind == FlagKind::boolean) {
      bool b = true;
      if (hasValue && !parseBoolWord(value, b)) {
        return failure("invalid boolean value " + quote(value) + " for -" + std::string(name) +
                       ": parse error");
      }
      *flag->boolTarget = b;
      continue;
    }
    if (!hasValue) {
      if (i == args.size()) return failure("flag needs an argument: -" + std::string(name));
      // The next argument is taken whatever it looks like, so "-o -x" gives o the value "-x".
      value = args[i++];
    }
    switch (flag->kind) {
      case FlagKind::stringList: flag->listTarget->emplace_back(value); break;
      case FlagKind::integer: {
        int n = 0;
        auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
        // Both tests are needed: `ec` catches an empty, non-numeric or overflowing value, `end`
        // catches trailing text as in "12x".
        if (ec != std::errc() || end != value.data() + value.size()) {
          return failure("invalid value " + quote(value) + " for flag -" + std::string(name) + ": parse error");
        }
        if (n < flag->intMinimum) {
          return failure("invalid value " + quote(value) + " for flag -" + std::string(name) +
                         ": must be at least " + std::to_string(flag->intMinimum));
        }
        *flag->intTarget = n;
        break;
      }
      // Only string flags get here, since booleans have left through the continue above.
      default: *flag->stringTarget = std::string(value); break;
    }
  }
  FlagParseResult r;
  r.positional.assign(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
  return r;
}

std::vector<std::string> parseFlagsOrExit(const FlagSet& set, const std::vector<std::string>& args) {
  FlagParseResult r = parseFlags(set, args);
  switch (r.outcome) {
    case FlagOutcome::parsed:
      return std::move(r.positional);
    case FlagOutcome::help:
      // Calling an empty std::function would throw, so a set without a usage printer skips this.
      if (set.usage) set.usage();
      exitProcess(0);
    case FlagOutcome::error:
      writeStderr(r.errorLine + "\n");
      if (set.usage) set.usage();
      exitProcess(2);
  }
  exitProcess(2);
}

std::string flagDefaults(const FlagSet& set) {
  // Sorts pointers, so the flags are not copied and the set keeps its order of definition.
  std::vector<const Flag*> sorted;
  for (const Flag& f : set.flags) sorted.push_back(&f);
  std::sort(sorted.begin(), sorted.end(), [](const Flag* a, const Flag* b) { return a->name < b->name; });
  std::string out;
  for (const Flag* f : sorted) {
    out += "  -" + f->name;
    if (f->kind == FlagKind::string) out += " string";
    if (f->kind == FlagKind::stringList) out += " value";
    if (f->kind == FlagKind::integer) out += " int";
    out += "\n    \t";
    // Indents continuation lines of the help text like its first line.
    for (char c : f->help) {
      out += c;
      if (c == '\n') out += "    \t";
    }
    out += '\n';
  }
  return out;
}

}  // namespace quarnel
