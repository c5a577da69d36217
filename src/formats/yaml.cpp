// YAML through yaml-cpp, which resolves aliases (an alias is the anchored
// node itself, shared) but not merge keys: the tree is copied into plain
// nodes here, merges applied on the way, with the depth and node count
// bounded because shared nodes can be reached many times.
#include "formats/yaml.h"

#include <yaml-cpp/yaml.h>

#include <exception>
#include <set>

#include "platform/format.h"

namespace quarnel {

const YamlNode* YamlNode::find(std::string_view key) const {
  for (const auto& [k, v] : entries) {
    if (k == key) return &v;
  }
  return nullptr;
}

namespace {

struct Copier {
  const YamlBounds& bounds;
  size_t nodes = 0;
};

std::string lineOf(const YAML::Node& node) {
  const YAML::Mark mark = node.Mark();
  if (mark.is_null()) return "";
  return fmt::format("line {}: ", mark.line + 1);
}

bool isMergeKey(const YAML::Node& key) {
  if (!key.IsScalar()) return false;
  const std::string& tag = key.Tag();
  if (tag == "tag:yaml.org,2002:merge") return true;
  return tag == "?" && key.Scalar() == "<<";
}

Result<YamlNode> copyNode(Copier& c, const YAML::Node& node, int depth);

// The mappings a "<<" value names, each with its own merges resolved.
Result<std::vector<YamlNode>> mergedMappings(Copier& c, const YAML::Node& value, int depth) {
  const Error notMapping =
      makeError(lineOf(value) + "merge value is not a mapping or a sequence of mappings");
  std::vector<YamlNode> out;
  if (value.IsMap()) {
    auto one = copyNode(c, value, depth + 1);
    if (!one.ok()) return one.error();
    out.push_back(std::move(*one));
    return out;
  }
  if (!value.IsSequence()) return notMapping;
  for (const auto& item : value) {
    if (!item.IsMap()) return notMapping;
    auto one = copyNode(c, item, depth + 2);
    if (!one.ok()) return one.error();
    out.push_back(std::move(*one));
  }
  return out;
}

Result<YamlNode> copyMapping(Copier& c, const YAML::Node& node, int depth) {
  // Explicit keys first: they win over every merged entry, wherever the
  // "<<" stands.
  std::set<std::string, std::less<>> explicitKeys;
  for (const auto& entry : node) {
    if (!entry.first.IsScalar()) return makeError(lineOf(entry.first) + "a key that is not a scalar");
    if (isMergeKey(entry.first)) continue;
    if (!explicitKeys.insert(entry.first.Scalar()).second) {
      return makeError(lineOf(entry.first) + "key " + quote(entry.first.Scalar()) + " appears twice");
    }
  }
  YamlNode out;
  out.kind = YamlNode::Kind::mapping;
  std::set<std::string, std::less<>> merged;
  for (const auto& entry : node) {
    if (!isMergeKey(entry.first)) {
      auto value = copyNode(c, entry.second, depth + 1);
      if (!value.ok()) return value.error();
      out.entries.push_back({entry.first.Scalar(), std::move(*value)});
      continue;
    }
    auto sources = mergedMappings(c, entry.second, depth);
    if (!sources.ok()) return sources.error();
    for (auto& source : *sources) {
      for (auto& [key, value] : source.entries) {
        if (explicitKeys.count(key) != 0 || !merged.insert(key).second) continue;
        out.entries.push_back({key, std::move(value)});
      }
    }
  }
  return out;
}

Result<YamlNode> copyNode(Copier& c, const YAML::Node& node, int depth) {
  if (depth > c.bounds.maxDepth) {
    return makeError(fmt::format("nested deeper than {} levels", c.bounds.maxDepth));
  }
  if (++c.nodes > c.bounds.maxNodes) return makeError(fmt::format("more than {} nodes", c.bounds.maxNodes));
  YamlNode out;
  switch (node.Type()) {
    case YAML::NodeType::Scalar:
      out.kind = YamlNode::Kind::scalar;
      out.scalar = node.Scalar();
      return out;
    case YAML::NodeType::Sequence:
      out.kind = YamlNode::Kind::sequence;
      for (const auto& item : node) {
        auto value = copyNode(c, item, depth + 1);
        if (!value.ok()) return value.error();
        out.items.push_back(std::move(*value));
      }
      return out;
    case YAML::NodeType::Map:
      return copyMapping(c, node, depth);
    default:
      return out;
  }
}

}  // namespace

Result<YamlNode> readYaml(std::string_view text, const YamlBounds& bounds) {
  if (text.size() > bounds.maxBytes) return makeError(fmt::format("larger than {} bytes", bounds.maxBytes));
  try {
    const YAML::Node root = YAML::Load(std::string(text));
    Copier copier{bounds};
    return copyNode(copier, root, 0);
  } catch (const YAML::Exception& e) {
    // yaml-cpp's messages quote the offending character as it is: a
    // control character there must not end the one line an error is.
    if (e.mark.is_null()) return makeError("yaml: " + terminalSafe(e.msg));
    return makeError(fmt::format("yaml: line {}, column {}: {}", e.mark.line + 1, e.mark.column + 1, terminalSafe(e.msg)));
  } catch (const std::exception& e) {
    return makeError("yaml: " + terminalSafe(e.what()));
  }
}

}  // namespace quarnel
