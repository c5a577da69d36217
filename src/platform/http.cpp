#include "platform/http.h"

#include <curl/curl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <mutex>

namespace quarnel {
namespace {

constexpr long kMaxRedirects = 10;
constexpr long kConnectTimeoutSeconds = 30;
// A peer that sends less than one byte per second for a minute is dead.
constexpr long kLowSpeedBytes = 1;
constexpr long kLowSpeedSeconds = 60;

// Marks errors of writing the body to the caller's descriptor.
const int kBodyWriteTag = 0;

void initCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool startsWithNoCase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(s[i])) != std::tolower(static_cast<unsigned char>(prefix[i]))) {
      return false;
    }
  }
  return true;
}

bool equalNoCase(std::string_view a, std::string_view b) { return a.size() == b.size() && startsWithNoCase(a, b); }

std::string_view trimSpace(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) {
    s.remove_suffix(1);
  }
  return s;
}

struct Transfer {
  HttpResponse response;
  std::string statusLine;  // of the latest response seen
  int fd = -1;             // >= 0: stream the body there
  int64_t maxBodyBytes = 0;
  bool bodyTooLarge = false;
  int writeErrno = 0;
  CURL* curl = nullptr;
};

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
  // Only a 200 answer goes into the file: any other leaves it as it was.
  long code = 0;
  curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &code);
  if (code != 200) return n;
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
  return n;
}

std::string quoteUrl(const std::string& url) {
  std::string q = "\"";
  for (char c : url) {
    if (c == '"' || c == '\\') q += '\\';
    q += c;
  }
  return q + "\"";
}

Error requestError(const std::string& url, const std::string& reason) {
  return makeError("Get " + quoteUrl(url) + ": " + reason);
}

// The reasons as Go words them where the difference matters to a reader;
// never with timings, so that a message is the same from run to run.
std::string failureReason(CURL* h, CURLcode rc, const char* errorBuffer) {
  long osErrno = 0;
  curl_easy_getinfo(h, CURLINFO_OS_ERRNO, &osErrno);
  char* effectiveUrl = nullptr;
  curl_easy_getinfo(h, CURLINFO_EFFECTIVE_URL, &effectiveUrl);
  std::string host, port, scheme;
  if (CURLU* u = curl_url()) {
    if (effectiveUrl && curl_url_set(u, CURLUPART_URL, effectiveUrl, CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK) {
      char* part = nullptr;
      if (curl_url_get(u, CURLUPART_HOST, &part, 0) == CURLUE_OK) host = part;
      curl_free(part);
      part = nullptr;
      if (curl_url_get(u, CURLUPART_PORT, &part, CURLU_DEFAULT_PORT) == CURLUE_OK) port = part;
      curl_free(part);
      part = nullptr;
      if (curl_url_get(u, CURLUPART_SCHEME, &part, 0) == CURLUE_OK) scheme = part;
      curl_free(part);
    }
    curl_url_cleanup(u);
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
      return errorBuffer[0] ? std::string(errorBuffer) : std::string(curl_easy_strerror(rc));
  }
}

using CurlPtr = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;
using HeaderList = std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)>;

const char* envValue(const char* name) {
  const char* v = std::getenv(name);
  return v && *v ? v : nullptr;
}

Result<HttpResponse> perform(const HttpRequest& request, Transfer& t) {
  initCurlOnce();
  CurlPtr curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) return requestError(request.url, "cannot create a transfer");
  CURL* h = curl.get();
  t.curl = h;
  char errorBuffer[CURL_ERROR_SIZE] = {0};

  HeaderList headers(nullptr, curl_slist_free_all);
  for (const auto& header : request.headers) {
    curl_slist* next = curl_slist_append(headers.get(), (header.name + ": " + header.value).c_str());
    if (!next) return requestError(request.url, "out of memory");
    headers.release();
    headers.reset(next);
  }

  curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorBuffer);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  // A User-Agent among the request's headers takes the place of this one.
  curl_easy_setopt(h, CURLOPT_USERAGENT, "quarnel/" QUARNEL_VERSION);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, kMaxRedirects);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, kLowSpeedBytes);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, kLowSpeedSeconds);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, onHeader);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, onBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
  if (headers) curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  // Trust the system store unless the environment names other roots.
  if (const char* file = envValue("SSL_CERT_FILE")) curl_easy_setopt(h, CURLOPT_CAINFO, file);
  if (const char* dir = envValue("SSL_CERT_DIR")) curl_easy_setopt(h, CURLOPT_CAPATH, dir);
  std::string userpwd;
  if (request.basicAuth) {
    // libcurl sends these to the first host only, never after a redirect
    // to another one.
    userpwd = request.basicAuth->user + ":" + request.basicAuth->password;
    curl_easy_setopt(h, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
    curl_easy_setopt(h, CURLOPT_USERPWD, userpwd.c_str());
  }

  CURLcode rc = curl_easy_perform(h);
  if (rc != CURLE_OK) {
    if (t.bodyTooLarge) {
      return requestError(request.url, "response body exceeds " + std::to_string(t.maxBodyBytes) + " bytes");
    }
    if (t.writeErrno != 0) {
      Error e = makeError("write: " + errnoText(t.writeErrno));
      e.sysErrno = t.writeErrno;
      e.identity = &kBodyWriteTag;
      return e;
    }
    if (rc == CURLE_TOO_MANY_REDIRECTS) {
      return requestError(request.url, "stopped after " + std::to_string(kMaxRedirects) + " redirects");
    }
    return requestError(request.url, failureReason(h, rc, errorBuffer));
  }
  long code = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &code);
  t.response.status = static_cast<int>(code);
  t.response.statusText = statusTextFromLine(t.statusLine, t.response.status);
  return std::move(t.response);
}

}  // namespace

std::string HttpResponse::header(std::string_view name) const {
  for (const auto& h : headers) {
    if (equalNoCase(h.name, name)) return h.value;
  }
  return "";
}

Result<HttpResponse> httpGet(const HttpRequest& request) {
  Transfer t;
  t.maxBodyBytes = request.maxBodyBytes;
  return perform(request, t);
}

Result<HttpResponse> httpGetToFile(const HttpRequest& request, int fd) {
  Transfer t;
  t.fd = fd;
  return perform(request, t);
}

bool isBodyWriteError(const Error& err) { return isError(err, namedError("", &kBodyWriteTag)); }

std::string statusTextFromLine(std::string_view line, int status) {
  // "HTTP/1.1 404 Not Found": the reason is what follows the code.
  std::string code = std::to_string(status);
  auto space = line.find(' ');
  if (space != std::string_view::npos) {
    std::string_view rest = trimSpace(line.substr(space + 1));
    auto codeEnd = rest.find(' ');
    if (codeEnd != std::string_view::npos && rest.substr(0, codeEnd) == code) {
      std::string_view reason = trimSpace(rest.substr(codeEnd + 1));
      if (!reason.empty()) return code + " " + std::string(reason);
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
