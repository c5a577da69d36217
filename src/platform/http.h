// The process-wide HTTPS client (libcurl): redirects followed (at most 10),
// proxy settings from the environment, a connect timeout (30 s) and a
// low-speed abort (under one byte per second for 60 s) but no overall time
// limit, the system's CA store or SSL_CERT_FILE / SSL_CERT_DIR. Credentials
// never follow a redirect to another host. QUARNEL_HTTP_TIMEOUT, a whole
// number of seconds, replaces both limits.
//
// Connections: every transfer of a run goes through one libcurl multi
// handle, driven by a thread of its own that the first request starts.
// Over HTTP/2 the transfers to one host are streams of one connection;
// over HTTP/1.1 a host gets at most one connection a transfer in flight at
// once, each kept alive and reused. The CA store is read once a run. How
// many transfers are in flight is how many threads ask at once: a caller
// that runs N requests in parallel bounds them to N. Where that thread
// cannot be started, each transfer runs on its caller's thread, sharing
// one connection cache.
//
// Threads: every function here is safe from several threads at once. Each
// request blocks its calling thread until its answer is complete; the
// request, the response and the descriptor of httpGetToFile belong to the
// calling thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"

namespace quarnel {

struct HttpHeader {
  std::string name;
  std::string value;
};

struct BasicAuth {
  std::string user;
  std::string password;
};

struct HttpRequest {
  std::string url{};
  std::vector<HttpHeader> headers{};    ///< extra request headers
  std::optional<BasicAuth> basicAuth{};  ///< sent as "Authorization: Basic ..."
  /// Secret headers (a one-time password): like basicAuth, sent only while
  /// a redirect stays on the request's own scheme, host and port.
  std::vector<HttpHeader> credentialHeaders{};
  int64_t maxBodyBytes = 0;            ///< 0: no bound (only for httpGet)
  /// When set, the request is a POST of this body (its Content-Type among
  /// `headers`); errors then begin with "Post" instead of "Get".
  std::optional<std::string> postBody{};
  /// Whether redirects are followed; when not, a redirect answer is the
  /// response.
  bool followRedirects = true;
  /// When above 0, the whole document (every redirect included) must be
  /// in within this many seconds, however steadily it drips: "Get
  /// "<url>": deadline of <n> s exceeded".
  long deadlineSeconds = 0;
};

struct HttpResponse {
  int status = 0;
  std::string statusText;            ///< "404 Not Found"
  std::vector<HttpHeader> headers;   ///< of the final response, in order
  std::string body;                  ///< empty for httpGetToFile

  std::string url{};                 ///< the address that gave this answer (after redirects)

  /// headerValue(headers, name).
  std::string header(std::string_view name) const;
};

/// The first value of the header `name` (case-insensitive), or "".
std::string headerValue(const std::vector<HttpHeader>& headers, std::string_view name);

/// GET into memory. Errors: `Get "<url>": <reason>`, including a body over
/// maxBodyBytes. Both GETs fail with `Get "<url>": interrupted`
/// (isInterrupted) once an interrupt is recorded: at once before a request,
/// within about a second during one.
Result<HttpResponse> httpGet(const HttpRequest& request);

/// The hosts that failed at the connection level (the name did not
/// resolve, the connection was refused, unreachable or timed out, the
/// transfer stalled) during one piece of work, with the reason each failed
/// for. Safe from several threads.
struct ConnectionFailures {
  std::mutex mutex;
  std::map<std::string, std::string> reasons;  ///< by "scheme://host:port"
};

/// While it lives, the requests made on this thread (httpGet,
/// httpGetToFile, each hop of a redirect chain) use `failures`: a request
/// to a host that has failed so fails at once with the same reason, `Get
/// "<url>": <reason>`, without a connection being tried, and a new
/// connection-level failure is recorded there. HTTP statuses (404, 500) and
/// every other failure are never recorded. The innermost scope counts; the
/// outer one is back when it ends.
class ConnectionFailureScope {
 public:
  explicit ConnectionFailureScope(ConnectionFailures& failures);
  ~ConnectionFailureScope();
  ConnectionFailureScope(const ConnectionFailureScope&) = delete;
  ConnectionFailureScope& operator=(const ConnectionFailureScope&) = delete;

 private:
  ConnectionFailures* outer_;
};

/// Sees each piece of a body right after it was written, in order, while
/// the requesting thread waits (on the thread that drives the transfers:
/// it must not block for long, nor rely on the caller's thread-local state).
using BodyObserver = std::function<void(std::string_view)>;

/// GET with the body streamed into the open descriptor `fd`: memory stays
/// flat whatever the size. Only the body of a 200 answer is written; any
/// other is not even read, so a failed download leaves the file untouched
/// and an endless error page cannot hold the run. `observe`, when set, sees
/// every piece written (to check the data on the way, without reading the
/// file again). Errors: `Get "<url>": <reason>` for the request; once the
/// 200 body has begun, "write: <reason>" (sysErrno set) when writing to `fd`
/// fails, or `Get "<url>": <reason>` when the rest cannot be read, both
/// recognised by isBodyCopyError.
Result<HttpResponse> httpGetToFile(const HttpRequest& request, int fd, const BodyObserver& observe = {});

/// Whether the error is httpGetToFile's failure while copying a 200 body
/// into the file (writing it, or reading the rest of it).
bool isBodyCopyError(const Error& err);

/// The status text "404 Not Found" from a status line such as
/// "HTTP/1.1 404 Not Found"; the standard phrase when the line has none
/// (as in HTTP/2), the bare code when that is unknown too.
std::string statusTextFromLine(std::string_view statusLine, int status);

/// The reason phrase of a status code ("Not Found"), "" when unknown.
std::string_view httpReasonPhrase(int status);

}  // namespace quarnel
