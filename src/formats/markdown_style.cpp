// The renderer's style settings from their JSON form: every setting named,
// of its own kind, none missing and none unknown.
#include "formats/markdown_render.h"

#include <fmt/format.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <set>
#include <variant>

namespace quarnel {

namespace {

// Fills a MarkdownStyle through a table that pairs each section and key with a pointer to the
// field it sets. parseMarkdownStyle looks up the entries of the JSON text in that table, has
// assignSetting check and store each value, and notes the name in a set; a last pass over the
// table finds the settings nobody gave. The first problem ends the parse with an error, so a
// partly filled style is never returned. newMarkdownRenderer pairs the finished style with a wrap
// width.
struct StyleSetting {
  const char* section;
  const char* key;
  // The pointer type held here decides which JSON kind assignSetting accepts.
  std::variant<std::string*, int*, bool*> target;
};

// A new field of MarkdownStyle needs a row here: without one its key is refused as unknown, and
// with one it becomes mandatory in every style text. The rows point into `s`, which must stay
// alive and in place while they are used.
std::vector<StyleSetting> styleSettings(MarkdownStyle& s) {
  return {
      {"document", "prefix", &s.documentPrefix},
      {"document", "suffix", &s.documentSuffix},
      {"document", "blockSpacing", &s.documentBlockSpacing},
      {"paragraph", "prefix", &s.paragraph.prefix},
      {"paragraph", "suffix", &s.paragraph.suffix},
      {"heading", "prefix", &s.heading.prefix},
      {"heading", "suffix", &s.heading.suffix},
      {"heading", "linesAfter", &s.headingLinesAfter},
      {"emphasis", "prefix", &s.emphasis.prefix},
      {"emphasis", "suffix", &s.emphasis.suffix},
      {"strong", "prefix", &s.strong.prefix},
      {"strong", "suffix", &s.strong.suffix},
      {"strikethrough", "prefix", &s.strikethrough.prefix},
      {"strikethrough", "suffix", &s.strikethrough.suffix},
      {"code", "prefix", &s.code.prefix},
      {"code", "suffix", &s.code.suffix},
      {"codeBlock", "indent", &s.codeBlockIndent},
      {"codeBlock", "tabWidth", &s.codeBlockTabWidth},
      {"blockQuote", "prefix", &s.blockQuotePrefix},
      {"list", "indent", &s.listIndent},
      {"list", "levelIndent", &s.listLevelIndent},
      {"list", "hangingIndent", &s.listHangingIndent},
      {"list", "documentLevelHangingIndent", &s.listDocumentLevelHangingIndent},
      {"item", "bullet", &s.itemBullet},
      {"item", "numberSuffix", &s.itemNumberSuffix},
      {"task", "checked", &s.taskChecked},
      {"task", "unchecked", &s.taskUnchecked},
      {"link", "addressPrefix", &s.linkAddress.prefix},
      {"link", "addressSuffix", &s.linkAddress.suffix},
      {"link", "showFragmentAddress", &s.linkShowFragmentAddress},
      {"link", "repeatAddress", &s.linkRepeatAddress},
      {"image", "prefix", &s.image.prefix},
      {"image", "suffix", &s.image.suffix},
      {"image", "addressPrefix", &s.imageAddress.prefix},
      {"image", "addressSuffix", &s.imageAddress.suffix},
      {"html", "prefix", &s.html.prefix},
      {"html", "suffix", &s.html.suffix},
      {"rule", "line", &s.ruleLine},
      {"table", "columnSeparator", &s.tableColumnSeparator},
      {"table", "rule", &s.tableRule},
      {"table", "crossing", &s.tableCrossing},
      {"definition", "marker", &s.definitionMarker},
  };
}

// Stores `value` into the setting; false when its JSON type does not fit.
bool assignSetting(const StyleSetting& setting, const nlohmann::json& value) {
  if (auto* text = std::get_if<std::string*>(&setting.target)) {
    if (!value.is_string()) return false;
    **text = value.get_ref<const std::string&>();
    return true;
  }
  if (auto* number = std::get_if<int*>(&setting.target)) {
    // Small non-negative counts only: they size indentation and spacing.
    if (!value.is_number_integer()) return false;
    // Read wide and checked before the cast: 4294967297 fails the range test here, where an int
    // could have turned it into 1.
    auto n = value.get<long long>();
    if (n < 0 || n > 1000) return false;
    **number = static_cast<int>(n);
    return true;
  }
  // Only bool is left at this point; a further type in the variant needs its own branch above, or
  // std::get throws.
  if (!value.is_boolean()) return false;
  *std::get<bool*>(setting.target) = value.get<bool>();
  return true;
}

}  // namespace

Result<MarkdownStyle> parseMarkdownStyle(std::string_view json) {
  // The last argument turns exceptions off, so malformed text comes back as a discarded value.
  auto doc = nlohmann::json::parse(json.begin(), json.end(), nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return makeError("style settings: not a JSON object");
  MarkdownStyle style;
  auto settings = styleSettings(style);
  std::set<std::string> seen;
  for (const auto& [section, entries] : doc.items()) {
    if (!entries.is_object()) return makeError(fmt::format("style settings: {}: not an object", section));
    for (const auto& [key, value] : entries.items()) {
      // Named captures: clang 14 cannot capture structured bindings.
      auto it = std::find_if(settings.begin(), settings.end(),
                             [&section = section, &key = key](const StyleSetting& s) {
                               // Both parts must match, since keys such as "prefix" occur in
                               // several sections.
                               return s.section == section && s.key == key;
                             });
      if (it == settings.end()) return makeError(fmt::format("style settings: unknown setting {}.{}", section, key));
      if (!assignSetting(*it, value)) {
        return makeError(fmt::format("style settings: {}.{}: value of the wrong kind", section, key));
      }
      seen.insert(section + "." + key);
    }
  }
  // Goes in table order and reports the first gap: the text {} fails with "document.prefix
  // missing".
  for (const auto& s : settings) {
    std::string name = fmt::format("{}.{}", s.section, s.key);
    if (!seen.contains(name)) return makeError(fmt::format("style settings: {} missing", name));
  }
  return style;
}

// The width is stored unchecked; wrapWords later treats anything below 1 as 1.
Result<MarkdownRenderer> newMarkdownRenderer(std::string_view styleJSON, int wordWrap) {
  auto style = parseMarkdownStyle(styleJSON);
  if (!style) return style.error();
  return MarkdownRenderer{std::move(style.value()), wordWrap};
}
}  // namespace quarnel
