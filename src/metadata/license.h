// The licence of a directory (a checkout, or the root of one module within
// it), from the licence files at its root, each matched by license_match.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/fs.h"

namespace quarnel {

/// Licence files larger than this are not read.
inline constexpr size_t kMaxLicenseFileBytes = 256 * 1024;

/// A root with more licence files than this gets no answer: no project
/// names its licence in so many, and each costs a match.
inline constexpr size_t kMaxLicenseFiles = 16;

/// Whether the name ends in the extension, in any letter case, of a source
/// or data file (.c .cc .cpp .go .h .html .js .json .mod .proto .py .rs .s
/// .sh .sum .tmpl .toml .tpl .xml .yaml .yml): such a file is neither a
/// licence text nor a README, whatever its name begins with.
bool hasCodeExtension(std::string_view name);

/// Whether a file of this name is a README: "readme" in any letter case at
/// its start, and no code extension.
bool isReadmeFileName(std::string_view name);

/// Whether a file of this name at the repository root is a licence file:
/// LICENSE, LICENCE, COPYING or UNLICENSE in any letter case, alone or
/// followed by a suffix such as ".md", ".txt", "-MIT" or ".LESSER".
bool isLicenseFileName(std::string_view name);

/// What the licence files of a directory say.
struct DetectedLicense {
  std::string expression;  ///< SPDX expression, "" when no answer is safe
  std::string files;       ///< the files it was found in ("LICENSE", "A and B")
};

/// The licence of the directory `dir` from the licence files at its root
/// (regular files only; nothing below it is read): one identifier per
/// file; several give "A AND B", or "A OR B" when a README or licence file
/// offers them "at your option". A licence file that matches no reference
/// leaves the answer empty. The GNU licences are "-or-later" where such a
/// text offers "any later version", else "-only". Never fails: unreadable
/// files count as none. Safe from several threads.
DetectedLicense detectLicense(const std::string& dir);

/// An entry at the root of a directory, as a listing of it saw it.
struct RootEntry {
  std::string name;
  EntryKind kind = EntryKind::other;
};

/// detectLicense from a listing of the root made already (`root`, sorted
/// by name, as a walk of the directory makes it): nothing is listed or
/// examined again, only the regular licence files and READMEs are read.
DetectedLicense detectLicense(const std::string& dir, const std::vector<RootEntry>& root);

}  // namespace quarnel
