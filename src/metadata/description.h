// The long description of the package, from the repository's README.
#pragma once

#include <string>
#include <string_view>

#include "metadata/lookup.h"
#include "platform/error.h"

namespace quarnel {

/// The renderer style settings, compiled in from data/description-style.json.
extern const std::string_view descriptionJSONBytes;

/// The README of the import path's GitHub repository in control format:
/// rendered when isMarkdownFileName, else taken as plain text. Errors:
/// "find github repo: ...", "get readme: ...", "get content: ...",
/// "fail to render Markdown: ...".
Result<std::string> getLongDescriptionForGopkg(std::string_view gopkg);

/// getLongDescriptionForGopkg of a repository found already: no discovery
/// request. Errors: "get readme: ...", "get content: ...", "fail to render
/// Markdown: ...".
Result<std::string> getLongDescriptionForRepo(const GitHubOwnerRepo& repo);

/// A README in control format: rendered when isMarkdownFileName(name),
/// else taken as plain text. Errors: "fail to render Markdown: ...".
Result<std::string> longDescriptionFromReadme(std::string_view name, std::string_view content);

/// Whether a README of this file name is rendered as Markdown: the name
/// ends in "md", "markdown", "mdown" or "mkdn", letter case as given.
bool isMarkdownFileName(std::string_view name);

/// Markdown rendered to plain text (72 columns), then reformatForControl.
Result<std::string> markdownToLongDescription(std::string_view markdown);

/// Every line after one blank, empty lines as " .", list continuations
/// indented under the item text.
std::string reformatForControl(std::string_view raw);

}  // namespace quarnel
