#include "metadata/license_match.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "license_texts.h"
#include "test_support.h"

namespace quarnel {
namespace {

using namespace test;

// Licence files as projects ship them: own copyright lines, titles, hard
// wrapping, bullets instead of numbers, Markdown, CRLF, curly quotes.
const std::string kBsd2 = R"(BSD 2-Clause License

Copyright (c) 2016, Example Person
All rights reserved.

Redistribution and use in source and binary forms, with or without
modification, are permitted provided that the following conditions are met:

1. Redistributions of source code must retain the above copyright notice, this
   list of conditions and the following disclaimer.

2. Redistributions in binary form must reproduce the above copyright notice,
   this list of conditions and the following disclaimer in the documentation
   and/or other materials provided with the distribution.

THIS SOFTWARE IS PROVIDED BY THE COPYRIGHT HOLDERS AND CONTRIBUTORS "AS IS"
AND ANY EXPRESS OR IMPLIED WARRANTIES, INCLUDING, BUT NOT LIMITED TO, THE
IMPLIED WARRANTIES OF MERCHANTABILITY AND FITNESS FOR A PARTICULAR PURPOSE ARE
DISCLAIMED. IN NO EVENT SHALL THE COPYRIGHT HOLDER OR CONTRIBUTORS BE LIABLE
FOR ANY DIRECT, INDIRECT, INCIDENTAL, SPECIAL, EXEMPLARY, OR CONSEQUENTIAL
DAMAGES (INCLUDING, BUT NOT LIMITED TO, PROCUREMENT OF SUBSTITUTE GOODS OR
SERVICES; LOSS OF USE, DATA, OR PROFITS; OR BUSINESS INTERRUPTION) HOWEVER
CAUSED AND ON ANY THEORY OF LIABILITY, WHETHER IN CONTRACT, STRICT LIABILITY,
OR TORT (INCLUDING NEGLIGENCE OR OTHERWISE) ARISING IN ANY WAY OUT OF THE USE
OF THIS SOFTWARE, EVEN IF ADVISED OF THE POSSIBILITY OF SUCH DAMAGE.
)";

// The name and mail address belong to this copy alone and must not disturb the match. The
// disclaimer comes from a function, so this constant does not depend on constants of another file
// being initialised first.
const std::string kIsc = R"(ISC License

Copyright (c) 2012-2016 Dave Example <dave@example.name>

Permission to use, copy, modify, and/or distribute this software for any
purpose with or without fee is hereby granted, provided that the above
copyright notice and this permission notice appear in all copies.

)" + test::iscDisclaimer();

const std::string kZeroBsd = R"(Copyright (C) 2020 by Example Author <author@example.org>

Permission to use, copy, modify, and/or distribute this software for any
purpose with or without fee is hereby granted.

)" + test::iscDisclaimer();

// The MIT grant ends here at "furnished to do so", with no conditions and no paragraph about
// keeping the notice. The part from "Permission" on also serves below as a foreign paragraph put
// into the GPL.
const std::string kMitNoAttribution = R"(MIT No Attribution

Copyright 2021 Example Corp.

Permission is hereby granted, free of charge, to any person obtaining a copy of this
software and associated documentation files (the "Software"), to deal in the Software
without restriction, including without limitation the rights to use, copy, modify,
merge, publish, distribute, sublicense, and/or sell copies of the Software, and to
permit persons to whom the Software is furnished to do so.

THE SOFTWARE IS PROVIDED "AS IS", WITHOUT WARRANTY OF ANY KIND, EXPRESS OR IMPLIED,
INCLUDING BUT NOT LIMITED TO THE WARRANTIES OF MERCHANTABILITY, FITNESS FOR A
PARTICULAR PURPOSE AND NONINFRINGEMENT. IN NO EVENT SHALL THE AUTHORS OR COPYRIGHT
HOLDERS BE LIABLE FOR ANY CLAIM, DAMAGES OR OTHER LIABILITY, WHETHER IN AN ACTION
OF CONTRACT, TORT OR OTHERWISE, ARISING FROM, OUT OF OR IN CONNECTION WITH THE
SOFTWARE OR THE USE OR OTHER DEALINGS IN THE SOFTWARE.
)";

const std::string kUnlicenseWrapped = R"(This is free and unencumbered software released into the public domain.

Anyone is free to copy, modify, publish, use, compile, sell, or
distribute this software, either in source code form or as a compiled
binary, for any purpose, commercial or non-commercial, and by any
means.

In jurisdictions that recognize copyright laws, the author or authors
of this software dedicate any and all copyright interest in the
software to the public domain. We make this dedication for the benefit
of the public at large and to the detriment of our heirs and
successors. We intend this dedication to be an overt act of
relinquishment in perpetuity of all present and future rights to this
software under copyright law.

THE SOFTWARE IS PROVIDED "AS IS", WITHOUT WARRANTY OF ANY KIND,
EXPRESS OR IMPLIED, INCLUDING BUT NOT LIMITED TO THE WARRANTIES OF
MERCHANTABILITY, FITNESS FOR A PARTICULAR PURPOSE AND NONINFRINGEMENT.
IN NO EVENT SHALL THE AUTHORS BE LIABLE FOR ANY CLAIM, DAMAGES OR
OTHER LIABILITY, WHETHER IN AN ACTION OF CONTRACT, TORT OR OTHERWISE,
ARISING FROM, OUT OF OR IN CONNECTION WITH THE SOFTWARE OR THE USE OR
OTHER DEALINGS IN THE SOFTWARE.

For more information, please refer to <https://unlicense.org>
)";

// The MIT licence with its warranty disclaimer cut off.
const std::string kMitTruncated = R"(MIT License

Copyright (c) 2026 The Tidewater Authors

)" + test::mitGrant() + R"(
The above copyright notice and this permission notice shall be included in all
copies or substantial portions of the Software.
)";

// This is the short notice for the head of source files, not the licence itself. matchLicenseText
// must therefore give nothing for it, while matchLicenseFileText must name Apache-2.0, since a
// file may state its licence by such a notice.
const std::string kApacheNotice = R"(Copyright 2020 Example Inc.

Licensed under the Apache License, Version 2.0 (the "License");
you may not use this file except in compliance with the License.
You may obtain a copy of the License at

    http://www.apache.org/licenses/LICENSE-2.0

Unless required by applicable law or agreed to in writing, software
distributed under the License is distributed on an "AS IS" BASIS,
WITHOUT WARRANTIES OR CONDITIONS OF ANY KIND, either express or implied.
See the License for the specific language governing permissions and
limitations under the License.
)";

std::string reference(std::string_view id) {
  for (const ReferenceLicense& r : referenceLicenses()) {
    if (r.id == id) return std::string(r.text);
  }
  // This marks the test as failed but lets it go on, which a function that returns a value needs:
  // the fatal assertions of GoogleTest work only where the return type is void.
  ADD_FAILURE() << "no reference text " << id;
  return "";
}

// A text re-wrapped at `width` columns with every paragraph indented, as
// another file of the same licence might be laid out.
std::string rewrapped(const std::string& text, size_t width) {
  // A line break in the source also ends the line being built, so short lines are not joined.
  // Longer ones are split: the first piece is indented by four blanks, the pieces after it by two.
  // Two line breaks in a row give one empty line, which keeps paragraphs apart.
  std::string out;
  std::string line = "    ";
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == '\n') {
      if (line.size() > 4) out += line + "\n";
      if (i + 1 < text.size() && text[i + 1] == '\n') out += "\n";
      line = "    ";
      continue;
    }
    // When a blank stands at i the word is empty and adds nothing, so the source's own indentation
    // and runs of blanks disappear.
    size_t end = text.find_first_of(" \n", i);
    if (end == std::string::npos) end = text.size();
    std::string word = text.substr(i, end - i);
    // The 1 is the blank before the word. At width 76 a line of 70 still takes a word of 5
    // letters, but one of 6 would make 77 and moves down. The second condition keeps a word wider
    // than the whole line from first pushing out a line that is only indentation.
    if (line.size() + word.size() + 1 > width && line.size() > 4) {
      out += line + "\n";
      line = "  ";
    }
    // The line always holds at least its indentation, so back() has a character to look at, and
    // the first word gets no extra blank.
    if (!word.empty()) line += (line.back() == ' ' ? "" : " ") + word;
    // The loop's own step passes over a blank. A line break must still be seen by the branch
    // above, so i goes back by one: for "MIT" at 0 with the break at 3, i becomes 2 and the next
    // round starts at 3.
    i = end - (end < text.size() && text[end] == '\n' ? 1 : 0);
  }
  return out;
}

// The Free Software Foundation's address as older copies of its licences give it.
std::string oldAddress(std::string text) {
  // Copies differ in having one or two blanks before the postal code, so both spellings are looked
  // for.
  for (const char* current : {"51 Franklin Street, Fifth Floor, Boston, MA 02110-1301",
                              "51 Franklin Street, Fifth Floor, Boston, MA  02110-1301"}) {
    // Each search starts at the beginning again. That ends only because the old address does not
    // contain the current one. A text without the address comes back unchanged.
    for (size_t at = text.find(current); at != std::string::npos; at = text.find(current)) {
      text.replace(at, std::string(current).size(), "59 Temple Place, Suite 330, Boston, MA  02111-1307");
    }
  }
  return text;
}

// A text with `addition` put in before `before`.
std::string inserted(std::string text, const std::string& before, const std::string& addition) {
  size_t at = text.find(before);
  EXPECT_NE(at, std::string::npos) << before;
  // Only the first place found gets the addition. When there is none the check above has failed
  // the test already, and returning the text unchanged avoids the exception that insert throws for
  // npos.
  return at == std::string::npos ? text : text.insert(at, addition);
}

// Each row changes what may differ between copies of one licence: layout, names, address, or a
// part that is optional. The bare GNU texts get the "-only" identifiers, as the text alone offers
// no later version.
TEST(LicenseMatch, RealLicenseFilesGetTheirIdentifier) {
  struct Case {
    const char* name;
    std::string text;
    const char* id;
  };
  // Two rows use this text, one of them cut at its appendix. Were the word APPENDIX not found,
  // substr would return everything and that row would only repeat the one before it.
  std::string apache = commonLicense("Apache-2.0");
  const std::vector<Case> cases = {
      {"MIT, own copyright lines, wrapped at 80", kMitWrapped, "MIT"},
      {"MIT as Markdown with CRLF and curly quotes", kMitMarkdownCrlf, "MIT"},
      {"BSD-3-Clause with bullets and a company name", kBsd3Bullets, "BSD-3-Clause"},
      {"BSD-2-Clause with a title", kBsd2, "BSD-2-Clause"},
      {"ISC naming the author", kIsc, "ISC"},
      {"0BSD", kZeroBsd, "0BSD"},
      {"MIT No Attribution is not MIT", kMitNoAttribution, "MIT-0"},
      {"Unlicense wrapped at 72", kUnlicenseWrapped, "Unlicense"},
      {"Apache-2.0 as Debian ships it", apache, "Apache-2.0"},
      {"Apache-2.0 without the appendix", apache.substr(0, apache.find("APPENDIX")), "Apache-2.0"},
      {"GPL-2.0 with the old address, re-wrapped", rewrapped(oldAddress(commonLicense("GPL-2")), 76), "GPL-2.0-only"},
      {"GPL-3.0 without its last section, re-wrapped",
       rewrapped(commonLicense("GPL-3").substr(0, commonLicense("GPL-3").find("How to Apply These Terms")), 66),
       "GPL-3.0-only"},
      {"LGPL-2.1 with the old address", oldAddress(commonLicense("LGPL-2.1")), "LGPL-2.1-only"},
      {"MPL-2.0", commonLicense("MPL-2.0"), "MPL-2.0"},
      {"CC0-1.0", commonLicense("CC0-1.0"), "CC0-1.0"},
      {"AGPL-3.0 re-wrapped is not GPL-3.0", rewrapped(reference("AGPL-3.0-only"), 70), "AGPL-3.0-only"},
      {"EPL-2.0 re-wrapped", rewrapped(reference("EPL-2.0"), 66), "EPL-2.0"},
      {"Zlib re-wrapped", rewrapped(reference("Zlib"), 60), "Zlib"},
      {"BSL-1.0 re-wrapped", rewrapped(reference("BSL-1.0"), 72), "BSL-1.0"},
      {"LGPL-3.0 re-wrapped", rewrapped(reference("LGPL-3.0-only"), 76), "LGPL-3.0-only"},
  };
  for (const auto& c : cases) {
    // The score serves the failure message alone: it shows the nearest reference, the next one and
    // the longest differences. Whether a row passes depends on matchLicenseText.
    LicenseScore score = scoreLicenseText(c.text);
    EXPECT_EQ(matchLicenseText(c.text), c.id)
        << c.name << ": best " << score.id << " " << score.similarity << ", next " << score.runnerUp << ", added "
        << score.longestAdded << ", inserted " << score.longestInserted << ", missing " << score.longestMissing;
  }
}

// A text can fail in both directions. Something may be missing, as the disclaimer is from the cut
// MIT text, or something may be added, be it a whole second licence or the two words put into the
// BSD disclaimer. The answer is then an empty identifier, never the nearest guess.
TEST(LicenseMatch, TextsThatAreNoKnownLicenseGetNone) {
  struct Case {
    const char* name;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"MIT in German", kMitGerman},
      {"MIT without its disclaimer", kMitTruncated},
      {"the Apache notice for source files", kApacheNotice},
      {"a licence name alone", "MIT\n"},
      {"GPL-1.0, which no reference is", commonLicense("GPL-1")},
      {"the Artistic licence", commonLicense("Artistic")},
      {"MIT followed by a long other text", kMitWrapped + commonLicense("Artistic")},
      // Near relatives of a reference: a clause added, however short, makes
      // another licence.
      {"MIT with a clause added", inserted(kMitWrapped, "THE SOFTWARE IS PROVIDED",
                                           "The Software shall be used for Good, not Evil.\n\n")},
      {"BSD-3-Clause with a clause against nuclear use",
       inserted(kBsd3Bullets, "THIS SOFTWARE IS PROVIDED",
                "You acknowledge that this software is not designed, licensed or intended for use in\n"
                "the design, construction, operation or maintenance of any nuclear facility.\n\n")},
      {"BSD-3-Clause with two words in its disclaimer",
       inserted(kBsd3Bullets, "OR OTHERWISE) ARISING", "PATENT INFRINGEMENT ")},
      {"Apache-2.0 with a condition appended",
       commonLicense("Apache-2.0") +
           "\n\"Commons Clause\" License Condition v1.0\n\nThe Software is provided to you by the Licensor under\n"
           "the License, as defined below, subject to the following condition.\n\nWithout limiting other "
           "conditions in the License, the grant of rights under the License\nwill not include, and the License "
           "does not grant to you, the right to Sell the\nSoftware.\n"},
      {"GPL-2.0 with the paragraph of another licence", inserted(commonLicense("GPL-2"), "END OF TERMS AND CONDITIONS",
                                                                 kMitNoAttribution.substr(kMitNoAttribution.find("Permission")))},
      {"nothing", ""},
  };
  for (const auto& c : cases) {
    LicenseScore score = scoreLicenseText(c.text);
    EXPECT_EQ(matchLicenseText(c.text), "")
        << c.name << ": best " << score.id << " " << score.similarity << ", next " << score.runnerUp << ", added "
        << score.longestAdded << ", inserted " << score.longestInserted << ", missing " << score.longestMissing;
  }
}

TEST(LicenseMatch, NormalisationDropsWhatDiffersBetweenCopies) {
  EXPECT_EQ(licenseWords("  # The MIT Licence\n\nCopyright (c) 2020 A\n(c) 2021 B\n\xc2\xa9 C\n"
                         "All rights reserved.\n<https://example.org/a>\n\n"
                         "1. \xe2\x80\x9cLicensor\xe2\x80\x9d means\n (a) the Licence; and\n * iv) *see* "
                         "https://x.org/\n"),
            (std::vector<std::string>{"licensor", "means", "the", "license", "and", "see", "http", "x", "org"}));
  // Copyright as a word of the licence text stays, and so does an item "(c)".
  EXPECT_EQ(licenseWords("(c) You must retain\n(C) 2019 A\n"), (std::vector<std::string>{"you", "must", "retain"}));
  EXPECT_EQ(licenseWords("Permission text.\ncopyright notice and this permission notice\n"),
            (std::vector<std::string>{"permission", "text", "copyright", "notice", "and", "this", "permission",
                                      "notice"}));
}

// yaml.v3's LICENSE as the module ships it: an MIT text and the Apache
// notice, with the project's words around them.
std::string yamlV3License() {
  std::string mit = reference("MIT");
  mit = mit.substr(mit.find("Permission is hereby granted"));
  return "\nThis project is covered by two different licenses: MIT and Apache.\n\n"
         "#### MIT License ####\n\n"
         "The following files were ported to Go from C files of libyaml, and thus\n"
         "are still covered by their original MIT license, with the additional\n"
         "copyright staring in 2011 when the project was ported over:\n\n"
         "    apic.go emitterc.go parserc.go readerc.go scannerc.go\n"
         "    writerc.go yamlh.go yamlprivateh.go\n\n"
         "Copyright (c) 2006-2010 Kirill Simonov\n"
         "Copyright (c) 2006-2011 Kirill Simonov\n\n" +
         mit +
         "\n### Apache License ###\n\n"
         "All the remaining project files are covered by the Apache license:\n\n" +
         kApacheNotice;
}

std::string replacedAll(std::string text, const std::string& from, const std::string& to) {
  // The search goes on behind the text just put in, so `to` may contain `from`. One row below
  // replaces a line break by a line break, which would never end if each search began at the start
  // again. When `from` is not found the text comes back as it was, without a failure.
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// The identifiers are expected once each and in alphabetical order, whatever their order in the
// file: yaml.v3 has the MIT text first, yet the list begins with Apache-2.0.
TEST(LicenseFileText, SeveralTextsNoticesAndOptionalParts) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> ids;  // empty: the file names no licence
  };
  const std::string apache = commonLicense("Apache-2.0");
  const std::string gpl2 = commonLicense("GPL-2");
  // One passage that is neither a known licence nor harmless wording empties the whole list. MIT
  // followed by the Artistic licence gives no identifier at all, not MIT alone, so that a file is
  // never named by only a part of its terms.
  const std::vector<Case> cases = {
      {"yaml.v3: MIT and the Apache notice", yamlV3License(), {"Apache-2.0", "MIT"}},
      {"the Apache notice alone", kApacheNotice, {"Apache-2.0"}},
      {"the MPL-2.0 notice alone",
       "This Source Code Form is subject to the terms of the Mozilla Public\nLicense, v. 2.0. If a copy of the MPL "
       "was not distributed with this\nfile, You can obtain one at https://mozilla.org/MPL/2.0/.\n",
       {"MPL-2.0"}},
      {"the same licence twice", kMitWrapped + "\n----------\n\n" + kMitWrapped, {"MIT"}},
      {"two licences one after the other", kBsd3Bullets + "\n\n" + kMitWrapped, {"BSD-3-Clause", "MIT"}},
      {"Apache-2.0 with its bracketed fields filled",
       replacedAll(replacedAll(apache, "[yyyy]", "2021"), "[name of copyright owner]", "Example Inc."), {"Apache-2.0"}},
      {"Apache-2.0 without its appendix, then MIT", apache.substr(0, apache.find("APPENDIX")) + kMitWrapped,
       {"Apache-2.0", "MIT"}},
      {"GPL-2.0 without how to apply it", gpl2.substr(0, gpl2.find("How to Apply These Terms")), {"GPL-2.0-only"}},
      {"a whole licence stays one", apache, {"Apache-2.0"}},
      // What is not a known licence keeps the file from naming any.
      {"MIT followed by another licence's text", kMitWrapped + commonLicense("Artistic"), {}},
      {"Apache-2.0 and a condition of its own",
       apache + "\n\"Commons Clause\" License Condition v1.0\n\nThe Software is provided to you by the Licensor "
                "under\nthe License, as defined below, subject to the following condition.\n\nWithout limiting "
                "other conditions in the License, the grant of rights under the License\nwill not include, and "
                "the License does not grant to you, the right to Sell the\nSoftware.\n",
       {}},
      {"MIT and a short restriction between its parts",
       kMitWrapped + "\nYou must not use this software for commercial purposes.\n\n" + kBsd3Bullets, {}},
      {"the Apache notice with a sentence of terms", kApacheNotice + "\nYou may not sell copies of it.\n", {}},
  };
  for (const auto& c : cases) {
    LicenseTextMatch m = matchLicenseFileText(c.text);
    EXPECT_EQ(m.ids, c.ids) << c.name;
    // The single identifier is filled only when the file names exactly one licence. With two, as
    // with none, it is empty and the list has to be read.
    EXPECT_EQ(m.id, c.ids.size() == 1 ? c.ids[0] : "") << c.name;
  }
}

// What real modules ship that an earlier matcher missed: each must be
// named, and its near relatives must not be.
TEST(LicenseFileText, TextsOfRealModules) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> ids;  // empty: the file names no licence
    // Later versions are told by this flag and not by the identifier, so a GPL-2.0 notice with
    // "any later version" gives GPL-2.0-only and true. Rows without such a notice leave it out.
    bool laterVersion = false;     // offers any later version
  };
  const std::string apache = commonLicense("Apache-2.0");
  const std::string program = "tidewater - keeps the tide tables\nCopyright (C) 2019  Jane Doe\n\n";
  // The near relatives come from the same notices by one change each, such as version 2.1 turned
  // into 2.2. The phrases to replace include the notice's line breaks and indentation. If one no
  // longer fitted, the notice would stay whole, be recognised and fail its row, so the mismatch
  // would not go unseen.
  const std::vector<Case> cases = {
      {"Apache-2.0 with the appendix's fields in braces", apacheWithBraces(), {"Apache-2.0"}},
      {"Apache-2.0 in braces, its fields filled",
       replacedAll(replacedAll(apacheWithBraces(), "{yyyy}", "2014"), "{name of copyright owner}", "CoreOS, Inc"),
       {"Apache-2.0"}},
      // Two licences with a line between that says which files each covers.
      {"BSD-3-Clause, then which files the Apache licence covers",
       kBsd3Bullets + "\n------------------\n\nFiles: gzhttp/*\n\n" + apache, {"Apache-2.0", "BSD-3-Clause"}},
      {"MIT, then the files taken from elsewhere under their own terms",
       kMitWrapped +
           "\n\nThe files in internal/norm were taken from the Go project and are distributed\n"
           "under the terms of the following license:\n\n" + kBsd3Bullets,
       {"BSD-3-Clause", "MIT"}},
      {"Apache-2.0, then the MIT-licensed portions",
       apache + "\n\n==========================================================================\n"
                "Portions of this software (the vendored sqlite bindings) are licensed under\n"
                "the MIT License, reproduced below.\n\n" + kMitWrapped,
       {"Apache-2.0", "MIT"}},
      // The GNU licences' notices: "any later version" makes them -or-later.
      {"the GPL-2.0 notice", program + kGpl2Notice, {"GPL-2.0-only"}, true},
      {"the GPL-2.0 notice with the old address",
       program + oldAddress(kGpl2Notice), {"GPL-2.0-only"}, true},
      {"the GPL-2.0 notice pointing at the FSF's web site",
       program + replacedAll(kGpl2Notice.substr(0, kGpl2Notice.find("; if not,")), "\n", "\n") +
           "; if not, see <https://www.gnu.org/licenses/>.\n",
       {"GPL-2.0-only"}, true},
      {"the GPL-3.0 notice", program + kGpl3Notice, {"GPL-3.0-only"}, true},
      {"the LGPL-3.0 notice", program + kLgpl3Notice, {"LGPL-3.0-only"}, true},
      {"the LGPL-2.1 notice", program + kLgpl21Notice, {"LGPL-2.1-only"}, true},
      {"the LGPL-2.0 notice", program + kLgpl2Notice, {"LGPL-2.0-only"}, true},
      {"the AGPL-3.0 notice", program + kAgpl3Notice, {"AGPL-3.0-only"}, true},
      {"the GPL-3.0 text with its notice in front",
       program + kGpl3Notice + "\n\n" + commonLicense("GPL-3"), {"GPL-3.0-only"}, true},
      // Near relatives name nothing.
      {"the GPL-3.0 notice with a clause added",
       program + inserted(kGpl3Notice, "    This program is distributed",
                          "    You may not use this program for military purposes.\n\n"),
       {}},
      {"the GPL-3.0 notice for version 2 alone, no later version",
       program + replacedAll(kGpl3Notice, "either version 3 of the License, or\n    (at your option) any later version",
                             "version 2 of the License"),
       {}},
      {"the GPL-3.0 notice naming the Lesser GPL in one place only",
       program + inserted(kGpl3Notice, "General Public License as published", "Lesser "), {}},
      {"the LGPL-2.1 notice for version 2.2",
       program + replacedAll(kLgpl21Notice, "version 2.1 of", "version 2.2 of"), {}},
      {"the GPL-3.0 notice abridged to its first paragraph",
       program + kGpl3Notice.substr(0, kGpl3Notice.find("    This program is distributed")), {}},
      {"the GPL-3.0 notice in German",
       program + "    Dieses Programm ist freie Software. Sie können es unter den Bedingungen der GNU\n"
                 "    General Public License, wie von der Free Software Foundation veröffentlicht,\n"
                 "    weitergeben und/oder modifizieren, entweder gemäß Version 3 der Lizenz oder\n"
                 "    (nach Ihrer Option) jeder späteren Version.\n",
       {}},
      {"Apache-2.0 in braces with a condition appended",
       apacheWithBraces() + "\nThe Software may not be sold, nor used to offer a service for a fee.\n", {}},
      {"two licences with a restriction between them",
       kBsd3Bullets + "\nThe following files may only be used for non-commercial purposes:\n\n" + apache, {}},
  };
  for (const auto& c : cases) {
    LicenseTextMatch m = matchLicenseFileText(c.text);
    EXPECT_EQ(m.ids, c.ids) << c.name;
    EXPECT_EQ(m.id, c.ids.size() == 1 ? c.ids[0] : "") << c.name;
    // For a file that names no licence the flag is left open, as there is nothing it could apply
    // to.
    if (!c.ids.empty()) {
      EXPECT_EQ(m.offersLaterVersion, c.laterVersion) << c.name;
    }
  }
  // The form with braces has to pass the matcher for a single whole text as well, not just the one
  // for files.
  EXPECT_EQ(matchLicenseText(apacheWithBraces()), "Apache-2.0");
}

}  // namespace
}  // namespace quarnel
