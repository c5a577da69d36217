// Which licence a text is: the text and the bundled reference texts are
// normalised (letter case, white space, punctuation, bullets and numbering,
// copyright and title lines, varietal spellings), compared first by the
// share of word pairs they have in common, then, for the closest reference,
// aligned word by word: a text that adds a clause or leaves one out is
// another licence, however similar. Pure: no file is read here. Every
// function is safe from several threads (the references are normalised
// once, on first use).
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

/// What the text of one licence file says. A file may hold several
/// licence texts one after the other, and the standard licence notice SPDX
/// lists for a licence (Apache-2.0's "Licensed under the Apache License,
/// Version 2.0 ...", MPL-2.0's, and the GNU licences' "This program is free
/// software ...", these word for word and of the same version, since they
/// differ from one another in a word), alone or as one of its parts: each
/// part is matched,
/// and up to 60 words around and between them may say
/// which files each covers, as long as they state no terms ("must",
/// "not", "grant", ...). Anything else leaves the file naming none.
struct LicenseTextMatch {
  bool hasWords = false;  ///< false: nothing is left once normalised (and the rest is unset)
  std::vector<std::string> ids;  ///< the licences it holds, sorted, each once; empty when none
  std::string id;         ///< the one licence it is, "" when none or several
  /// "at your option" offering a choice between licences (not the GNU
  /// licences' "(at your option) any later version"), more often than the
  /// reference says it itself (any time, when no reference matched).
  bool offersChoice = false;
  /// "any later version", more often than the reference says it itself
  /// (a notice's counts as an offer: the GNU notices make -or-later).
  bool offersLaterVersion = false;
};
LicenseTextMatch matchLicenseFileText(std::string_view text);

/// How often a text that is no licence (a README) offers a choice between
/// licences, and any later version, in the words of LicenseTextMatch.
struct LicenseOffers {
  size_t choices = 0;
  size_t laterVersions = 0;
};
LicenseOffers licenseOffers(std::string_view text);

}  // namespace quarnel
