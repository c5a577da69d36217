/*
 * Turns a repository's README into the indented text of a long description. An import path is
 * resolved to owner and repository, the README is fetched and its content read, and the file name
 * then decides whether it is rendered as Markdown first. Both routes end in reformatForControl,
 * and each failing step returns early with its own error prefix.
 */
#include "metadata/description.h"

#include <re2/re2.h>

#include "metadata/lookup.h"
#include "forge/github.h"
#include "formats/markdown_text.h"
#include "platform/pattern.h"

namespace quarnel {
namespace {

// Columns of the rendered long description.
constexpr int kLongDescriptionWidth = 72;

}  // namespace

bool isMarkdownFileName(std::string_view name) {
  // The suffixes carry no dot and case counts: "README.md" matches, "README.MD" is taken as plain
  // text.
  return name.ends_with("md") || name.ends_with("markdown") || name.ends_with("mdown") ||
         name.ends_with("mkdn");
}

Result<std::string> getLongDescriptionForGopkg(std::string_view gopkg) {
  auto repo = findGitHubRepo(gopkg);
  if (!repo) return wrap("find github repo", repo.error());
  // Passed on unwrapped, so errors keep the "get readme" or "get content" prefix set there.
  return getLongDescriptionForRepo(*repo);
}

Result<std::string> getLongDescriptionForRepo(const GitHubOwnerRepo& repo) {
  auto readme = getReadme(gitHub(), repo.owner, repo.repo);
  if (!readme) return wrap("get readme", readme.error());
  auto content = readmeContent(*readme);
  if (!content) return wrap("get content", content.error());
  return longDescriptionFromReadme(readme->name, *content);
}

Result<std::string> longDescriptionFromReadme(std::string_view name, std::string_view content) {
  if (isMarkdownFileName(name)) return markdownToLongDescription(content);
  return reformatForControl(content);
}

Result<std::string> markdownToLongDescription(std::string_view markdown) {
  auto renderer = newMarkdownRenderer(descriptionJSONBytes, kLongDescriptionWidth);
  if (!renderer) return wrap("fail to render Markdown", renderer.error());
  auto rendered = renderMarkdown(*renderer, markdown);
  if (!rendered) return wrap("fail to render Markdown", rendered.error());
  return reformatForControl(*rendered);
}

std::string reformatForControl(std::string_view raw) {
  static const RE2& kNumberedItem = newPattern(R"(^ \d+\. )");
  constexpr std::string_view kWhite = " \t\n\r";
  size_t begin = raw.find_first_not_of(kWhite);
  // Blank input needs its own branch, since substr at npos would throw; it then comes out as the
  // single line " .".
  std::string_view text = begin == std::string_view::npos
                              ? std::string_view()
                              : raw.substr(begin, raw.find_last_not_of(kWhite) - begin + 1);
  std::string out;
  std::string nextPrefix;
  size_t start = 0;
  while (true) {
    size_t end = text.find('\n', start);
    std::string_view line = text.substr(start, end == std::string_view::npos ? end : end - start);
    while (!line.empty() && line.back() == ' ') line.remove_suffix(1);
    // Taken before the item checks, so an item's indent reaches only the lines after it: " * one",
    // "two" become "  * one", "   two".
    std::string prefix = nextPrefix;
    if (line.starts_with(" * ")) {
      prefix.clear();
      nextPrefix = "  ";
    }
    if (RE2::PartialMatch(line, kNumberedItem)) {
      prefix.clear();
      nextPrefix = "   ";
    }
    // Runs after trailing blanks are stripped, so a line of spaces counts as empty too; it also
    // ends the list's indent.
    if (line.empty()) {
      line = ".";
      prefix.clear();
      nextPrefix.clear();
    }
    out += ' ';
    out += prefix;
    out += line;
    out += '\n';
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return out;
}

}  // namespace quarnel
