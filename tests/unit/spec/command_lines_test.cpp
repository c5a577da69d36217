// The per-command lines of a vendored spec: the go build command, its
// install and files lines, and what cgo asks of the build machine.
#include <gtest/gtest.h>

#include "spec/owned_lines.h"
#include "spec/vendor_sections.h"

namespace quarnel {
namespace {

// The root flag is given by the caller and not derived from the package, and tags and linker flags
// stay empty until a test sets them.
ProgramCommand command(std::string name, std::string package, bool root = false) {
  ProgramCommand c;
  c.name = std::move(name);
  c.package = std::move(package);
  c.root = root;
  return c;
}

// The root command is written as %{_name} without quotes, so its own name "tool" appears nowhere.
// Another command's name is in single quotes where a shell reads it, in %build and %install, but
// bare in %files, which rpm reads itself. The name is taken as given: "b" stays "b" although its
// package ends in /v2.
TEST(CommandLines, RootKeepsItsNameOthersTheirOwn) {
  EXPECT_EQ(commandBuildLines(command("tool", ".", true)),
            "go build -mod=vendor -trimpath -buildmode=pie \\\n"
            "    -ldflags \"-linkmode=external -extldflags '%{?build_ldflags}'\" \\\n"
            "    -o _build/bin/%{_name} '.'");
  EXPECT_EQ(commandInstallLine(command("tool", ".", true)), "install -D -p -m 0755 _build/bin/%{_name} %{buildroot}%{_bindir}/%{_name}");
  EXPECT_EQ(commandFilesLine(command("tool", ".", true)), "%{_bindir}/%{_name}");
  EXPECT_EQ(commandBuildLines(command("b", "cmd/b/v2")),
            "go build -mod=vendor -trimpath -buildmode=pie \\\n"
            "    -ldflags \"-linkmode=external -extldflags '%{?build_ldflags}'\" \\\n"
            "    -o _build/bin/'b' './cmd/b/v2'");
  EXPECT_EQ(commandInstallLine(command("b", "cmd/b/v2")), "install -D -p -m 0755 _build/bin/'b' %{buildroot}%{_bindir}/'b'");
  EXPECT_EQ(commandFilesLine(command("b", "cmd/b/v2")), "%{_bindir}/b");
}

// Every word is one word for go, literal text for the shell's double
// quotes, and no macro for rpm.
TEST(CommandLines, TagsAndLinkerFlagsAreQuotedForGoShellAndRpm) {
  ProgramCommand c = command("gh", "cmd/gh");
  c.tags = {"netgo", "osusergo"};
  // Each value needs another treatment: a macro call and a command substitution, a single quote
  // with backquotes, double quotes, and a backslash without any space.
  c.ldflags = {"-X", "main.version=1.4.0", "-X", "main.hostile=%(touch PWNED) $(touch PWNED)",
               "-X", "main.quote=it's `here`", "-X", "main.dq=say \"hi\"", "-X", "main.back=a\\b", "-extldflags=-static"};
  // Three layers are undone in turn by rpm, the shell and go. For rpm, % is doubled. For the
  // shell's double quotes, $, backquote, double quote and backslash get a backslash. For go, a
  // value with spaces is put in single quotes, or in double quotes if it contains a single quote,
  // as main.quote does. The value a\b has no space, so it gets no quotes, only the doubled
  // backslash.
  EXPECT_EQ(commandBuildLines(c),
            "go build -mod=vendor -trimpath -buildmode=pie -tags 'netgo,osusergo' \\\n"
            "    -ldflags \"-linkmode=external -extldflags '%{?build_ldflags}' -X main.version=1.4.0"
            " -X 'main.hostile=%%(touch PWNED) \\$(touch PWNED)'"
            " -X \\\"main.quote=it's \\`here\\`\\\""
            " -X 'main.dq=say \\\"hi\\\"'"
            " -X main.back=a\\\\b -extldflags=-static\" \\\n"
            "    -o _build/bin/'gh' './cmd/gh'");
}

TEST(VendoredBuildRequires, PkgConfigNamesAndCgoComments) {
  VendoredSpec v;
  EXPECT_EQ(vendoredBuildRequires(v), "BuildRequires:  go\nBuildRequires:  gcc");
  v.cgo.pkgConfig = {"libsystemd", "zlib"};
  // The percent sign must come out doubled, because rpm expands macros in comment lines too.
  v.cgo.comments = {"cgo: example.test/m/x links -lfoo 100%"};
  EXPECT_EQ(vendoredBuildRequires(v),
            "# cgo: example.test/m/x links -lfoo 100%%\n"
            "BuildRequires:  go\n"
            "BuildRequires:  gcc\n"
            "BuildRequires:  pkgconfig(libsystemd)\n"
            "BuildRequires:  pkgconfig(zlib)");
  // Switching cgo off wins over what is still stored: the pkgconfig lines and the comment go,
  // although both lists are left filled. gcc stays, as the build links with -linkmode=external.
  v.cgo.disabled = true;
  EXPECT_EQ(vendoredBuildRequires(v), "BuildRequires:  go\nBuildRequires:  gcc");
}

TEST(VendoredBuildSections, OneCommandEachCommentsAboveBuildCgoOff) {
  VendoredSpec v;
  v.topDir = "multi-1.0.0";
  v.commands = {command("multi", ".", true), command("a", "cmd/a")};
  v.buildComments = {"Left out: internal/gen (use -commands to choose)"};
  v.cgo.disabled = true;
  const std::string sections = vendoredBuildSections(v);
  // One long match fixes the order as well as the lines: the comment directly above %build, a
  // single export for both go commands, the commands in the order of the vector, and their install
  // lines in that same order.
  EXPECT_NE(sections.find("%autopatch -p1\n\n"
                          "# Left out: internal/gen (use -commands to choose)\n"
                          "%build\n"
                          "export GOTOOLCHAIN=local GOPROXY=off GOWORK=off CGO_ENABLED=0\n"
                          "go build -mod=vendor -trimpath -buildmode=pie \\\n"
                          "    -ldflags \"-linkmode=external -extldflags '%{?build_ldflags}'\" \\\n"
                          "    -o _build/bin/%{_name} '.'\n"
                          "go build -mod=vendor -trimpath -buildmode=pie \\\n"
                          "    -ldflags \"-linkmode=external -extldflags '%{?build_ldflags}'\" \\\n"
                          "    -o _build/bin/'a' './cmd/a'\n\n"
                          "%install\n"
                          "install -D -p -m 0755 _build/bin/%{_name} %{buildroot}%{_bindir}/%{_name}\n"
                          "install -D -p -m 0755 _build/bin/'a' %{buildroot}%{_bindir}/'a'\n"),
            std::string::npos)
      << sections;
  // rpm runs each section in a shell of its own, so the exports of %build do not reach %check and
  // have to be repeated there.
  EXPECT_NE(sections.find("%check\nexport GOTOOLCHAIN=local GOPROXY=off GOWORK=off CGO_ENABLED=0\n"), std::string::npos)
      << sections;
  const std::string files = vendoredFilesSection(v);
  // The last lines of the section are the commands, root first, with the other name unquoted.
  EXPECT_TRUE(files.ends_with("\n%{_bindir}/%{_name}\n%{_bindir}/a\n")) << files;
}

}  // namespace
}  // namespace quarnel
