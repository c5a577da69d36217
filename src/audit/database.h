// The Go vulnerability database as a client reads it: index/db.json,
// index/modules.json and the entries ID/<id>.json, over https:// through
// the HTTP client and its cache, or from a file:// directory (an unpacked
// copy). Documents may come gzip-compressed (Content-Encoding, or a
// "<name>.gz" file beside a missing one). Over https, what the server
// answered is kept on disk under <user cache directory>/vulndb/, so a
// later run asks with If-None-Match / If-Modified-Since and moves almost
// nothing.
//
// Threads: fetchDocument and the functions built on it may run on several
// threads at once on one database; openVulnDatabase runs before them.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "formats/osv.h"
#include "platform/error.h"
#include "platform/http_cache.h"

namespace quarnel {

struct VulnDatabase {
  std::string url;       ///< as given, without a trailing "/"
  std::string fileRoot;  ///< the directory of a file:// URL, "" over https
  std::string cacheDir;  ///< the user cache directory, "" for none
  HttpCache cache;
  HttpSend send;         ///< httpGet when empty (tests put a stand-in here)
};

/// Checks the URL: "https://<host>[/path]" or "file:///<absolute
/// directory>". Errors: "not an https:// or file:// URL",
/// "a file:// URL names an absolute directory".
Result<VulnDatabase> openVulnDatabase(std::string_view url, std::string cacheDir);

/// The URL of a document of the database ("index/modules.json").
std::string documentUrl(const VulnDatabase& db, std::string_view relPath);

/// A document's text, at most `maxBytes` after decompression. Errors:
/// `Get "<url>": <reason>` (404 Not Found, a stall, a body over the
/// bound), "open <path>: <reason>" for a file, "<url>: <reason>" for data
/// that is not what it claims (corrupt gzip, too large once decompressed).
Result<std::string> fetchDocument(VulnDatabase& db, std::string_view relPath, size_t maxBytes);

/// The index: the database's modification time and the advisories of each
/// module ("stdlib" and "toolchain" included, as listed).
struct VulnIndex {
  std::string modified;
  OsvModuleIndex modules;
};

/// Reads index/db.json and index/modules.json. A document that cannot be
/// parsed: "<url>: <reason>".
Result<VulnIndex> readVulnIndex(VulnDatabase& db);

/// Fetches and parses the entries `ids` (each passing isGoVulnId), `jobs`
/// at a time, in the order given. An entry whose id is not the one asked
/// for, or that cannot be parsed: "<url>: <reason>". The first failure in
/// the given order is the one returned.
/// `progress`, when set, is told after each entry how many are in (from
/// any of the threads).
Result<std::vector<OsvEntry>> fetchEntries(VulnDatabase& db, const std::vector<std::string>& ids, int jobs,
                                           const std::function<void(int done)>& progress = {});

}  // namespace quarnel
