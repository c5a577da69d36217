#include "platform/http.h"

namespace quarnel {

// Placeholders until the libcurl client lands.
std::string HttpResponse::header(std::string_view) const { return ""; }
Result<HttpResponse> httpGet(const HttpRequest& r) { return makeError("Get \"" + r.url + "\": not available"); }
Result<HttpResponse> httpGetToFile(const HttpRequest& r, int) {
  return makeError("Get \"" + r.url + "\": not available");
}
std::string_view httpReasonPhrase(int) { return ""; }

}  // namespace quarnel
