#include "platform/html_meta.h"

#include <gumbo.h>

namespace quarnel {

namespace {

// Gumbo 0.10 has no fragment parser: parse as a document and visit the
// elements in document order, which yields the same start tags a fragment
// tokenizer would.
void collect(const GumboNode* node, std::string_view tagName, std::vector<HtmlElement>& out) {
  if (node->type != GUMBO_NODE_ELEMENT && node->type != GUMBO_NODE_TEMPLATE) return;
  const GumboElement& el = node->v.element;
  std::string name;
  if (el.tag == GUMBO_TAG_UNKNOWN) {
    GumboStringPiece piece = el.original_tag;
    gumbo_tag_from_original_text(&piece);
    name.assign(piece.data, piece.length);
    for (char& c : name) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
  } else {
    name = gumbo_normalized_tagname(el.tag);
  }
  // Elements the parser inserted itself (html, head, body) have no source tag.
  bool fromSource = el.original_tag.length > 0;
  if (fromSource && name == tagName) {
    HtmlElement found;
    found.name = name;
    for (unsigned i = 0; i < el.attributes.length; ++i) {
      auto* attr = static_cast<const GumboAttribute*>(el.attributes.data[i]);
      found.attributes.push_back({attr->name, attr->value});
    }
    out.push_back(std::move(found));
  }
  for (unsigned i = 0; i < el.children.length; ++i) {
    collect(static_cast<const GumboNode*>(el.children.data[i]), tagName, out);
  }
}

}  // namespace

std::vector<HtmlElement> findHtmlElements(std::string_view html, std::string_view tagName) {
  std::vector<HtmlElement> out;
  GumboOptions options = kGumboDefaultOptions;
  GumboOutput* doc = gumbo_parse_with_options(&options, html.data(), html.size());
  if (doc == nullptr) return out;
  collect(doc->root, tagName, out);
  gumbo_destroy_output(&options, doc);
  return out;
}

}  // namespace quarnel
