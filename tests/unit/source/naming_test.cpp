/*
 * Pins how package names are derived from Go import paths. A library name joins a shortened host
 * and the rest of the path, while a program name uses the last path element or a custom name; both
 * end up normalized. Known hosts have fixed short forms, and others lose their public suffix, but
 * only if the caller allows unknown hosts. Warnings go to stderr, so the tests capture it around
 * each call and compare it along with the result.
 */
#include "source/naming.h"

#include <gtest/gtest.h>

#include "platform/log.h"
#include "platform/psl.h"

namespace quarnel {
namespace {

using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

// Drops the "YYYY/MM/DD HH:MM:SS " prefix of each log line.
std::string withoutTimestamps(const std::string& text) {
  std::string out;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    // The newline stays part of the line, so the text is put together again unchanged apart from
    // the prefixes.
    std::string line = text.substr(pos, end == std::string::npos ? std::string::npos : end - pos + 1);
    // The prefix is 20 characters long, with a slash at index 4 and a blank at index 19. The size
    // test comes first because it guards both index reads. A line without a timestamp is passed
    // through whole.
    out += line.size() > 20 && line[4] == '/' && line[19] == ' ' ? line.substr(20) : line;
    if (end == std::string::npos) break;
    pos = end + 1;
  }
  return out;
}

TEST(NormalizePackageName, KeepsOnlyPackageNameCharacters) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Some_Owner", "some-owner"},
      {"__tool__", "tool"},
      {"-a_b-", "a-b"},
      {"x+y.z", "x+y.z"},
      {"Grüße", "gre"},
      {"a b\tc/d", "abcd"},
      {"_", "TODO"},
      {"G", "TODO"},
      {"-x-", "TODO"},
      {"--", "TODO"},
      {"", "TODO"},
      {"v2", "v2"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(normalizePackageName(in), want) << in;
}

// One call of nameFromGopkg and what it must give. An empty custom means no custom name, and an
// empty log asserts that nothing was written to stderr.
struct NameCase {
  std::string gopkg;
  packageType type;
  std::string custom;
  bool allowUnknown;
  std::string name;
  std::string log;  // stderr without timestamps
};

TEST(NameFromGopkg, DerivesLibraryAndProgramNames) {
  const std::string warnQuillmark =
      "WARNING: Using \"code.quillmark\" as canonical hostname for \"code.quillmark.test\". If that is not "
      "okay, please file a bug against " + programPath() + ".\n";
  const std::vector<NameCase> cases = {
      {"gitlab.com/Some_Owner/Tool.Kit", packageType::library, "", false, "go-gitlab-some-owner-tool.kit", ""},
      {"gitlab.com/Some_Owner/Tool.Kit", packageType::libraryProgram, "", false, "go-gitlab-some-owner-tool.kit", ""},
      {"gitlab.com/Some_Owner/Tool.Kit", packageType::program, "", false, "tool.kit", ""},
      {"gitlab.com/Some_Owner/Tool.Kit", packageType::programLibrary, "GH", false, "gh", ""},
      // A custom program name does not rename the library.
      {"gitlab.com/Some_Owner/Tool.Kit", packageType::library, "GH", false, "go-gitlab-some-owner-tool.kit", ""},
      {"github.com/o/r/v2", packageType::program, "", false, "v2", ""},
      {"github.com/o/r/", packageType::program, "", false, "TODO", ""},
      {"github.com/o/r", packageType::program, "_", false, "TODO", ""},
      {"github.com/o/r", packageType::program, "x", false, "TODO", ""},
      // A program name never looks at the host.
      {"code.quillmark.test/lib/xy", packageType::program, "", false, "xy", ""},
      {"rsc.io/quote", packageType::library, "", false, "go-rsc-quote", ""},
      {"sigs.k8s.io/yaml", packageType::library, "", false, "go-k8s-sigs-yaml", ""},
      {"code.quillmark.test/lib/Fast_Parse", packageType::library, "", true, "go-code.quillmark-lib-fast-parse",
       warnQuillmark},
      {"intranet/tools/x", packageType::library, "", true, "go-intranet-tools-x",
       "WARNING: Cannot strip suffix \"intranet\" from \"intranet\" (too short), using \"intranet\" as hostname.\n"},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.gopkg);
    CaptureStderr();
    Result<std::string> name = nameFromGopkg(c.gopkg, c.type, c.custom, c.allowUnknown);
    // Capturing ends here, ahead of the ASSERT below, which would otherwise return from the test
    // with stderr still redirected.
    EXPECT_EQ(withoutTimestamps(GetCapturedStderr()), c.log);
    ASSERT_TRUE(name.ok()) << name.error().message();
    EXPECT_EQ(*name, c.name);
  }
}

TEST(ShortHostName, StripsThePublicSuffixOfUnknownHosts) {
  struct Case {
    std::string gopkg;
    std::string host;
    bool tooShort;
  };
  // Removing the suffix from code.example.co.uk leaves code.example. A fixed short form can differ
  // from that: go.opentelemetry.io would become go.opentelemetry by its suffix alone, yet gives
  // opentelemetry. Where nothing would be left, as for github.io, the whole host is used with a
  // warning.
  const std::vector<Case> cases = {
      {"github.com/a/b", "github", false},
      {"go.opentelemetry.io/otel", "opentelemetry", false},
      {"example.com/x", "example", false},
      {"code.example.co.uk/x", "code.example", false},  // two-label suffix
      {"someone.github.io/x", "someone", false},       // a private rule
      {"github.io/x", "github.io", true},              // the host is a public suffix
      {"ab.com", "ab", false},
      {"GitHub.com/a/b", "GitHub", false},             // capitals: not in the table
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.gopkg);
    CaptureStderr();
    Result<std::string> host = shortHostName(c.gopkg, true);
    std::string log = GetCapturedStderr();
    ASSERT_TRUE(host.ok());
    EXPECT_EQ(*host, c.host);
    // Other warnings may be logged for an unknown host, so only the one about length is looked
    // for.
    EXPECT_EQ(log.find("too short") != std::string::npos, c.tooShort) << log;
  }
  // The same host was accepted above with unknown hosts allowed; with false the call fails instead
  // of guessing.
  Result<std::string> unknown = shortHostName("GitHub.com/a/b", false);
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.error().message(), "unknown hoster \"GitHub.com\"");
}

TEST(PublicSuffix, UsesIcannAndPrivateRulesAndTheLastLabelOtherwise) {
  // A host without a matching rule has its last label as suffix, as test shows. The wildcard rule
  // takes in one label more, hence c.kawasaki.jp.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"foo.co.uk", "co.uk"},
      {"a.b.github.io", "github.io"},
      {"code.quillmark.test", "test"},
      {"intranet", "intranet"},
      {"a.b.c.kawasaki.jp", "c.kawasaki.jp"},  // wildcard rule
  };
  for (const auto& [host, suffix] : cases) EXPECT_EQ(publicSuffix(host), suffix) << host;
}

// An unknown hoster is the caller's to report: nothing is logged, nothing ends.
TEST(NameFromGopkg, UnknownHosterIsAnError) {
  // Only the types named like libraries are tried, since naming a program does not involve the
  // host.
  for (packageType t : {packageType::library, packageType::libraryProgram}) {
    CaptureStderr();
    Result<std::string> name = nameFromGopkg("code.quillmark.test/lib/Fast_Parse", t, "", false);
    EXPECT_EQ(GetCapturedStderr(), "");
    ASSERT_FALSE(name.ok());
    EXPECT_EQ(name.error().message(), "unknown hoster \"code.quillmark.test\"");
  }
}

}  // namespace
}  // namespace quarnel
