/*
 * Checks which meta start tags findHtmlElements reports, and with which attributes, on short
 * snippets and one very large page. render() flattens the result into a single string, so each
 * case compares elements, attributes and their order at once.
 */
#include "formats/html_meta.h"

#include <gtest/gtest.h>

namespace quarnel {
namespace {

// The elements in a compact form: "a=1 b=2 | c=3" (one group per element).
std::string render(const std::vector<HtmlElement>& elements) {
  std::string out;
  for (const auto& e : elements) {
    if (!out.empty()) out += " | ";
    std::string attrs;
    for (const auto& a : e.attributes) {
      if (!attrs.empty()) attrs += ' ';
      // Values are not quoted, and an attribute without a value shows as "d=".
      attrs += a.name + "=" + a.value;
    }
    out += attrs;
  }
  return out;
}

struct ScanCase {
  std::string name;
  std::string html;
  std::string want;
};

TEST(FindHtmlElements, SeesMetaStartTagsAsTheTokenizerDoes) {
  // In an attribute, "&copy" without a semicolon stays text when "=" follows. "<!-->" and "<!--->"
  // are complete comments, so the tags after them count. "</scripts>" does not end the script,
  // which hides the meta up to "</script>". A tag still open at the end of the input is dropped,
  // so only a=1 remains.
  const std::vector<ScanCase> cases = {
      {"quoting forms", R"(<meta a="x y" b='p q' c=bare d>)", "a=x y b=p q c=bare d="},
      {"letter case of tag and attribute names", R"(<META NAME="go-import" Content=X>)",
       "name=go-import content=X"},
      {"repeated attributes kept in order", R"(<meta name=a name=b content=1>)",
       "name=a name=b content=1"},
      {"quote protects '>' and '/'", R"(<meta content="a>b/c" name='x"y'>)",
       "content=a>b/c name=x\"y"},
      {"character references", R"(<meta content="a&amp;b &quot;q&quot; &#47;" x='&lt;' y=&gt;>)",
       "content=a&b \"q\" / x=< y=>"},
      {"no reference without semicolon before '='", R"(<meta content="?a=1&copy=2">)",
       "content=?a=1&copy=2"},
      {"self-closing and spaced", "<meta\n  name = \"n\"\tcontent=\"c\" />", "name=n content=c"},
      {"document order", "<p><meta a=1></p><div><meta a=2>", "a=1 | a=2"},
      {"comment hides a tag", "<!-- <meta a=1> --><meta a=2>", "a=2"},
      {"abrupt empty comment", "<!--><meta a=1><!---><meta a=2>", "a=1 | a=2"},
      {"doctype and processing instruction", "<!DOCTYPE html><?xml x?><meta a=1>", "a=1"},
      {"script text is not markup", "<script>var s = '<meta a=1>';</script ><meta a=2>", "a=2"},
      {"raw text end tag in other case", "<STYLE><meta a=1></Style><meta a=2>", "a=2"},
      {"title is RCDATA", "<title><meta a=1></title><meta a=2>", "a=2"},
      {"near miss end tag stays inside", "<script></scripts><meta a=1></script>", ""},
      {"end tags carry nothing", "</meta name=go-import content=x><meta a=1>", "a=1"},
      {"other tags are ignored", "<metadata a=1><met a=2>", ""},
      {"'<' before a non-letter is text", "a < b <3 <meta a=1>", "a=1"},
      {"input ends inside a tag", "<meta a=1><meta a=\"2", "a=1"},
      {"plaintext swallows the rest", "<plaintext><meta a=1>", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(render(findHtmlElements(c.html, "meta")), c.want);
  }
}

// Thousands of unclosed elements: a tree builder needs time quadratic in
// their number (hours for this page); the scan must stay linear.
TEST(FindHtmlElements, DeeplyNestedPageStaysCheap) {
  std::string page;
  // Eight bytes each time: 1.6 MB of text with 400000 elements left open. The only meta tag comes
  // last, so the scan has to cross all of it.
  for (int i = 0; i < 200000; ++i) page += "<div><b>";
  page += "<meta name=go-import content=\"x git https://github.com/o/r\">";
  auto found = findHtmlElements(page, "meta");
  // Exactly one element must be found; the comparison below then checks its attributes.
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(render(found), "name=go-import content=x git https://github.com/o/r");
}

}  // namespace
}  // namespace quarnel
