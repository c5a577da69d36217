#include "metadata/license.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "license_texts.h"
#include "test_support.h"

namespace quarnel {
namespace {

using namespace test;

// The name must be one of the known words in any letter case, either alone or followed by a dot,
// hyphen or underscore and a suffix.
TEST(LicenseFileName, RootFilesThatHoldALicence) {
  for (const char* name : {"LICENSE", "LICENCE", "COPYING", "license.md", "LICENSE.txt", "LICENSE-MIT",
                           "LICENSE-APACHE", "License_BSD", "COPYING.LESSER", "UNLICENSE"}) {
    EXPECT_TRUE(isLicenseFileName(name)) << name;
  }
  // LICENSES and licensed.txt fail because a letter follows the word, mylicense because one
  // precedes it. Control characters and non-ASCII bytes are refused even after a good start such
  // as "LICENSE-", since accepted names are reported back in DetectedLicense::files.
  for (const char* name : {"README.md", "LICENSES", "licensed.txt", "license.go", "COPYING.json", "NOTICE",
                           "copyright", "mylicense", "LICENSE\nDone!", "LICENSE-\x1b[2J", "LICENSE \xc3\xa4"}) {
    EXPECT_FALSE(isLicenseFileName(name)) << name;
  }
}

// A file with a code extension is neither a licence text nor a README,
// in whichever room asks and in any letter case.
TEST(LicenseFileName, CodeExtensionsAreNeitherLicencesNorReadmes) {
  struct Case {
    std::string name;
    // At most one of the three is true in a row; archive.tar.gz has none, so a name may belong to
    // no class.
    bool code, readme, license;
  };
  const std::vector<Case> cases = {
      {"README.md", false, true, false},    {"readme", false, true, false},
      {"ReadMe.rst", false, true, false},   {"README.go", true, false, false},
      {"readme.JSON", true, false, false},  {"README.proto", true, false, false},
      {"LICENSE.cpp", true, false, false},  {"LICENSE.s", true, false, false},
      {"license.CC", true, false, false},   {"LICENSE.txt", false, false, true},
      {"COPYING.yml", true, false, false},  {"LICENSE", false, false, true},
      {"notes.tmpl", true, false, false},   {"archive.tar.gz", false, false, false},
  };
  // Asking all three predicates about the same name catches a name that two of them claim.
  for (const auto& c : cases) {
    EXPECT_EQ(hasCodeExtension(c.name), c.code) << c.name;
    EXPECT_EQ(isReadmeFileName(c.name), c.readme) << c.name;
    EXPECT_EQ(isLicenseFileName(c.name), c.license) << c.name;
  }
}

TEST(DetectLicense, CombinesTheLicenceFilesOfTheRoot) {
  std::string apache = commonLicense("Apache-2.0");
  struct Case {
    const char* name;
    // Pairs of file name and text. Their order does not decide the result: LICENSE-MIT is written
    // first, yet LICENSE-APACHE is reported first.
    std::vector<std::pair<std::string, std::string>> files;
    DetectedLicense want;
  };
  // This sentence turns AND into OR but counts as no licence text itself: when it stands in
  // LICENSE, that file is missing from the reported list and does not spoil the answer.
  const std::string dual = "Licensed under either of Apache License, Version 2.0 or MIT license at your option.\n";
  // A licence found twice appears once in the expression, but both files are listed. One unmatched
  // licence file empties both fields, so a partial answer is never given here. The bare GPL-3 and
  // LGPL-3 texts give one -only identifier, while a notice or README offering later versions gives
  // -or-later. With COPYING.LIB, the notice's offer reaches the GPL text in the other file too.
  const std::vector<Case> cases = {
      {"one file", {{"LICENSE", kBsd3Bullets}}, {"BSD-3-Clause", "LICENSE"}},
      {"two licences", {{"LICENSE-MIT", kMitWrapped}, {"LICENSE-APACHE", apache}},
       {"Apache-2.0 AND MIT", "LICENSE-APACHE and LICENSE-MIT"}},
      {"two licences to choose from, says the README",
       {{"LICENSE-MIT", kMitWrapped}, {"LICENSE-APACHE", apache}, {"README.md", "# x\n\n" + dual}},
       {"Apache-2.0 OR MIT", "LICENSE-APACHE and LICENSE-MIT"}},
      {"two licences to choose from, says a licence file",
       {{"LICENSE-MIT", kMitWrapped}, {"LICENSE-APACHE", apache}, {"LICENSE", dual}},
       {"Apache-2.0 OR MIT", "LICENSE-APACHE and LICENSE-MIT"}},
      {"the same licence twice", {{"LICENSE", kMitWrapped}, {"LICENSE.md", kMitMarkdownCrlf}}, {"MIT", "LICENSE and LICENSE.md"}},
      {"a licence file that matches nothing spoils the answer",
       {{"LICENSE", kMitWrapped}, {"LICENSE.de", kMitGerman}}, {"", ""}},
      {"the GPL's own later-version wording offers no choice",
       {{"COPYING", commonLicense("GPL-3")}, {"COPYING.LESSER", commonLicense("LGPL-3")}},
       {"LGPL-3.0-only", "COPYING and COPYING.LESSER"}},
      {"the GPL's notice offers any later version",
       {{"COPYING", "tidewater\nCopyright (C) 2019  Jane Doe\n\n" + kGpl3Notice}}, {"GPL-3.0-or-later", "COPYING"}},
      {"the Lesser GPL 2.1's notice beside the GPL's text",
       {{"COPYING", commonLicense("GPL-2")}, {"COPYING.LIB", kLgpl21Notice}},
       {"GPL-2.0-or-later AND LGPL-2.1-or-later", "COPYING and COPYING.LIB"}},
      {"the older Apache text, fields in braces", {{"LICENSE", apacheWithBraces()}}, {"Apache-2.0", "LICENSE"}},
      {"a README that offers any later version",
       {{"COPYING", commonLicense("GPL-2")},
        {"README", "either version 2 of the License, or (at your option) any later version.\n"}},
       {"GPL-2.0-or-later", "COPYING"}},
      {"no licence file", {{"README", "MIT licensed.\n"}}, {"", ""}},
      {"files elsewhere do not count", {{"docs/LICENSE", kMitWrapped}}, {"", ""}},
      // A bundled module as it comes: NOTICE and PATENTS are installed
      // beside the licence but name none.
      {"two texts in one file, a NOTICE and a PATENTS",
       {{"LICENSE", kBsd3Bullets + "\n\n" + kMitWrapped},
        {"NOTICE", "Example\nCopyright 2021 Example Inc.\n\nThis product includes software developed at Example.\n"},
        {"PATENTS", "Additional IP Rights Grant (Patents)\n\n\"This implementation\" means the copyrightable works.\n"}},
       {"BSD-3-Clause AND MIT", "LICENSE"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs its own directory, or licence files left by the case before would join the
    // answer.
    test::TempDir dir("license");
    for (const auto& [name, text] : c.files) test::writeFile(dir.path + "/" + name, text);
    DetectedLicense got = detectLicense(dir.path);
    EXPECT_EQ(got.expression, c.want.expression);
    EXPECT_EQ(got.files, c.want.files);
  }
}

TEST(DetectLicense, OnlyRegularFilesAreRead) {
  test::TempDir dir("license");
  test::TempDir outside("license-outside");
  test::writeFile(outside.path + "/MIT", kMitWrapped);
  // The link leads to a text that would be detected as MIT, so an empty expression shows that it
  // was not followed out of the root.
  std::filesystem::create_symlink(outside.path + "/MIT", dir.path + "/LICENSE");
  std::filesystem::create_directory(dir.path + "/COPYING");
  EXPECT_EQ(detectLicense(dir.path).expression, "");
  // A root that does not exist gives the same empty answer, not an exception.
  EXPECT_EQ(detectLicense(dir.path + "/missing").expression, "");
}

TEST(DetectLicense, BoundsWhatItReads) {
  test::TempDir many("license");
  // The loop includes its upper bound and so writes one file more than the limit. All hold the
  // same MIT text, which leaves the count as the only reason for an empty answer.
  for (size_t i = 0; i <= kMaxLicenseFiles; ++i) test::writeFile(many.path + "/LICENSE-" + std::to_string(i), kMitWrapped);
  EXPECT_EQ(detectLicense(many.path).expression, "");
  // With one file gone the count equals kMaxLicenseFiles, which is still accepted.
  std::filesystem::remove(many.path + "/LICENSE-0");
  EXPECT_EQ(detectLicense(many.path).expression, "MIT");

  test::TempDir large("license");
  // Whole copies are added until the size passes the limit. The file must then be refused
  // outright, not judged by its first bytes.
  std::string text = kMitWrapped;
  while (text.size() <= kMaxLicenseFileBytes) text += kMitWrapped;
  test::writeFile(large.path + "/LICENSE", text);
  EXPECT_EQ(detectLicense(large.path).expression, "");
}

}  // namespace
}  // namespace quarnel
