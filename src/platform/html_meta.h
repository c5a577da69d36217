// The elements of an HTML page, as an HTML5 tokenizer sees them.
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
  std::vector<HtmlAttribute> attributes;  ///< in the order of the page
};

/// Every element named `tagName` (lower case), in document order.
std::vector<HtmlElement> findHtmlElements(std::string_view html, std::string_view tagName);

}  // namespace quarnel
