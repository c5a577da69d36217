/*
 * Answers the HTTP client's calls from memory: httpGet looks the exact URL up in the shared table
 * and returns a copy of the entry or an error. Table and counter last for the whole process, so a
 * target must reset both before each input.
 */
#include "scripted_http.h"

namespace quarnel {

namespace fuzz {

std::map<std::string, HttpResponse>& scriptedAnswers() {
  static std::map<std::string, HttpResponse> answers;
  return answers;
}

int& scriptedRequests() {
  static int n = 0;
  return n;
}

}  // namespace fuzz

std::string HttpResponse::header(std::string_view name) const {
  for (const auto& h : headers) {
    if (h.name.size() != name.size()) continue;
    bool same = true;
    for (size_t i = 0; i < name.size() && same; ++i) {
      // Setting bit 0x20 folds ASCII case: 'E' (0x45) and 'e' (0x65) both give 0x65.
      same = (h.name[i] | 0x20) == (name[i] | 0x20);
    }
    if (same) return h.value;
  }
  return "";
}

Result<HttpResponse> httpGet(const HttpRequest& request) {
  // Counted before the lookup, so requests that fail count too.
  ++fuzz::scriptedRequests();
  auto it = fuzz::scriptedAnswers().find(request.url);
  if (it == fuzz::scriptedAnswers().end()) {
    return makeError("Get \"" + request.url + "\": Could not resolve host");
  }
  HttpResponse r = it->second;
  // A limit of 0 or less means none; a body of exactly the limit passes.
  if (request.maxBodyBytes > 0 && static_cast<int64_t>(r.body.size()) > request.maxBodyBytes) {
    return makeError("Get \"" + request.url + "\": body too large");
  }
  return r;
}

Result<HttpResponse> httpGetToFile(const HttpRequest& request, int, const BodyObserver&) {
  return makeError("Get \"" + request.url + "\": no downloads while fuzzing");
}

bool isBodyCopyError(const Error&) { return false; }

ConnectionFailureScope::ConnectionFailureScope(ConnectionFailures&) : outer_(nullptr) {}

ConnectionFailureScope::~ConnectionFailureScope() { (void)outer_; }

std::string statusTextFromLine(std::string_view, int status) { return std::to_string(status); }

std::string_view httpReasonPhrase(int) { return ""; }

}  // namespace quarnel
