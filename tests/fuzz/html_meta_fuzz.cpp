// The start-tag scan of discovery pages on any page.
// Properties: only elements of the asked name come back, names in lower
// case; there are no more of them than "<name" occurs in the page; a value
// without a character reference is a piece of the page; the scan is linear
// (a page of the input repeated 16 times takes at most a bound per byte).
#include "fuzz_support.h"
#include "platform/format.h"
#include "formats/html_meta.h"

using namespace quarnel;
using quarnel::fuzz::check;
using quarnel::fuzz::shown;

namespace {

size_t occurrencesNoCase(std::string_view text, std::string_view needle) {
  std::string lower = toLowerAscii(text);
  size_t n = 0;
  for (size_t at = lower.find(needle); at != std::string::npos; at = lower.find(needle, at + 1)) ++n;
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view page(reinterpret_cast<const char*>(data), size);
  for (std::string_view name : {"meta", "a"}) {
    std::vector<HtmlElement> found = findHtmlElements(page, name);
    check(found.size() <= occurrencesNoCase(page, "<" + std::string(name)), "no more elements than start tags");
    for (const HtmlElement& e : found) {
      check(e.name == name, "only elements of the asked name", shown(e.name));
      for (const HtmlAttribute& a : e.attributes) {
        check(toLowerAscii(a.name) == a.name, "attribute names are lower case", shown(a.name));
        if (a.value.find('&') == std::string::npos && page.find('&') == std::string_view::npos) {
          check(page.find(a.value) != std::string_view::npos, "a plain value is a piece of the page", shown(a.value));
        }
      }
    }
  }

  // Linear time: 16 copies of the page in one.
  if (size > 0 && size <= 8192) {
    std::string big;
    for (int i = 0; i < 16; ++i) big += page;
    double bound = 50 + 0.02 * static_cast<double>(big.size());
    double ms = quarnel::fuzz::quickestMs(bound, [&] { (void)findHtmlElements(big, "meta"); });
    check(ms < bound, "the scan takes linear time",
          std::to_string(ms) + " ms for " + std::to_string(big.size()) + " bytes");
  }
  return 0;
}
