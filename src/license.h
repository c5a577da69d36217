// The licence of a checkout, from its licence files: each file is compared
// with the bundled reference texts after both are normalised (letter case,
// white space, punctuation, bullets and numbering, copyright and title lines,
// varietal spellings), first by the share of word pairs they have in common,
// then, for the closest reference, by aligning the two word by word: a text
// that adds a clause or leaves one out is another licence, however similar.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quarnel {

/// A bundled reference text, compiled in from data/licenses/<id>.txt.
struct ReferenceLicense {
  std::string_view id;    ///< SPDX identifier
  std::string_view text;  ///< the licence text as published
};

/// Every bundled reference text, sorted by identifier.
std::span<const ReferenceLicense> referenceLicenses();

/// The similarity (0 to 1) a text must reach with its best reference; below
/// it, or with a second reference close behind, the text matches none.
inline constexpr double kLicenseMatchThreshold = 0.93;
inline constexpr double kLicenseMatchMargin = 0.02;
/// The most word pairs in a row that a matching text may add to its
/// reference, or leave out of it (except at its start and end, where
/// references carry optional parts such as an appendix): room for a
/// holder's name in place of "the copyright holder", not for a clause.
inline constexpr size_t kMaxLicenseDivergence = 4;
/// The most words in a row a matching text may add where its reference has
/// none in their place: a new clause, however short, is another licence.
inline constexpr size_t kMaxLicenseInsertion = 1;

/// Licence files larger than this are not read.
inline constexpr size_t kMaxLicenseFileBytes = 256 * 1024;

/// A root with more licence files than this gets no answer: no project
/// names its licence in so many, and each costs a match.
inline constexpr size_t kMaxLicenseFiles = 16;

/// The words of a licence text as they are compared: lower case, without
/// punctuation, bullets, numbering, copyright lines and leading title lines,
/// varietal spellings made one.
std::vector<std::string> licenseWords(std::string_view text);

/// The SPDX identifier of the reference text that `text` is, "" when none.
std::string matchLicenseText(std::string_view text);

/// The best reference for `text` and its similarity (for diagnostics).
struct LicenseScore {
  std::string id;
  double similarity = 0;
  double runnerUp = 0;  ///< the similarity of the second best reference
  size_t longestAdded = 0;    ///< words in a row of the text that the best reference lacks
  size_t longestMissing = 0;  ///< words in a row of the best reference that the text lacks, inside it
  size_t longestInserted = 0;  ///< words in a row added where the reference has none in their place
};
LicenseScore scoreLicenseText(std::string_view text);

/// Whether a file of this name at the repository root is a licence file:
/// LICENSE, LICENCE, COPYING or UNLICENSE in any letter case, alone or
/// followed by a suffix such as ".md", ".txt", "-MIT" or ".LESSER".
bool isLicenseFileName(std::string_view name);

/// What the licence files of a checkout say.
struct DetectedLicense {
  std::string expression;  ///< SPDX expression, "" when no answer is safe
  std::string files;       ///< the files it was found in ("LICENSE", "A and B")
};

/// The licence of the checkout at `dir` from the licence files at its root
/// (regular files only): one identifier per file; several give "A AND B",
/// or "A OR B" when a README or licence file offers them "at your option".
/// A licence file that matches no reference leaves the answer empty. The
/// GNU licences are "-or-later" where such a text offers "any later
/// version", else "-only". Never fails: unreadable files count as none.
DetectedLicense detectLicense(const std::string& dir);

}  // namespace quarnel
