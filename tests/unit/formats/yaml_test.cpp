// YAML read into plain nodes: anchors, aliases and "<<" merges resolved,
// bounds on size, depth and expansion.
#include "formats/yaml.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quarnel {
namespace {

// A compact, order-keeping rendering of a node for whole-tree comparisons.
std::string render(const YamlNode& node) {
  // A null prints as ~ and a scalar as its bare text, so the quoted 'null' in the cases below
  // shows as null while a real null shows as ~. Nothing is quoted: a scalar whose text is ~ would
  // look like a null here.
  switch (node.kind) {
    case YamlNode::Kind::null: return "~";
    case YamlNode::Kind::scalar: return node.scalar;
    case YamlNode::Kind::sequence: {
      std::string out = "[";
      for (size_t i = 0; i < node.items.size(); ++i) out += (i ? " " : "") + render(node.items[i]);
      return out + "]";
    }
    case YamlNode::Kind::mapping: {
      std::string out = "{";
      for (size_t i = 0; i < node.entries.size(); ++i) {
        // Entries print in stored order, so every comparison checks order too. A merged key stands
        // where the "<<" stood, and an explicit key keeps its own place: in the release
        // configuration case the second build gives ldflags, id, goos, because its own goos,
        // written last, replaces the merged one.
        out += (i ? " " : "") + node.entries[i].first + ":" + render(node.entries[i].second);
      }
      return out + "}";
    }
  }
  // Reached only when kind holds a value outside the four above.
  return "?";
}

TEST(ReleaseYaml, AnchorsAliasesAndMerges) {
  struct Case {
    const char* name;
    std::string yaml;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"alias of a scalar and of a sequence", "a: &x hi\nb: *x\nc: &l [1, 2]\nd: *l\n", "{a:hi b:hi c:[1 2] d:[1 2]}"},
      {"merge of one mapping", "base: &b {x: 1, y: 2}\nm:\n  <<: *b\n  z: 3\n", "{base:{x:1 y:2} m:{x:1 y:2 z:3}}"},
      {"explicit key wins, before the merge", "b: &b {x: 1, y: 2}\nm:\n  x: 9\n  <<: *b\n",
       "{b:{x:1 y:2} m:{x:9 y:2}}"},
      {"explicit key wins, after the merge", "b: &b {x: 1, y: 2}\nm:\n  <<: *b\n  y: 8\n",
       "{b:{x:1 y:2} m:{x:1 y:8}}"},
      {"a list of mappings: the earlier wins", "a: &a {k: a1, p: a}\nb: &b {k: b1, q: b}\nm: {<<: [*a, *b]}\n",
       "{a:{k:a1 p:a} b:{k:b1 q:b} m:{k:a1 p:a q:b}}"},
      {"nested: a merged mapping's own merge resolved first",
       "a: &a {x: 1}\nb: &b {<<: *a, y: 2}\nm: {<<: *b, z: 3}\n", "{a:{x:1} b:{x:1 y:2} m:{x:1 y:2 z:3}}"},
      {"merge of an inline mapping", "m:\n  <<: {x: 1}\n  y: 2\n", "{m:{x:1 y:2}}"},
      {"a quoted << is an ordinary key", "m:\n  \"<<\": {x: 1}\n", "{m:{<<:{x:1}}}"},
      {"merged values are deep copies, not merged further", "a: &a {x: {p: 1}}\nm: {<<: *a, x: {q: 2}}\n",
       "{a:{x:{p:1}} m:{x:{q:2}}}"},
      {"the release configuration idiom: anchor inside a list, merged in the next item",
       "builds:\n  - <<: &defaults\n      ldflags: [-s]\n      goos: [linux]\n    id: one\n"
       "  - <<: *defaults\n    id: two\n    goos: [darwin]\n",
       "{builds:[{ldflags:[-s] goos:[linux] id:one} {ldflags:[-s] id:two goos:[darwin]}]}"},
      {"scalars keep their text, null stays null", "a: true\nb: 010\nc: ~\nd:\ne: 'null'\n",
       "{a:true b:010 c:~ d:~ e:null}"},
      {"only the first document", "a: 1\n---\nb: 2\n", "{a:1}"},
  };
  for (const auto& c : cases) {
    auto node = readYaml(c.yaml);
    // Must come before *node, which needs a successful read. A failure here ends the whole test,
    // so later cases do not run, while a wrong rendering on the next line lets the loop go on.
    ASSERT_TRUE(node.ok()) << c.name << ": " << node.error().message();
    EXPECT_EQ(render(*node), c.want) << c.name;
  }
}

// The wanted text shows two sources of refusal: messages that start with "yaml:" carry a line and
// a column, the others start with the line alone. For a repeated key that is the line of the
// second one, 3 in the case below. The raw byte 0x01 has to come out as the four characters \x01,
// so the message stays printable on one line.
TEST(ReleaseYaml, RefusedWithOneLine) {
  struct Case {
    const char* name;
    std::string yaml;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"merge of a scalar", "a: 1\nm:\n  <<: 5\n", "line 3: merge value is not a mapping or a sequence of mappings"},
      {"merge of a list holding a scalar", "a: &a {x: 1}\nm:\n  <<: [*a, 3]\n",
       "line 3: merge value is not a mapping or a sequence of mappings"},
      {"a key twice", "a: 1\nb: 2\na: 3\n", "line 3: key \"a\" appears twice"},
      {"a key that is a mapping", "? {a: 1}\n: 2\n", "line 1: a key that is not a scalar"},
      {"syntax", "a: [1, 2\n", "yaml: line 2, column 1: end of sequence flow not found"},
      {"a control character in yaml-cpp's message", std::string("a: \"\\\x01\"\n"),
       "yaml: line 1, column 7: unknown escape character: \\x01"},
      {"an unknown alias", "a: *nowhere\n", "yaml: line 1, column 4: the referenced anchor is not defined"},
  };
  for (const auto& c : cases) {
    auto node = readYaml(c.yaml);
    ASSERT_FALSE(node.ok()) << c.name;
    EXPECT_EQ(node.error().message(), c.want) << c.name;
  }
}

TEST(ReleaseYaml, BoundedInSizeDepthAndExpansion) {
  YamlBounds small;
  small.maxBytes = 10;
  // The text is 15 bytes long against a bound of 10. The other bounds keep their defaults.
  auto tooLarge = readYaml("a: 12345678901\n", small);
  ASSERT_FALSE(tooLarge.ok());
  EXPECT_EQ(tooLarge.error().message(), "larger than 10 bytes");

  // The brackets are balanced, so this is valid YAML and the refusal comes from the depth bound:
  // 100 levels against the default of 64.
  auto deep = readYaml(std::string(100, '[') + std::string(100, ']'));
  ASSERT_FALSE(deep.ok());
  EXPECT_EQ(deep.error().message(), "nested deeper than 64 levels");

  // Nesting as deep as the size bound allows ends in the parser's own
  // depth guard or in ours, without exhausting the stack.
  std::string dashes;
  for (int i = 0; i < 250000; ++i) dashes += "- ";
  // All three texts must stay within the default size bound, or they would be refused for their
  // size and never reach the nesting: 1048575 bytes, 300003 bytes and 500001 bytes.
  for (const std::string& text : {std::string((1 << 20) - 1, '['), "a: " + std::string(300000, '{'), dashes + "x"}) {
    auto nested = readYaml(text);
    ASSERT_FALSE(nested.ok()) << text.substr(0, 10);
    // Only the prefix is compared, so the parser's wording and position are free to differ between
    // the three texts.
    EXPECT_EQ(nested.error().message().substr(0, 5), "yaml:") << nested.error().message();
  }

  // Each level doubles what the aliases reach: 2^30 nodes if expanded.
  std::string laughs = "a0: &a0 [x, x]\n";
  // For i = 1 this appends "a1: &a1 [*a0, *a0]". The whole text stays below 1 KB and a30 nests
  // only 31 sequences, so neither the size nor the depth bound can fire first. a15 alone would
  // hold 2^16 = 65536 scalars, already past the 50000 allowed.
  for (int i = 1; i <= 30; ++i) {
    laughs += "a" + std::to_string(i) + ": &a" + std::to_string(i) + " [*a" + std::to_string(i - 1) + ", *a" +
              std::to_string(i - 1) + "]\n";
  }
  auto expanded = readYaml(laughs);
  ASSERT_FALSE(expanded.ok());
  EXPECT_EQ(expanded.error().message(), "more than 50000 nodes");

  // A merge that reaches its own mapping ends at the depth bound.
  auto cycle = readYaml("a: &a\n  b: 1\n  c: *a\n");
  ASSERT_FALSE(cycle.ok());
  EXPECT_EQ(cycle.error().message(), "nested deeper than 64 levels");
}

}  // namespace
}  // namespace quarnel
