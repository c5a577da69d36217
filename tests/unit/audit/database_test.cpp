/*
 * Runs the vulnerability database client against an in-memory server and checks which URLs it
 * accepts as a database. Server hands out a callback that takes the place of the network: a test
 * opens the database, assigns the callback to send, and fetchDocument then goes through it. Each
 * request is added to `asked`, so the test can compare what went over the wire. Both runs of the
 * first test share one cache directory, which is how the second gets its ETag.
 */
#include "audit/database.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/fs.h"

namespace quarnel {
namespace {

// A stand-in server: one document with an ETag, 304 for a matching
// If-None-Match; records what was asked.
struct Server {
  std::string body = "{\"modified\": \"2026-08-01T00:00:00Z\"}";
  std::vector<std::string> asked;  // "<url> <If-None-Match>"
  HttpSend send() {
    // The lambda holds a pointer to this Server, so the Server must outlive the client that the
    // callback is assigned to.
    return [this](const HttpRequest& r) -> Result<HttpResponse> {
      std::string inm;
      for (const auto& h : r.headers) {
        if (h.name == "If-None-Match") inm = h.value;
      }
      // Without the header `inm` is empty and the record ends in a space, as in the first expected
      // string.
      asked.push_back(r.url + " " + inm);
      HttpResponse response;
      if (!r.url.ends_with("/index/db.json")) {
        response.status = 404;
        response.statusText = "404 Not Found";
        return response;
      }
      response.headers = {{"ETag", "\"v1\""}, {"Cache-Control", "no-cache"}};
      // A 304 carries no body, so the text the second run returns has to come from the cache.
      if (inm == "\"v1\"") {
        response.status = 304;
        response.statusText = "304 Not Modified";
        return response;
      }
      response.status = 200;
      response.statusText = "200 OK";
      response.body = body;
      return response;
    };
  }
};

TEST(VulnDatabaseClient, ALaterRunAsksWithWhatAnEarlierOneKept) {
  auto cache = makeTempDir();
  ASSERT_TRUE(cache);
  Server server;
  for (int run = 0; run < 2; ++run) {
    auto db = openVulnDatabase("https://vuln.example.test/", *cache);
    ASSERT_TRUE(db);
    db->send = server.send();
    auto text = fetchDocument(*db, "index/db.json", 1024);
    ASSERT_TRUE(text) << text.error().message();
    EXPECT_EQ(*text, server.body);
  }
  EXPECT_EQ(server.asked, (std::vector<std::string>{"https://vuln.example.test/index/db.json ",
                                                    "https://vuln.example.test/index/db.json \"v1\""}));
  // This time the base URL has no trailing slash, yet the document URL in the error has the same
  // form.
  auto db = openVulnDatabase("https://vuln.example.test", *cache);
  db->send = server.send();
  auto missing = fetchDocument(*db, "ID/GO-2026-0001.json", 1024);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "Get \"https://vuln.example.test/ID/GO-2026-0001.json\": 404 Not Found");
  (void)removeAll(*cache);
}

TEST(VulnDatabaseClient, OnlyHttpsAndAbsoluteFileUrls) {
  struct Case {
    std::string url, error, root;
  };
  const std::vector<Case> cases = {
      {"https://vuln.go.dev", "", ""},
      {"https://vuln.go.dev/", "", ""},
      {"file:///srv/vulndb/", "", "/srv/vulndb"},
      {"file://srv/vulndb", "a file:// URL names an absolute directory", ""},
      {"http://vuln.go.dev", "not an https:// or file:// URL", ""},
      {"https://", "not an https:// or file:// URL", ""},
      {"https:///x", "not an https:// or file:// URL", ""},
      {"/srv/vulndb", "not an https:// or file:// URL", ""},
  };
  for (const auto& c : cases) {
    auto db = openVulnDatabase(c.url, "");
    // An empty `error` marks a URL that must be accepted; `root` is then the directory of a file
    // URL, or empty for https.
    if (c.error.empty()) {
      ASSERT_TRUE(db) << c.url;
      EXPECT_EQ(db->fileRoot, c.root) << c.url;
      // A base that kept its trailing slash would give "//index" here.
      EXPECT_EQ(documentUrl(*db, "index/db.json").find("//index"), std::string::npos) << c.url;
    } else {
      ASSERT_FALSE(db) << c.url;
      EXPECT_EQ(db.error().message(), c.error) << c.url;
    }
  }
}

}  // namespace
}  // namespace quarnel
