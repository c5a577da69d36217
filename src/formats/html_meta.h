// The start tags of an HTML page, as an HTML5 tokenizer in fragment mode
// sees them: no tree is built, so a hostile page (deep nesting, thousands of
// unclosed elements) costs time linear in its size. Comments, doctypes and
// the text of raw-text elements (script, style, title, textarea, ...) are
// skipped as the tokenizer does; character references in attribute values
// are decoded by gumbo.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quarnel {

struct HtmlAttribute {
  std::string name;  ///< lower case
  std::string value;
};

struct HtmlElement {
  std::string name;  ///< lower case
  std::vector<HtmlAttribute> attributes;  ///< in the order of the page, repeats kept
};

/// Every start tag named `tagName` (lower case), in document order.
std::vector<HtmlElement> findHtmlElements(std::string_view html, std::string_view tagName);

}  // namespace quarnel
