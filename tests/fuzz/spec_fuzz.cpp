// The spec writer's escaping of outside text and the RPM conversions.
// Input fields (NUL-separated): summary, long description, licence, owner,
// repo, version (its first line), then dependency import paths; the first
// byte of the summary picks the package type.
// Properties: as rpm reads them (rpm_model.h), escaped texts open no macro,
// start no section or directive and come out as the text less its control
// characters; a tag value stays on one line; the whole file has the same
// lines that rpm takes for sections and directives as a file of harmless
// texts, and no macro stays open at a line end; the dependency list is
// sorted, unique, well-formed, and its own fixed point.
#include <algorithm>

#include "fuzz_support.h"
#include "rpm_model.h"
#include "formats/module_path.h"
#include "spec/writer.h"

using namespace quarnel;
using quarnel::fuzz::check;
using quarnel::fuzz::shown;

namespace {

// The text less C0 controls but the tab (and the line feed when kept),
// DEL, and C1 controls in UTF-8 form, taken out until none is left.
std::string withoutControls(std::string_view s, bool keepLineFeed) {
  std::string out;
  for (char c : s) {
    auto u = static_cast<unsigned char>(c);
    if ((u < 0x20 && c != '\t' && !(keepLineFeed && c == '\n')) || u == 0x7f) continue;
    out += c;
  }
  for (bool again = true; again;) {
    again = false;
    for (size_t i = 0; i + 1 < out.size(); ++i) {
      auto second = static_cast<unsigned char>(out[i + 1]);
      if (static_cast<unsigned char>(out[i]) == 0xc2 && second >= 0x80 && second < 0xa0) {
        out.erase(i, 2);
        again = true;
        break;
      }
    }
  }
  return out;
}

std::string foldedLineBreaks(std::string s) {
  std::replace_if(s.begin(), s.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
  return s;
}

void checkTagValue(std::string_view raw) {
  std::string escaped = rpmTagValue(raw);
  check(escaped.find('\n') == std::string::npos && escaped.find('\r') == std::string::npos,
        "a tag value stays on one line", shown(escaped));
  check(!quarnel::fuzz::hasTerminalControl(escaped, false), "a tag value has no control character", shown(escaped));
  std::string read = quarnel::fuzz::checkRpmText("Summary:        " + escaped, "tag value");
  check(read == "Summary:        " + withoutControls(foldedLineBreaks(std::string(raw)), false),
        "rpm reads the tag value as given", shown(raw));
}

void checkDescriptionBody(std::string_view raw) {
  std::string escaped = rpmDescriptionBody(raw);
  check(!quarnel::fuzz::hasTerminalControl(escaped), "a description has no control character", shown(escaped));
  std::string read = quarnel::fuzz::checkRpmText(escaped, "description");
  std::vector<std::string_view> got = quarnel::fuzz::linesOf(read);
  std::string want = withoutControls(raw, true);
  std::vector<std::string_view> wantLines = quarnel::fuzz::linesOf(want);
  check(got.size() == wantLines.size(), "a description keeps its lines", shown(raw));
  for (size_t i = 0; i < got.size(); ++i) {
    std::string_view g = got[i];
    if (g != wantLines[i] && g.starts_with("\xc2\xa0")) g.remove_prefix(2);
    check(g == wantLines[i], "rpm reads the description as given", shown(got[i]) + " for " + shown(wantLines[i]));
  }
}

// The lines rpm takes for sections or directives, by number.
std::vector<std::pair<size_t, std::string>> directiveLines(const std::string& spec) {
  std::vector<std::pair<size_t, std::string>> out;
  std::vector<std::string_view> lines = quarnel::fuzz::linesOf(spec);
  for (size_t i = 0; i < lines.size(); ++i) {
    check(!quarnel::fuzz::rpmOpenCounts(lines[i]).open(), "no spec line leaves a macro open", shown(lines[i]));
    // Only "%%" is expanded here; the tool's own macros stay as written.
    std::string expanded;
    for (size_t k = 0; k < lines[i].size(); ++k) {
      expanded += lines[i][k];
      if (lines[i][k] == '%' && k + 1 < lines[i].size() && lines[i][k + 1] == '%') ++k;
    }
    if (quarnel::fuzz::startsDirective(expanded)) out.emplace_back(i, expanded);
  }
  return out;
}

std::string sameLinesOfX(std::string_view s) {
  std::string out = "x";
  for (char c : s) {
    if (c == '\n') out += "\nx";
  }
  return out;
}

// The URL and Source0 values of a GitHub repository whose tag is unknown.
SourceLines gitHubSource(const std::string& owner, const std::string& repo) {
  SourceFacts f;
  f.owner = owner;
  f.repo = repo;
  return sourceLines(f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> f = quarnel::fuzz::fieldsOf(data, size, 40);
  f.resize(std::max<size_t>(f.size(), 6));

  for (const std::string& field : f) {
    checkTagValue(field);
    checkDescriptionBody(field);
  }

  SpecInputs v;
  v.names = {"example.org/owner/repo", "golang-example-owner-repo", "golang-example-owner-repo-devel", "repo"};
  v.pkgType = static_cast<packageType>(f[0].empty() ? 1 : 1 + static_cast<unsigned char>(f[0][0]) % 4);
  v.summary = f[0];
  v.longdesc = convertLongDescriptionForRPM(f[1]);
  v.license = f[2];
  v.source = gitHubSource(f[3], f[4]);
  // A tag-derived version has one line; a snapshot adds the tool's macro.
  v.version = {foldedLineBreaks(f[5]), "", VersionKind::release};
  if (!f[5].empty() && f[5].back() == '~') v.version = {v.version.text, "0123abc", VersionKind::snapshot};
  std::vector<std::string> imports(f.begin() + 6, f.end());
  v.deps = convertDependenciesToRPM(imports);

  quarnel::fuzz::checkRpmText(versionLine(v.version), "version");

  SpecInputs harmless = v;
  harmless.summary = "x";
  harmless.longdesc = sameLinesOfX(v.longdesc);
  harmless.license = "x";
  harmless.source = gitHubSource("x", "x");
  harmless.version = {"1", v.version.commitId, v.version.kind};
  harmless.deps.assign(v.deps.size(), "go(x)");
  std::string spec = specText(v);
  std::string reference = specText(harmless);
  check(quarnel::fuzz::linesOf(spec).size() == quarnel::fuzz::linesOf(reference).size(),
        "outside texts add no lines", shown(spec, 2000));
  check(directiveLines(spec) == directiveLines(reference), "outside texts add no sections or directives",
        shown(spec, 2000));

  // The requirements: sorted, unique, go(...), and a fixed point.
  check(std::is_sorted(v.deps.begin(), v.deps.end()) &&
            std::adjacent_find(v.deps.begin(), v.deps.end()) == v.deps.end(),
        "requirements are sorted and unique");
  check(v.deps.size() <= imports.size(), "no more requirements than imports");
  std::vector<std::string> inner;
  for (const std::string& d : v.deps) {
    check(d.starts_with("go(") && d.ends_with(")"), "a requirement is go(...)", shown(d));
    inner.push_back(d.substr(3, d.size() - 4));
  }
  check(convertDependenciesToRPM(inner) == v.deps, "the requirements are their own fixed point");

  for (const std::string& field : f) {
    std::string name = upstreamNameOf(field);
    check(name.find('/') == std::string::npos, "the upstream name is one element", shown(name));
    check(quarnel::fuzz::linesOf(convertLongDescriptionForRPM(field)).size() == quarnel::fuzz::linesOf(field).size(),
          "the control-format undo keeps the lines");
  }
  return 0;
}
