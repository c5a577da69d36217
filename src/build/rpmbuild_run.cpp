/*
 * Builds a private rpmbuild tree, runs rpmspec and rpmbuild on the spec copy inside it, and reads
 * the reason for a failure out of the log. makeBuildTree comes first, since both commands take
 * their paths from its BuildTree. commonArgs and rpmCommand give both the same macros and
 * environment, so the spec expands under the same settings as it is built with. failureOf needs
 * only the log's text.
 */
#include "build/rpmbuild_run.h"

#include "platform/format.h"
#include "platform/fs.h"
#include "platform/pattern.h"
#include "spec/package_dir.h"

namespace quarnel {

namespace {

// A macro body that rpm takes as it is: "%" doubled.
std::string literalMacroBody(const std::string& text) {
  std::string out;
  for (char c : text) out += c == '%' ? std::string("%%") : std::string(1, c);
  return out;
}

// Pointing _tmppath into the tree keeps rpm's scripts there, so they go when the tree is removed.
// A "%" in the path is doubled: "/tmp/a%b" is passed as "/tmp/a%%b".
std::vector<std::string> commonArgs(const BuildTree& tree, const RpmSettings& settings) {
  std::vector<std::string> args = {"--define", "_topdir " + literalMacroBody(tree.top), "--define",
                                   "_tmppath " + literalMacroBody(tree.top + "/tmp")};
  args.insert(args.end(), settings.defines.begin(), settings.defines.end());
  return args;
}

// rpm's messages are read back: they are asked for untranslated.
Command rpmCommand(const std::string& program, std::vector<std::string> args, const RpmSettings& settings) {
  Command cmd;
  cmd.program = program;
  cmd.args = std::move(args);
  cmd.env = environmentWith("LC_ALL", "C.UTF-8");
  cmd.offline = settings.offline;
  cmd.ownProcessGroup = true;
  return cmd;
}

// Makes a log line fit a one-line reason: "\tFAIL\tpkg" becomes "FAIL pkg".
std::string withoutTabs(std::string_view line) {
  std::string out(trimSpace(line));
  for (char& c : out) {
    if (c == '\t') c = ' ';
  }
  return out;
}

}  // namespace

Result<BuildTree> makeBuildTree(const std::string& specFile, const std::string& specName) {
  auto top = makeTempDir();
  if (!top) return top.error();
  BuildTree tree{*top, *top + "/SPECS/" + specName};
  for (const char* sub : {"SOURCES", "SPECS", "BUILD", "BUILDROOT", "RPMS", "SRPMS", "tmp"}) {
    if (Status err = makeDir(tree.top + "/" + sub, 0755); !err.ok()) {
      // The caller gets no BuildTree on an error and could not remove the directory, so each
      // failure from here on removes it. After success the caller owns it.
      removeAll(tree.top).ignore();
      return *err;
    }
  }
  if (Status err = copyFile(specFile, tree.spec); !err.ok()) {
    removeAll(tree.top).ignore();
    return wrap("copy the spec file", *err);
  }
  return tree;
}

Result<std::string> expandSpec(const BuildTree& tree, const RpmSettings& settings, std::string* errors) {
  std::vector<std::string> args = {"-P"};
  auto common = commonArgs(tree, settings);
  args.insert(args.end(), common.begin(), common.end());
  args.insert(args.end(), {"--", tree.spec});
  ProcessResult r = runCommand(rpmCommand("rpmspec", std::move(args), settings));
  *errors = r.stderrText;
  // The standard error text is handed over before this check, so the caller has it on failure too.
  if (!r.error.ok()) return wrap("rpmspec -P", *r.error);
  return std::move(r.stdoutText);
}

ProcessResult runRpmbuild(const BuildTree& tree, const RpmSettings& settings, const std::string& logFile) {
  std::vector<std::string> args = {"-ba"};
  auto common = commonArgs(tree, settings);
  args.insert(args.end(), common.begin(), common.end());
  // Options must stand before the "--" added below; what follows it is read as a file name.
  if (settings.nodeps) args.push_back("--nodeps");
  args.insert(args.end(), {"--", tree.spec});
  Command cmd = rpmCommand("rpmbuild", std::move(args), settings);
  cmd.stdoutMode = StdoutMode::file;
  cmd.stdoutFile = logFile;
  // One file for both streams keeps a script's last output ahead of rpm's "error: " line, which
  // failureOf relies on.
  cmd.stderrMode = StderrMode::mergeIntoStdout;
  return runCommand(cmd);
}

BuildFailure failureOf(std::string_view log) {
  static const RE2& badExit = newPattern(R"(^Bad exit status from .* \((%[a-z_]+)\)$)");
  BuildFailure f;
  const std::vector<std::string_view> lines = specLines(log);
  // The last line that is neither blank nor an error, kept because rpm's exit message says which
  // section failed but not why.
  std::string_view lastPrinted;
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string_view line = lines[i];
    if (!line.starts_with("error: ")) {
      if (!trimSpace(line).empty()) lastPrinted = line;
      continue;
    }
    std::string_view message = trimSpace(line.substr(7));
    if (message == "Failed build dependencies:") {
      // The list is the run of tab-indented lines straight after the message. "\tgolang >= 1.21 is
      // needed by tool-1.0-1.x86_64" yields "golang >= 1.21".
      for (size_t j = i + 1; j < lines.size() && lines[j].starts_with('\t'); ++j) {
        std::string_view item = trimSpace(lines[j]);
        if (size_t by = item.find(" is needed by "); by != std::string_view::npos) item = item.substr(0, by);
        f.missing.emplace_back(item);
      }
      f.reason = "missing build dependencies: " + terminalSafe(joinedWithAnd(f.missing));
      return f;
    }
    std::string section;
    if (RE2::FullMatch(message, badExit, &section)) {
      // "FAIL pkg" followed by "error: Bad exit status from /x/rpm-tmp.a (%check)" gives "%check:
      // FAIL pkg". The "%" is part of the captured group.
      f.reason = section + ": " + terminalSafe(withoutTabs(lastPrinted));
    } else {
      f.reason = terminalSafe(withoutTabs(message));
    }
    // The first "error: " line decides; later ones are not read.
    return f;
  }
  return f;
}

}  // namespace quarnel
