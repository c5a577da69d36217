// Inline content: words, split into forced lines, and for a definition
// list into the term and its definitions.
#include "formats/markdown_render.h"

#include <cctype>
#include <cstring>

namespace quarnel::markdown {

namespace {

bool isLineEnd(cmark_node* node) {
  auto t = cmark_node_get_type(node);
  return t == CMARK_NODE_SOFTBREAK || t == CMARK_NODE_LINEBREAK;
}

// The blank after the colon is required: a text that begins ":x" starts no definition.
bool startsDefinition(cmark_node* node) {
  return cmark_node_get_type(node) == CMARK_NODE_TEXT && literalOf(node).starts_with(": ");
}

// The text of a node's inline descendants, without any decoration.
std::string plainText(cmark_node* node) {
  std::string text;
  IterPtr it(cmark_iter_new(node));
  cmark_event_type ev;
  while ((ev = cmark_iter_next(it.get())) != CMARK_EVENT_DONE) {
    cmark_node* n = cmark_iter_get_node(it.get());
    if (ev != CMARK_EVENT_ENTER) continue;
    // Code counts as text, while inline HTML adds nothing. A line end becomes one blank so that
    // the words around it stay apart.
    auto t = cmark_node_get_type(n);
    if (t == CMARK_NODE_TEXT || t == CMARK_NODE_CODE) text += literalOf(n);
    if (isLineEnd(n)) text += ' ';
  }
  return text;
}

// Blanks and slashes are dropped and case is folded before comparing, so "<br>", "<BR/>" and "<br
// />" all match. A tag with attributes does not.
bool isLineBreakTag(std::string_view html) {
  std::string tag;
  for (char c : html) {
    if (c != ' ' && c != '/') tag += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return tag == "<br>";
}

// The address to show after a link's text, or "" for none.
std::string linkAddressShown(const MarkdownStyle& style, cmark_node* link) {
  std::string url(urlOf(link));
  if (url.empty()) return "";
  if (url.starts_with('#') && !style.linkShowFragmentAddress) return "";
  // An address that only repeats the link's text is left out. The two prefixes cover autolinks,
  // where the parser adds the scheme to a bare www name or a mail address.
  if (!style.linkRepeatAddress) {
    std::string text = plainText(link);
    if (text == url || "http://" + text == url || "mailto:" + text == url) return "";
  }
  return url;
}

}  // namespace

// The view points into the node's own memory, so it is valid only while the node lives unchanged.
// A node without a literal gives an empty view, which spares callers the null test.
std::string_view literalOf(cmark_node* node) {
  const char* s = cmark_node_get_literal(node);
  return s ? std::string_view(s) : std::string_view();
}

std::string_view urlOf(cmark_node* node) {
  const char* s = cmark_node_get_url(node);
  return s ? std::string_view(s) : std::string_view();
}

// Node types of the cmark extensions are registered at run time and have no constants to switch
// on, so they are told apart by name.
bool hasTypeString(cmark_node* node, const char* name) {
  const char* s = cmark_node_get_type_string(node);
  return s && std::strcmp(s, name) == 0;
}

// A paragraph of a term line followed by a line beginning with ": ".
bool isDefinitionList(cmark_node* paragraph) {
  cmark_node* first = cmark_node_first_child(paragraph);
  if (!first || startsDefinition(first)) return false;
  // The first line end decides, and only direct children are looked at. "Term", a soft break and
  // ": meaning" make a definition list; if the second line is ordinary text, a later ": " line
  // does not.
  for (cmark_node* n = first; n; n = cmark_node_next(n)) {
    if (isLineEnd(n)) return cmark_node_next(n) && startsDefinition(cmark_node_next(n));
  }
  return false;
}

// The inline children of `parent` as words. `lead` comes first, then the
// affix prefix, the content and the affix suffix.
InlineText collectInlines(const MarkdownStyle& style, cmark_node* parent, std::string_view lead,
                          const MarkdownAffix& affix, bool definitions) {
  // One walk over the tree in document order: containers are met twice, on entering and leaving,
  // which is where their prefix and suffix go, while leaves are met once.
  InlineText out;
  out.add(lead);
  out.add(affix.prefix);
  // Each link outside an image pushes an entry on entering, even an empty one, so that leaving it
  // can pop its own.
  std::vector<std::string> linkAddresses;
  int imageDepth = 0;

  IterPtr it(cmark_iter_new(parent));
  cmark_event_type ev;
  while ((ev = cmark_iter_next(it.get())) != CMARK_EVENT_DONE) {
    cmark_node* n = cmark_iter_get_node(it.get());
    if (n == parent) continue;
    bool enter = ev == CMARK_EVENT_ENTER;
    auto type = cmark_node_get_type(n);
    // Taken before this event changes imageDepth, so the outermost image itself still counts as
    // decorated.
    bool plain = imageDepth > 0;  // alternative text: no decoration

    if (type == CMARK_NODE_TEXT) {
      std::string_view text = literalOf(n);
      // A definition must be a direct child right after a line end; a ": " within emphasis or in
      // the middle of a line stays text. The two characters are removed because renderInlineText
      // puts the style's definitionMarker in their place.
      if (definitions && cmark_node_parent(n) == parent && cmark_node_previous(n) &&
          isLineEnd(cmark_node_previous(n)) && text.starts_with(": ")) {
        out.startDefinition();
        text.remove_prefix(2);
      }
      out.add(dropControls(text));
    } else if (type == CMARK_NODE_CODE) {
      if (!plain) out.add(style.code.prefix);
      out.add(dropControls(literalOf(n)));
      if (!plain) out.add(style.code.suffix);
    } else if (type == CMARK_NODE_SOFTBREAK) {
      // Definitions start at a line end; the text node that follows does it.
      out.endWord();
    } else if (type == CMARK_NODE_LINEBREAK) {
      // A hard break before a definition only ends the word, as startDefinition makes the split
      // when the next text node comes.
      bool beforeDefinition = definitions && cmark_node_next(n) && startsDefinition(cmark_node_next(n));
      if (plain || beforeDefinition) {
        out.endWord();
      } else {
        out.lineBreak();
      }
    } else if (type == CMARK_NODE_HTML_INLINE) {
      // Other inline tags are dropped, but the text between them comes as nodes of its own and is
      // kept.
      if (isLineBreakTag(literalOf(n))) {
        plain ? out.endWord() : out.lineBreak();
      }
    } else if (type == CMARK_NODE_EMPH || type == CMARK_NODE_STRONG ||
               hasTypeString(n, "strikethrough")) {
      if (plain) continue;
      const MarkdownAffix& a = type == CMARK_NODE_EMPH     ? style.emphasis
                               : type == CMARK_NODE_STRONG ? style.strong
                                                           : style.strikethrough;
      out.add(enter ? a.prefix : a.suffix);
    } else if (type == CMARK_NODE_LINK) {
      // Skipped on both entering and leaving, so the address stack stays balanced inside an image.
      if (plain) continue;
      if (enter) {
        // Worked out on entering but written on leaving, so that the address follows the link's
        // text.
        linkAddresses.push_back(linkAddressShown(style, n));
        continue;
      }
      std::string address = std::move(linkAddresses.back());
      linkAddresses.pop_back();
      if (address.empty()) continue;
      out.add(style.linkAddress.prefix);
      out.glue(dropControls(address), true);
      out.add(style.linkAddress.suffix);
    } else if (type == CMARK_NODE_IMAGE) {
      if (enter) {
        // Images can nest in alternative text. The count lets only the outermost write affixes and
        // an address; an inner one leaves just its text.
        if (imageDepth++ == 0) out.add(style.image.prefix);
        continue;
      }
      if (--imageDepth > 0) continue;
      out.add(style.image.suffix);
      std::string url = dropControls(urlOf(n));
      // An image without an address still has its suffix, but the address affixes are left out
      // too.
      if (url.empty()) continue;
      out.add(style.imageAddress.prefix);
      out.glue(url, true);
      out.add(style.imageAddress.suffix);
    }
  }
  // Comes after the whole content, so in a definition list it ends the last definition, not the
  // term.
  out.add(affix.suffix);
  out.finish();
  return out;
}

}  // namespace quarnel::markdown
