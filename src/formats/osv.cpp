/*
 * Turns JSON texts of the Go vulnerability database into plain structs and stops at the first
 * fault. The three parse functions run parseJson, check the shape of the top level, then hand its
 * parts to readers that follow the nesting of the document: readAffected calls readRanges and
 * readImports, readIndexModule walks a module's advisories. A caller passes down the path of the
 * element as `field`, which is how an error can name its exact place. Strings are copied out of
 * the parsed tree, so the results outlive it; pointers from readArray do not.
 */
#include "formats/osv.h"

#include <nlohmann/json.hpp>

#include "platform/format.h"

namespace quarnel {

namespace {

using json = nlohmann::json;

// True for an empty string as well, so a caller that needs at least one digit checks the length
// itself, as coreNumber and isGoVulnId do.
bool allDigits(std::string_view s) {
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// The parsed document, or the parser's reason without its exception tag.
Result<json> parseJson(std::string_view text) {
  try {
    return json::parse(text.begin(), text.end());
  } catch (const json::exception& e) {
    std::string what = e.what();
    if (size_t close = what.find("] "); what.rfind("[json.exception.", 0) == 0 && close != std::string::npos) {
      what.erase(0, close + 2);
    }
    return makeError("invalid JSON: " + what);
  }
}

Error typeError(const std::string& field, std::string_view expected) {
  return makeError(fmt::format("{}: expected {}", field, expected));
}

// A string member; absent is "" unless `required`.
Status readString(const json& object, const char* key, const std::string& field, bool required, std::string& out) {
  auto it = object.find(key);
  // Null counts as absent for an optional member. For a required one it falls through to the type
  // check below and is reported as "expected a string" instead of "missing". When an optional
  // member is absent `out` keeps what it held, so callers pass a string that is still empty.
  if (it == object.end() || (it->is_null() && !required)) {
    if (required) return makeError(fmt::format("{}.{}: missing", field, key));
    return {};
  }
  if (!it->is_string()) return typeError(field + "." + key, "a string");
  out = it->get<std::string>();
  return {};
}

// An array member (absent or null is empty); `array` points into `object`.
Status readArray(const json& object, const char* key, const std::string& field, const json*& array) {
  // `array` is pointed at this shared empty array before any return, so a caller can loop over it
  // without a null test. It is static because the pointer is used after this function has ended.
  static const json empty = json::array();
  array = &empty;
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return {};
  if (!it->is_array()) return typeError(field + "." + key, "an array");
  array = &*it;
  return {};
}

Error badId(const std::string& field, std::string_view id) {
  return makeError(fmt::format("{}: {} is not of the form GO-YYYY-NNNN", field, quote(id)));
}

bool isAlnumHyphen(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// Dot-separated identifiers of [0-9A-Za-z-]; with `numbersPlain`, a
// numeric one has no leading zero.
bool identifiers(std::string_view s, bool numbersPlain) {
  // A separator with nothing after it, as in "1.0.0-" or "1.0.0+", is refused here.
  if (s.empty()) return false;
  for (std::string_view id : split(s, '.')) {
    if (id.empty() || !std::all_of(id.begin(), id.end(), isAlnumHyphen)) return false;
    // In a prerelease "rc.01" fails, while "0" passes by its length and "0a1" passes because it is
    // not a number. Build metadata is checked with `numbersPlain` false, so "+001" is accepted.
    if (numbersPlain && id.size() > 1 && id[0] == '0' && allDigits(id)) return false;
  }
  return true;
}

// A number of a version's core: digits, no leading zero.
bool coreNumber(std::string_view s) { return !s.empty() && allDigits(s) && (s.size() == 1 || s[0] != '0'); }

// Two digits in [low, high] at `at`.
bool twoDigits(std::string_view s, size_t at, int low, int high) {
  // The length test comes first: it keeps both the `substr` and the two index reads below inside
  // the text.
  if (at + 2 > s.size() || !allDigits(s.substr(at, 2))) return false;
  int n = (s[at] - '0') * 10 + (s[at + 1] - '0');
  return n >= low && n <= high;
}

// Checks one event's version; "0" is every version for introduced.
Status checkEventVersion(const OsvEvent& e, const std::string& field) {
  // Relies on readEvent having made sure that exactly one field is set. `key` and `version` are
  // chosen by the same tests in the same order, so the message names the field whose text it
  // quotes; change them together.
  const char* key = !e.introduced.empty() ? "introduced" : (!e.fixed.empty() ? "fixed" : "last_affected");
  const std::string& version = !e.introduced.empty() ? e.introduced : (!e.fixed.empty() ? e.fixed : e.lastAffected);
  // A "0" under fixed or last_affected gets no such pass: it goes on to isSemanticVersion and
  // fails there, being one number instead of three.
  if (version == "0" && !e.introduced.empty()) return {};
  if (isSemanticVersion(version)) return {};
  return makeError(fmt::format("{}.{}: {} is not a semantic version", field, key, quote(version)));
}

Result<OsvEvent> readEvent(const json& e, const std::string& field) {
  if (!e.is_object()) return typeError(field, "an object");
  OsvEvent event;
  int set = 0;
  // Each key is paired with the member it fills, so the three share one set of checks.
  for (auto [key, target] : {std::pair{"introduced", &event.introduced}, std::pair{"fixed", &event.fixed},
                             std::pair{"last_affected", &event.lastAffected}}) {
    // `contains` is also true for a null member. As readString is then called with `required` set,
    // a null is a type error and not an unset field.
    if (!e.contains(key)) continue;
    if (auto err = readString(e, key, field, true, *target); !err.ok()) return *err;
    // An empty text is how OsvEvent marks a field as not set, so one from the document would be
    // counted here and yet be invisible to checkEventVersion and inOsvRange.
    if (target->empty()) return makeError(fmt::format("{}.{}: empty version", field, key));
    ++set;
  }
  // {"introduced": "0", "fixed": "1.2.0"} in a single event gives 2 and is refused; the schema
  // writes these as two events. An event with none of the three keys gives 0 and is refused too.
  if (set != 1) return makeError(field + ": expected one of introduced, fixed, last_affected");
  return event;
}

Status readRanges(const json& element, const std::string& field, OsvAffected& out) {
  const json* ranges = nullptr;
  if (auto err = readArray(element, "ranges", field, ranges); !err.ok()) return err;
  for (size_t r = 0; r < ranges->size(); ++r) {
    const json& range = (*ranges)[r];
    const std::string rangeField = fmt::format("{}.ranges[{}]", field, r);
    if (!range.is_object()) return typeError(rangeField, "an object");
    std::string type;
    if (auto err = readString(range, "type", rangeField, true, type); !err.ok()) return err;
    const json* events = nullptr;
    if (auto err = readArray(range, "events", rangeField, events); !err.ok()) return err;
    std::vector<OsvEvent> list;
    for (size_t i = 0; i < events->size(); ++i) {
      const std::string eventField = fmt::format("{}.events[{}]", rangeField, i);
      auto event = readEvent((*events)[i], eventField);
      if (!event) return event.error();
      // Ranges of other types may hold texts that are no versions, such as commit hashes, so only
      // the shape of their events is checked.
      if (type == "SEMVER") {
        if (auto err = checkEventVersion(*event, eventField); !err.ok()) return err;
      }
      list.push_back(std::move(*event));
    }
    // The range is dropped but leaves a mark, so that a caller can tell "no ranges given" from
    // "ranges given that were not kept".
    if (type != "SEMVER") {
      out.hasOtherRanges = true;
      continue;
    }
    // A range that affects nothing would read as clean: it is a fault of
    // the entry, not an answer.
    if (list.empty()) return makeError(rangeField + ".events: empty");
    // inOsvRange starts outside and is moved inside by an introduced event alone, so a list of
    // nothing but fixed or last_affected events could never match a version.
    if (std::none_of(list.begin(), list.end(), [](const OsvEvent& e) { return !e.introduced.empty(); })) {
      return makeError(rangeField + ": no introduced event");
    }
    // The events keep the order of the document; inOsvRange sorts its own copy.
    out.ranges.push_back(std::move(list));
  }
  return {};
}

// A list of strings; absent or null is empty.
Status readNamedList(const json& object, const char* key, const std::string& field, std::vector<std::string>& out) {
  const json* list = nullptr;
  if (auto err = readArray(object, key, field, list); !err.ok()) return err;
  for (size_t i = 0; i < list->size(); ++i) {
    if (!(*list)[i].is_string()) return typeError(fmt::format("{}.{}[{}]", field, key, i), "a string");
    // Appends without clearing, so `out` has to come in empty, as the lists of a new OsvImport do.
    out.push_back((*list)[i].get<std::string>());
  }
  return {};
}

Status readImports(const json& element, const std::string& field, OsvAffected& out) {
  auto specific = element.find("ecosystem_specific");
  // Leaving `imports` empty has a meaning of its own: the whole module is affected, not none of
  // its packages.
  if (specific == element.end() || specific->is_null()) return {};
  const std::string specificField = field + ".ecosystem_specific";
  if (!specific->is_object()) return typeError(specificField, "an object");
  const json* imports = nullptr;
  if (auto err = readArray(*specific, "imports", specificField, imports); !err.ok()) return err;
  for (size_t i = 0; i < imports->size(); ++i) {
    const std::string importField = fmt::format("{}.imports[{}]", specificField, i);
    if (!(*imports)[i].is_object()) return typeError(importField, "an object");
    OsvImport import;
    if (auto err = readString((*imports)[i], "path", importField, true, import.path); !err.ok()) return err;
    // A platform list that is absent stays empty, which importAdmits takes as no restriction.
    for (auto [key, target] : {std::pair{"goos", &import.goos}, std::pair{"goarch", &import.goarch}}) {
      if (auto err = readNamedList((*imports)[i], key, importField, *target); !err.ok()) return err;
    }
    out.imports.push_back(std::move(import));
  }
  return {};
}

Result<OsvAffected> readAffected(const json& element, const std::string& field) {
  if (!element.is_object()) return typeError(field, "an object");
  OsvAffected out;
  auto package = element.find("package");
  // The package object is the one part of an element that has to be there. Ranges and imports may
  // be missing, and then leave their lists empty.
  if (package == element.end() || !package->is_object()) return typeError(field + ".package", "an object");
  if (auto err = readString(*package, "name", field + ".package", true, out.module); !err.ok()) return *err;
  if (auto err = readRanges(element, field, out); !err.ok()) return *err;
  if (auto err = readImports(element, field, out); !err.ok()) return *err;
  return out;
}

Status readStringList(const json& object, const char* key, std::vector<std::string>& out) {
  const json* list = nullptr;
  // The error is written anew because readArray would join the empty `field` and the key into
  // ".aliases". The members sit at the top level and are named without a prefix.
  if (auto err = readArray(object, key, "", list); !err.ok()) return makeError(std::string(key) + ": expected an array");
  for (size_t i = 0; i < list->size(); ++i) {
    if (!(*list)[i].is_string()) return typeError(fmt::format("{}[{}]", key, i), "a string");
    out.push_back((*list)[i].get<std::string>());
  }
  return {};
}

Result<OsvIndexModule> readIndexModule(const json& m, const std::string& field) {
  if (!m.is_object()) return typeError(field, "an object");
  OsvIndexModule module;
  if (auto err = readString(m, "path", field, true, module.path); !err.ok()) return *err;
  const json* vulns = nullptr;
  if (auto err = readArray(m, "vulns", field, vulns); !err.ok()) return *err;
  for (size_t i = 0; i < vulns->size(); ++i) {
    const std::string vulnField = fmt::format("{}.vulns[{}]", field, i);
    const json& v = (*vulns)[i];
    if (!v.is_object()) return typeError(vulnField, "an object");
    OsvIndexVuln vuln;
    if (auto err = readString(v, "id", vulnField, true, vuln.id); !err.ok()) return *err;
    // One malformed ID fails the whole index instead of being skipped, so an advisory is not lost
    // unnoticed.
    if (!isGoVulnId(vuln.id)) return badId(vulnField + ".id", vuln.id);
    // Both `modified` and `fixed` are optional and taken as plain text: an absent one stays "",
    // and neither is checked for its form.
    if (auto err = readString(v, "modified", vulnField, false, vuln.modified); !err.ok()) return *err;
    if (auto err = readString(v, "fixed", vulnField, false, vuln.fixed); !err.ok()) return *err;
    module.vulns.push_back(std::move(vuln));
  }
  return module;
}

}  // namespace

// Takes the text apart from the back. Build metadata is cut off first because it may hold hyphens
// itself: in "1.2.0+build-5" an earlier search for "-" would find a prerelease that is not there.
// For "1.2.0-rc.1+build-5" the "+" is at 10 and the head is "1.2.0-rc.1"; its "-" at 5 leaves
// "rc.1" as prerelease and "1.2.0" as core.
bool isSemanticVersion(std::string_view v) {
  size_t plus = v.find('+');
  if (plus != std::string_view::npos && !identifiers(v.substr(plus + 1), false)) return false;
  // When there is no "+", `plus` is npos and `substr` yields the whole text; the same holds for
  // `hyphen` below.
  std::string_view head = v.substr(0, plus);
  size_t hyphen = head.find('-');
  if (hyphen != std::string_view::npos && !identifiers(head.substr(hyphen + 1), true)) return false;
  std::vector<std::string_view> core = split(head.substr(0, hyphen), '.');
  // The numbers are checked as text and not converted, so their length cannot overflow anything.
  // "1.1" fails by its count and "v1.2.0" by its first number.
  return core.size() == 3 && std::all_of(core.begin(), core.end(), coreNumber);
}

// The shortest valid text, "2006-01-02T15:04:05Z", has 20 characters, so once the length test has
// passed, the fixed positions up to 19 can be read. Seconds go up to 60 because RFC 3339 allows
// for leap seconds.
bool isRfc3339Time(std::string_view t) {
  // 2006-01-02T15:04:05[.frac](Z|+07:00)
  if (t.size() < 20 || !allDigits(t.substr(0, 4)) || t[4] != '-' || !twoDigits(t, 5, 1, 12) || t[7] != '-' ||
      !twoDigits(t, 8, 1, 31) || (t[10] != 'T' && t[10] != 't') || !twoDigits(t, 11, 0, 23) || t[13] != ':' ||
      !twoDigits(t, 14, 0, 59) || t[16] != ':' || !twoDigits(t, 17, 0, 60)) {
    return false;
  }
  // Position 19 is just after the seconds, where either a fraction or the zone begins.
  size_t at = 19;
  if (t[at] == '.') {
    size_t digits = at + 1;
    while (digits < t.size() && t[digits] >= '0' && t[digits] <= '9') ++digits;
    if (digits == at + 1) return false;
    // With ".25+07:00" after the seconds, `digits` stops at 22 and the zone is "+07:00". If the
    // digits run to the end of the text, the zone is empty and is refused below.
    at = digits;
  }
  std::string_view zone = t.substr(at);
  if (zone == "Z" || zone == "z") return true;
  // In a zone such as "+07:00" the hours are at 1, the colon at 3 and the minutes at 4. The size
  // test guards these reads and refuses trailing text.
  return zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && twoDigits(zone, 1, 0, 23) && zone[3] == ':' &&
         twoDigits(zone, 4, 0, 59);
}

bool importAdmits(const OsvImport& import, std::string_view goos, std::string_view goarch) {
  auto holds = [](const std::vector<std::string>& list, std::string_view value) {
    return list.empty() || std::find(list.begin(), list.end(), value) != list.end();
  };
  // The two lists are tested apart, not as pairs: goos {"windows"} with an empty goarch admits
  // windows/arm64 but not linux/arm64.
  return holds(import.goos, goos) && holds(import.goarch, goarch);
}

bool isGoVulnId(std::string_view id) {
  // 12 is the length of "GO-" plus four digits, a hyphen and four more digits. It bounds the read
  // at 7 and the `substr` at 8 and sets the minimum for the last number, which may be longer.
  if (id.size() < 12 || id.substr(0, 3) != "GO-" || id[7] != '-') return false;
  // With digits alone allowed after the fixed parts, no "/" or "." can get into a URL or path
  // built from the ID.
  return allDigits(id.substr(3, 4)) && allDigits(id.substr(8));
}

Result<OsvEntry> parseOsvEntry(std::string_view text) {
  auto doc = parseJson(text);
  if (!doc) return doc.error();
  if (!doc->is_object()) return makeError("expected a JSON object");
  const json& d = *doc;
  OsvEntry entry;
  // Replaces readString's own message, so that a missing ID and one of the wrong type both read
  // "id: expected a string", without the "entry." prefix.
  if (auto err = readString(d, "id", "entry", true, entry.id); !err.ok()) return makeError("id: expected a string");
  if (!isGoVulnId(entry.id)) return badId("id", entry.id);
  for (auto [key, target] : {std::pair{"modified", &entry.modified}, std::pair{"withdrawn", &entry.withdrawn},
                             std::pair{"summary", &entry.summary}}) {
    if (auto err = readString(d, key, "entry", false, *target); !err.ok()) return makeError(std::string(key) + ": expected a string");
  }
  // Looks at the document again because `entry.withdrawn` is "" both when the member is absent and
  // when it is an empty string. The second must fail as a bad time; otherwise the entry would pass
  // for one that was never withdrawn.
  if (auto w = d.find("withdrawn"); w != d.end() && !w->is_null() && !isRfc3339Time(entry.withdrawn)) {
    return makeError(fmt::format("withdrawn: {} is not an RFC 3339 time", quote(entry.withdrawn)));
  }
  if (auto err = readStringList(d, "aliases", entry.aliases); !err.ok()) return *err;
  const json* affected = nullptr;
  // `affected` points into `doc`, which therefore has to stay alive and unchanged until the loop
  // is done.
  if (auto err = readArray(d, "affected", "entry", affected); !err.ok()) return makeError("affected: expected an array");
  for (size_t i = 0; i < affected->size(); ++i) {
    auto element = readAffected((*affected)[i], fmt::format("affected[{}]", i));
    if (!element) return element.error();
    entry.affected.push_back(std::move(*element));
  }
  return entry;
}

Result<std::vector<OsvIndexModule>> parseOsvModuleIndex(std::string_view text) {
  auto doc = parseJson(text);
  if (!doc) return doc.error();
  if (!doc->is_array()) return makeError("expected a JSON array");
  std::vector<OsvIndexModule> modules;
  modules.reserve(doc->size());
  for (size_t i = 0; i < doc->size(); ++i) {
    // The index becomes the start of the path in messages, as in "[3].vulns[0].id". Modules are
    // kept in document order, and a path listed twice gives two elements.
    auto module = readIndexModule((*doc)[i], fmt::format("[{}]", i));
    if (!module) return module.error();
    modules.push_back(std::move(*module));
  }
  return modules;
}

Result<std::string> parseOsvDbModified(std::string_view text) {
  auto doc = parseJson(text);
  if (!doc) return doc.error();
  if (!doc->is_object()) return makeError("expected a JSON object");
  std::string modified;
  // A db file without the member is an error, as the caller would have no time to go by.
  if (auto err = readString(*doc, "modified", "db", true, modified); !err.ok()) return makeError("modified: expected a string");
  return modified;
}

}  // namespace quarnel
