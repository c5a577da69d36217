#include "platform/http.h"

#include <curl/curl.h>  // types and constants only: the functions come from dlopen
#include <unistd.h>

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "platform/format.h"
#include "platform/interrupt.h"
#include "platform/net_timeouts.h"
#include "platform/process.h"
#include "platform/shared_library.h"

namespace quarnel {
namespace {

constexpr long kMaxRedirects = 10;
// A peer that sends less than one byte per second for the stall time
// (netTimeouts) is dead.
constexpr long kLowSpeedBytes = 1;

// Marks failures while a 200 body is copied into the caller's descriptor.
const int kBodyCopyTag = 0;

// libcurl is opened on the first request, not linked: linked, the loader
// would map it and its thirty-odd libraries (two TLS stacks, Kerberos,
// LDAP, SSH, ...) and run their constructors at every start, "help" too.
constexpr const char* kCurlLibrary = "libcurl.so.4";

// The libcurl functions this file calls, with the header's own signatures.
struct CurlApi {
  decltype(&::curl_global_init) globalInit = nullptr;
  decltype(&::curl_easy_init) easyInit = nullptr;
  decltype(&::curl_easy_setopt) easySetopt = nullptr;
  decltype(&::curl_easy_perform) easyPerform = nullptr;
  decltype(&::curl_easy_getinfo) easyGetinfo = nullptr;
  decltype(&::curl_easy_cleanup) easyCleanup = nullptr;
  decltype(&::curl_easy_strerror) easyStrerror = nullptr;
  decltype(&::curl_slist_append) slistAppend = nullptr;
  decltype(&::curl_slist_free_all) slistFreeAll = nullptr;
  decltype(&::curl_url) url = nullptr;
  decltype(&::curl_url_set) urlSet = nullptr;
  decltype(&::curl_url_get) urlGet = nullptr;
  decltype(&::curl_url_cleanup) urlCleanup = nullptr;
  decltype(&::curl_free) free = nullptr;
  decltype(&::curl_share_init) shareInit = nullptr;
  decltype(&::curl_share_setopt) shareSetopt = nullptr;
  decltype(&::curl_multi_init) multiInit = nullptr;
  decltype(&::curl_multi_setopt) multiSetopt = nullptr;
  decltype(&::curl_multi_add_handle) multiAddHandle = nullptr;
  decltype(&::curl_multi_remove_handle) multiRemoveHandle = nullptr;
  decltype(&::curl_multi_perform) multiPerform = nullptr;
  decltype(&::curl_multi_poll) multiPoll = nullptr;
  decltype(&::curl_multi_wakeup) multiWakeup = nullptr;
  decltype(&::curl_multi_info_read) multiInfoRead = nullptr;
};

struct LoadedCurl {
  CurlApi api;
  std::string error;  // non-empty: the library or one of its functions is missing
};

LoadedCurl openCurl() {
  LoadedCurl loaded;
  void* library = openSharedLibrary(kCurlLibrary, loaded.error);
  if (!library) return loaded;
  CurlApi& a = loaded.api;
  std::string& e = loaded.error;
  bool bound = bindSymbol(library, "curl_global_init", a.globalInit, e) &&
               bindSymbol(library, "curl_easy_init", a.easyInit, e) &&
               bindSymbol(library, "curl_easy_setopt", a.easySetopt, e) &&
               bindSymbol(library, "curl_easy_perform", a.easyPerform, e) &&
               bindSymbol(library, "curl_easy_getinfo", a.easyGetinfo, e) &&
               bindSymbol(library, "curl_easy_cleanup", a.easyCleanup, e) &&
               bindSymbol(library, "curl_easy_strerror", a.easyStrerror, e) &&
               bindSymbol(library, "curl_slist_append", a.slistAppend, e) &&
               bindSymbol(library, "curl_slist_free_all", a.slistFreeAll, e) &&
               bindSymbol(library, "curl_url", a.url, e) &&
               bindSymbol(library, "curl_url_set", a.urlSet, e) &&
               bindSymbol(library, "curl_url_get", a.urlGet, e) &&
               bindSymbol(library, "curl_url_cleanup", a.urlCleanup, e) &&
               bindSymbol(library, "curl_free", a.free, e) &&
               bindSymbol(library, "curl_share_init", a.shareInit, e) &&
               bindSymbol(library, "curl_share_setopt", a.shareSetopt, e) &&
               bindSymbol(library, "curl_multi_init", a.multiInit, e) &&
               bindSymbol(library, "curl_multi_setopt", a.multiSetopt, e) &&
               bindSymbol(library, "curl_multi_add_handle", a.multiAddHandle, e) &&
               bindSymbol(library, "curl_multi_remove_handle", a.multiRemoveHandle, e) &&
               bindSymbol(library, "curl_multi_perform", a.multiPerform, e) &&
               bindSymbol(library, "curl_multi_poll", a.multiPoll, e) &&
               bindSymbol(library, "curl_multi_wakeup", a.multiWakeup, e) &&
               bindSymbol(library, "curl_multi_info_read", a.multiInfoRead, e);
  // The library stays open for the life of the process, even when a
  // function is missing: a later attempt would fail the same way.
  if (bound) a.globalInit(CURL_GLOBAL_DEFAULT);
  return loaded;
}

// Opened and initialised once, on the first call from whichever thread.
const LoadedCurl& loadCurl() {
  static const LoadedCurl loaded = openCurl();
  return loaded;
}

// Only valid once loadCurl() has succeeded (every request checks first).
const CurlApi& curlApi() { return loadCurl().api; }

// What the transfers of a run share: TLS sessions and resolved names always;
// the connection cache only where transfers run on their own threads (the
// fallback below), since the engine's multi handle has a cache of its own.
std::mutex shareLocks[CURL_LOCK_DATA_LAST];

void lockShare(CURL*, curl_lock_data data, curl_lock_access, void*) { shareLocks[data].lock(); }
void unlockShare(CURL*, curl_lock_data data, void*) { shareLocks[data].unlock(); }

CURLSH* makeShare(bool connections) {
  const CurlApi& c = curlApi();
  CURLSH* share = c.shareInit();
  if (!share) return nullptr;
  c.shareSetopt(share, CURLSHOPT_LOCKFUNC, lockShare);
  c.shareSetopt(share, CURLSHOPT_UNLOCKFUNC, unlockShare);
  c.shareSetopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  c.shareSetopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
  if (connections) c.shareSetopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
  return share;
}

// Made on first use and kept until the process ends (never cleaned up: a
// transfer may still use it at exit). Null when it cannot be made: every
// transfer then keeps its own.
CURLSH* connectionShare(bool connections) {
  static CURLSH* const withConnections = makeShare(true);
  static CURLSH* const withoutConnections = makeShare(false);
  return connections ? withConnections : withoutConnections;
}

// The connections kept open for reuse grow with the transfers that were in
// flight at once, so that no connection a later request could reuse is
// closed (libcurl keeps five by default): over HTTP/1.1 that is one a
// transfer in flight, over HTTP/2 one a host.
constexpr long kMinKeptConnections = 16;

// One transfer handed to the engine; the caller waits until it is done.
struct EngineJob {
  CURL* handle = nullptr;
  CURLcode result = CURLE_OK;
  bool done = false;  // guarded by Engine::mutex
  std::condition_variable finished;
};

// The run's one libcurl multi handle and the thread that drives it. Every
// transfer of the run goes through it: over HTTP/2 the transfers to a host
// are streams of one connection, over HTTP/1.1 connections are kept alive
// and reused, the CA store is read once, and name and TLS session caches
// are one. Callers block while their transfer runs, so how many transfers
// are in flight is how many threads ask at once (outdated's -jobs).
struct Engine {
  CURLM* multi = nullptr;
  std::mutex mutex;
  std::vector<EngineJob*> queued;  // guarded by mutex
};

void finishJob(Engine& e, EngineJob* job, CURLcode result) {
  std::lock_guard lock(e.mutex);
  job->result = result;
  job->done = true;
  job->finished.notify_one();
}

// Adds what was handed in since the last round; returns how many were added.
size_t takeQueued(const CurlApi& c, Engine& e) {
  std::vector<EngineJob*> jobs;
  {
    std::lock_guard lock(e.mutex);
    jobs.swap(e.queued);
  }
  size_t added = 0;
  for (EngineJob* job : jobs) {
    c.easySetopt(job->handle, CURLOPT_PRIVATE, job);
    if (c.multiAddHandle(e.multi, job->handle) == CURLM_OK) {
      ++added;
    } else {
      finishJob(e, job, CURLE_FAILED_INIT);
    }
  }
  return added;
}

// Hands every finished transfer back; returns how many finished.
size_t finishDone(const CurlApi& c, Engine& e) {
  size_t finished = 0;
  int left = 0;
  while (CURLMsg* m = c.multiInfoRead(e.multi, &left)) {
    if (m->msg != CURLMSG_DONE) continue;
    CURL* handle = m->easy_handle;
    const CURLcode result = m->data.result;
    EngineJob* job = nullptr;
    c.easyGetinfo(handle, CURLINFO_PRIVATE, &job);
    c.multiRemoveHandle(e.multi, handle);
    ++finished;
    if (job != nullptr) finishJob(e, job, result);
  }
  return finished;
}

[[noreturn]] void runEngine(Engine* e) {
  const CurlApi& c = curlApi();
  size_t inFlight = 0;
  long kept = kMinKeptConnections;
  for (;;) {
    inFlight += takeQueued(c, *e);
    if (static_cast<long>(inFlight) > kept) {
      kept = static_cast<long>(inFlight);
      c.multiSetopt(e->multi, CURLMOPT_MAXCONNECTS, kept);
    }
    int running = 0;
    c.multiPerform(e->multi, &running);
    inFlight -= finishDone(c, *e);
    // An interrupt wakes the loop at once, so the transfers' progress
    // callbacks see it without waiting for the next tick.
    curl_waitfd extra{};
    unsigned extraCount = 0;
    if (interruptFd() >= 0 && pendingInterrupt() == 0) {
      extra.fd = interruptFd();
      extra.events = CURL_WAIT_POLLIN;
      extraCount = 1;
    }
    c.multiPoll(e->multi, extraCount ? &extra : nullptr, extraCount, 1000, nullptr);
  }
}

Engine* startEngine() {
  const CurlApi& c = curlApi();
  CURLM* multi = c.multiInit();
  if (multi == nullptr) return nullptr;
  c.multiSetopt(multi, CURLMOPT_PIPELINING, static_cast<long>(CURLPIPE_MULTIPLEX));
  c.multiSetopt(multi, CURLMOPT_MAXCONNECTS, kMinKeptConnections);
  auto* e = new Engine;  // lives as long as the process (its thread never ends)
  e->multi = multi;
  try {
    std::thread(runEngine, e).detach();
  } catch (const std::system_error&) {
    delete e;
    return nullptr;  // no thread: each transfer runs on its caller's thread
  }
  return e;
}

// Started by the first transfer; null when it could not be.
Engine* engine() {
  static Engine* const e = startEngine();
  return e;
}

struct Transfer {
  HttpResponse response;
  std::string statusLine;  // of the latest response seen
  int fd = -1;             // >= 0: stream the body there
  const BodyObserver* observe = nullptr;  // sees what went into fd
  int64_t maxBodyBytes = 0;
  bool bodyTooLarge = false;
  bool bodyStarted = false;    // the 200 body has begun to reach the file
  bool bodyDiscarded = false;  // a non-200 body was not read at all
  int writeErrno = 0;
  // The transfer failed at the connection level, for this reason.
  bool connectionFailed = false;
  std::string connectionFailure;
  CURL* curl = nullptr;
  // When the whole chain must be done (steady clock), or none.
  std::optional<std::chrono::steady_clock::time_point> deadline;
  long deadlineSeconds = 0;
};

// The record of the innermost ConnectionFailureScope of this thread.
thread_local ConnectionFailures* activeFailures = nullptr;

std::optional<std::string> recordedFailure(const std::string& origin) {
  if (activeFailures == nullptr || origin.empty()) return std::nullopt;
  std::lock_guard lock(activeFailures->mutex);
  auto it = activeFailures->reasons.find(origin);
  if (it == activeFailures->reasons.end()) return std::nullopt;
  return it->second;
}

void recordFailure(const std::string& origin, const std::string& reason) {
  if (activeFailures == nullptr || origin.empty()) return;
  std::lock_guard lock(activeFailures->mutex);
  activeFailures->reasons.emplace(origin, reason);
}

// Called for every header line of every response in a redirect chain; a
// status line starts a new response, so only the final one's headers stay.
size_t onHeader(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::string_view line(data, size * count);
  if (startsWithNoCase(line, "HTTP/")) {
    t->statusLine = std::string(trimSpace(line));
    t->response.headers.clear();
    return line.size();
  }
  auto colon = line.find(':');
  if (colon == std::string_view::npos) return line.size();  // the empty line ending the block
  t->response.headers.push_back(
      HttpHeader{std::string(trimSpace(line.substr(0, colon))), std::string(trimSpace(line.substr(colon + 1)))});
  return line.size();
}

size_t onBody(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t n = size * count;
  if (t->fd < 0) {
    if (t->maxBodyBytes > 0 && static_cast<int64_t>(t->response.body.size() + n) > t->maxBodyBytes) {
      t->bodyTooLarge = true;
      return 0;
    }
    t->response.body.append(data, n);
    return n;
  }
  // Only a 200 answer goes into the file: any other leaves it as it was,
  // and its body is not read (the transfer stops here).
  long code = 0;
  curlApi().easyGetinfo(t->curl, CURLINFO_RESPONSE_CODE, &code);
  if (code != 200) {
    t->bodyDiscarded = true;
    return 0;
  }
  t->bodyStarted = true;
  size_t done = 0;
  while (done < n) {
    ssize_t w = ::write(t->fd, data + done, n - done);
    if (w < 0) {
      if (errno == EINTR) continue;
      t->writeErrno = errno;
      return 0;
    }
    done += static_cast<size_t>(w);
  }
  if (t->observe && *t->observe) (*t->observe)(std::string_view(data, n));
  return n;
}

// Called by libcurl about once a second, also while nothing arrives: a
// recorded interrupt aborts the transfer (CURLE_ABORTED_BY_CALLBACK).
int abortOnInterrupt(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return pendingInterrupt() != 0 ? 1 : 0;
}

std::string quoteUrl(const std::string& url) {
  std::string q = "\"";
  for (char c : url) {
    if (c == '"' || c == '\\') q += '\\';
    q += c;
  }
  return q + "\"";
}

// "Get "<url>"" or "Post "<url>"", as the messages begin.
std::string requestWhat(const HttpRequest& request) {
  return (request.postBody ? "Post " : "Get ") + quoteUrl(request.url);
}

Error requestError(const HttpRequest& request, const std::string& reason) {
  return makeError(requestWhat(request) + ": " + reason);
}

// The reasons as Go words them where the difference matters to a reader;
// never with timings, so that a message is the same from run to run.
std::string failureReason(CURL* h, CURLcode rc, const char* errorBuffer) {
  long osErrno = 0;
  const CurlApi& c = curlApi();
  c.easyGetinfo(h, CURLINFO_OS_ERRNO, &osErrno);
  char* effectiveUrl = nullptr;
  c.easyGetinfo(h, CURLINFO_EFFECTIVE_URL, &effectiveUrl);
  std::string host, port, scheme;
  if (CURLU* u = c.url()) {
    if (effectiveUrl && c.urlSet(u, CURLUPART_URL, effectiveUrl, CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK) {
      char* part = nullptr;
      if (c.urlGet(u, CURLUPART_HOST, &part, 0) == CURLUE_OK) host = part;
      c.free(part);
      part = nullptr;
      if (c.urlGet(u, CURLUPART_PORT, &part, CURLU_DEFAULT_PORT) == CURLUE_OK) port = part;
      c.free(part);
      part = nullptr;
      if (c.urlGet(u, CURLUPART_SCHEME, &part, 0) == CURLUE_OK) scheme = part;
      c.free(part);
    }
    c.urlCleanup(u);
  }
  switch (rc) {
    case CURLE_UNSUPPORTED_PROTOCOL:
      return "unsupported protocol scheme \"" + scheme + "\"";
    case CURLE_COULDNT_RESOLVE_HOST:
      return "dial tcp: lookup " + host + ": no such host";
    case CURLE_COULDNT_CONNECT:
      return "dial tcp " + host + ":" + port + ": connect: " +
             (osErrno ? errnoText(static_cast<int>(osErrno)) : std::string("connection refused"));
    case CURLE_OPERATION_TIMEDOUT:
      return "i/o timeout";
    default:
      return errorBuffer[0] ? std::string(errorBuffer) : std::string(c.easyStrerror(rc));
  }
}

// Runs one configured transfer to its end: on the engine, or on this thread
// where the engine could not be started.
CURLcode runTransfer(const CurlApi& c, CURL* h) {
  Engine* e = engine();
  if (e == nullptr) return c.easyPerform(h);
  EngineJob job;
  job.handle = h;
  {
    std::lock_guard lock(e->mutex);
    e->queued.push_back(&job);
  }
  c.multiWakeup(e->multi);
  std::unique_lock lock(e->mutex);
  job.finished.wait(lock, [&job] { return job.done; });
  return job.result;
}

using CurlPtr = std::unique_ptr<CURL, decltype(CurlApi::easyCleanup)>;
using HeaderList = std::unique_ptr<curl_slist, decltype(CurlApi::slistFreeAll)>;

// "scheme://host:port" of an absolute URL, "" when it does not parse.
std::string originOf(const CurlApi& c, const std::string& url) {
  std::string origin;
  CURLU* u = c.url();
  if (!u) return origin;
  if (c.urlSet(u, CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK) {
    char* scheme = nullptr;
    char* host = nullptr;
    char* port = nullptr;
    if (c.urlGet(u, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
        c.urlGet(u, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
        c.urlGet(u, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK) {
      origin = std::string(scheme) + "://" + host + ":" + port;
    }
    c.free(scheme);
    c.free(host);
    c.free(port);
  }
  c.urlCleanup(u);
  return origin;
}

// `reference` (a Location value) resolved against `base`; "" when empty or
// when it does not parse.
std::string resolveReference(const CurlApi& c, const std::string& base, const std::string& reference) {
  if (reference.empty()) return "";
  std::string resolved;
  CURLU* u = c.url();
  if (!u) return resolved;
  if (c.urlSet(u, CURLUPART_URL, base.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK &&
      c.urlSet(u, CURLUPART_URL, reference.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK) {
    char* full = nullptr;
    if (c.urlGet(u, CURLUPART_URL, &full, 0) == CURLUE_OK) resolved = full;
    c.free(full);
  }
  c.urlCleanup(u);
  return resolved;
}

// The request's own headers, and its credential headers when they may go
// along; nullopt when libcurl runs out of memory.
std::optional<HeaderList> headerList(const CurlApi& c, const HttpRequest& request, bool withCredentials) {
  HeaderList list(nullptr, c.slistFreeAll);
  auto add = [&](const HttpHeader& header) {
    curl_slist* appended = c.slistAppend(list.get(), (header.name + ": " + header.value).c_str());
    if (!appended) return false;
    list.release();
    list.reset(appended);
    return true;
  };
  for (const auto& header : request.headers) {
    if (!add(header)) return std::nullopt;
  }
  if (withCredentials) {
    for (const auto& header : request.credentialHeaders) {
      if (!add(header)) return std::nullopt;
    }
  }
  return list;
}

// Everything one transfer is told before it runs. `userpwd`, `headers` and
// `postBody` (null for a GET) must live as long as the transfer.
void configureTransfer(const CurlApi& c, CURL* h, const std::string& url, Transfer& t, char* errorBuffer,
                       curl_slist* headers, const std::string& userpwd, const std::string* postBody) {
  c.easySetopt(h, CURLOPT_URL, url.c_str());
  if (CURLSH* share = connectionShare(engine() == nullptr)) c.easySetopt(h, CURLOPT_SHARE, share);
  // A second transfer to a host waits for the first one's connection and,
  // over HTTP/2, becomes a stream of it instead of opening one more.
  c.easySetopt(h, CURLOPT_PIPEWAIT, 1L);
  c.easySetopt(h, CURLOPT_MAXCONNECTS, kMinKeptConnections);
  c.easySetopt(h, CURLOPT_ERRORBUFFER, errorBuffer);
  c.easySetopt(h, CURLOPT_NOSIGNAL, 1L);
  // A User-Agent among the request's headers takes the place of this one.
  c.easySetopt(h, CURLOPT_USERAGENT, "quarnel/" QUARNEL_VERSION);
  c.easySetopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  // Redirects are followed by perform, which decides what goes along.
  c.easySetopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  c.easySetopt(h, CURLOPT_CONNECTTIMEOUT, netTimeouts().connectSeconds);
  c.easySetopt(h, CURLOPT_LOW_SPEED_LIMIT, kLowSpeedBytes);
  c.easySetopt(h, CURLOPT_LOW_SPEED_TIME, netTimeouts().stallSeconds);
  if (t.deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*t.deadline - std::chrono::steady_clock::now());
    c.easySetopt(h, CURLOPT_TIMEOUT_MS, std::max(1L, static_cast<long>(left.count())));
  }
  c.easySetopt(h, CURLOPT_HEADERFUNCTION, onHeader);
  c.easySetopt(h, CURLOPT_HEADERDATA, &t);
  c.easySetopt(h, CURLOPT_WRITEFUNCTION, onBody);
  c.easySetopt(h, CURLOPT_WRITEDATA, &t);
  c.easySetopt(h, CURLOPT_XFERINFOFUNCTION, abortOnInterrupt);
  c.easySetopt(h, CURLOPT_NOPROGRESS, 0L);
  if (headers) c.easySetopt(h, CURLOPT_HTTPHEADER, headers);
  if (postBody != nullptr) {
    c.easySetopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(postBody->size()));
    c.easySetopt(h, CURLOPT_POSTFIELDS, postBody->data());
  }
  // Trust the system store unless the environment names other roots.
  // libcurl keeps copies of the texts it is given.
  if (std::string file = envOrEmpty("SSL_CERT_FILE"); !file.empty()) c.easySetopt(h, CURLOPT_CAINFO, file.c_str());
  if (std::string dir = envOrEmpty("SSL_CERT_DIR"); !dir.empty()) c.easySetopt(h, CURLOPT_CAPATH, dir.c_str());
  if (!userpwd.empty()) {
    c.easySetopt(h, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
    c.easySetopt(h, CURLOPT_USERPWD, userpwd.c_str());
  }
}

// The error of a transfer that did not end with CURLE_OK, by what went
// wrong: the body bound, the caller's file, or the request itself (marked
// as a body-copy failure once a 200 body had begun to reach the file).
Error transferError(const HttpRequest& request, CURL* h, CURLcode rc, Transfer& t, const char* errorBuffer) {
  if (t.bodyTooLarge) {
    return requestError(request, "response body exceeds " + std::to_string(t.maxBodyBytes) + " bytes");
  }
  if (t.writeErrno != 0) {
    Error e = sysError("write", t.writeErrno);
    e.identity = &kBodyCopyTag;
    return e;
  }
  if (rc == CURLE_OPERATION_TIMEDOUT && t.deadline && std::chrono::steady_clock::now() >= *t.deadline) {
    return requestError(request, "deadline of " + std::to_string(t.deadlineSeconds) + " s exceeded");
  }
  const std::string reason = failureReason(h, rc, errorBuffer);
  t.connectionFailed = rc == CURLE_COULDNT_RESOLVE_HOST || rc == CURLE_COULDNT_CONNECT || rc == CURLE_OPERATION_TIMEDOUT;
  t.connectionFailure = reason;
  Error e = requestError(request, reason);
  if (t.bodyStarted) e.identity = &kBodyCopyTag;
  return e;
}

// One request of a redirect chain. `next` receives the address a redirect
// answer points to ("" for a final answer).
Result<HttpResponse> performOnce(const HttpRequest& request, const std::string& url, bool withCredentials,
                                 Transfer& t, std::string& next) {
  const CurlApi& c = curlApi();
  CurlPtr handle(c.easyInit(), c.easyCleanup);
  if (!handle) return requestError(request, "cannot create a transfer");
  CURL* h = handle.get();
  t.curl = h;
  t.response = HttpResponse{};
  t.statusLine.clear();
  t.bodyStarted = false;
  t.bodyDiscarded = false;
  t.connectionFailed = false;
  char errorBuffer[CURL_ERROR_SIZE] = {0};

  std::optional<HeaderList> headers = headerList(c, request, withCredentials);
  if (!headers) return requestError(request, "out of memory");
  std::string userpwd;
  if (request.basicAuth && withCredentials) userpwd = request.basicAuth->user + ":" + request.basicAuth->password;
  configureTransfer(c, h, url, t, errorBuffer, headers->get(), userpwd,
                    request.postBody ? &*request.postBody : nullptr);

  CURLcode rc = runTransfer(c, h);
  if (rc == CURLE_ABORTED_BY_CALLBACK) return wrap(requestWhat(request), errInterrupted());
  // A non-200 answer whose body was not read stops with a write error too.
  if (rc != CURLE_OK && !(rc == CURLE_WRITE_ERROR && t.bodyDiscarded)) {
    return transferError(request, h, rc, t, errorBuffer);
  }
  long code = 0;
  c.easyGetinfo(h, CURLINFO_RESPONSE_CODE, &code);
  t.response.status = static_cast<int>(code);
  t.response.statusText = statusTextFromLine(t.statusLine, t.response.status);
  t.response.url = url;
  next.clear();
  if (request.followRedirects && (code == 301 || code == 302 || code == 303 || code == 307 || code == 308)) {
    next = resolveReference(c, url, headerValue(t.response.headers, "Location"));
  }
  return std::move(t.response);
}

// Follows up to kMaxRedirects redirects, never from https down to http. The
// credentials (basic authentication and credential headers) go only to the
// request's own origin, never to another host.
Result<HttpResponse> perform(const HttpRequest& request, Transfer& t) {
  const LoadedCurl& loaded = loadCurl();
  if (!loaded.error.empty()) {
    return requestError(request, std::string("cannot load ") + kCurlLibrary + ": " + loaded.error);
  }
  const std::string origin = originOf(loaded.api, request.url);
  std::string url = request.url;
  for (long redirects = 0;; ++redirects) {
    if (pendingInterrupt() != 0) return wrap(requestWhat(request), errInterrupted());
    std::string next;
    const std::string hopOrigin = redirects == 0 ? origin : originOf(loaded.api, url);
    // A host that this piece of work could not reach is not tried again.
    if (auto reason = recordedFailure(hopOrigin)) return requestError(request, *reason);
    bool withCredentials = !origin.empty() && hopOrigin == origin;
    Result<HttpResponse> response = performOnce(request, url, withCredentials, t, next);
    if (!response && t.connectionFailed) recordFailure(hopOrigin, t.connectionFailure);
    if (!response || next.empty()) return response;
    if (redirects == kMaxRedirects) {
      return requestError(request, "stopped after " + std::to_string(kMaxRedirects) + " redirects");
    }
    // What an https request brings back must not pass through plain http,
    // where anyone on the way could answer in the server's place.
    if (url.starts_with("https:") && next.starts_with("http:")) {
      return requestError(request, "redirected from secure URL " + url + " to insecure URL " + next);
    }
    url = next;
  }
}

}  // namespace

ConnectionFailureScope::ConnectionFailureScope(ConnectionFailures& failures) : outer_(activeFailures) {
  activeFailures = &failures;
}

ConnectionFailureScope::~ConnectionFailureScope() { activeFailures = outer_; }

std::string headerValue(const std::vector<HttpHeader>& headers, std::string_view name) {
  for (const auto& h : headers) {
    if (equalNoCase(h.name, name)) return h.value;
  }
  return "";
}

std::string HttpResponse::header(std::string_view name) const { return headerValue(headers, name); }

Result<HttpResponse> httpGet(const HttpRequest& request) {
  Transfer t;
  t.maxBodyBytes = request.maxBodyBytes;
  if (request.deadlineSeconds > 0) {
    t.deadlineSeconds = request.deadlineSeconds;
    t.deadline = std::chrono::steady_clock::now() + std::chrono::seconds(request.deadlineSeconds);
  }
  return perform(request, t);
}

Result<HttpResponse> httpGetToFile(const HttpRequest& request, int fd, const BodyObserver& observe) {
  Transfer t;
  t.fd = fd;
  t.observe = &observe;
  return perform(request, t);
}

bool isBodyCopyError(const Error& err) { return isError(err, namedError("", &kBodyCopyTag)); }

std::string statusTextFromLine(std::string_view line, int status) {
  // "HTTP/1.1 404 Not Found": the reason is what follows the code.
  std::string code = std::to_string(status);
  auto space = line.find(' ');
  if (space != std::string_view::npos) {
    std::string_view rest = trimSpace(line.substr(space + 1));
    auto codeEnd = rest.find(' ');
    if (codeEnd != std::string_view::npos && rest.substr(0, codeEnd) == code) {
      // The reason is the server's text and ends up in messages on the
      // terminal: control characters are escaped.
      std::string reason = terminalSafe(trimSpace(rest.substr(codeEnd + 1)));
      if (!reason.empty()) return code + " " + reason;
    }
  }
  std::string_view standard = httpReasonPhrase(status);
  return standard.empty() ? code : code + " " + std::string(standard);
}

std::string_view httpReasonPhrase(int status) {
  switch (status) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 102: return "Processing";
    case 103: return "Early Hints";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non-Authoritative Information";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 207: return "Multi-Status";
    case 208: return "Already Reported";
    case 226: return "IM Used";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 305: return "Use Proxy";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Request Entity Too Large";
    case 414: return "Request URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Requested Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 418: return "I'm a teapot";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Entity";
    case 423: return "Locked";
    case 424: return "Failed Dependency";
    case 425: return "Too Early";
    case 426: return "Upgrade Required";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    case 506: return "Variant Also Negotiates";
    case 507: return "Insufficient Storage";
    case 508: return "Loop Detected";
    case 510: return "Not Extended";
    case 511: return "Network Authentication Required";
    default: return "";
  }
}

}  // namespace quarnel
