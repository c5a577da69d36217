#include "spec/vendor_sections.h"
#include "spec/license_line.h"
#include "formats/rpm_names.h"

#include <gtest/gtest.h>

#include "spec/owned_lines.h"
#include "spec/spec_file.h"

namespace quarnel {
namespace {

// The first "-" becomes "~", which rpm sorts before the end of a version, so 1.0.0~rc.1 is older
// than 1.0.0. Later "-" become ".", as rpm allows no hyphen in a version:
// v3.1.0-beta-2+incompatible loses its "v" and its suffix and ends as 3.1.0~beta.2.
TEST(RpmBundledVersion, DropsVAndIncompatibleAndMakesPrereleasesSortFirst) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"v1.2.0", "1.2.0"},
      {"v1.0.0-rc.1", "1.0.0~rc.1"},
      {"v0.0.0-20210101120000-abcdef123456", "0.0.0~20210101120000.abcdef123456"},
      {"v1.2.4-0.20210101120000-abcdef123456", "1.2.4~0.20210101120000.abcdef123456"},
      {"v2.0.0+incompatible", "2.0.0"},
      {"v3.1.0-beta-2+incompatible", "3.1.0~beta.2"},
      {"1.0.0", "1.0.0"},
  };
  for (const auto& [given, want] : cases) EXPECT_EQ(rpmBundledVersion(given), want) << given;
}

TEST(CombinedLicenseExpression, SplitsAndTermsKeepsOrGroupsSortsAndPutsTodoLast) {
  auto mod = [](std::string license) { return BundledModule{"m", "v1.0.0", std::move(license), {}}; };
  struct Case {
    std::string main;
    std::vector<BundledModule> modules;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"MIT", {mod("MIT"), mod("Apache-2.0")}, "Apache-2.0 AND MIT"},
      {"MIT", {mod("BSD-3-Clause AND MIT"), mod("Apache-2.0 OR MIT")}, "(Apache-2.0 OR MIT) AND BSD-3-Clause AND MIT"},
      {"(MIT)", {mod("(ISC AND Zlib)")}, "ISC AND MIT AND Zlib"},
      {"MIT", {mod(""), mod("Apache-2.0")}, "Apache-2.0 AND MIT AND TODO"},
      {"TODO", {mod("MIT")}, "MIT AND TODO"},
      {"", {}, "TODO"},
      {"GPL-2.0-or-later OR MIT", {mod("MIT AND (Apache-2.0 OR BSD-2-Clause)")},
       "(Apache-2.0 OR BSD-2-Clause) AND (GPL-2.0-or-later OR MIT) AND MIT"},
  };
  for (const auto& c : cases) EXPECT_EQ(combinedLicenseExpression(c.main, c.modules), c.want) << c.main;
}

TEST(BundledLines, ProvidesLicenceCommentsAndTheirEscaping) {
  // The file name holds a "%" because rpm expands macros in comment lines too, so it must come out
  // doubled; "$" and brackets mean nothing there and stay.
  BundledModule m{"example.test/Odd", "v1.0.0-rc.1", "MIT", {"LICENSE", "NOTICE 50% [a] $b.txt"}};
  EXPECT_EQ(bundledProvidesLine(m), "Provides:       bundled(golang(example.test/Odd)) = 1.0.0~rc.1");
  EXPECT_EQ(bundledLicensesBlock({m, {"example.test/none", "v2.0.0", "", {}}}),
            "# Bundled licences:\n"
            "# example.test/Odd v1.0.0-rc.1: MIT (LICENSE, NOTICE 50%% [a] $b.txt)\n"
            "# example.test/none v2.0.0: TODO (no licence files)");
  // Blanks, "%" and brackets pass here, though rpmInertFileName below refuses them; a double
  // quote, a backslash, a newline, a tab or an empty name does not pass.
  EXPECT_TRUE(rpmWritableFileName("NOTICE 50% [a] $b.txt"));
  for (std::string bad : {"a\"b", "a\\b", "a\nb", "a\tb", ""}) EXPECT_FALSE(rpmWritableFileName(bad)) << bad;
}

// The bundled licences are installed as one tree and listed as one
// directory; an update finds the lines of both forms, the per-file lines
// of earlier specs included, and nothing the packager wrote beside them.
TEST(BundledLines, LicenceTreeLinesAndTheirRecognition) {
  EXPECT_EQ(bundledLicenseInstallLines(),
            (std::vector<std::string>{"install -d -m 0755 %{buildroot}%{_licensedir}/%{name}",
                                      "cp -pr vendor-licenses %{buildroot}%{_licensedir}/%{name}/vendor"}));
  EXPECT_EQ(bundledLicenseFilesLine(), "%license %{_licensedir}/%{name}/vendor");
  struct Case {
    std::string line;
    bool install, files;
  };
  const std::vector<Case> cases = {
      {"install -d -m 0755 %{buildroot}%{_licensedir}/%{name}", true, false},
      {"cp -pr vendor-licenses %{buildroot}%{_licensedir}/%{name}/vendor", true, false},
      {"install -D -p -m 0644 'vendor/example.test/a/LICENSE' "
       "'%{buildroot}%{_datadir}/licenses/%{name}/vendor/example.test/a/LICENSE'",
       true, false},
      {"%license %{_licensedir}/%{name}/vendor", false, true},
      {"%license \"%{_datadir}/licenses/%{name}/vendor/example.test/a/LICENSE\"", false, true},
      {"install -D -p -m 0755 _build/bin/%{_name} %{buildroot}%{_bindir}/%{_name}", false, false},
      {"install -D -p -m 0644 extra.conf %{buildroot}%{_sysconfdir}/extra.conf", false, false},
      {"%license LICENSE", false, false},
      {"%license %{_licensedir}/%{name}/vendor/extra", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isBundledLicenseInstallLine(c.line), c.install) << c.line;
    EXPECT_EQ(isBundledLicenseFilesLine(c.line), c.files) << c.line;
  }
}

// Names that may stand in %files as they are: nothing rpm expands, globs
// or a shell reads, also when rpm expands the name of the file it found.
TEST(RpmInertFileName, OnlyLettersDigitsAndPlainPunctuation) {
  for (std::string good : {"LICENSE", "LICENSE.md", "LICENSE-APACHE", "COPYING_v2", "README.zh+en.md", "0LICENSE"}) {
    EXPECT_TRUE(rpmInertFileName(good)) << good;
  }
  // A dash or dot is fine inside a name but not in front, and bytes outside ASCII are refused even
  // where they form a letter.
  for (std::string bad : {"", "LICENSE%(touch x)", "LICENSE%{_bindir}", "COPYING%%", "LICENSE%", "LICENSE$(id)",
                          "LICENSE{}", "LICENSE x", "LICENSE!", "LICENSE#", "LICENSE&", "LICENSE=", "LICENSE@",
                          "LICENSE[1]", "LICENSE^", "LICENSE~", "LICENSE\"", "LICENSE'", "LICENSE`id`", "LICENSE*",
                          "LICENSE?", "LICENSE<", "LICENSE>", "LICENSE|", "LICENSE\\", "LICENSE\n", "-LICENSE",
                          ".LICENSE", "LICENSE\xc3\xa9"}) {
    EXPECT_FALSE(rpmInertFileName(bad)) << bad;
  }
}

TEST(VendoredSections, BuildInstallCheckAndFilesForOneModule) {
  VendoredSpec v;
  v.modules = {{"example.test/a", "v1.0.0", "MIT", {"LICENSE"}}};
  v.licenseFiles = {"COPYING"};
  v.readmeFiles = {"README.md"};
  v.topDir = "tool-1.2.0";
  v.programDir = "./cmd/tool";
  EXPECT_EQ(vendoredBuildSections(v),
            "%prep\n"
            "%setup -q -n tool-1.2.0\n"
            "rm -rf vendor vendor-licenses _build\n"
            "%setup -q -T -D -a 1 -n tool-1.2.0\n"
            "%autopatch -p1\n"
            "\n"
            "%build\n"
            "export GOTOOLCHAIN=local GOPROXY=off GOWORK=off\n"
            "go build -mod=vendor -trimpath -buildmode=pie \\\n"
            "    -ldflags \"-linkmode=external -extldflags '%{?build_ldflags}'\" \\\n"
            "    -o _build/bin/%{_name} './cmd/tool'\n"
            "\n"
            "%install\n"
            "install -D -p -m 0755 _build/bin/%{_name} %{buildroot}%{_bindir}/%{_name}\n"
            "install -d -m 0755 %{buildroot}%{_licensedir}/%{name}\n"
            "cp -pr vendor-licenses %{buildroot}%{_licensedir}/%{name}/vendor\n"
            "\n"
            "%if %{with check}\n"
            "%check\n"
            "export GOTOOLCHAIN=local GOPROXY=off GOWORK=off\n"
            "go test -mod=vendor ./...\n"
            "%endif\n");
  EXPECT_EQ(vendoredFilesSection(v),
            "%files\n"
            "%license \"COPYING\"\n"
            "%doc \"README.md\"\n"
            "%license %{_licensedir}/%{name}/vendor\n"
            "%{_bindir}/%{_name}\n");
  // A top directory from outside that a shell or rpm would read otherwise.
  v.topDir = "tool-1.0;rm -rf ~";
  EXPECT_NE(vendoredBuildSections(v).find("%setup -q -n %{_name}-%{version}\n"), std::string::npos);
}

// Where Source0 unpacks: a hoster's archive of the tag into
// "<repository>-<tag without v>", a local tarball into the last element.
TEST(VendoredSpecInputs, TopDirectoryOfEachKindOfSource0) {
  upstream u;
  u.version = {"1.2.0"};
  u.tag = "v1.2.0";
  u.isRelease = u.hasRelease = true;
  u.vendored = VendoredDependencies{};
  u.vendored->programDir = "./cmd/tool";
  // The repository is called tool-repo while the module path ends in tool, so the two rules for
  // the directory give different results.
  ModuleMetadata m{"A tool.", "", "MIT", {}, "owner", "tool-repo"};
  PackageNames names{"github.com/owner/tool", "tool", "golang-github-owner-tool-devel", "tool"};
  u.compression = TarballCompression::gz;
  SpecInputs in = specInputsOf(names, packageType::program, u, m);
  ASSERT_TRUE(in.vendor.has_value());
  EXPECT_EQ(in.vendor->topDir, "tool-repo-1.2.0");
  EXPECT_EQ(in.vendor->programDir, "./cmd/tool");
  u.compression = TarballCompression::xz;
  EXPECT_EQ(specInputsOf(names, packageType::program, u, m).vendor->topDir, "tool");
  // With the same release and metadata, dropping the vendored dependencies is enough to leave the
  // vendor part unset.
  u.vendored.reset();
  EXPECT_FALSE(specInputsOf(names, packageType::program, u, m).vendor.has_value());
}

}  // namespace
}  // namespace quarnel
