/*
 * Requests to a forge go out through one send function, which puts the client's cache in front of
 * its transport. The two request functions then sort the answer by HTTP status: a 2xx body is
 * handed back, and a refusal becomes an error carrying the forge's own message or, failing that,
 * the reason phrase. The JSON helpers read members from such a body and name the request's URL in
 * their errors. The path helpers encode names for use in a URL, and the README search works only
 * through the fetch callback it is given.
 */
#include "forge/forge.h"

#include <fmt/format.h>

#include "platform/format.h"

namespace quarnel {

namespace {

using nlohmann::json;

// Parsing with exceptions off turns an HTML or empty body into a discarded value, which is no
// object, so messageOf sees objects only and the reason phrase steps in.
Error apiError(const std::string& url, const HttpResponse& response, ForgeMessageOf messageOf) {
  json body = json::parse(response.body, nullptr, false);
  std::string message = body.is_object() ? messageOf(body) : "";
  // GitLab's messages begin with the status ("404 Project Not Found").
  std::string status = std::to_string(response.status);
  // With status 404, "404 Project Not Found" loses four characters, so the error does not show the
  // status twice.
  if (message.starts_with(status + " ")) message.erase(0, status.size() + 1);
  if (message.empty()) message = forgeReasonOf(response);
  return makeError(fmt::format("GET {}: {} {}", url, response.status, terminalSafe(message)));
}

Result<HttpResponse> send(ForgeClient& client, const std::string& url, std::string_view accept) {
  HttpRequest request;
  request.url = url;
  request.headers = {{"Accept", std::string(accept)}, {"User-Agent", "quarnel/" QUARNEL_VERSION}};
  request.credentialHeaders = client.credentialHeaders;
  request.basicAuth = client.basicAuth;
  request.maxBodyBytes = client.maxBodyBytes;
  return cachedGet(client.cache, request, client.send);
}

// Spelled out as ASCII ranges, so the result does not depend on the locale as isalnum would.
bool unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

}  // namespace

// "404 Not Found" gives "Not Found"; a bare "404" has no space and gets the standard phrase.
std::string forgeReasonOf(const HttpResponse& response) {
  std::string_view text = response.statusText;
  size_t space = text.find(' ');
  if (space != std::string_view::npos) return std::string(text.substr(space + 1));
  return std::string(httpReasonPhrase(response.status));
}

const std::vector<std::string_view>& readmeFileNames() {
  static const std::vector<std::string_view> names = {"README", "README.md", "README.markdown",
                                                      "README.rst", "README.txt"};
  return names;
}

Result<json> forgeGetObject(ForgeClient& client, const std::string& url, ForgeMessageOf messageOf) {
  auto response = send(client, url, "application/json");
  if (!response) return response.error();
  if (response->status < 200 || response->status > 299) return apiError(url, *response, messageOf);
  json body = json::parse(response->body, nullptr, false);
  if (body.is_discarded() || !body.is_object()) {
    return makeError(fmt::format("GET {}: malformed JSON response", url));
  }
  return body;
}

Result<std::optional<std::string>> forgeGetRaw(ForgeClient& client, const std::string& url,
                                               ForgeMessageOf messageOf) {
  auto response = send(client, url, "*/*");
  if (!response) return response.error();
  // Tested before the range check, which would make it an error. An empty file is still a present
  // value, "".
  if (response->status == 404) return std::optional<std::string>();
  if (response->status < 200 || response->status > 299) return apiError(url, *response, messageOf);
  return std::optional<std::string>(std::move(response->body));
}

Result<ForgeReadme> findReadmeByName(const ForgeFileFetch& fetch) {
  for (std::string_view name : readmeFileNames()) {
    auto found = fetch(std::string(name));
    // A failed fetch ends the search, so it is never reported as a missing README; only an empty
    // optional moves on to the next name.
    if (!found) return found.error();
    if (*found) return ForgeReadme{std::string(name), std::move(**found)};
  }
  std::string list;
  for (std::string_view name : readmeFileNames()) list += (list.empty() ? "" : ", ") + std::string(name);
  return makeError("no README (tried " + list + ")");
}

Result<std::string> forgeStringMember(const json& object, const char* name, const std::string& url) {
  auto it = object.find(name);
  if (it == object.end() || it->is_null()) return std::string();
  if (!it->is_string()) return forgeMalformed(url, quote(name) + " is not a string");
  return it->get<std::string>();
}

Result<std::string> forgeLicenseKey(const json& object, const std::string& url) {
  auto license = object.find("license");
  if (license == object.end() || license->is_null()) return std::string();
  if (!license->is_object()) return forgeMalformed(url, "\"license\" is not an object");
  return forgeStringMember(*license, "key", url);
}

Error forgeMalformed(const std::string& url, std::string_view what) {
  return makeError(fmt::format("GET {}: malformed JSON response: {}", url, what));
}

std::string forgePathSegment(std::string_view s) {
  // Dots are unreserved, so the loop would leave these two as they are, and URL resolution treats
  // them as path steps.
  if (s == ".") return "%2E";
  if (s == "..") return "%2E%2E";
  std::string out;
  // Unsigned, so bytes above 127 format as two hex digits: "é" in UTF-8 becomes "%C3%A9".
  for (unsigned char c : s) {
    if (unreserved(c)) {
      out += static_cast<char>(c);
    } else {
      out += fmt::format("%{:02X}", c);
    }
  }
  return out;
}

std::string forgePath(std::string_view path) {
  std::string out;
  // A flag, not a test of `out`, which is still empty after an empty first segment.
  bool first = true;
  for (std::string_view segment : split(path, '/')) {
    if (!first) out += '/';
    first = false;
    out += forgePathSegment(segment);
  }
  return out;
}

std::string plainMessageOf(const json& body) {
  auto m = body.find("message");
  // The type check matters: get would throw on a message that is not a string.
  return m != body.end() && m->is_string() ? m->get<std::string>() : "";
}

}  // namespace quarnel
