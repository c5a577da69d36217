/*
 * Turns findings into one JSON text. For a package, packageRefs claims the bom-refs first; its
 * component, its dependency entry and its vulnerabilities then use the same strings, which is what
 * links the parts of the document. affectsById regroups the advisories from per module to per id,
 * so that an id gives one vulnerability with all the modules it touches. Modules are passed around
 * as indexes into PackageFindings::modules, and PackageRefs::modules runs parallel to it. The body
 * is built and dumped before the head, because the serial number is a hash of it.
 */
#include "audit/cyclonedx.h"

#include <nlohmann/json.hpp>

#include <map>
#include <set>

#include "formats/purl.h"
#include "formats/sha256.h"
#include "platform/format.h"

namespace quarnel {

namespace {

using Json = nlohmann::ordered_json;

// What a consumer's schema check accepts in a URL: an IRI has no blanks,
// controls or "<>\"{}|\\^`".
std::string iriText(std::string_view url) {
  std::string out;
  for (char c : url) {
    // Where char is signed, a byte such as 0xC3 is negative and would pass the test for controls
    // below; as unsigned it is kept, so UTF-8 text stays as it is.
    auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u == 0x7f || std::string_view("<>\"{}|\\^`").find(c) != std::string_view::npos) {
      // A blank becomes %20. The percent sign itself is not replaced, so escapes already in the
      // URL are not escaped twice.
      out += fmt::format("%{:02X}", u);
    } else {
      out += c;
    }
  }
  return out;
}

Json property(std::string_view name, std::string_view value) {
  Json p = Json::object();
  p["name"] = name;
  p["value"] = value;
  return p;
}

// Gives an empty array for an expression that isKnownLicence refuses; the callers then leave the
// "licenses" key out.
Json licences(const std::string& expression) {
  Json l = Json::array();
  if (isKnownLicence(expression)) l.push_back(Json{{"expression", expression}});
  return l;
}

// The bom-refs handed out so far: a second use of one gets "|2", "|3", ...
struct RefSet {
  std::set<std::string> used;
  std::string claim(const std::string& wanted) {
    std::string ref = wanted;
    // insert() reports whether the ref was new. With "x" and "x|2" taken, a third claim of "x"
    // tries both and gets "x|3".
    for (int n = 2; !used.insert(ref).second; ++n) ref = wanted + "|" + std::to_string(n);
    return ref;
  }
};

// The name, version and purl of a module as the package ships it: a
// replacement by a module is that module; one by a directory has no purl.
struct ModuleName {
  std::string name, version, purl;
};

ModuleName moduleName(const ShippedModule& m) {
  ModuleName n;
  // A replacement that is not `checked` is a directory. A module example.com/a replaced by ../fork
  // therefore keeps its own name and gets no purl, since a purl would point at code that is not
  // what is shipped.
  const bool byDirectory = !m.replacement.empty() && !m.checked;
  n.name = byDirectory ? m.module : m.checkPath;
  n.version = m.version;
  if (!byDirectory) n.purl = golangPurl(n.name, n.version);
  return n;
}

// States what the plain component fields cannot: where the module came from and how sure its data
// is. The flags are written just when they say something unusual, so a missing property means the
// normal case. The two replacement properties exclude each other through `checked`.
Json moduleProperties(const ShippedModule& m) {
  Json props = Json::array();
  props.push_back(property("quarnel:go:role", m.role == ModuleRole::own ? "own" : "bundled"));
  if (!m.replacement.empty() && m.checked) props.push_back(property("quarnel:go:replaces", m.module));
  if (!m.replacement.empty() && !m.checked) props.push_back(property("quarnel:go:replacement-directory", m.replacement));
  if (m.approximateModule) props.push_back(property("quarnel:go:module-approximate", "true"));
  if (m.approximateVersion) props.push_back(property("quarnel:go:version-approximate", "true"));
  // A single candidate is no choice and is left out; two are joined by a blank, as in "v1.0.0
  // v1.1.0".
  if (m.candidates.size() > 1) {
    std::string all;
    for (const auto& c : m.candidates) all += (all.empty() ? "" : " ") + c;
    props.push_back(property("quarnel:go:version-candidates", all));
  }
  if (!m.packagesKnown) props.push_back(property("quarnel:go:packages-known", "false"));
  return props;
}

Json moduleComponent(const ShippedModule& m, const std::string& ref, bool program) {
  const ModuleName n = moduleName(m);
  Json c = Json::object();
  // The comparison and the && bind tighter than the ?:, so just the own module of a program is an
  // application; a bundled module is a library even there.
  c["type"] = m.role == ModuleRole::own && program ? "application" : "library";
  c["bom-ref"] = ref;
  c["name"] = n.name;
  if (!n.version.empty()) c["version"] = n.version;
  if (Json l = licences(m.license); !l.empty()) c["licenses"] = std::move(l);
  if (!n.purl.empty()) c["purl"] = n.purl;
  c["properties"] = moduleProperties(m);
  return c;
}

// The refs of one package: its own, then one per module in order.
struct PackageRefs {
  std::string package;
  std::vector<std::string> modules;
};

// The refs depend on the order of the calls: of two packages with the same name and version, the
// first gets the plain purl and the second the one with "|2". The package's ref has to be claimed
// before those of its modules, which start with it.
PackageRefs packageRefs(const PackageFindings& p, RefSet& refs) {
  PackageRefs out;
  const PackageIdentity& id = p.identity;
  out.package = refs.claim(rpmPurl(kPurlVendor, id.name, id.version, {{"arch", "src"}}));
  for (const auto& m : p.modules) {
    const ModuleName n = moduleName(m.module);
    // The prefix keeps the same module in two packages apart. A module without a purl still needs
    // a ref, so one is formed from its name with no version.
    out.modules.push_back(refs.claim(out.package + "|" + (n.purl.empty() ? golangPurl(n.name, "") : n.purl)));
  }
  return out;
}

Json packageComponent(const PackageFindings& p, const PackageRefs& refs) {
  const PackageIdentity& id = p.identity;
  Json c = Json::object();
  c["type"] = id.program ? "application" : "library";
  c["bom-ref"] = refs.package;
  c["name"] = id.name;
  c["version"] = id.version;
  if (Json l = licences(id.license); !l.empty()) c["licenses"] = std::move(l);
  // Built again rather than copied from the bom-ref, which may end in "|2" and would then be no
  // valid package URL for this package.
  c["purl"] = rpmPurl(kPurlVendor, id.name, id.version, {{"arch", "src"}});
  Json props = Json::array();
  props.push_back(property("quarnel:package-directory", p.dir));
  props.push_back(property("quarnel:vendored", p.vendored ? "true" : "false"));
  if (p.archiveMissing) props.push_back(property("quarnel:vendor-archive", "missing"));
  c["properties"] = std::move(props);
  Json modules = Json::array();
  // Component i and ref i belong to the same module; affectsOf relies on the same pairing.
  for (size_t i = 0; i < p.modules.size(); ++i) {
    modules.push_back(moduleComponent(p.modules[i].module, refs.modules[i], id.program));
  }
  c["components"] = std::move(modules);
  return c;
}

std::string joinedPackages(const std::vector<std::string>& packages) {
  std::string out;
  for (const auto& p : packages) out += (out.empty() ? "" : ", ") + p;
  return out;
}

// Why a finding has its state: audit's reason, and the vulnerable
// packages the advisory names.
std::string reasonText(const Advisory& a, ModuleRole role) {
  std::string out = exposureReason(a, role);
  if (!a.packages.empty()) out += " (" + joinedPackages(a.packages) + ")";
  return out;
}

// One module of a package that an advisory names.
struct Affect {
  // An index into PackageFindings::modules. The pointer below leads into the same PackageFindings,
  // which must stay alive and unchanged while an Affect is in use.
  size_t module = 0;
  const Advisory* advisory = nullptr;  ///< nullptr: the module could not be checked
};

// There is no default case, so that a compiler can warn when a state is added; the return after
// the switch serves values outside the enum.
const char* stateWord(BomState s) {
  switch (s) {
    case BomState::exploitable:
      return "exploitable";
    case BomState::notAffected:
      return "not_affected";
    case BomState::inTriage:
      return "in_triage";
  }
  return "";
}

// The status of a version has words of its own: what the analysis calls "in_triage" is "unknown"
// here.
const char* versionStatus(BomState s) {
  switch (s) {
    case BomState::exploitable:
      return "affected";
    case BomState::notAffected:
      return "unaffected";
    case BomState::inTriage:
      return "unknown";
  }
  return "";
}

BomState affectState(const Affect& a) { return a.advisory == nullptr ? BomState::inTriage : bomState(*a.advisory); }

// The state of the whole: exploitable when one module is, else in triage
// when one is, else not affected.
BomState combinedState(const std::vector<Affect>& affects) {
  // The lowest state is the start and can only rise. For not affected, in triage, exploitable,
  // `out` becomes in triage at the second and the third returns at once.
  BomState out = BomState::notAffected;
  for (const auto& a : affects) {
    BomState s = affectState(a);
    if (s == BomState::exploitable) return s;
    if (s == BomState::inTriage) out = s;
  }
  return out;
}

// Without an advisory the module was not checked, and the text names the directory that replaced
// it.
std::string affectReason(const PackageFindings& p, const Affect& a) {
  if (a.advisory != nullptr) return reasonText(*a.advisory, p.modules[a.module].module.role);
  return "not checked: replaced by the directory " + p.modules[a.module].module.replacement;
}

// Whether `line` names the advisory `id` as a word of its own.
bool namesAdvisory(std::string_view line, std::string_view id) {
  // A hit inside a longer id does not end the search. For GO-2024-1234 in "GO-2024-12345
  // GO-2024-1234" the first hit is followed by a 5 and refused, and the search goes on one
  // character later and accepts the second.
  for (size_t at = line.find(id); at != std::string_view::npos; at = line.find(id, at + 1)) {
    const size_t end = at + id.size();
    const bool before = at == 0 || !(std::isalnum(static_cast<unsigned char>(line[at - 1])) || line[at - 1] == '-');
    const bool after = end == line.size() || !std::isalnum(static_cast<unsigned char>(line[end]));
    if (before && after) return true;
  }
  return false;
}

// Collects the fix lines of the modules concerned, but just those that name this advisory, because
// moduleFixLines covers the whole module. The result is empty when no line does, and the caller
// then leaves the key out.
std::string recommendation(const PackageFindings& p, const std::vector<Affect>& affects, std::string_view id) {
  std::string out;
  std::set<size_t> seen;
  for (const auto& a : affects) {
    // A module is asked once even if the id occurs twice for it. The null test comes first, so an
    // unchecked occurrence does not mark the module as seen.
    if (a.advisory == nullptr || !seen.insert(a.module).second) continue;
    for (const auto& line : moduleFixLines(p, p.modules[a.module])) {
      if (namesAdvisory(line, id)) out += (out.empty() ? "" : "\n") + line;
    }
  }
  return out;
}

Json referenceOf(const std::string& alias) {
  Json source = Json::object();
  if (alias.starts_with("CVE-")) {
    source["name"] = "NVD";
    source["url"] = "https://nvd.nist.gov/vuln/detail/" + iriText(alias);
  } else if (alias.starts_with("GHSA-")) {
    source["name"] = "GitHub Advisories";
    source["url"] = "https://github.com/advisories/" + iriText(alias);
  } else {
    // The part before the first hyphen serves as the source's name, "ABC" for "ABC-2024-1".
    // Without a hyphen find() gives npos and the whole alias is taken. No URL is known for such a
    // source.
    source["name"] = alias.substr(0, alias.find('-'));
  }
  return Json{{"id", alias}, {"source", std::move(source)}};
}

Json analysisOf(const PackageFindings& p, const std::vector<Affect>& affects) {
  const BomState state = combinedState(affects);
  Json analysis = Json::object();
  analysis["state"] = stateWord(state);
  // A justification explains why something is not affected, so the other states carry none.
  if (state == BomState::notAffected) analysis["justification"] = "code_not_present";
  std::string detail;
  for (const auto& a : affects) {
    std::string reason = affectReason(p, a);
    // With one module the reason speaks for itself; with several, each is led by its module's
    // name, as in "example.com/a: ...; example.com/b: ...".
    if (affects.size() > 1) reason = moduleName(p.modules[a.module].module).name + ": " + reason;
    detail += (detail.empty() ? "" : "; ") + reason;
  }
  analysis["detail"] = detail;
  return analysis;
}

Json affectsOf(const PackageFindings& p, const PackageRefs& refs, const std::vector<Affect>& affects) {
  Json out = Json::array();
  for (const auto& a : affects) {
    Json entry = Json::object();
    entry["ref"] = refs.modules[a.module];
    const std::string& version = p.modules[a.module].module.version;
    // A module of unknown version is still listed by its ref, but there is no version to give a
    // status to.
    if (!version.empty()) {
      // A braced list of pairs that start with a string becomes a JSON object; Json::array keeps
      // the outer list an array even with one element.
      entry["versions"] = Json::array({Json{{"version", version}, {"status", versionStatus(affectState(a))}}});
    }
    out.push_back(std::move(entry));
  }
  return out;
}

Json vulnerability(const PackageFindings& p, const PackageRefs& refs, const std::string& id,
                   const std::vector<Affect>& affects, const BomSource& source) {
  // The first affect that has an advisory supplies the aliases and the summary. It stays null when
  // the id names unchecked modules alone, and both are then left out.
  const Advisory* first = nullptr;
  for (const auto& a : affects) {
    if (first == nullptr) first = a.advisory;
  }
  Json v = Json::object();
  // Not claimed from a RefSet: the package's ref differs from package to package, and affectsById
  // yields an id once per package.
  v["bom-ref"] = refs.package + "|" + id;
  v["id"] = id;
  v["source"] = Json{{"name", "Go Vulnerability Database"}, {"url", iriText(source.databaseUrl)}};
  Json references = Json::array();
  if (first != nullptr) {
    for (const auto& alias : first->aliases) references.push_back(referenceOf(alias));
  }
  if (!references.empty()) v["references"] = std::move(references);
  if (first != nullptr && !first->summary.empty()) v["description"] = first->summary;
  if (std::string r = recommendation(p, affects, id); !r.empty()) v["recommendation"] = r;
  v["advisories"] = Json::array({Json{{"url", iriText(source.databaseUrl + "/ID/" + id + ".json")}}});
  v["analysis"] = analysisOf(p, affects);
  v["affects"] = affectsOf(p, refs, affects);
  return v;
}

// The advisories of a package by id, each with the modules it names.
std::map<std::string, std::vector<Affect>> affectsById(const PackageFindings& p) {
  // The map sorts by id, which keeps the order of the output the same from run to run.
  std::map<std::string, std::vector<Affect>> out;
  for (size_t i = 0; i < p.modules.size(); ++i) {
    // `a` must stay a reference: its address is stored, and that of a copy would dangle after the
    // loop step.
    for (const auto& a : p.modules[i].advisories) out[a.id].push_back({i, &a});
    for (const auto& id : p.modules[i].uncheckedIds) out[id].push_back({i, nullptr});
  }
  return out;
}

Json metadata(const BomSource& source, const std::vector<DirectoryError>& errors) {
  Json tool = Json::object();
  tool["type"] = "application";
  tool["name"] = "quarnel";
  tool["version"] = source.toolVersion;
  Json m = Json::object();
  m["lifecycles"] = Json::array({Json{{"phase", "pre-build"}}});
  m["tools"] = Json{{"components", Json::array({std::move(tool)})}};
  m["properties"] = Json::array({property("quarnel:vulnerability-database", source.databaseUrl),
                                 property("quarnel:vulnerability-database:modified", source.modified)});
  for (const auto& e : errors) m["properties"].push_back(property("quarnel:unreadable-directory", e.dir + ": " + e.error));
  return m;
}

// "urn:uuid:" and the first 128 bits of the SHA-256 of `content`, marked
// as a UUID of RFC 9562's version 8 (made by its own rule).
std::string contentUuid(std::string_view content) {
  // 32 hex digits are 128 bits.
  std::string h = sha256Hex(content).substr(0, 32);
  h[12] = '8';
  const char variant[] = "89ab";
  // The two upper bits of this digit must be 10, so it is one of 8, 9, a and b, and the hash keeps
  // its two lower bits. For 'e', 14 & 3 is 2, which gives 'a'.
  h[16] = variant[std::stoi(h.substr(16, 1), nullptr, 16) & 3];
  return "urn:uuid:" + h.substr(0, 8) + "-" + h.substr(8, 4) + "-" + h.substr(12, 4) + "-" + h.substr(16, 4) + "-" +
         h.substr(20, 12);
}

// With the default error handler dump() throws on a byte that is not valid UTF-8; `replace` writes
// U+FFFD in its place.
std::string dumped(const Json& doc) {
  // Texts from outside (module paths, summaries) need not be UTF-8.
  return doc.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

}  // namespace

BomState bomState(const Advisory& advisory) {
  if (!isAffecting(advisory)) return BomState::notAffected;
  return advisory.exposure == Exposure::unknown ? BomState::inTriage : BomState::exploitable;
}

std::string cycloneDxDocument(const std::vector<PackageFindings>& findings, const std::vector<DirectoryError>& errors,
                              const BomSource& source) {
  // One set for the whole document, since a bom-ref must be unique across packages.
  RefSet used;
  Json components = Json::array(), dependencies = Json::array(), vulnerabilities = Json::array();
  for (const auto& p : findings) {
    const PackageRefs refs = packageRefs(p, used);
    components.push_back(packageComponent(p, refs));
    dependencies.push_back(Json{{"ref", refs.package}, {"dependsOn", refs.modules}});
    for (const auto& [id, affects] : affectsById(p)) {
      vulnerabilities.push_back(vulnerability(p, refs, id, affects, source));
    }
  }
  Json body = Json::object();
  body["metadata"] = metadata(source, errors);
  body["components"] = std::move(components);
  body["dependencies"] = std::move(dependencies);
  body["vulnerabilities"] = std::move(vulnerabilities);
  Json doc = Json::object();
  doc["$schema"] = "http://cyclonedx.org/schema/bom-1.5.schema.json";
  doc["bomFormat"] = "CycloneDX";
  doc["specVersion"] = "1.5";
  // The hash covers the body alone, so equal findings and source give an equal serial number. A
  // field added to `doc` instead of `body` would not change it.
  doc["serialNumber"] = contentUuid(dumped(body));
  doc["version"] = 1;
  // This empties the body, so it has to follow the hash. ordered_json keeps keys in the order of
  // insertion, which puts the head first.
  for (auto& [key, value] : body.items()) doc[key] = std::move(value);
  return dumped(doc);
}

}  // namespace quarnel
