// The URL reader on any text. Properties: a host never holds a "/", a
// control character or the userinfo's "@"; a URL made again of the parts
// read (the path escaped) reads back the same parts; the time is linear.
#include <string>

#include "formats/url.h"
#include "fuzz_support.h"
#include "platform/format.h"

using namespace quarnel;
using quarnel::fuzz::check;
using quarnel::fuzz::shown;

namespace {

bool hasControl(std::string_view s) {
  for (char c : s) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view raw(reinterpret_cast<const char*>(data), size);
  const double start = quarnel::fuzz::nowMs();
  auto parts = parseUrl(raw);
  check(quarnel::fuzz::nowMs() - start < 200 + static_cast<double>(size) / 10, "parseUrl is linear", shown(raw));
  if (!parts) {
    check(parts.error().message().starts_with("parse \""), "an error names the URL", parts.error().message());
    return 0;
  }
  const std::string& host = parts->host;
  check(host.find('/') == std::string::npos && host.find('@') == std::string::npos && !hasControl(host),
        "the host holds no \"/\", \"@\" or control character", shown(host));
  for (char c : parts->scheme) check(c < 'A' || c > 'Z', "the scheme is lower-case", shown(parts->scheme));

  if (parts->scheme.empty() || host.empty()) return 0;
  const std::string again = parts->scheme + "://" + host + escapeUrlPath(parts->path, true);
  auto reread = parseUrl(again);
  check(reread.ok(), "a URL made of the parts read is read", shown(raw) + " | " + shown(again));
  check(reread->scheme == parts->scheme && reread->host == host && reread->path == parts->path,
        "a URL made of the parts read reads back the same parts", shown(raw) + " | " + shown(again));
  return 0;
}
