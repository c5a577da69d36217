// What the REST clients of the forges beside GitHub share: a client (its
// own private HTTP cache, credentials for its own host only, a bound on
// every body), JSON and raw-file requests, and errors in the GitHub
// client's form: "GET <url>: <status> <the forge's message>".
//
// Threads: the requests (forgeGetObject, forgeGetRaw, and the clients of
// each forge built on them) are safe from several threads on one client,
// as its cache locks its entries (see http_cache.h); the client's settings
// are set before it is shared and not changed while a request runs. The
// other functions are pure.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/error.h"
#include "platform/http.h"
#include "platform/http_cache.h"

namespace quarnel {

/// One forge client: its credentials and cache. Credentials go only to the
/// origin of each request (the HTTP client keeps them off redirects to
/// another host); the caller makes a client per host.
struct ForgeClient {
  std::vector<HttpHeader> credentialHeaders;  ///< a token header, empty by default
  std::optional<BasicAuth> basicAuth;         ///< only when credentials were given
  HttpCache cache;
  HttpSend send;                   ///< the transport under the cache; httpGet when empty
  int64_t maxBodyBytes = 4 << 20;  ///< bound on every answer's body
};

/// A README file found on a forge: its name and its raw content.
struct ForgeReadme {
  std::string name;
  std::string content;
};

/// The README names tried in order where a forge names none:
/// README, README.md, README.markdown, README.rst, README.txt.
const std::vector<std::string_view>& readmeFileNames();

/// Picks the forge's own message out of an error body (a JSON document).
using ForgeMessageOf = std::string (*)(const nlohmann::json& body);

/// GET `url`, answered with a JSON object. Errors: the HTTP client's, or
/// "GET <url>: <status> <message>" (messageOf picks the message; the
/// reason phrase when it finds none), "GET <url>: malformed JSON response".
Result<nlohmann::json> forgeGetObject(ForgeClient& client, const std::string& url,
                                      ForgeMessageOf messageOf);

/// GET `url` for a file's raw bytes; nullopt when the forge answers 404.
/// Errors as forgeGetObject's.
Result<std::optional<std::string>> forgeGetRaw(ForgeClient& client, const std::string& url,
                                               ForgeMessageOf messageOf);

/// Fetches one file by name: nullopt when it does not exist.
using ForgeFileFetch = std::function<Result<std::optional<std::string>>(const std::string& name)>;

/// The first README of readmeFileNames() that `fetch` finds; stops at the
/// first hit. Errors: fetch's, or "no README (tried README, README.md, ...)".
Result<ForgeReadme> findReadmeByName(const ForgeFileFetch& fetch);

/// A string member: absent or null is "", anything else not a string is
/// "GET <url>: malformed JSON response: \"<name>\" is not a string".
Result<std::string> forgeStringMember(const nlohmann::json& object, const char* name,
                                      const std::string& url);

/// The "key" of the member "license": "" when either is absent or null.
/// Errors as forgeStringMember's, or "GET <url>: malformed JSON response:
/// \"license\" is not an object".
Result<std::string> forgeLicenseKey(const nlohmann::json& object, const std::string& url);

/// The error "GET <url>: malformed JSON response: <what>".
Error forgeMalformed(const std::string& url, std::string_view what);

/// Percent-encodes everything but the unreserved characters ("/" too), so
/// that a name stays one path segment or one query value; "." and ".."
/// are encoded as well.
std::string forgePathSegment(std::string_view s);

/// forgePathSegment of every "/"-separated segment, joined with "/".
std::string forgePath(std::string_view path);

/// The reason phrase of an answer: the server's own from its status line,
/// the standard one for the status where the line has none.
std::string forgeReasonOf(const HttpResponse& response);

/// The error message of the usual {"message": "..."} body, "" when none.
std::string plainMessageOf(const nlohmann::json& body);

}  // namespace quarnel
