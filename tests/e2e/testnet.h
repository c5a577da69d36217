// The hermetic test network: the test process lives in its own user,
// network and mount namespace, where the hoster names resolve to 127.0.0.1
// and one HTTPS server on port 443 (certificate from a throwaway CA) answers
// as the test scripts it. Fixture git repositories are served over the dumb
// HTTP protocol. runQuarnel runs the real binary inside that network.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace testnet {

/// Whether the network is up; when not, skipReason() says why.
bool available();
const std::string& skipReason();

/// Skips the current test, with the reason, when the network is not up.
#define REQUIRE_TESTNET()                                          \
  do {                                                             \
    if (!::testnet::available()) GTEST_SKIP() << ::testnet::skipReason(); \
  } while (0)

/// The test CA's certificate file (also in SSL_CERT_FILE of this process).
const std::string& caFile();

/// One request as the server saw it.
struct Request {
  std::string method;
  std::string host;    ///< without port
  std::string target;  ///< path with query, as sent
  std::string path;    ///< without query
  std::map<std::string, std::string> headers;  ///< names in lower case
  std::string header(const std::string& lowerName) const;
};

struct Response {
  int status = 200;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string contentType = "text/plain";
  std::string bodyFile;  ///< when set, the file is streamed as the body
};

using Handler = std::function<Response(const Request&)>;

/// Removes every route, fixture repository and recorded request.
void reset();

/// Answers GET host+target (path with query, exact match; a target without
/// "?" also matches any query) with `response`. Later routes win.
void serve(const std::string& host, const std::string& target, Response response);
void serveFunc(const std::string& host, const std::string& target, Handler handler);

/// Serves the bare repository `bareDir` under https://host/<pathPrefix>
/// (pathPrefix like "/owner/repo"; ".git" after it is accepted too).
void serveGitRepo(const std::string& host, const std::string& pathPrefix, const std::string& bareDir);

/// A go-import discovery page for `importPath` (host from its first element),
/// announcing `root vcs repoUrl`, plus optional extra meta lines.
void serveGoImport(const std::string& importPath, const std::string& root, const std::string& vcs,
                   const std::string& repoUrl);

/// GitHub REST API answers for one repository on api.github.com.
struct GitHubRepoFixture {
  std::string owner;
  std::string repo;
  std::string description;       ///< JSON null when descriptionNull
  bool descriptionNull = false;
  std::string licenseKey;        ///< "" : /license answers 404
  std::string readmeName;        ///< "" : /readme answers 404
  std::string readmeContent;     ///< raw text; served Base64-encoded
};
void serveGitHubRepo(const GitHubRepoFixture& fixture);

/// Every request seen since the last reset, in order.
std::vector<Request> requests();

/// A git work tree in a temporary directory, for building fixture repositories.
class FixtureRepo {
 public:
  FixtureRepo();  ///< `git init -b main`
  ~FixtureRepo();
  FixtureRepo(const FixtureRepo&) = delete;
  FixtureRepo& operator=(const FixtureRepo&) = delete;

  const std::string& dir() const { return dir_; }
  void write(const std::string& relPath, const std::string& content);
  void remove(const std::string& relPath);
  void symlink(const std::string& target, const std::string& relPath);
  /// Commits everything with author and committer date `unixTime` (UTC);
  /// returns the full hash.
  std::string commit(const std::string& message, int64_t unixTime);
  void tag(const std::string& name);      ///< lightweight tag at HEAD
  void branch(const std::string& name);   ///< branch at HEAD
  void checkout(const std::string& rev);
  /// Runs git in the work tree; fails the test on error; returns stdout.
  std::string git(const std::vector<std::string>& args);
  /// Publishes a bare clone as https://host/path (serveGitRepo).
  void publish(const std::string& host, const std::string& pathPrefix);

 private:
  std::string dir_;
  std::vector<std::string> bareDirs_;
};

struct RunOptions {
  std::vector<std::string> env;     ///< extra "NAME=value" entries
  std::vector<std::string> unset;   ///< names removed from the environment
  std::string pathPrefix;           ///< directory put first on PATH (stand-in programs)
  bool stdoutTty = false;           ///< standard output on a pseudo-terminal
  std::string cwd;                  ///< default: a fresh empty directory
};

struct RunResult {
  int exitStatus = -1;
  std::string out;  ///< standard output
  std::string err;  ///< standard error with log timestamps masked away
  std::string cwd;
  /// Paths left in cwd, relative, sorted, directories with a trailing "/".
  std::vector<std::string> files() const;
  std::string readFile(const std::string& relPath) const;
};

/// Runs the real quarnel binary (SSL_CERT_FILE and GIT_SSL_CAINFO set to the
/// test CA, HOME a per-process temporary home) and waits for it.
RunResult runQuarnel(const std::vector<std::string>& args, const RunOptions& options = {});

/// Removes the "YYYY/MM/DD HH:MM:SS " prefix from every line that has one.
std::string maskTimestamps(const std::string& text);

/// A fresh temporary directory, removed when the test process ends.
std::string makeTempDir();

/// Reads a whole file; fails the test when it cannot.
std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& content);

}  // namespace testnet
