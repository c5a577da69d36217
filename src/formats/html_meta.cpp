#include "formats/html_meta.h"

#include <gumbo.h>

#include <array>

#include "platform/format.h"

namespace quarnel {

namespace {

// Gumbo only has a tree builder, and building the tree of a page with many
// unclosed elements costs time and memory quadratic in their number. So the
// page is tokenized here, in one linear pass by the HTML5 tokenizer rules
// for tags, comments and raw text; gumbo decodes the attribute values.

constexpr size_t npos = std::string_view::npos;

bool isAlpha(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

struct RawAttribute {
  std::string name;        // lower case
  std::string_view value;  // as written, without its quotes
  char quote = 0;          // '"', '\'' or 0 for an unquoted value
};

struct RawTag {
  std::string name;  // lower case
  std::vector<RawAttribute> attributes;
};

// Reads a tag from its first name character; returns the position after its
// '>', or npos when the input ends inside the tag (no tag is emitted then).
size_t readTag(std::string_view s, size_t i, RawTag& tag) {
  const size_t n = s.size();
  while (i < n && !isSpace(s[i]) && s[i] != '/' && s[i] != '>') tag.name += toLowerAscii(s[i++]);
  for (;;) {
    // Before an attribute name (also after a stray '/').
    while (i < n && (isSpace(s[i]) || s[i] == '/')) {
      if (s[i] == '/' && i + 1 < n && s[i + 1] == '>') break;
      ++i;
    }
    if (i >= n) return npos;
    if (s[i] == '/') return i + 2;  // "/>"
    if (s[i] == '>') return i + 1;

    RawAttribute attr;
    // The first character joins the name even when it is '='.
    attr.name += toLowerAscii(s[i++]);
    while (i < n && !isSpace(s[i]) && s[i] != '/' && s[i] != '>' && s[i] != '=') {
      attr.name += toLowerAscii(s[i++]);
    }
    while (i < n && isSpace(s[i])) ++i;
    if (i >= n) return npos;
    if (s[i] != '=') {
      tag.attributes.push_back(std::move(attr));
      continue;
    }
    ++i;
    while (i < n && isSpace(s[i])) ++i;
    if (i >= n) return npos;
    if (s[i] == '"' || s[i] == '\'') {
      char q = s[i++];
      size_t close = s.find(q, i);
      if (close == npos) return npos;
      attr.value = s.substr(i, close - i);
      attr.quote = q;
      i = close + 1;
    } else if (s[i] != '>') {
      size_t start = i;
      while (i < n && !isSpace(s[i]) && s[i] != '>') ++i;
      attr.value = s.substr(start, i - start);
    }
    tag.attributes.push_back(std::move(attr));
  }
}

// After "<!": a comment, a doctype or a bogus comment. Returns the position
// after it.
size_t skipMarkupDeclaration(std::string_view s, size_t i) {
  if (s.substr(i, 2) == "--") {
    i += 2;
    if (s.substr(i, 1) == ">") return i + 1;
    if (s.substr(i, 2) == "->") return i + 2;
    for (size_t j = i; j < s.size(); ++j) {
      if (s.substr(j, 3) == "-->") return j + 3;
      if (s.substr(j, 4) == "--!>") return j + 4;
    }
    return s.size();
  }
  size_t close = s.find('>', i);
  return close == npos ? s.size() : close + 1;
}

// The content of raw-text and RCDATA elements is text up to the matching
// end tag; plaintext runs to the end of the input.
size_t skipRawText(std::string_view s, size_t i, const std::string& name) {
  static const std::array<std::string_view, 9> rawText = {
      "script", "style", "xmp", "iframe", "noembed", "noframes", "noscript", "title", "textarea"};
  if (name == "plaintext") return s.size();
  bool raw = false;
  for (auto r : rawText) raw = raw || r == name;
  if (!raw) return i;
  for (size_t lt = s.find("</", i); lt != npos; lt = s.find("</", lt + 2)) {
    size_t end = lt + 2 + name.size();
    if (end > s.size()) break;
    bool same = true;
    for (size_t k = 0; k < name.size() && same; ++k) same = toLowerAscii(s[lt + 2 + k]) == name[k];
    if (same && (end == s.size() || isSpace(s[end]) || s[end] == '/' || s[end] == '>')) return lt;
  }
  return s.size();
}

// Decodes the character references of a value by letting gumbo read it as
// the one attribute of a tag, written with the quoting it had.
std::string decodeValue(const RawAttribute& attr) {
  if (attr.value.find('&') == npos) return std::string(attr.value);
  std::string doc = "<meta a=";
  if (attr.quote != 0) doc += attr.quote;
  doc += attr.value;
  if (attr.quote != 0) doc += attr.quote;
  doc += ">";
  std::string out(attr.value);
  GumboOutput* parsed = gumbo_parse_with_options(&kGumboDefaultOptions, doc.data(), doc.size());
  if (parsed == nullptr) return out;
  // document > html > head > meta
  const GumboNode* html = parsed->root;
  if (html->type == GUMBO_NODE_ELEMENT && html->v.element.children.length > 0) {
    auto* head = static_cast<const GumboNode*>(html->v.element.children.data[0]);
    if (head->type == GUMBO_NODE_ELEMENT && head->v.element.children.length > 0) {
      auto* meta = static_cast<const GumboNode*>(head->v.element.children.data[0]);
      if (meta->type == GUMBO_NODE_ELEMENT) {
        if (const GumboAttribute* a = gumbo_get_attribute(&meta->v.element.attributes, "a")) {
          out = a->value;
        }
      }
    }
  }
  gumbo_destroy_output(&kGumboDefaultOptions, parsed);
  return out;
}

}  // namespace

std::vector<HtmlElement> findHtmlElements(std::string_view html, std::string_view tagName) {
  std::vector<HtmlElement> out;
  const size_t n = html.size();
  size_t i = 0;
  while (i < n) {
    size_t lt = html.find('<', i);
    if (lt == npos || lt + 1 >= n) break;
    i = lt + 1;
    char c = html[i];
    if (c == '!') {
      i = skipMarkupDeclaration(html, i + 1);
    } else if (c == '?') {
      size_t close = html.find('>', i);
      i = close == npos ? n : close + 1;
    } else if (c == '/') {
      if (i + 1 < n && isAlpha(html[i + 1])) {
        RawTag endTag;  // end tags carry no attributes worth reading
        i = readTag(html, i + 1, endTag);
      } else {
        size_t close = html.find('>', i);
        i = close == npos ? n : close + 1;
      }
      if (i == npos) break;
    } else if (isAlpha(c)) {
      RawTag tag;
      i = readTag(html, i, tag);
      if (i == npos) break;
      if (tag.name == tagName) {
        HtmlElement element;
        element.name = tag.name;
        for (const auto& a : tag.attributes) element.attributes.push_back({a.name, decodeValue(a)});
        out.push_back(std::move(element));
      }
      i = skipRawText(html, i, tag.name);
    }
    // Anything else after '<' is text.
  }
  return out;
}

}  // namespace quarnel
