// The small part of Go's template language that release configurations use
// for version stamps, Go's reference-layout time formatting, and the
// word splitting of a flag string, all without running anything.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"

namespace quarnel {

/// What the templates of one release are expanded to. Every time is the
/// commit's, in UTC, so that two builds of one release stamp the same.
struct TemplateFacts {
  std::string version;      ///< {{.Version}}
  std::string tag;          ///< {{.Tag}}
  std::string fullCommit;   ///< {{.Commit}}, {{.FullCommit}}
  std::string shortCommit;  ///< {{.ShortCommit}}
  std::string projectName;  ///< {{.ProjectName}}; empty: not understood
  int64_t commitTime = 0;   ///< Unix time: {{.Date}}, {{.Timestamp}}, {{ time "..." }} and the Commit forms
};

/// `text` with every {{ … }} action expanded: the fields above (with or
/// without spaces and "-" trim markers) and {{ time "<layout>" }} (a
/// double-quoted or back-quoted layout). Any other action, or an action
/// not closed, is an error naming it: "template {{ .Env.X }} not
/// understood". Pure; safe from several threads.
Result<std::string> expandTemplates(std::string_view text, const TemplateFacts& facts);

/// The time in UTC written in Go's reference layout. Understood tokens:
/// 2006 01 02 15 04 05 Jan January Mon Monday MST Z07:00 -0700; every other
/// token Go's layout reader knows (1, 2, 3, 06, _2, PM, .000, -07, Z0700,
/// …) is an error, "layout token \"06\" not understood"; the rest is copied.
Result<std::string> formatGoTime(std::string_view layout, int64_t unixTime);

/// The words of a flag string as go splits its -ldflags, which is how a
/// release configuration's linker flags reach go (joined by blanks):
/// blanks (space, tab, line feed, carriage return) separate words; a word
/// that begins with ' or " runs to the next such quote, which ends it,
/// nothing escaped inside; any other word runs to the next blank, quotes
/// and backslashes in it plain text. A {{ … }} action is kept whole,
/// quotes and blanks inside it included. With `asWritten` each word is
/// given with its quotes, so that its templates can be expanded before
/// go's split of the result. Errors: "unterminated ' quote", "unterminated
/// {{ action". Pure.
Result<std::vector<std::string>> splitFlagWords(std::string_view text, bool asWritten = false);

}  // namespace quarnel
