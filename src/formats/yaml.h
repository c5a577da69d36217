// A YAML document read into a plain tree, with anchors, aliases and merge
// keys ("<<") resolved as YAML 1.1 defines them: the form upstream release
// configurations are written in.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"

namespace quarnel {

struct YamlEntry;

/// One node of a resolved YAML document. Scalars keep their text as
/// written (no type resolution: "true", "1" and "~" stay text); a null is
/// an empty plain scalar or "~"/"null" written plainly. Mapping entries
/// keep the document's order, merged entries at the place of their "<<".
struct YamlNode {
  enum class Kind { null, scalar, sequence, mapping };
  Kind kind = Kind::null;
  std::string scalar;
  std::vector<YamlNode> items;                             ///< a sequence's
  std::vector<YamlEntry> entries;  ///< a mapping's

  /// The entry with this key, or nullptr (also for a node not a mapping).
  const YamlNode* find(std::string_view key) const;
};

/// One entry of a mapping: its key and value.
struct YamlEntry {
  std::string first;
  YamlNode second;
};

/// Bounds of one read: the text's size, the nesting depth (aliases and
/// merges included), and the nodes of the expanded tree, so that aliases
/// of aliases cannot expand exponentially.
struct YamlBounds {
  size_t maxBytes = 1 << 20;
  int maxDepth = 64;
  size_t maxNodes = 50000;
};

/// Reads the first document of `text`. Merge keys: the value of a plain
/// "<<" key is a mapping or a sequence of mappings; their entries are added
/// where the mapping has no such key (explicit keys win, and of several
/// merged mappings the earlier wins), each merged mapping's own merges
/// resolved first. A quoted "<<" is an ordinary key. Keys must be scalars
/// and appear once. Errors (one line each, with the line and column where
/// the parser gives them): "larger than <n> bytes", "yaml: line <l>, column
/// <c>: <reason>", "line <l>: merge value is not a mapping or a sequence of
/// mappings", "line <l>: key \"k\" appears twice", "line <l>: a key that is
/// not a scalar", "nested deeper than <n> levels", "more than <n> nodes".
/// Never throws. Pure; safe from several threads.
Result<YamlNode> readYaml(std::string_view text, const YamlBounds& bounds = {});

}  // namespace quarnel
