// What rpm itself makes of a written spec file whose description and README
// hold macro syntax and section words: the texts come out literally and
// nothing runs. Needs Debian's rpm (rpmspec); skipped without it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/fs.h"
#include "forge/github.h"
#include "platform/process.h"
#include "spec/spec_file.h"
#include "testnet.h"

namespace quarnel {
namespace {

// rpm 4.18 knows no BuildSystem tag, and the distribution's macros are absent.
std::string withoutBuildSystemLine(const std::string& text) {
  std::string out;
  size_t start = 0;
  // Each piece keeps its newline, and a last line without one ends at text.size(), so the kept
  // lines come out byte for byte. For example, "a\nBuildSystem: x\nb" becomes "a\nb".
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    end = end == std::string::npos ? text.size() : end + 1;
    std::string_view l(text.data() + start, end - start);
    // Matching at position 0 removes the tag only where it starts a line; the same word further
    // along a line is kept.
    if (l.rfind("BuildSystem:", 0) != 0) out += l;
    start = end;
  }
  return out;
}

ProcessResult rpmspec(const std::vector<std::string>& args, const std::string& specPath) {
  Command c;
  c.program = "rpmspec";
  // Each -D takes one argument, the macro's name followed by its body. They stand in for
  // distribution macros: autorelease gives 1 and autochangelog expands to nothing. The caller's
  // options follow, and the spec path comes last.
  c.args = {"-D", "autorelease 1", "-D", "autochangelog %{nil}", "-D",
            "go_sys_gopath /usr/share/gocode"};
  c.args.insert(c.args.end(), args.begin(), args.end());
  c.args.push_back(specPath);
  return runCommand(c);
}

TEST(RpmSpec, OutsideTextsComeOutLiterallyAndRunNothing) {
  REQUIRE_TESTNET();
  if (!lookPath("rpmspec")) GTEST_SKIP() << "rpmspec is not installed (Debian package rpm)";

  std::string dir = testnet::makeTempDir();
  std::string touched = joinPath(dir, "touched");
  // Each line is a different trap: inline macros, a shell expansion that would create a file,
  // section and conditional words, an indented section word, one behind a control character, and
  // unclosed braces after backslashes. Any of them taken as syntax would change the output or fail
  // the parse.
  std::string readme = "Uses 100% of %{_name} and %(touch " + touched +
                       ").\n"
                       "%post\n"
                       "%if 0\n"
                       "%include /etc/hostname\n"
                       "  %files\n"
                       "\x07%if 0\n"
                       "C:\\%{APPDATA} \\%(x\n";
  testnet::reset();
  testnet::serveGitHubRepo({"owner", "evil", "100% %{_name} %(touch " + touched + ")", false, "mit",
                            "README", readme});
  initGitHub("", "", "");
  upstream u;
  u.repoDeps = {"golang.org/x/y"};
  testing::internal::CaptureStderr();
  u.version = {"1.0"};
  Status st = writeSpec(dir, {"github.com/owner/evil", "golang-github-owner-evil", "golang-github-owner-evil-devel", "evil"},
                        packageType::libraryProgram, u);
  std::string log = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(st.ok()) << st->message();
  // Failed metadata lookups are logged, so an empty log shows that the summary and README below
  // really came from the served repository.
  EXPECT_EQ(log, "");

  std::string specPath = joinPath(dir, "checked.spec");
  testnet::writeFile(specPath, withoutBuildSystemLine(testnet::readFile(
                                   joinPath(dir, "golang-github-owner-evil.spec"))));

  // -P prints the spec after macro expansion. A "%{_name}" that is still there in the output was
  // therefore escaped in the file.
  ProcessResult parsed = rpmspec({"-P"}, specPath);
  ASSERT_TRUE(parsed.error.ok()) << parsed.error->message() << "\n" << parsed.stderrText;
  const std::string nbsp = "\xc2\xa0";
  // Lines that begin with a section or conditional word, even after blanks, get a no-break space
  // in front so that rpm sees ordinary text. The control character is dropped before that, so its
  // line is guarded as well. Lines with macros only further along get no such prefix.
  const std::string wantDescription = "%description\n"
                                      "Uses 100% of %{_name} and %(touch " + touched + ").\n" +
                                      nbsp + "%post\n" +
                                      nbsp + "%if 0\n" +
                                      nbsp + "%include /etc/hostname\n" +
                                      nbsp + "  %files\n" +
                                      nbsp + "%if 0\n"
                                      "C:\\%{APPDATA} \\%(x\n";
  EXPECT_NE(parsed.stdoutText.find(wantDescription), std::string::npos) << parsed.stdoutText;
  EXPECT_NE(parsed.stdoutText.find("\nSummary:        100% %{_name} %(touch " + touched + ")\n"),
            std::string::npos)
      << parsed.stdoutText;

  // Query mode parses the sections: no scriptlet, exactly the two packages.
  ProcessResult queried =
      rpmspec({"-q", "--qf", "%{name}|%{postin}|%{summary}\n"}, specPath);
  ASSERT_TRUE(queried.error.ok()) << queried.error->message() << "\n" << queried.stderrText;
  // "(none)" for postin shows that the README's "%post" line did not open a scriptlet, and two
  // lines of output mean two packages.
  EXPECT_EQ(queried.stdoutText,
            "golang-github-owner-evil|(none)|100% %{_name} %(touch " + touched + ")\n"
            "evil|(none)|Executable of evil\n");
  // The file would exist if the shell expansion had run while the spec was written or in either
  // rpmspec call.
  EXPECT_FALSE(statPath(touched)) << "a macro in the metadata ran";
}

// rpm drops a %description line whose first non-blank character is "#" as a
// comment: headings of plain READMEs and shell comments in code blocks must
// reach the built package all the same.
TEST(RpmSpec, HashLinesOfTheDescriptionReachThePackage) {
  REQUIRE_TESTNET();
  if (!lookPath("rpmspec")) GTEST_SKIP() << "rpmspec is not installed (Debian package rpm)";

  std::string dir = testnet::makeTempDir();
  testnet::reset();
  // The README has a hash at the start of a line, after four spaces and after a tab, with an
  // ordinary indented line between them for contrast.
  testnet::serveGitHubRepo({"owner", "hashes", "Hashes", false, "mit", "README",
                            "# Hashes\n\nInstall:\n\n    # as root\n    make install\n\t#!/bin/sh\n"});
  initGitHub("", "", "");
  upstream u;
  testing::internal::CaptureStderr();
  u.version = {"1.0"};
  Status st = writeSpec(dir, {"github.com/owner/hashes", "hashes", "golang-github-owner-hashes-devel", "hashes"},
                        packageType::program, u);
  (void)testing::internal::GetCapturedStderr();
  ASSERT_TRUE(st.ok()) << st->message();

  // With --srpm only the source package answers, so the output is a single description and can be
  // compared whole.
  ProcessResult queried = rpmspec({"-q", "--srpm", "--qf", "%{description}"}, joinPath(dir, "hashes.spec"));
  ASSERT_TRUE(queried.error.ok()) << queried.error->message() << "\n" << queried.stderrText;
  const std::string nbsp = "\xc2\xa0";
  // The three hash lines carry the no-break space before their own indentation; "    make install"
  // stays as it was. The description ends without the README's final newline.
  EXPECT_EQ(queried.stdoutText, nbsp + "# Hashes\n\nInstall:\n\n" + nbsp + "    # as root\n    make install\n" + nbsp +
                                    "\t#!/bin/sh");
}

}  // namespace
}  // namespace quarnel
