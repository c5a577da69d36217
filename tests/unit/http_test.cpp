/*
 * Checks how a response's status line becomes the text shown to the user, and how a header is
 * looked up by name.
 */
#include "platform/http.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quarnel {
namespace {

// The number comes from the status argument, so even an empty line gives a full text. Control
// bytes are dropped one by one, which leaves the printable "[2J" of an escape sequence.
TEST(StatusTextFromLine, TakesTheServersPhraseElseTheStandardOne) {
  struct Case {
    std::string line;
    int status;
    std::string text;
  };
  for (const Case& c : std::vector<Case>{
           {"HTTP/1.1 404 Not Found", 404, "404 Not Found"},
           {"HTTP/1.1 200 Everything Fine", 200, "200 Everything Fine"},  // the server's own words
           {"HTTP/1.0 302   Found  ", 302, "302 Found"},
           {"HTTP/2 404", 404, "404 Not Found"},  // HTTP/2 has no reason phrase
           {"HTTP/2 200 ", 200, "200 OK"},
           {"HTTP/1.1 599", 599, "599"},  // unknown code, no phrase
           {"HTTP/1.1 500 Bad\x1b[2J\x07 Day", 500, "500 Bad[2J Day"},  // no control sequences
           {"", 503, "503 Service Unavailable"},
       }) {
    EXPECT_EQ(statusTextFromLine(c.line, c.status), c.text) << c.line;
  }
}

TEST(HttpResponse, HeaderIgnoresCaseAndTakesTheFirst) {
  HttpResponse r;
  r.headers = {{"ETag", "\"a\""}, {"Set-Cookie", "1"}, {"set-cookie", "2"}};
  EXPECT_EQ(r.header("etag"), "\"a\"");
  EXPECT_EQ(r.header("SET-COOKIE"), "1");
  // An absent header reads as an empty string, not as a failure.
  EXPECT_EQ(r.header("missing"), "");
}

}  // namespace
}  // namespace quarnel
