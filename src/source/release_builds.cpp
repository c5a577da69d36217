// Upstream's release builds as commands. Everything here is data from a
// hostile file: values are checked against what a spec line can carry,
// and whatever is not used is named in a comment instead of being guessed at.
#include "source/release_builds.h"

#include <algorithm>
#include <array>
#include <utility>

#include "formats/yaml.h"
#include "formats/release_template.h"
#include "platform/format.h"
#include "platform/fs.h"
#include "source/architectures.h"

namespace quarnel {
namespace {

// 1 MiB, used twice: as the limit when the file is read and as the parser's own bound, which also
// holds for text that did not come from a file.
constexpr size_t kMaxConfigBytes = 1 << 20;

// An outside value as a comment shows it: Go's %q form, cut.
std::string shown(std::string_view value) {
  if (value.size() <= 100) return quote(value);
  // The cut comes before the quoting, so an escape sequence is never split. The dots stand outside
  // the quotes and cannot be taken for part of the value.
  return quote(value.substr(0, 100)) + "...";
}

bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// False for an empty string, so callers need no separate test for one. Letters and digits are
// compared as ASCII ranges, which keeps the answer independent of the locale.
bool onlyChars(std::string_view s, std::string_view extra) {
  for (char c : s) {
    const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!alnum && extra.find(c) == std::string_view::npos) return false;
  }
  return !s.empty();
}

// One build entry while it is being read. It only refers to the node and to the comment list, so
// both must outlive it. note() is for a build that goes on, leftOut() for one that yields no
// command; neither stops the reading, so the caller must still return.
struct Build {
  const YamlNode& node;
  std::string label;
  std::vector<std::string>& comments;
  void note(std::string_view text) const { comments.push_back(label + ": " + std::string(text)); }
  void leftOut(std::string_view why) const { comments.push_back(label + " left out: " + std::string(why)); }
};

// Fields at the top of the file have no label: "project_name is not a string" there, "build 1:
// binary is not a string" inside a build.
Error fieldError(std::string_view label, std::string_view key, std::string_view what) {
  if (label.empty()) return makeError(fmt::format("{} {}", key, what));
  return makeError(fmt::format("{}: {} {}", label, key, what));
}

// A scalar field; nullopt when absent or null.
Result<std::optional<std::string>> scalarField(const YamlNode& node, std::string_view key, std::string_view label) {
  const YamlNode* value = node.find(key);
  // A key with nothing after it counts as absent, but an empty string is a value: the optional is
  // then set and holds "".
  if (value == nullptr || value->kind == YamlNode::Kind::null) return std::optional<std::string>();
  if (value->kind != YamlNode::Kind::scalar) {
    return fieldError(label, key, "is not a string");
  }
  return std::optional<std::string>(value->scalar);
}

// A list of strings, or one string as a list of one; empty when absent.
Result<std::vector<std::string>> listField(const YamlNode& node, std::string_view key, std::string_view label) {
  const YamlNode* value = node.find(key);
  std::vector<std::string> out;
  if (value == nullptr || value->kind == YamlNode::Kind::null) return out;
  if (value->kind == YamlNode::Kind::scalar) return std::vector<std::string>{value->scalar};
  // Built up front because two places below return it. Null items are skipped, while a nested list
  // or mapping fails the whole field.
  const Error notList = fieldError(label, key, "is not a list of strings");
  if (value->kind != YamlNode::Kind::sequence) return notList;
  for (const auto& item : value->items) {
    if (item.kind == YamlNode::Kind::null) continue;
    if (item.kind != YamlNode::Kind::scalar) return notList;
    out.push_back(item.scalar);
  }
  return out;
}

TemplateFacts templateFacts(const CommitFacts& facts, std::string projectName) {
  TemplateFacts t;
  // Tag "v1.2.3" gives version "1.2.3" and keeps the tag as it is. Without a tag the version is
  // versionText and the tag reads "v0.0.0".
  t.version = facts.tag.empty() ? facts.versionText
                                : std::string(startsWith(facts.tag, "v") ? facts.tag.substr(1) : facts.tag);
  t.tag = facts.tag.empty() ? "v0.0.0" : facts.tag;
  t.fullCommit = facts.fullHash;
  t.shortCommit = facts.shortHash;
  t.commitTime = facts.commitTime;
  t.projectName = std::move(projectName);
  return t;
}

// CGO_ENABLED from env entries over `cgo`; the other entries are named.
void readEnv(const std::vector<std::string>& env, std::optional<bool>& cgo, const std::string& label,
             std::vector<std::string>& comments) {
  // `cgo` changes only on an exact match, so the last matching entry wins and a value passed in
  // survives when there is none. The label is put in front unchanged, so it must bring its own ":
  // " or be empty.
  for (const auto& entry : env) {
    if (entry == "CGO_ENABLED=0" || entry == "CGO_ENABLED=1") {
      cgo = entry.back() == '1';
    } else {
      comments.push_back(label + "env " + shown(entry) + " not used");
    }
  }
}

// The spellings accepted by Go's strconv.ParseBool. skipTrue and skipFalse are separate so that a
// value such as "yes" fits neither, and selected() can report it instead of guessing.
bool skipTrue(std::string_view v) { return v == "1" || v == "t" || v == "T" || v == "true" || v == "True" || v == "TRUE"; }
bool skipFalse(std::string_view v) {
  return v.empty() || v == "0" || v == "f" || v == "F" || v == "false" || v == "False" || v == "FALSE";
}

// One target of a build, as GoReleaser names its parts.
struct Target {
  std::string goos, goarch;
  bool variantDefault = true;  ///< the architecture's default variant (goamd64 v1 and the like)
};

// A GoReleaser target "linux_amd64_v1" and its first-class sets.
std::vector<Target> namedTargets(const std::string& t) {
  // Both set names expand to the same eight targets. Any other name is cut at "_": "linux_arm64"
  // gives linux and arm64, while a name without "_" gives no target at all.
  if (t == "go_first_class" || t == "go_118_first_class") {
    return {{"linux", "386"}, {"linux", "amd64"}, {"linux", "arm"}, {"linux", "arm64"}, {"darwin", "amd64"},
            {"darwin", "arm64"}, {"windows", "386"}, {"windows", "amd64"}};
  }
  std::vector<std::string_view> parts = split(t, '_');
  if (parts.size() < 2) return {};
  return {{std::string(parts[0]), std::string(parts[1]), parts.size() < 3 || parts[2] == "v1"}};
}

// Whether an ignore entry names the target: every field it gives matches.
bool ignores(const YamlNode& entry, const Target& t) {
  // A field the entry lacks, or one that is not a scalar, sets no condition. An entry with only
  // "goos: windows" therefore matches windows on every architecture, and an empty mapping matches
  // every target.
  if (entry.kind != YamlNode::Kind::mapping) return false;
  auto field = [&entry](std::string_view key) -> std::optional<std::string> {
    const YamlNode* v = entry.find(key);
    if (v == nullptr || v->kind != YamlNode::Kind::scalar) return std::nullopt;
    return v->scalar;
  };
  if (auto os = field("goos"); os && *os != t.goos) return false;
  if (auto arch = field("goarch"); arch && *arch != t.goarch) return false;
  // A variant named other than the default one leaves the default built.
  if (auto amd64 = field("goamd64"); amd64 && *amd64 != "v1") return false;
  // An entry that names one of these variants covers just part of an architecture, so it does not
  // remove the target as a whole.
  for (std::string_view key : {"goarm", "gomips", "goarm64", "goppc64", "goriscv64", "go386", "gomips64"}) {
    if (field(key)) return false;
  }
  return true;
}

bool distributionArch(std::string_view goarch) {
  return std::find(kDistributionGoarch.begin(), kDistributionGoarch.end(), goarch) != kDistributionGoarch.end();
}

std::string distributionArchList() {
  std::string out;
  for (size_t i = 0; i < kDistributionGoarch.size(); ++i) {
    // The separator goes before each element but the first: one name stands alone, two read "a or
    // b", three read "a, b or c".
    out += (i == 0 ? "" : i + 1 == kDistributionGoarch.size() ? " or " : ", ") + std::string(kDistributionGoarch[i]);
  }
  return out;
}

// The targets of a build: `targets` when given (GoReleaser then reads no
// goos, goarch or ignore), else goos x goarch less the ignored ones.
std::vector<Target> buildTargets(const std::vector<std::string>& goos, const std::vector<std::string>& goarch,
                                 const std::vector<std::string>& targets, const YamlNode* ignore) {
  std::vector<Target> out;
  // The two ways exclude each other. If no name in `targets` can be split, the result is empty,
  // and selected() then reports the build as not made for linux.
  if (!targets.empty()) {
    for (const auto& t : targets) {
      for (auto& one : namedTargets(t)) out.push_back(std::move(one));
    }
    return out;
  }
  // Each missing list gets its own default: "goos: [linux]" alone gives linux on 386, amd64 and
  // arm64, three targets. With both lists missing there are nine, before `ignore` is applied.
  const std::vector<std::string> oses = goos.empty() ? std::vector<std::string>{"linux", "darwin", "windows"} : goos;
  const std::vector<std::string> arches =
      goarch.empty() ? std::vector<std::string>{"386", "amd64", "arm64"} : goarch;
  for (const auto& os : oses) {
    for (const auto& arch : arches) {
      Target t{os, arch};
      const bool ignored = ignore != nullptr && ignore->kind == YamlNode::Kind::sequence &&
                           std::any_of(ignore->items.begin(), ignore->items.end(),
                                       [&t](const YamlNode& e) { return ignores(e, t); });
      if (!ignored) out.push_back(std::move(t));
    }
  }
  return out;
}

// Whether the build is a Linux Go build that is not skipped; what is
// left out says why.
Result<bool> selected(const Build& b) {
  // The checks run from builder to skip to targets, and the first one that excludes the build ends
  // the reading. A malformed goos in a skipped build is therefore no error, while a malformed
  // field reached before that fails the whole configuration.
  auto builder = scalarField(b.node, "builder", b.label);
  if (!builder.ok()) return builder.error();
  if (*builder && **builder != "go") {
    b.leftOut("builder " + shown(**builder) + " is not go");
    return false;
  }
  auto skip = scalarField(b.node, "skip", b.label);
  if (!skip.ok()) return skip.error();
  // A template is not evaluated here. Building is the choice when in doubt, and the comment lets
  // the packager see it; the same goes for a value not understood.
  if (*skip && (*skip)->find("{{") != std::string::npos) {
    b.note("skip " + shown(**skip) + " is a template: built");
  } else if (*skip && skipTrue(**skip)) {
    b.leftOut("skip is " + shown(**skip));
    return false;
  } else if (*skip && !skipFalse(**skip)) {
    b.note("skip " + shown(**skip) + " not understood: built");
  }
  auto goos = listField(b.node, "goos", b.label);
  if (!goos.ok()) return goos.error();
  auto goarch = listField(b.node, "goarch", b.label);
  if (!goarch.ok()) return goarch.error();
  auto targets = listField(b.node, "targets", b.label);
  if (!targets.ok()) return targets.error();
  const std::vector<Target> all = buildTargets(*goos, *goarch, *targets, b.node.find("ignore"));
  auto linux = [](const Target& t) { return t.goos == kDistributionGoos; };
  // The test after this one would exclude the same builds. This one comes first only to give the
  // more exact reason when linux is missing altogether.
  if (std::none_of(all.begin(), all.end(), linux)) {
    b.leftOut("not built for linux");
    return false;
  }
  if (std::none_of(all.begin(), all.end(), [&](const Target& t) { return linux(t) && distributionArch(t.goarch); })) {
    b.leftOut("not built for linux on " + distributionArchList());
    return false;
  }
  return true;
}

// The installed name: the last element of `binary` (templates expanded).
Result<std::optional<std::string>> commandName(const Build& b, const TemplateFacts& facts) {
  auto binary = scalarField(b.node, "binary", b.label);
  if (!binary.ok()) return binary.error();
  // Without `binary` the command takes the project name. That name passes through the same
  // expansion and the same checks as a written one.
  const std::string written = binary->value_or(facts.projectName);
  auto expanded = expandTemplates(written, facts);
  if (!expanded.ok()) {
    b.leftOut("binary " + shown(written) + ": " + expanded.error().message());
    return std::optional<std::string>();
  }
  std::string name = *expanded;
  while (!name.empty() && name.back() == '/') name.pop_back();
  // "bin/gh/" has lost its final slash by now and gives "gh". With no slash left, rfind returns
  // npos, and npos + 1 is 0, so the whole name is kept.
  name = name.substr(name.rfind('/') + 1);
  // onlyChars comes first because it refuses an empty name, which makes name[0] valid. The ban on
  // a leading dot also covers "." and "..", and a leading dash would read as an option.
  if (!onlyChars(name, "._+-") || name[0] == '.' || name[0] == '-' || name.size() > 200) {
    b.leftOut("binary " + shown(*expanded) + " is no file name a package can install");
    return std::optional<std::string>();
  }
  return std::optional<std::string>(name);
}

// The package directory from dir and main, relative to the repository.
Result<std::optional<std::string>> commandPackage(const Build& b) {
  auto dir = scalarField(b.node, "dir", b.label);
  if (!dir.ok()) return dir.error();
  auto main = scalarField(b.node, "main", b.label);
  if (!main.ok()) return main.error();
  const std::string mainPath = main->value_or(".");
  const std::string written = *dir ? **dir + "/" + mainPath : mainPath;  // as the comments show it
  // Tested on the values as written, before they are joined: afterwards a leading slash in `main`
  // could no longer be told from the separator.
  if (startsWith(dir->value_or("."), "/") || startsWith(mainPath, "/")) {
    b.leftOut("main " + shown(written) + " is outside the repository");
    return std::optional<std::string>();
  }
  std::string path = joinPath(dir->value_or("."), mainPath);
  // A path to a Go file stands for its directory: "cmd/gh/main.go" becomes "cmd/gh", and "main.go"
  // becomes ".". The size test keeps a bare ".go" from counting as a file.
  if (path.size() > 3 && path.substr(path.size() - 3) == ".go") {
    const size_t slash = path.rfind('/');
    path = slash == std::string::npos ? "." : path.substr(0, slash);
  }
  if (path.find("{{") != std::string::npos || !onlyChars(path, "/._~+-")) {
    b.leftOut("main " + shown(written) + " is not a package directory");
    return std::optional<std::string>();
  }
  // Only a whole ".." element at the front counts as leaving the repository, so a directory called
  // "..x" passes.
  if (path == ".." || startsWith(path, "../")) {
    b.leftOut("main " + shown(written) + " is outside the repository");
    return std::optional<std::string>();
  }
  return std::optional<std::string>(path);
}

// Tags may be separated by commas or blanks: "netgo,osusergo netgo" adds netgo and osusergo once
// each, in that order. One template anywhere drops the whole value, since it could expand to
// several tags.
void addTags(const Build& b, std::string_view value, std::vector<std::string>& tags) {
  if (value.find("{{") != std::string_view::npos) {
    b.note("tags " + shown(value) + " dropped: a template");
    return;
  }
  std::string text(value);
  for (char& c : text) {
    if (c == ',') c = ' ';
  }
  for (auto tag : splitFields(text)) {
    if (!onlyChars(tag, "_.")) {
      b.note("tag " + shown(tag) + " dropped");
    } else if (std::find(tags.begin(), tags.end(), tag) == tags.end()) {
      tags.emplace_back(tag);
    }
  }
}

std::optional<Error> readFlags(const Build& b, ReleaseCommand& command) {
  auto flags = listField(b.node, "flags", b.label);
  if (!flags.ok()) return flags.error();
  const std::vector<std::string>& items = *flags;
  for (size_t i = 0; i < items.size(); ++i) {
    const std::string& flag = items[i];
    // Go takes one dash or two, so "--tags=x" is reduced to "-tags=x" for the comparisons.
    // Comments still show the flag as written.
    const std::string bare = startsWith(flag, "--") ? flag.substr(1) : flag;
    if (bare == "-trimpath" || bare == "-trimpath=true") {
      // -trimpath is the only flag ever stored, so an empty list means that it has not been added
      // yet.
      if (command.flags.empty()) command.flags.push_back("-trimpath");
    } else if (startsWith(bare, "-tags=")) {
      addTags(b, std::string_view(bare).substr(6), command.tags);
    } else if (bare == "-tags" && i + 1 < items.size()) {
      // The tags stand in the next item, and ++i consumes it so that the loop does not read it as
      // a flag. A "-tags" at the very end has no value and falls through to the comment below.
      addTags(b, items[++i], command.tags);
    } else {
      b.note("flag " + shown(flag) + " not used");
    }
  }
  auto tags = listField(b.node, "tags", b.label);
  if (!tags.ok()) return tags.error();
  for (const auto& tag : *tags) addTags(b, tag, command.tags);
  return std::nullopt;
}

// Go's linker flags that take a value: "-X name=value" is one unit, so a
// value dropped takes its flag with it.
bool takesValue(std::string_view name) {
  // Names are given without dashes, and the array size must equal their number. With fewer names
  // the rest would be empty views, which match the empty name linkFlag gives to a word that is no
  // flag, and plain words would then swallow their neighbours.
  static constexpr std::array<std::string_view, 29> kNames = {
      "B",          "E",           "H",           "I",        "L",          "R",
      "T",          "X",           "benchmark",   "benchmarkprofile",       "buildid",
      "buildmode",  "cpuprofile",  "debugtextsize", "debugtramp", "extar",    "extld",
      "extldflags", "importcfg",   "installsuffix", "k",        "libgcc",     "linkmode",
      "memprofile", "memprofilerate", "o",         "pluginpath", "r",        "tmpdir"};
  return std::find(kNames.begin(), kNames.end(), name) != kNames.end();
}

struct LinkFlag {
  std::string name;         ///< without dashes and value; empty for a word not a flag
  std::string inlineValue;  ///< after "=", when there is one
  // Separates "-X=", whose value is empty, from "-X", whose value is the next word.
  // readLdflagsItem relies on it to decide whether to take that word too.
  bool hasValue = false;
};

// The cut is at the first "=", so "-X=main.a=b" has the name X and the value "main.a=b". A lone
// "-" or "--" is no flag and keeps the empty name.
LinkFlag linkFlag(std::string_view word) {
  LinkFlag flag;
  if (!startsWith(word, "-") || word == "-" || word == "--") return flag;
  word.remove_prefix(startsWith(word, "--") ? 2 : 1);
  const size_t eq = word.find('=');
  flag.name = std::string(word.substr(0, eq));
  if (eq != std::string_view::npos) {
    flag.hasValue = true;
    flag.inlineValue = std::string(word.substr(eq + 1));
  }
  return flag;
}

// Whether go's -ldflags quoting (a word quoted whole with ' or ") can
// carry the word.
bool goFlagsCanCarry(std::string_view word) {
  // The char is unsigned so that bytes of non-ASCII text, negative in a signed char, do not pass
  // for control characters.
  for (unsigned char c : word) {
    if (c < 0x20 || c == 0x7f) return false;
  }
  // Quotes are needed for an empty word, a blank inside or a quote at the start. Go knows no
  // escapes within them, so a word that needs quoting may hold one kind of quote but not both.
  const bool quoted = word.empty() || word.find_first_of(" \t") != std::string_view::npos || word[0] == '\'' ||
                      word[0] == '"';
  return !quoted || word.find('\'') == std::string_view::npos || word.find('"') == std::string_view::npos;
}

// A linker flag value a release stamps (a version, a commit, a date) is
// short: a longer one is a mistake or an attack, and would be near the
// kernel's limit for one argument (128 KiB) with a few of its kind.
constexpr size_t kMaxLdflagBytes = 4096;
// The whole -ldflags string is one argument of go: far below that limit.
constexpr size_t kMaxLdflagsBytes = 65536;

size_t totalBytes(const std::vector<std::string>& words) {
  size_t n = 0;
  // One more byte for each word stands for the blank that separates it from the next.
  for (const auto& w : words) n += w.size() + 1;
  return n;
}

// A word as go sees the flag it is: its quotes taken off.
std::string unquotedWord(const std::string& written) {
  auto words = splitFlagWords(written);
  // A word that cannot be split, or that splits into several, is returned as written; the result
  // serves only to recognise the flag.
  return words.ok() && words->size() == 1 ? words->front() : written;
}

// The words go takes from one group of written words after GoReleaser has
// expanded its templates and joined them with blanks: a template's value
// may split a word or end a quote, as it would upstream.
Result<std::vector<std::string>> expandedWords(const std::vector<std::string>& group, const TemplateFacts& facts) {
  std::vector<std::string> out;
  for (const auto& word : group) {
    // Expansion comes before the second split, so one written word can end up as none, one or
    // several. An error in any word fails the group, and the caller then drops flag and value
    // together.
    auto text = expandTemplates(word, facts);
    if (!text.ok()) return text.error();
    auto words = splitFlagWords(*text);
    if (!words.ok()) return words.error();
    out.insert(out.end(), words->begin(), words->end());
  }
  return out;
}

void readLdflagsItem(const Build& b, const std::string& item, const TemplateFacts& facts,
                     std::vector<std::string>& out) {
  auto words = splitFlagWords(item, true);
  if (!words.ok()) {
    b.note("ldflags " + shown(item) + " dropped: " + words.error().message());
    return;
  }
  const std::vector<std::string>& w = *words;
  for (size_t i = 0; i < w.size(); ++i) {
    std::vector<std::string> group{w[i]};
    const LinkFlag flag = linkFlag(unquotedWord(w[i]));
    // "-X main.version=1" becomes one group of two words, while "-X=main.version=1" already has
    // its value and leaves the next word alone. Every later check drops or keeps the group as a
    // whole.
    if (!flag.hasValue && takesValue(flag.name) && i + 1 < w.size()) group.push_back(w[++i]);
    if (flag.name == "s" || flag.name == "w") continue;  // the distribution keeps symbols for its debug packages
    const std::string written = group[0] + (group.size() > 1 ? " " + group[1] : "");
    auto expanded = expandedWords(group, facts);
    if (!expanded.ok()) {
      b.note("ldflag " + shown(written) + " dropped: " + expanded.error().message());
      continue;
    }
    if (expanded->empty()) continue;
    // Both spellings lead to the same value: "main.a=b" from the single word "-X=main.a=b" or from
    // the second word after "-X". The test for the builtBy stamp below thus works for either.
    const std::string value =
        flag.hasValue ? expanded->front().substr(expanded->front().find('=') + 1) : (expanded->size() > 1 ? (*expanded)[1] : "");
    if (flag.name == "X" && value == "main.builtBy=goreleaser") continue;
    if (std::any_of(expanded->begin(), expanded->end(), [](const std::string& x) { return x.size() > kMaxLdflagBytes; })) {
      b.note(fmt::format("ldflag {} dropped: a value over {} bytes", shown(written), kMaxLdflagBytes));
      continue;
    }
    if (!std::all_of(expanded->begin(), expanded->end(), goFlagsCanCarry)) {
      b.note("ldflag " + shown(written) + " dropped: go's -ldflags cannot carry it");
      continue;
    }
    // `out` gathers the flags of all ldflags items of the build, so the limit holds for their sum.
    // With 65000 bytes taken, a word of 600 brings 65601 and is dropped, but a later one of 100
    // brings 65101 and still fits.
    if (totalBytes(out) + totalBytes(*expanded) > kMaxLdflagsBytes) {
      b.note(fmt::format("ldflag {} dropped: the build's linker flags would pass {} bytes", shown(written),
                         kMaxLdflagsBytes));
      continue;
    }
    out.insert(out.end(), expanded->begin(), expanded->end());
  }
}

// These settings are not applied to the command, so each one present is reported. A list or
// mapping is named without its contents.
void noteUnused(const Build& b) {
  for (std::string_view key : {"hooks", "overrides", "buildmode", "command", "tool", "gobinary", "gcflags", "asmflags"}) {
    const YamlNode* value = b.node.find(key);
    if (value == nullptr || value->kind == YamlNode::Kind::null) continue;
    if (value->kind == YamlNode::Kind::scalar) {
      b.note(std::string(key) + " " + shown(value->scalar) + " not used");
    } else {
      b.note(std::string(key) + " not used");
    }
  }
}

Result<std::optional<ReleaseCommand>> readBuild(const Build& b, const TemplateFacts& facts,
                                                std::optional<bool> topCgo) {
  const std::optional<ReleaseCommand> none;
  auto chosen = selected(b);
  if (!chosen.ok()) return chosen.error();
  if (!*chosen) return none;
  auto name = commandName(b, facts);
  if (!name.ok()) return name.error();
  auto package = commandPackage(b);
  if (!package.ok()) return package.error();
  // Name and package are both worked out before this test, so a build with two faults gets a
  // comment for each.
  if (!*name || !*package) return none;
  ReleaseCommand command;
  command.name = std::move(**name);
  command.package = std::move(**package);
  if (auto err = readFlags(b, command)) return *err;
  auto ldflags = listField(b.node, "ldflags", b.label);
  if (!ldflags.ok()) return ldflags.error();
  // An empty list counts as no list. The default text goes through readLdflagsItem like a written
  // one, which removes -s, -w and the builtBy stamp and leaves three -X pairs for version, commit
  // and date.
  if (ldflags->empty()) {
    ldflags->push_back(
        "-s -w -X main.version={{.Version}} -X main.commit={{.Commit}} -X main.date={{.Date}} "
        "-X main.builtBy=goreleaser");
  }
  for (const auto& item : *ldflags) readLdflagsItem(b, item, facts, command.ldflags);
  auto env = listField(b.node, "env", b.label);
  if (!env.ok()) return env.error();
  // The file's top-level setting is the starting point and the build's own env can replace it:
  // "CGO_ENABLED=0" at the top and "CGO_ENABLED=1" in the build give true. With neither, the field
  // stays unset.
  command.cgoEnabled = topCgo;
  readEnv(*env, command.cgoEnabled, b.label + ": ", b.comments);
  noteUnused(b);
  return std::optional<ReleaseCommand>(std::move(command));
}

// project_name (its templates expanded), else the repository's name.
Result<std::string> projectName(const YamlNode& top, std::string_view repoName, const CommitFacts& facts,
                                std::vector<std::string>& comments) {
  auto written = scalarField(top, "project_name", "");
  if (!written.ok()) return written.error();
  if (!*written || (*written)->empty()) return std::string(repoName);
  // The project name is what is being worked out, so the templates see an empty one here. A failed
  // expansion costs only a comment, and the repository's name is used.
  auto expanded = expandTemplates(**written, templateFacts(facts, ""));
  if (!expanded.ok()) {
    comments.push_back("project_name " + shown(**written) + " not used: " + expanded.error().message());
    return std::string(repoName);
  }
  return *expanded;
}

// The result points into `top` and at `defaultBuild`, so both must outlive it. An empty or null
// `builds` counts as absent; any other kind that is not a list is an error.
Result<std::vector<const YamlNode*>> buildNodes(const YamlNode& top, const YamlNode& defaultBuild) {
  std::vector<const YamlNode*> out;
  const YamlNode* builds = top.find("builds");
  if (builds != nullptr && builds->kind == YamlNode::Kind::sequence) {
    for (const auto& item : builds->items) out.push_back(&item);
  } else if (builds != nullptr && builds->kind != YamlNode::Kind::null) {
    return makeError("builds is not a list");
  }
  if (out.empty()) out.push_back(&defaultBuild);  // no builds: one with every default
  return out;
}

// The index starts at 0 and the label at 1. Errors about `id` itself must use the number, since
// the name is not known yet.
Result<std::string> buildLabel(const YamlNode& build, size_t index) {
  const std::string numbered = fmt::format("build {}", index + 1);
  if (build.kind != YamlNode::Kind::mapping) return makeError(numbered + " is not a mapping");
  auto id = scalarField(build, "id", numbered);
  if (!id.ok()) return id.error();
  return *id ? "build " + shown(**id) : numbered;
}

}  // namespace

Result<ReleaseConfig> releaseConfigFromText(std::string file, std::string_view text, std::string_view repoName,
                                            const CommitFacts& facts) {
  YamlBounds bounds;
  bounds.maxBytes = kMaxConfigBytes;
  auto root = readYaml(text, bounds);
  if (!root.ok()) return root.error();
  YamlNode empty;
  empty.kind = YamlNode::Kind::mapping;
  // An empty document is treated as an empty mapping and so yields one default build. `top` refers
  // to `root` or `empty`, which both live until the function returns.
  const YamlNode& top = root->kind == YamlNode::Kind::null ? empty : *root;
  if (top.kind != YamlNode::Kind::mapping) return makeError("the configuration is not a mapping");
  ReleaseConfig config;
  config.file = std::move(file);
  auto project = projectName(top, repoName, facts, config.comments);
  if (!project.ok()) return project.error();
  // The project name must be settled first, because every template of the builds may refer to it.
  const TemplateFacts templates = templateFacts(facts, *project);
  auto env = listField(top, "env", "");
  if (!env.ok()) return env.error();
  std::optional<bool> topCgo;
  readEnv(*env, topCgo, "", config.comments);
  auto builds = buildNodes(top, empty);
  if (!builds.ok()) return builds.error();
  for (size_t i = 0; i < builds->size(); ++i) {
    const YamlNode& node = *(*builds)[i];
    auto label = buildLabel(node, i);
    if (!label.ok()) return label.error();
    const Build build{node, *label, config.comments};
    auto command = readBuild(build, templates, topCgo);
    if (!command.ok()) return command.error();
    if (!*command) continue;
    // Only the same name with the same package is a repeat; the earlier build's flags then stand.
    // The same name with another package stays in the list as a second command.
    const bool seen = std::any_of(config.commands.begin(), config.commands.end(), [&](const ReleaseCommand& c) {
      return c.name == (*command)->name && c.package == (*command)->package;
    });
    if (seen) {
      build.leftOut("the same command as an earlier build");
      continue;
    }
    config.commands.push_back(std::move(**command));
  }
  return config;
}

// The order is the order of precedence: readGoReleaserYaml uses the first name that exists.
const std::array<std::string_view, 6>& goReleaserFileNames() {
  static constexpr std::array<std::string_view, 6> kFiles = {
      ".config/goreleaser.yml", ".config/goreleaser.yaml", ".goreleaser.yml",
      ".goreleaser.yaml",       "goreleaser.yml",          "goreleaser.yaml"};
  return kFiles;
}

Result<std::optional<ReleaseConfig>> readGoReleaserYaml(const std::string& repoDir, std::string_view repoName,
                                                        const CommitFacts& facts) {
  // A .config that is no directory of the checkout itself (a symbolic
  // link could point anywhere on this machine) holds no configuration.
  auto configDir = statPath(joinPath(repoDir, ".config"), false);
  const bool configDirUsable = configDir.ok() && configDir->kind == EntryKind::directory;
  for (std::string_view name : goReleaserFileNames()) {
    if (startsWith(name, ".config/") && !configDirUsable) continue;
    const std::string file(name);
    const std::string path = joinPath(repoDir, file);
    auto info = statPath(path, false);
    if (!info.ok()) {
      // Only a missing file leads on to the next name. Any other failure, including a file that
      // does not parse, ends the search with an error, so a lower-ranking file never silently
      // replaces a broken one.
      if (isNotExist(info.error())) continue;
      return wrap(file, info.error());
    }
    if (info->kind != EntryKind::regular) return makeError(file + ": not a regular file");
    auto text = readFileUpTo(path, kMaxConfigBytes);
    if (!text.ok()) return wrap(file, text.error());
    auto config = releaseConfigFromText(file, *text, repoName, facts);
    if (!config.ok()) return wrap(file, config.error());
    return std::optional<ReleaseConfig>(std::move(*config));
  }
  // No file at all is an empty optional, unlike a configuration that was read but left no
  // commands.
  return std::optional<ReleaseConfig>();
}

}  // namespace quarnel
