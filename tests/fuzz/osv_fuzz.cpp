// The readers of the vulnerability database and of the archives beside a
// package directory, on any bytes. Properties: an entry or index that is
// read holds only IDs of the database's form; Go's version order on every
// version they name is antisymmetric and reflexive, and whether a version
// lies in a range does not depend on the order the events are listed in;
// the tar reader finds the same members however the bytes are split; the
// in-memory gunzip never returns more than its bound.
#include <algorithm>
#include <random>

#include "formats/gzip.h"
#include "formats/osv.h"
#include "formats/tar.h"
#include "fuzz_support.h"
#include "source/releases.h"

using namespace quarnel;
using quarnel::fuzz::check;
using quarnel::fuzz::shown;

namespace {

std::vector<std::string> eventVersions(const OsvEntry& entry) {
  std::vector<std::string> out;
  for (const auto& a : entry.affected) {
    for (const auto& range : a.ranges) {
      for (const auto& e : range) {
        for (const std::string* v : {&e.introduced, &e.fixed, &e.lastAffected}) {
          if (!v->empty()) out.push_back(*v);
        }
      }
    }
  }
  return out;
}

void checkEntry(std::string_view text) {
  auto entry = parseOsvEntry(text);
  if (!entry) return;
  check(isGoVulnId(entry->id), "an entry read has an ID of the database's form", shown(entry->id));
  std::vector<std::string> versions = eventVersions(*entry);
  if (versions.size() > 32) versions.resize(32);
  for (const auto& a : versions) {
    check(compareGoVersions(a, a) == 0, "the order is reflexive", shown(a));
    for (const auto& b : versions) {
      check(compareGoVersions(a, b) == -compareGoVersions(b, a), "the order is antisymmetric", shown(a + " " + b));
    }
  }
  for (const auto& element : entry->affected) {
    for (const auto& range : element.ranges) {
      if (range.size() > 16) continue;
      std::vector<OsvEvent> reversed(range.rbegin(), range.rend());
      for (const auto& v : versions) {
        // Only ranges whose events all differ are independent of their order.
        std::vector<std::string> at;
        for (const auto& e : range) at.push_back(!e.introduced.empty() ? e.introduced : !e.fixed.empty() ? e.fixed : e.lastAffected);
        std::sort(at.begin(), at.end(), [](const auto& x, const auto& y) { return compareGoVersions(x, y) < 0; });
        bool distinct = std::adjacent_find(at.begin(), at.end(), [](const auto& x, const auto& y) {
                          return compareGoVersions(x, y) == 0;
                        }) == at.end();
        if (!distinct) continue;
        check(inOsvRange(range, v, compareGoVersions) == inOsvRange(reversed, v, compareGoVersions),
              "a range does not depend on the order of its events", shown(v));
      }
    }
  }
}

std::vector<std::string> members(std::string_view data, size_t split) {
  std::vector<std::string> out;
  TarReader reader([](std::string_view) { return true; },
                   [&](std::string_view path, std::string_view content) {
                     out.push_back(std::string(path) + "=" + std::string(content));
                     return out.size() < 64;
                   },
                   1 << 16);
  std::string error;
  for (size_t at = 0; at < data.size(); at += split) {
    if (Status err = reader.feed(data.substr(at, split)); !err.ok()) {
      out.push_back("error: " + err->message());
      break;
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65536) return 0;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  checkEntry(text);
  if (auto index = parseOsvModuleIndex(text)) {
    for (const auto& m : *index) {
      for (const auto& v : m.vulns) check(isGoVulnId(v.id), "an index read has only IDs of the database's form", shown(v.id));
    }
  }
  (void)parseOsvDbModified(text);
  const size_t split = size == 0 ? 1 : 1 + data[0] % 700;
  check(members(text, split) == members(text, size + 1), "the tar reader does not depend on how bytes are split");
  if (auto out = gunzipBounded(text, 4096)) check(out->size() <= 4096, "gunzip keeps its bound");
  return 0;
}
