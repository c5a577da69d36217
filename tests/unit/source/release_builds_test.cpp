// Upstream's release configuration as commands: which builds count, their
// names, packages, tags, linker flags and cgo setting, and what the
// comments name; the file found in a checkout.
#include "source/release_builds.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "test_support.h"

namespace quarnel {
namespace {

// A full 40-digit hash. Expected flags splice it in where {{.Commit}} was expanded, and release()
// repeats its first seven digits as the short hash.
const std::string kHash = "0123456789abcdef0123456789abcdef01234567";

// The facts readText falls back on: a tagged prerelease. The tables expect {{.Version}} to come
// out as 1.4.0-rc.2, the tag without its v, so a change of tag, hash or time here has to be
// carried into the expected flags of several tests.
CommitFacts release() {
  CommitFacts f;
  f.tag = "v1.4.0-rc.2";
  f.fullHash = kHash;
  f.shortHash = "0123456";
  f.commitTime = 1700000000;  // 2023-11-14T22:13:20Z
  return f;
}

// Joins with single spaces and so loses the word boundaries: the two words "-X" and "main.d=Nov
// 2023" read the same as three words would. An expected string shows the text and order of the
// words, not where one ends.
std::string joined(const std::vector<std::string>& words) {
  std::string out;
  for (const auto& w : words) out += (out.empty() ? "" : " ") + w;
  return out;
}

// One command on one line: name (package) [tags] {ldflags} <flags> cgo=.
std::string render(const ReleaseCommand& c) {
  // Name and package are always printed, the other parts only when they hold something. A part
  // absent from an expected string therefore asserts that the command had none.
  std::string out = c.name + " (" + c.package + ")";
  if (!c.tags.empty()) out += " [" + joined(c.tags) + "]";
  if (!c.ldflags.empty()) out += " {" + joined(c.ldflags) + "}";
  if (!c.flags.empty()) out += " <" + joined(c.flags) + ">";
  // Three states are kept apart: nothing printed when the configuration did not settle cgo,
  // otherwise 1 or 0 for an explicit setting.
  if (c.cgoEnabled) out += *c.cgoEnabled ? " cgo=1" : " cgo=0";
  return out;
}

// One configuration reduced to plain strings, so that a test can compare whole lists at once. Both
// lists keep the order in which the configuration was reported, and the expectations depend on
// that order.
struct Read {
  std::vector<std::string> commands;
  std::vector<std::string> comments;
};

// Reads a configuration that is expected to be valid. EXPECT_TRUE records a failure but does not
// stop, so the early return below is what keeps a failed result from being dereferenced; the
// caller then goes on with two empty lists. Configurations meant to fail have to call
// releaseConfigFromText themselves.
Read readText(const std::string& yaml, const CommitFacts& facts = release()) {
  auto config = releaseConfigFromText(".goreleaser.yaml", yaml, "repo", facts);
  EXPECT_TRUE(config.ok()) << yaml << (config.ok() ? "" : config.error().message());
  Read out;
  if (!config.ok()) return out;
  for (const auto& c : config->commands) out.commands.push_back(render(c));
  for (const auto& c : config->comments) {
    // The loop variable is unsigned because a plain char may be signed: a UTF-8 byte such as 0xC3
    // would then be negative and fail the check. Newlines and tabs are below 0x20 and do fail, so
    // outside text has to be escaped before it reaches a comment.
    for (unsigned char ch : c) EXPECT_GE(ch, 0x20) << "a control character in the comment " << c;
    out.comments.push_back(c);
  }
  return out;
}

// The ldflags of one-build configurations, to keep the tables short.
const std::string kNoLdflags = "    ldflags: -X main.v={{.Version}}\n";

// Three builds share their fields through a YAML merge key, and one is left. The linux build takes
// binary, main and ldflags from the anchor: bin/gh gives the name gh, ./cmd/gh the package cmd/gh,
// and -s -w vanish without a comment. Its own CGO_ENABLED=1 wins over the 0 at the top of the
// file.
TEST(ReleaseBuilds, MergedBuildDefaultsAsRealConfigurationsWriteThem) {
  const Read r = readText(R"(project_name: gh
env:
  - CGO_ENABLED=0
builds:
  - <<: &build_defaults
      binary: bin/gh
      main: ./cmd/gh
      ldflags:
        - -s -w -X github.com/cli/cli/v2/internal/build.Version={{.Version}} -X github.com/cli/cli/v2/internal/build.Date={{time "2006-01-02"}}
    id: macos
    goos: [darwin]
    goarch: [amd64, arm64]
  - <<: *build_defaults
    id: linux
    goos: [linux]
    goarch: [386, arm, amd64, arm64]
    env:
      - CGO_ENABLED=1
  - <<: *build_defaults
    id: windows
    goos: [windows]
)");
  EXPECT_EQ(r.commands, (std::vector<std::string>{
                            "gh (cmd/gh) {-X github.com/cli/cli/v2/internal/build.Version=1.4.0-rc.2 "
                            "-X github.com/cli/cli/v2/internal/build.Date=2023-11-14} cgo=1"}));
  // The builds left out are named by their id, in file order; without an id they would be called
  // by their number, counted from 1.
  EXPECT_EQ(r.comments, (std::vector<std::string>{"build \"macos\" left out: not built for linux",
                                                  "build \"windows\" left out: not built for linux"}));
}

TEST(ReleaseBuilds, WhichBuildsCount) {
  struct Case {
    // Appended to a list item that is already open, so its lines need the same four-space indent
    // as the fields before them, or the YAML means something else.
    std::string build;  // the fields of one build
    bool counts;
    std::vector<std::string> comments;
  };
  // Two messages tell the cases apart: "not built for linux" when no linux target remains, and the
  // longer one when linux remains on other architectures alone. An empty goos counts like a
  // missing one. A targets list replaces goos and is not filtered by ignore, so linux_ppc64le
  // survives an ignore of linux. An ignore for goamd64 v3 leaves the amd64 build standing, while
  // v1 removes it. A skip value that cannot be decided means the build is kept, with a comment.
  const std::vector<Case> cases = {
      {"    goarch: [amd64]\n", true, {}},
      {"    goos: [linux, darwin]\n", true, {}},
      {"    goos: [darwin, windows]\n", false, {"build 1 left out: not built for linux"}},
      {"    goos: []\n", true, {}},
      {"    goos: [darwin]\n    targets: [linux_amd64]\n", true, {}},
      {"    goos: [linux]\n    targets: [darwin_arm64, windows_amd64_v1]\n", false,
       {"build 1 left out: not built for linux"}},
      {"    targets: [go_first_class]\n", true, {}},
      {"    targets: [go_118_first_class]\n", true, {}},
      // goarch and ignore against the architectures the distribution builds.
      {"    goarch: [arm64, riscv64]\n", true, {}},
      {"    goarch: [s390x]\n", true, {}},
      {"    goarch: [\"386\", arm, riscv64]\n", false,
       {"build 1 left out: not built for linux on amd64, arm64, ppc64le or s390x"}},
      {"    goos: [linux, darwin]\n    goarch: [amd64]\n    ignore:\n      - {goos: linux, goarch: amd64}\n", false,
       {"build 1 left out: not built for linux"}},
      {"    goos: [linux]\n    ignore:\n      - goos: linux\n        goarch: amd64\n      - goarch: arm64\n", false,
       {"build 1 left out: not built for linux on amd64, arm64, ppc64le or s390x"}},
      {"    goos: [linux]\n    ignore:\n      - goos: linux\n        goarch: amd64\n", true, {}},
      {"    goos: [linux]\n    goarch: [amd64]\n    ignore:\n      - {goos: linux, goarch: amd64, goamd64: v3}\n",
       true, {}},
      {"    goos: [linux]\n    goarch: [amd64]\n    ignore:\n      - {goos: linux, goarch: amd64, goamd64: v1}\n",
       false, {"build 1 left out: not built for linux"}},
      {"    goos: [linux]\n    goarch: [arm64]\n    ignore:\n      - {goos: darwin}\n      - {goarch: amd64}\n", true, {}},
      {"    goos: [linux, windows]\n    goarch: [amd64]\n    ignore:\n      - goos: linux\n", false,
       {"build 1 left out: not built for linux"}},
      {"    targets: [linux_riscv64, darwin_amd64]\n", false,
       {"build 1 left out: not built for linux on amd64, arm64, ppc64le or s390x"}},
      {"    targets: [linux_ppc64le]\n    ignore:\n      - goos: linux\n", true, {}},
      {"    targets: [linux_amd64_v3]\n", true, {}},
      {"    skip: true\n", false, {"build 1 left out: skip is \"true\""}},
      {"    skip: false\n", true, {}},
      {"    skip: \"{{ .IsSnapshot }}\"\n", true, {"build 1: skip \"{{ .IsSnapshot }}\" is a template: built"}},
      {"    skip: maybe\n", true, {"build 1: skip \"maybe\" not understood: built"}},
      {"    builder: go\n", true, {}},
      {"    builder: rust\n", false, {"build 1 left out: builder \"rust\" is not go"}},
      {"    id: pre\n    builder: prebuilt\n", false, {"build \"pre\" left out: builder \"prebuilt\" is not go"}},
  };
  for (const auto& c : cases) {
    // With main and ldflags fixed, a row varies nothing but the fields that decide whether the
    // build counts.
    const Read r = readText("builds:\n  - main: .\n" + kNoLdflags + c.build);
    EXPECT_EQ(r.commands.size(), c.counts ? 1u : 0u) << c.build;
    EXPECT_EQ(r.comments, c.comments) << c.build;
  }
}

// The name is the last path element of binary, else project_name, else the "repo" that readText
// passes in. The package is dir joined with main, with a .go file reduced to its directory. A name
// or path that cannot be used drops the build, but a bad project_name merely falls back to "repo".
TEST(ReleaseBuilds, NamesAndPackages) {
  struct Case {
    std::string yaml;
    std::string want;  // "name (package)", or "" when left out
    std::vector<std::string> comments;
  };
  // Templates are expanded over the whole binary value before the directory is cut off, so '{{ .Os
  // }}/tool' is refused although its last element is plain. In main they are not expanded at all
  // and fail as a package directory. The path is judged after joining: dir a with main ../../b
  // climbs out of the repository, and the comment shows the joined a/../../b.
  const std::vector<Case> cases = {
      {"builds:\n  - main: ./cmd/x\n", "repo (cmd/x)", {}},
      {"project_name: tool\nbuilds:\n  - main: ./cmd/x\n", "tool (cmd/x)", {}},
      {"builds:\n  - binary: bin/tool\n", "tool (.)", {}},
      {"builds:\n  - binary: dist/\n", "dist (.)", {}},
      {"project_name: gh\nbuilds:\n  - binary: '{{ .ProjectName }}-cli'\n", "gh-cli (.)", {}},
      {"builds:\n  - binary: 'tool_{{.Version}}'\n", "tool_1.4.0-rc.2 (.)", {}},
      {"builds:\n  - binary: '{{ .Os }}/tool'\n", "",
       {"build 1 left out: binary \"{{ .Os }}/tool\": template \"{{ .Os }}\" not understood"}},
      {"builds:\n  - binary: 'a b'\n", "", {"build 1 left out: binary \"a b\" is no file name a package can install"}},
      {"builds:\n  - binary: '-rf'\n", "", {"build 1 left out: binary \"-rf\" is no file name a package can install"}},
      {"builds:\n  - binary: '..'\n", "", {"build 1 left out: binary \"..\" is no file name a package can install"}},
      {"project_name: '{{ .Env.NAME }}'\n", "repo (.)",
       {"project_name \"{{ .Env.NAME }}\" not used: template \"{{ .Env.NAME }}\" not understood"}},
      {"builds:\n  - main: ./cmd/gh/main.go\n", "repo (cmd/gh)", {}},
      {"builds:\n  - main: main.go\n", "repo (.)", {}},
      {"builds:\n  - dir: tools\n    main: ./cmd/x/\n", "repo (tools/cmd/x)", {}},
      {"builds:\n  - dir: ./sub\n", "repo (sub)", {}},
      {"builds:\n  - main: ../other\n", "", {"build 1 left out: main \"../other\" is outside the repository"}},
      {"builds:\n  - main: /usr/src/x\n", "", {"build 1 left out: main \"/usr/src/x\" is outside the repository"}},
      {"builds:\n  - dir: a\n    main: ../../b\n", "", {"build 1 left out: main \"a/../../b\" is outside the repository"}},
      {"builds:\n  - main: './cmd/$(touch PWNED)'\n", "",
       {"build 1 left out: main \"./cmd/$(touch PWNED)\" is not a package directory"}},
      {"builds:\n  - main: '{{ .Env.MAIN }}'\n", "",
       {"build 1 left out: main \"{{ .Env.MAIN }}\" is not a package directory"}},
  };
  for (const auto& c : cases) {
    const Read r = readText(c.yaml);
    if (c.want.empty()) {
      EXPECT_TRUE(r.commands.empty()) << c.yaml;
    } else {
      // ASSERT rather than EXPECT, since commands[0] below would be out of range on an empty list.
      // It ends the whole test, so later rows do not run after such a failure.
      ASSERT_EQ(r.commands.size(), 1u) << c.yaml;
      // The rows set no ldflags, so what follows " {" is the default linker flags, which belong to
      // another test. If there were no brace, find would give npos and the whole line would be
      // compared.
      EXPECT_EQ(r.commands[0].substr(0, r.commands[0].find(" {")), c.want) << c.yaml;
    }
    EXPECT_EQ(r.comments, c.comments) << c.yaml;
  }
}

// The first build mixes the ways to write tags, the second gives flags as one string instead of a
// list, and the third has a cgo value that cannot be read.
TEST(ReleaseBuilds, FlagsTagsAndEnv) {
  const Read r = readText(R"(env:
  - CGO_ENABLED=1
  - GO111MODULE=on
builds:
  - id: first
    ldflags: []
    flags:
      - -trimpath
      - -v
      - -tags=netgo,osusergo
      - -tags
      - sqlite
      - -mod=mod
      - --tags=a b
      - '-tags={{ .Env.TAGS }}'
    tags: [extra, "bad tag!", netgo]
    env:
      - CGO_ENABLED=0
      - GOFLAGS=-mod=mod
  - id: second
    main: ./cmd/two
    flags: -trimpath
    ldflags: -X main.v={{.Version}}
  - id: third
    main: ./cmd/three
    ldflags: -X main.v={{.Version}}
    env: ['CGO_ENABLED={{ if .IsSnapshot }}0{{ end }}']
)");
  // Tags from flags come first, then those of the tags field, split at commas and spaces. "bad
  // tag!" becomes bad, with tag! dropped, and the second netgo is not repeated. An empty ldflags
  // list brings the three default -X flags. The third build cannot use its own CGO_ENABLED
  // template, so the file's value of 1 stays in force.
  EXPECT_EQ(r.commands,
            (std::vector<std::string>{
                "repo (.) [netgo osusergo sqlite a b extra bad] {-X main.version=1.4.0-rc.2 -X main.commit=" + kHash +
                    " -X main.date=2023-11-14T22:13:20Z} <-trimpath> cgo=0",
                "repo (cmd/two) {-X main.v=1.4.0-rc.2} <-trimpath> cgo=1",
                "repo (cmd/three) {-X main.v=1.4.0-rc.2} cgo=1",
            }));
  // The file's own env is reported first, then build by build: flags, tags, env. Moving one of
  // these steps in the reader changes this list even when the commands stay the same.
  EXPECT_EQ(r.comments, (std::vector<std::string>{
                            "env \"GO111MODULE=on\" not used",
                            "build \"first\": flag \"-v\" not used",
                            "build \"first\": flag \"-mod=mod\" not used",
                            "build \"first\": tags \"{{ .Env.TAGS }}\" dropped: a template",
                            "build \"first\": tag \"tag!\" dropped",
                            "build \"first\": env \"GOFLAGS=-mod=mod\" not used",
                            "build \"third\": env \"CGO_ENABLED={{ if .IsSnapshot }}0{{ end }}\" not used",
                        }));
}

TEST(ReleaseBuilds, DefaultsWithoutBuilds) {
  // A commit without a tag: {{.Version}} is then taken from versionText, and {{.Tag}} reads v0.0.0
  // instead of being empty.
  CommitFacts snapshot = release();
  snapshot.tag.clear();
  snapshot.versionText = "1.3.0^20231114git0123456";
  struct Case {
    std::string yaml;
    CommitFacts facts;
    std::string want;
  };
  const std::string defaults = " {-X main.version=1.4.0-rc.2 -X main.commit=" + kHash +
                               " -X main.date=2023-11-14T22:13:20Z}";
  // An empty file, a missing or empty builds list and an ldflags key without a value all lead to
  // the same default command. The last row sets its own flags and shows the untagged commit.
  const std::vector<Case> cases = {
      {"", release(), "repo (.)" + defaults},
      {"project_name: tool\n", release(), "tool (.)" + defaults},
      {"builds: []\n", release(), "repo (.)" + defaults},
      {"builds:\n  - ldflags:\n", release(), "repo (.)" + defaults},
      {"builds:\n  - ldflags: -X main.v={{.Version}} -X main.t={{.Tag}}\n", snapshot,
       "repo (.) {-X main.v=1.3.0^20231114git0123456 -X main.t=v0.0.0}"},
  };
  for (const auto& c : cases) {
    const Read r = readText(c.yaml, c.facts);
    EXPECT_EQ(r.commands, (std::vector<std::string>{c.want})) << c.yaml;
    EXPECT_TRUE(r.comments.empty()) << c.yaml;
  }
}

TEST(ReleaseBuilds, LinkerFlags) {
  struct Case {
    std::string ldflags;  // a YAML value
    // The text between the braces of the rendered command, or "" when no linker flag is left. In
    // the first row all given flags are dropped and the defaults do not step in; those are for
    // ldflags that were empty from the start.
    std::string want;
    std::vector<std::string> comments;
  };
  // A row passes through C++ escapes, then YAML, then the splitting of flags: \\n in a plain
  // double-quoted YAML value arrives as a line break and separates two flags. A quote closes at
  // the next one like it, so 'main.q=a "b" it's' gives the word main.q=a "b" it and a further word
  // s'. The size limit counts the name too: main.v= is 7 bytes, so 4089 more make exactly 4096 and
  // pass, and one more is dropped. The comment then shows the first 100 characters of the flag.
  const std::vector<Case> cases = {
      {"-s -w -X main.builtBy=goreleaser -X=main.builtBy=goreleaser --s", "", {}},
      {"[-s, -w, '-X main.v={{.Version}}']", "-X main.v=1.4.0-rc.2", {}},
      {"-X main.c={{.ShortCommit}} -X main.t={{.Timestamp}} -X main.d={{.CommitDate}}",
       "-X main.c=0123456 -X main.t=1700000000 -X main.d=2023-11-14T22:13:20Z", {}},
      {"-X main.a={{.Version}} -X main.e={{ .Env.X }} -X main.b={{.Commit}}",
       "-X main.a=1.4.0-rc.2 -X main.b=" + kHash,
       {"build 1: ldflag \"-X main.e={{ .Env.X }}\" dropped: template \"{{ .Env.X }}\" not understood"}},
      {"-X=main.e={{.Os}} -linkmode external", "-linkmode external",
       {"build 1: ldflag \"-X=main.e={{.Os}}\" dropped: template \"{{.Os}}\" not understood"}},
      {"-X 'main.d={{ time \"Jan 2006\" }}'", "-X main.d=Nov 2023", {}},
      {"-X main.d={{ time \"06\" }}", "",
       {"build 1: ldflag \"-X main.d={{ time \\\"06\\\" }}\" dropped: template \"{{ time \\\"06\\\" }}\": "
        "layout token \"06\" not understood"}},
      {"\"-extldflags '-static -lm'\"", "-extldflags -static -lm", {}},
      {"\"-X 'main.a=b\"", "", {"build 1: ldflags \"-X 'main.a=b\" dropped: unterminated ' quote"}},
      // As go splits the joined flags: quotes around whole words only,
      // backslashes and inner quotes plain text.
      {"\"-X 'main.q=a \\\"b'\\\\'\"", "-X main.q=a \"b \\'", {}},
      {"'-X main.v=C:\\dir\\x -X main.q=a\"b\"c -X main.n=a\\nb'",
       "-X main.v=C:\\dir\\x -X main.q=a\"b\"c -X main.n=a\\nb", {}},
      {"\"-X main.a=1\\n-X main.b=2\"", "-X main.a=1 -X main.b=2", {}},
      {"\"-X 'main.nl=a\\nb'\"", "",
       {"build 1: ldflag \"-X 'main.nl=a\\nb'\" dropped: go's -ldflags cannot carry it"}},
      {"\"-X 'main.q=a \\\"b\\\" it's'\"", "-X main.q=a \"b\" it s'", {}},
      {"\"-X \\\"main.q=a \\\"b\\\" c\\\"\"", "-X main.q=a  b\" c\"", {}},
      // A template's value splits its word as it does upstream.
      {"-X main.d={{ time \"Jan 2006\" }}", "-X main.d=Nov 2023", {}},
      {"-X main.v=" + std::string(4096 - 7, 'v') + " -X main.w=" + std::string(4097 - 7, 'w') + " -X main.c={{.Commit}}",
       "-X main.v=" + std::string(4096 - 7, 'v') + " -X main.c=" + kHash,
       {"build 1: ldflag \"-X main.w=" + std::string(100 - 10, 'w') + "\"... dropped: a value over 4096 bytes"}},
      // Outside text stays data: no quote, macro or command is evaluated.
      {"\"-X 'main.m=%(touch PWNED)' -X 'main.s=$(touch PWNED)' -X main.b=`touch`\"",
       "-X main.m=%(touch PWNED) -X main.s=$(touch PWNED) -X main.b=`touch`", {}},
  };
  for (const auto& c : cases) {
    const Read r = readText("builds:\n  - ldflags: " + c.ldflags + "\n");
    // Dropping a flag, or even all of them, must not drop the build: one command is expected in
    // every row.
    ASSERT_EQ(r.commands.size(), 1u) << c.ldflags;
    const std::string& got = r.commands[0];
    const size_t brace = got.find(" {");
    // Skips " {" at the front and "}" at the end. For " {ab}" with brace at 0 and size 5, this
    // takes 5 - 0 - 3 = 2 characters from position 2. It relies on the brace part being last, so a
    // row that also rendered flags or cgo would break it.
    EXPECT_EQ(brace == std::string::npos ? "" : got.substr(brace + 2, got.size() - brace - 3), c.want) << c.ldflags;
    EXPECT_EQ(r.comments, c.comments) << c.ldflags;
  }
}

// Settings that have no effect on the command are reported instead of being silently lost. Plain
// strings are quoted in the comment; lists and mappings are named without their content.
TEST(ReleaseBuilds, WhatIsNotUsedIsNamed) {
  const Read r = readText(R"(builds:
  - id: x
    hooks:
      pre: make generate
    overrides:
      - goos: linux
        tags: [foo]
    buildmode: pie
    command: test
    tool: go1.21.0
    gcflags: [all=-N -l]
  - id: arm
    goarch: [arm64]
  - id: amd
    goarch: [amd64]
    binary: repo
)");
  // The three builds come down to one command. Architecture is not part of a command, so arm64 and
  // amd64 builds do not differ, and "binary: repo" spells out the name that x already has by
  // default. The first of them is kept.
  EXPECT_EQ(r.commands.size(), 1u);
  EXPECT_EQ(r.comments, (std::vector<std::string>{
                            "build \"x\": hooks not used",
                            "build \"x\": overrides not used",
                            "build \"x\": buildmode \"pie\" not used",
                            "build \"x\": command \"test\" not used",
                            "build \"x\": tool \"go1.21.0\" not used",
                            "build \"x\": gcflags not used",
                            "build \"arm\" left out: the same command as an earlier build",
                            "build \"amd\" left out: the same command as an earlier build",
                        }));
}

// Errors of structure fail the whole configuration, where an unusable value in a well-formed build
// costs that build or flag alone. The message names the build by id if that could be read, else by
// number: with "id: [x]" it has to say build 1.
TEST(ReleaseBuilds, UnreadableConfigurations) {
  struct Case {
    std::string yaml, want;
  };
  const std::vector<Case> cases = {
      {"builds: {a: 1}\n", "builds is not a list"},
      {"builds:\n  - main: .\n  - just text\n", "build 2 is not a mapping"},
      {"builds:\n  - main: [a, b]\n", "build 1: main is not a string"},
      {"builds:\n  - id: x\n    ldflags: {a: b}\n", "build \"x\": ldflags is not a list of strings"},
      {"builds:\n  - id: [x]\n", "build 1: id is not a string"},
      {"env: {CGO_ENABLED: 0}\n", "env is not a list of strings"},
      {"- a\n- b\n", "the configuration is not a mapping"},
      {"builds:\n  - <<: 3\n", "line 2: merge value is not a mapping or a sequence of mappings"},
      {"builds: [\n", "yaml: line 2, column 1: end of sequence flow not found"},
  };
  for (const auto& c : cases) {
    // Called directly because readText would record a failure for a configuration that is not
    // valid.
    auto config = releaseConfigFromText(".goreleaser.yaml", c.yaml, "repo", release());
    ASSERT_FALSE(config.ok()) << c.yaml;
    EXPECT_EQ(config.error().message(), c.want) << c.yaml;
  }
}

// Files are added from the lowest precedence to the highest and none is removed, so each step
// proves that the new name wins over all those written before it. The project name in each file
// shows which one was really read.
TEST(ReleaseBuilds, TheFileFoundInACheckout) {
  test::TempDir repo("release-config");
  // Reads the checkout anew on each call, so it must be called after every change to the files.
  // The result has two layers: an error, or a success that may still be empty when there is no
  // configuration.
  auto found = [&]() -> std::string {
    auto config = readGoReleaserYaml(repo.path, "repo", release());
    if (!config.ok()) return "error: " + config.error().message();
    if (!*config) return "none";
    return (*config)->file + ": " + ((*config)->commands.empty() ? "" : (*config)->commands[0].name);
  };
  EXPECT_EQ(found(), "none");
  test::writeFile(repo.path + "/goreleaser.yaml", "project_name: f6\n");
  EXPECT_EQ(found(), "goreleaser.yaml: f6");
  test::writeFile(repo.path + "/goreleaser.yml", "project_name: f5\n");
  EXPECT_EQ(found(), "goreleaser.yml: f5");
  test::writeFile(repo.path + "/.goreleaser.yaml", "project_name: f4\n");
  EXPECT_EQ(found(), ".goreleaser.yaml: f4");
  test::writeFile(repo.path + "/.goreleaser.yml", "project_name: f3\n");
  EXPECT_EQ(found(), ".goreleaser.yml: f3");
  test::writeFile(repo.path + "/.config/goreleaser.yaml", "project_name: f2\n");
  EXPECT_EQ(found(), ".config/goreleaser.yaml: f2");
  test::writeFile(repo.path + "/.config/goreleaser.yml", "project_name: f1\n");
  EXPECT_EQ(found(), ".config/goreleaser.yml: f1");

  // A .config that is a link to elsewhere is passed over.
  test::TempDir elsewhere("release-config-elsewhere");
  test::writeFile(elsewhere.path + "/goreleaser.yml", "project_name: outside\n");
  // The directory has to go before a link can take its name. The f1 and f2 files go with it, so
  // the next file in line is .goreleaser.yml with f3; reading "outside" would mean that the link
  // had been followed.
  std::filesystem::remove_all(repo.path + "/.config");
  std::filesystem::create_directory_symlink(elsewhere.path, repo.path + "/.config");
  EXPECT_EQ(found(), ".goreleaser.yml: f3");

  // The configuration itself: a link, a directory, too large, broken.
  std::filesystem::remove(repo.path + "/.goreleaser.yml");
  // The f4 file is still there as .goreleaser.yaml, yet an error is expected: the first name that
  // exists decides, and an unusable file does not make the search move on.
  std::filesystem::create_symlink(elsewhere.path + "/goreleaser.yml", repo.path + "/.goreleaser.yml");
  EXPECT_EQ(found(), "error: .goreleaser.yml: not a regular file");
  std::filesystem::remove(repo.path + "/.goreleaser.yml");
  std::filesystem::create_directory(repo.path + "/.goreleaser.yml");
  EXPECT_EQ(found(), "error: .goreleaser.yml: not a regular file");
  std::filesystem::remove(repo.path + "/.goreleaser.yml");
  // A YAML comment, so nothing but its size can be at fault: 2 + 1048576 + 1 bytes is three over
  // the limit. It overwrites f4, which is next in line now that .goreleaser.yml is gone.
  test::writeFile(repo.path + "/.goreleaser.yaml", "# " + std::string(1 << 20, 'x') + "\n");
  EXPECT_EQ(found(), "error: .goreleaser.yaml: read " + repo.path + "/.goreleaser.yaml: larger than 1048576 bytes");
  // A parse error gets the file name put in front, while the line number is the one within that
  // file.
  test::writeFile(repo.path + "/.goreleaser.yaml", "builds:\n  - <<: [1]\n");
  EXPECT_EQ(found(), "error: .goreleaser.yaml: line 2: merge value is not a mapping or a sequence of mappings");
}

}  // namespace
}  // namespace quarnel
