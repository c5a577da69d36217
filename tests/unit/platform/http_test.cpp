#include "platform/http.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <latch>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "platform/net_timeouts.h"

namespace quarnel {
namespace {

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
           {"HTTP/1.1 500 Bad\x1b[2J\x07 Day", 500, R"(500 Bad\x1b[2J\x07 Day)"},  // no control sequences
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
  EXPECT_EQ(r.header("missing"), "");
}

// A socket on 127.0.0.1 that refuses connections until it listens, and
// then either holds every connection without a word (stall) or answers each
// request with 200. Counts the connections it accepted.
class LoopbackServer {
 public:
  LoopbackServer() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (bind(fd_, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      ADD_FAILURE() << "cannot bind a loopback socket";
    }
    port_ = ntohs(addr.sin_port);
  }
  ~LoopbackServer() {
    shutdown(fd_, SHUT_RDWR);  // wakes the accept
    if (thread_.joinable()) thread_.join();
    for (int held : held_) close(held);
    close(fd_);
  }
  void listenAndStall() { start(); }
  void answer() { answering_ = true; }
  void listenAndAnswer() {
    answer();
    start();
  }
  int accepted() const { return accepted_; }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/go.mod"; }
  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }
  int port() const { return port_; }

 private:
  void start() {
    ASSERT_EQ(listen(fd_, 16), 0);
    thread_ = std::thread([this] {
      for (int c; (c = accept(fd_, nullptr, nullptr)) >= 0;) {
        ++accepted_;
        if (!answering_) {
          held_.push_back(c);
          continue;
        }
        std::string request;
        char buf[1024];
        for (ssize_t n; request.find("\r\n\r\n") == std::string::npos && (n = read(c, buf, sizeof buf)) > 0;) {
          request.append(buf, static_cast<size_t>(n));
        }
        const std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";
        (void)!write(c, reply.data(), reply.size());
        close(c);
      }
    });
  }
  int fd_ = -1;
  int port_ = 0;
  std::atomic<int> accepted_{0};
  std::atomic<bool> answering_{false};
  std::vector<int> held_;
  std::thread thread_;
};

std::string getError(const std::string& url) {
  Result<HttpResponse> r = httpGet(HttpRequest{.url = url});
  return r ? "status " + std::to_string(r->status) : r.error().message();
}

// One module's run (its own thread and record) that could not reach a host
// fails its next requests to it at once, while another run's request to the
// same host, and a request outside any record, still go to the server.
TEST(ConnectionFailureScope, RecordStaysWithItsOwnScopeAndThread) {
  setenv("QUARNEL_HTTP_TIMEOUT", "1", 1);  // read once, on the first request
  ASSERT_EQ(netTimeouts().stallSeconds, 1) << "a request ran before this test in this process";
  struct Case {
    std::string name;
    bool stall;  // listens but never answers; else refuses until it listens
    std::string reason;
  };
  for (const Case& c : std::vector<Case>{
           {"refused", false, "dial tcp 127.0.0.1:{port}: connect: connection refused"},
           {"stalled", true, "i/o timeout"},
       }) {
    SCOPED_TRACE(c.name);
    LoopbackServer server;
    std::string reason = c.reason;
    if (auto at = reason.find("{port}"); at != std::string::npos) reason.replace(at, 6, std::to_string(server.port()));
    const std::string failed = "Get \"" + server.url() + "\": " + reason;
    if (c.stall) server.listenAndStall();

    std::latch recorded(1), othersDone(1);
    std::string first, again, afterScope;
    int acceptedBeforeAgain = -1, acceptedAfterAgain = -1;
    std::map<std::string, std::string> record;
    std::thread failing([&] {
      ConnectionFailures failures;
      {
        ConnectionFailureScope scope(failures);
        first = getError(server.url());
        recorded.count_down();
        othersDone.wait();
        acceptedBeforeAgain = server.accepted();
        again = getError(server.url());
        acceptedAfterAgain = server.accepted();
      }
      record = failures.reasons;
      afterScope = getError(server.url());
    });
    recorded.wait();
    if (c.stall) {
      server.answer();
    } else {
      server.listenAndAnswer();
    }
    const int acceptedBefore = server.accepted();
    std::string other;
    std::thread([&] {
      ConnectionFailures failures;
      ConnectionFailureScope scope(failures);
      other = getError(server.url());
      EXPECT_TRUE(failures.reasons.empty());
    }).join();
    EXPECT_EQ(other, "status 200");
    EXPECT_EQ(server.accepted(), acceptedBefore + 1);
    EXPECT_EQ(getError(server.url()), "status 200");  // this thread has no record
    EXPECT_EQ(server.accepted(), acceptedBefore + 2);
    othersDone.count_down();
    failing.join();

    EXPECT_EQ(first, failed);
    EXPECT_EQ(again, failed);  // at once, the same cause, no connection
    EXPECT_EQ(acceptedAfterAgain, acceptedBeforeAgain);
    EXPECT_EQ(record, (std::map<std::string, std::string>{{server.origin(), reason}}));
    EXPECT_EQ(afterScope, "status 200");  // the scope's end takes its record away
    EXPECT_EQ(server.accepted(), acceptedBefore + 3);
  }
}

}  // namespace
}  // namespace quarnel
