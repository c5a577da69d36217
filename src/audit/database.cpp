#include "audit/database.h"

#include <atomic>

#include "formats/gzip.h"
#include "formats/sha256.h"
#include "platform/format.h"
#include "platform/fs.h"
#include "platform/http.h"
#include "platform/interrupt.h"
#include "platform/net_timeouts.h"
#include "platform/worker_pool.h"

namespace quarnel {

namespace {

// Stands first in a cache file, and deserialize refuses any other; a change of the layout below
// needs a new text here.
constexpr std::string_view kCacheMagic = "quarnel vulndb cache 1";

// Compares char with char, so the byte 0x8b matches whether char is signed or not.
bool isGzip(std::string_view data) { return data.size() >= 2 && data[0] == '\x1f' && data[1] == '\x8b'; }

// Headers and values from outside stay on one line in the cache file.
bool oneLine(std::string_view s) { return s.find('\n') == std::string_view::npos && s.find('\r') == std::string_view::npos; }

// The hash gives a file name without slashes for any URL; the URL itself is stored in the file and
// compared on reading.
std::string cacheFileOf(const VulnDatabase& db, const std::string& url) {
  return joinPath(joinPath(db.cacheDir, "vulndb"), sha256Hex(url));
}

// "<magic>\n<url>\n<time>\n<status>\n<status text>\n<n>\n<n header lines>
// <m>\n<m vary lines>\n<body>"
std::string serialize(const std::string& url, const HttpCacheEntry& e) {
  // The body comes last and has no length, so it may hold line feeds and any other bytes.
  std::string out = fmt::format("{}\n{}\n{}\n{}\n{}\n{}\n", kCacheMagic, url, e.responseTime, e.response.status,
                                e.response.statusText, e.response.headers.size());
  for (const auto& h : e.response.headers) out += h.name + ": " + h.value + "\n";
  out += fmt::format("{}\n", e.varyHeaders.size());
  for (const auto& h : e.varyHeaders) out += h.name + ": " + h.value + "\n";
  return out + e.response.body;
}

// Takes one line off the front of `text`.
std::optional<std::string_view> takeLine(std::string_view& text) {
  // Without a line feed `text` is left as it is and nothing is returned, so a file cut off within
  // its head is refused.
  size_t nl = text.find('\n');
  if (nl == std::string_view::npos) return std::nullopt;
  std::string_view line = text.substr(0, nl);
  text.remove_prefix(nl + 1);
  return line;
}

std::optional<long long> number(std::optional<std::string_view> s) {
  // Eighteen digits always fit into a long long, so the sum below cannot overflow. A sign is
  // refused as well, so a time read from a file is never negative and cannot be mistaken for
  // loadCached's -1.
  if (!s || s->empty() || s->size() > 18) return std::nullopt;
  long long n = 0;
  for (char c : *s) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + (c - '0');
  }
  return n;
}

bool takeHeaders(std::string_view& text, std::vector<HttpHeader>& out) {
  auto count = number(takeLine(text));
  // The limit bounds the work a damaged count can cause.
  if (!count || *count > 1000) return false;
  for (long long i = 0; i < *count; ++i) {
    auto line = takeLine(text);
    // The first ": " splits the line, so a value may contain another: "A: b: c" is the name "A"
    // with the value "b: c".
    size_t colon = line ? line->find(": ") : std::string_view::npos;
    if (colon == std::string_view::npos) return false;
    out.push_back({std::string(line->substr(0, colon)), std::string(line->substr(colon + 2))});
  }
  return true;
}

std::optional<HttpCacheEntry> deserialize(std::string_view text, const std::string& url) {
  HttpCacheEntry e;
  // The calls take the lines in the order serialize wrote them, and || evaluates from left to
  // right. A missing line compares unequal to any text.
  if (takeLine(text) != kCacheMagic || takeLine(text) != std::string_view(url)) return std::nullopt;
  auto time = number(takeLine(text));
  auto status = number(takeLine(text));
  auto statusText = takeLine(text);
  if (!time || !status || !statusText) return std::nullopt;
  e.responseTime = *time;
  e.response.status = static_cast<int>(*status);
  e.response.statusText = std::string(*statusText);
  if (!takeHeaders(text, e.response.headers) || !takeHeaders(text, e.varyHeaders)) return std::nullopt;
  e.response.body = std::string(text);
  return e;
}

// Puts what an earlier run kept for `url` into the cache, unless it holds
// the URL already. Returns the response time of what is there.
int64_t loadCached(VulnDatabase& db, const std::string& url, size_t maxBytes) {
  if (db.cacheDir.empty()) return -1;
  {
    std::lock_guard lock(db.cache.lock.mutex);
    if (auto it = db.cache.entries.find(url); it != db.cache.entries.end()) return it->second.responseTime;
  }
  // The extra 64 KiB leave room for the head in front of a body of the full size.
  auto text = readFileUpTo(cacheFileOf(db, url), maxBytes + 64 * 1024);
  if (!text) return -1;
  auto entry = deserialize(*text, url);
  if (!entry) return -1;
  std::lock_guard lock(db.cache.lock.mutex);
  // The file was read without the lock, so another thread may have added the URL meanwhile.
  // emplace then keeps that entry, and its time is the one returned.
  auto [it, added] = db.cache.entries.emplace(url, std::move(*entry));
  return it->second.responseTime;
}

// Best effort, beside the final name and renamed over it.
void saveCached(VulnDatabase& db, const std::string& url, int64_t loadedTime) {
  std::optional<HttpCacheEntry> entry;
  {
    std::lock_guard lock(db.cache.lock.mutex);
    auto it = db.cache.entries.find(url);
    // An unchanged response time means that the file already holds this response. Where nothing
    // was loaded, `loadedTime` is -1 and a new entry is written.
    if (it == db.cache.entries.end() || it->second.responseTime == loadedTime) return;
    // Copied, so that the slow writing below does not hold the lock.
    entry = it->second;
  }
  // A line break in a header would shift all the lines after it, so such a response is not kept on
  // disk.
  for (const auto& h : entry->response.headers) {
    if (!oneLine(h.name) || !oneLine(h.value)) return;
  }
  if (!oneLine(entry->response.statusText)) return;
  const std::string dir = joinPath(db.cacheDir, "vulndb");
  makeDir(db.cacheDir.substr(0, db.cacheDir.rfind('/')), 0700).ignore();
  makeDir(db.cacheDir, 0700).ignore();
  makeDir(dir, 0700).ignore();
  auto temp = makeTempFileIn(dir);
  if (!temp) return;
  bool written = false;
  if (auto out = createTruncate(*temp, 0600); out) {
    written = writeAll(out->fd, *temp, serialize(url, *entry)).ok() && out->close(*temp).ok();
  }
  if (!written || !renamePath(*temp, cacheFileOf(db, url)).ok()) removeFile(*temp).ignore();
}

// `maxBytes` limits the unpacked document, so a small gzip body cannot grow past it.
Result<std::string> decoded(std::string body, bool gzip, const std::string& url, size_t maxBytes) {
  if (!gzip) {
    if (body.size() > maxBytes) return makeError(fmt::format("{}: larger than {} bytes", url, maxBytes));
    return body;
  }
  auto data = gunzipBounded(body, maxBytes);
  if (!data) return wrap(url, data.error());
  return data;
}

Result<std::string> fetchHttps(VulnDatabase& db, const std::string& url, size_t maxBytes) {
  // Has to come before cachedGet, which can use an earlier response just when it is in db.cache by
  // then. The time is kept to tell saveCached whether anything changed.
  const int64_t loaded = loadCached(db, url, maxBytes);
  HttpRequest request;
  request.url = url;
  request.headers = {{"Accept-Encoding", "gzip"}};
  request.maxBodyBytes = static_cast<int64_t>(maxBytes);
  request.deadlineSeconds = netTimeouts().documentSeconds;
  auto response = cachedGet(db.cache, request, db.send);
  if (!response) return response.error();
  if (response->status != 200) return makeError(fmt::format("Get {}: {}", quote(url), response->statusText));
  saveCached(db, url, loaded);
  // Names of encodings ignore case: " GZIP" is read as "gzip". A missing header counts as plain
  // text.
  std::string encoding = toLowerAscii(trimSpace(response->header("Content-Encoding")));
  if (!encoding.empty() && encoding != "gzip" && encoding != "identity") {
    return makeError(fmt::format("{}: unknown Content-Encoding {}", url, quote(encoding)));
  }
  return decoded(std::move(response->body), encoding == "gzip", url, maxBytes);
}

Result<std::string> fetchFile(const VulnDatabase& db, std::string_view relPath, size_t maxBytes) {
  const std::string path = joinPath(db.fileRoot, std::string(relPath));
  auto text = readFileUpTo(path, maxBytes);
  // The packed name is tried just when the plain one does not exist. If that fails too, the error
  // is the one for the plain name, which is the document asked for.
  if (!text && isNotExist(text.error())) {
    auto packed = readFileUpTo(path + ".gz", maxBytes);
    if (!packed) return text.error();
    return decoded(std::move(*packed), true, path + ".gz", maxBytes);
  }
  if (!text) return text.error();
  // An unpacked copy may keep a document compressed under its plain name.
  if (isGzip(*text)) return decoded(std::move(*text), true, path, maxBytes);
  return text;
}

Result<OsvEntry> fetchEntry(VulnDatabase& db, const std::string& id) {
  // The id becomes part of a path or URL, so its form is checked before it is used.
  if (!isGoVulnId(id)) return makeError(fmt::format("vulnerability ID {} is not of the form GO-YYYY-NNNN", quote(id)));
  const std::string rel = "ID/" + id + ".json";
  auto text = fetchDocument(db, rel, kMaxOsvEntryBytes);
  if (!text) return text.error();
  auto entry = parseOsvEntry(*text);
  if (!entry) return wrap(documentUrl(db, rel), entry.error());
  // The caller files entries under the id they carry, so a document with another id would leave
  // the wanted one missing.
  if (entry->id != id) {
    return makeError(fmt::format("{}: the entry is {}, not {}", documentUrl(db, rel), quote(entry->id), quote(id)));
  }
  return entry;
}

}  // namespace

Result<VulnDatabase> openVulnDatabase(std::string_view url, std::string cacheDir) {
  VulnDatabase db;
  std::string_view u = url;
  while (u.size() > 1 && u.back() == '/') u.remove_suffix(1);
  db.url = std::string(u);
  db.cacheDir = std::move(cacheDir);
  if (u.starts_with("file://")) {
    std::string_view path = u.substr(7);
    if (!path.starts_with("/")) return makeError("a file:// URL names an absolute directory");
    db.fileRoot = std::string(path);
    return db;
  }
  if (!u.starts_with("https://") || u.size() == 8 || u[8] == '/') return makeError("not an https:// or file:// URL");
  return db;
}

std::string documentUrl(const VulnDatabase& db, std::string_view relPath) {
  return db.url + "/" + std::string(relPath);
}

Result<std::string> fetchDocument(VulnDatabase& db, std::string_view relPath, size_t maxBytes) {
  if (!db.fileRoot.empty()) return fetchFile(db, relPath, maxBytes);
  return fetchHttps(db, documentUrl(db, relPath), maxBytes);
}

Result<VulnIndex> readVulnIndex(VulnDatabase& db) {
  VulnIndex index;
  auto dbText = fetchDocument(db, "index/db.json", kMaxOsvEntryBytes);
  if (!dbText) return dbText.error();
  auto modified = parseOsvDbModified(*dbText);
  if (!modified) return wrap(documentUrl(db, "index/db.json"), modified.error());
  index.modified = *modified;
  auto modulesText = fetchDocument(db, "index/modules.json", kMaxOsvIndexBytes);
  if (!modulesText) return modulesText.error();
  auto modules = parseOsvModuleIndex(*modulesText);
  if (!modules) return wrap(documentUrl(db, "index/modules.json"), modules.error());
  for (auto& m : *modules) {
    // A path listed twice gets the advisories of both elements, not just those of the last.
    auto& vulns = index.modules[m.path];
    for (auto& v : m.vulns) vulns.push_back(std::move(v));
  }
  return index;
}

Result<std::vector<OsvEntry>> fetchEntries(VulnDatabase& db, const std::vector<std::string>& ids, int jobs,
                                           const std::function<void(int done)>& progress) {
  // An empty slot means that the entry was never tried, which differs from one that failed.
  std::vector<std::optional<Result<OsvEntry>>> results(ids.size());
  std::atomic<int> done{0};
  forEachIndex(ids.size(), jobs, [&](int, size_t i) {
    if (pendingInterrupt() != 0) return false;
    results[i] = fetchEntry(db, ids[i]);
    // Called from the workers, so `progress` must allow calls from several threads. Failed entries
    // count as done too.
    if (progress) progress(++done);
    // False after a failure stops the run early, since one missing entry makes the whole result an
    // error.
    return static_cast<bool>(*results[i]);
  });
  std::vector<OsvEntry> entries;
  entries.reserve(ids.size());
  for (auto& r : results) {
    // The slots are searched in the order of `ids`, so of several failures the one that stands
    // first there is returned.
    if (r && !*r) return r->error();
  }
  // Must precede the loop below, which skips empty slots and would return a list that is short
  // without saying so.
  if (pendingInterrupt() != 0) return makeError("interrupted");
  for (auto& r : results) {
    if (r) entries.push_back(std::move(r->value()));
  }
  return entries;
}

}  // namespace quarnel
