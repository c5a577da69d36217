// Go-style text forms used in the tool's messages, and the small text
// operations (trimming, splitting, case) the modules share.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quarnel {

/// The text in double quotes, escaped exactly as Go's strconv.Quote does (%q).
std::string quote(std::string_view s);

/// A name for a terminal or a table: quoted as by quote() when it holds a
/// byte that is not UTF-8 or a character Go does not count as printable
/// (controls, format characters such as the bidirectional ones, spaces
/// other than the blank), so that it can neither split a row nor reach the
/// terminal raw; as it is otherwise.
std::string terminalText(std::string_view s);

/// Whether the text can reach a terminal as it is: valid UTF-8 without a
/// control character (C0, DEL or C1, U+0080..U+009F). The one rule for
/// outside text in a line of the tool's own (terminalSafe).
bool isTerminalSafe(std::string_view s);

/// Outside text for a line of the tool's own (an error, a reason, a fix
/// line): each C0 control and DEL written "\xNN", each C1 control
/// "\u00NN" and each byte that is not UTF-8 "\xNN", as Go's %q writes
/// them; everything else as it is. Unchanged when isTerminalSafe.
std::string terminalSafe(std::string_view s);

/// A list as Go prints it with %q: ["a" "b"].
std::string quoteList(const std::vector<std::string>& items);

/// A list as Go prints it with %v: [a b].
std::string plainList(const std::vector<std::string>& items);

/// The text without the white space at either end, as Go's
/// strings.TrimSpace: ASCII and Unicode spaces; a byte that is no valid
/// UTF-8 is no space.
std::string_view trimSpace(std::string_view s);

/// The words between runs of white space (as trimSpace knows it), as Go's
/// strings.Fields; none for a text of white space only.
std::vector<std::string_view> splitFields(std::string_view s);

/// The pieces between the separators, empty ones included, as Go's
/// strings.Split: "a//b" gives "a", "", "b"; "" gives one empty piece.
std::vector<std::string_view> split(std::string_view text, char sep);

/// The text from its first number character on (Unicode categories Nd, Nl
/// and No, any script); "" when it has none.
std::string_view fromFirstNumber(std::string_view s);

/// Every letter in its lower-case form (Unicode's simple mapping); bytes
/// that are no valid UTF-8 stay as they are.
std::string toLowerUnicode(std::string_view s);

/// The ASCII letters A-Z as a-z; every other byte stays as it is.
char toLowerAscii(char c);
std::string toLowerAscii(std::string_view s);

/// Whether the texts are equal, or `s` begins with `prefix`, with the
/// ASCII letters compared case-insensitively (header names, schemes).
bool equalNoCase(std::string_view a, std::string_view b);
bool startsWithNoCase(std::string_view s, std::string_view prefix);

/// The items joined as a reader lists them: "a", "a and b", "a, b and c".
std::string joinedWithAnd(const std::vector<std::string>& items);

/// `s` as a piece of a URL path: every byte but letters, digits,
/// "-._~!$&'()*+,;=:@" (and "/" when `keepSlash`) percent-encoded, so that
/// a name from outside cannot add a query, a fragment or user information.
std::string escapeUrlPath(std::string_view s, bool keepSlash);

/// Rows of cells in columns: every cell but the last of its row padded with
/// blanks to its column's widest cell (in bytes), cells two blanks apart,
/// each row ending in a line feed.
std::string columnsText(const std::vector<std::vector<std::string>>& rows);

}  // namespace quarnel
