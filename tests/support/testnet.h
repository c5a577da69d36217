// The hermetic test network: the test process lives in its own user,
// network and mount namespace, where the hoster names resolve to 127.0.0.1
// and one HTTPS server on port 443 (certificate from a throwaway CA) answers
// as the test scripts it. Fixture git repositories are served over the dumb
// HTTP protocol, or over the smart one by git's own http-backend.
// runQuarnel runs the real binary inside that network.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace testnet {

/// Host names that resolve to 127.0.0.1 inside the network and that the
/// server certificate covers:
///   github.com www.github.com api.github.com codeload.github.com
///   raw.githubusercontent.com objects.githubusercontent.com
///   gitlab.com codeberg.org git.sr.ht salsa.debian.org bitbucket.org
///   gopkg.in golang.org go.googlesource.com google.golang.org go.uber.org
///   example.test vanity.test go.example.test git.example.test
///   code.quillmark.test other.test mirror.test redirect.test cdn.test
///   archive.test go.vanity.test api.bitbucket.org proxy.example.test
/// Further names below example.test or vanity.test (the certificate holds
/// "*.example.test" and "*.vanity.test") can be added with addHost().
const std::vector<std::string>& hostNames();

/// Makes one more name resolve to 127.0.0.1 (TLS works only for the names
/// above and one-label subdomains of example.test and vanity.test).
void addHost(const std::string& name);

/// Servers that misbehave on purpose, each on a loopback address of its own
/// (127.0.0.2 and up), port 443, with the test certificate. Every
/// connection gets the same treatment.
enum class Fault {
  silent,        ///< accepts the connection and never sends a byte, not even TLS
  noAnswer,      ///< completes TLS, takes the request and never answers
  resetMidBody,  ///< answers 200 with the length of faultBody(), sends the
                 ///< first kFaultBodyPrefix bytes of faultBody() and
                 ///< resets the connection (RST)
  closeMidBody,  ///< the same without a length: the body ends where the
                 ///< server closes the connection cleanly (TLS close_notify)
};

/// How much of faultBody() resetMidBody and closeMidBody send.
constexpr size_t kFaultBodyPrefix = 1000;

/// The body the cut-off faults begin to send: gzip data of about 100000
/// bytes (of noise, so that every strict prefix of it is incomplete).
const std::string& faultBody();

/// `data` compressed as one gzip member.
std::string gzipData(const std::string& data);

/// `bytes` bytes of fixed pseudo-random noise: gzip keeps it about as long,
/// for archives of a known size.
std::string noise(size_t bytes);

/// Makes `name` (one of hostNames() or an added host) resolve to the server
/// of `fault` until the next reset(). The fault servers record nothing in
/// requests().
void routeHost(const std::string& name, Fault fault);

/// Makes `name` resolve to `address` (another loopback address, such as
/// "127.0.0.50", where the caller runs a server of its own with
/// serverCertFile()) until the next reset().
void routeHostToAddress(const std::string& name, const std::string& address);

/// The test server's certificate (for every name of hostNames()) and its
/// key, PEM files.
const std::string& serverCertFile();
const std::string& serverKeyFile();

/// The connections that the server of `fault` has accepted since the last
/// reset().
size_t faultConnections(Fault fault);

/// Whether the network is up; when not, skipReason() says why.
bool available();
const std::string& skipReason();

/// Whether a missing network must fail the tests instead of skipping them:
/// in CI (CI set and not "false") or with QUARNEL_REQUIRE_TESTNET=1.
bool mustRun();

/// Skips the current test, with the reason, when the network is not up
/// (fails it instead where mustRun()).
#define REQUIRE_TESTNET()                                                      \
  do {                                                                         \
    if (!::testnet::available()) {                                             \
      if (::testnet::mustRun()) GTEST_FAIL() << ::testnet::skipReason();       \
      GTEST_SKIP() << ::testnet::skipReason();                                 \
    }                                                                          \
  } while (0)

/// Builds the network (namespaces, hosts file, CA, server). testnet_main
/// calls it before anything else, while the process has one thread.
void setUp();
/// Stops the server and removes the temporary files.
void tearDown();

/// The test CA's certificate file (also in SSL_CERT_FILE of this process).
const std::string& caFile();

/// One request as the server saw it.
struct Request {
  std::string method;
  std::string host;    ///< without port
  std::string target;  ///< path with query, as sent
  std::string path;    ///< without query
  std::map<std::string, std::string> headers;  ///< names in lower case
  int remotePort = -1;  ///< the client's port: one value per connection
  std::string body{};   ///< of a POST
  std::string header(const std::string& lowerName) const;
};

struct Response {
  int status = 200;
  std::string body{};
  std::vector<std::pair<std::string, std::string>> headers{};
  std::string contentType = "text/plain";
  std::string bodyFile{};  ///< when set, the file is streamed as the body
  /// When above 0, `body` is sent at this many bytes a second (a mirror
  /// that drips: never so slow that a stall floor ends it).
  int dripBytesPerSecond = 0;
};

/// Runs on a server thread, not on the test's own.
using Handler = std::function<Response(const Request&)>;

/// Removes every route, fixture repository, recorded request and host routed
/// to a fault server. Runs before every test by itself.
void reset();

/// A redirect answer (Location: url).
Response redirectTo(const std::string& url, int status = 302);

/// Answers GET host+target (path with query, exact match; a target without
/// "?" also matches any query) with `response`. Later routes win.
void serve(const std::string& host, const std::string& target, Response response);
void serveFunc(const std::string& host, const std::string& target, Handler handler);

/// Serves the bare repository `bareDir` under https://host/<pathPrefix>
/// (pathPrefix like "/owner/repo"; ".git" after it is accepted too) as
/// static files, so that git uses the dumb HTTP protocol.
void serveGitRepo(const std::string& host, const std::string& pathPrefix, const std::string& bareDir);

/// Serves the bare repository `bareDir` like serveGitRepo, but over the
/// smart protocol, answered by git's own `git http-backend`: version 2 when
/// the client asks for it and `version2`, version 0 otherwise.
void serveSmartGitRepo(const std::string& host, const std::string& pathPrefix, const std::string& bareDir,
                       bool version2 = true);

/// A go-import discovery page for `importPath` (host from its first element),
/// announcing `root vcs repoUrl`, plus optional extra lines for the head
/// (for example a whole go-source meta tag). Any query matches.
void serveGoImport(const std::string& importPath, const std::string& root, const std::string& vcs,
                   const std::string& repoUrl, const std::vector<std::string>& extraHeadLines = {});

/// GitHub REST API answers for one repository on api.github.com: /repos/o/r,
/// /repos/o/r/license and /repos/o/r/readme as JSON, with an ETag (a matching
/// If-None-Match gets 304), Cache-Control "private, max-age=60" and
/// X-RateLimit-* headers; a missing licence or README answers 404.
struct GitHubRepoFixture {
  std::string owner{};
  std::string repo{};
  std::string description{};       ///< JSON null when descriptionNull
  bool descriptionNull = false;
  std::string licenseKey{};        ///< "" : /license answers 404
  std::string readmeName{};        ///< "" : /readme answers 404
  std::string readmeContent{};     ///< raw text; served Base64-encoded
};
void serveGitHubRepo(const GitHubRepoFixture& fixture);

/// The Go module proxy of the network (`go help goproxy`), over HTTPS at
/// goProxyUrl(): <module>/@v/list, <module>/@v/<version>.info, .mod and
/// .zip, and <module>/@latest, capitals in paths and versions "!"-escaped
/// as go sends them. Cleared by reset(), like every route.
const std::string& goProxyUrl();

/// Serves one version of a module made from a small fixture tree: `files`
/// maps paths below the module root to their contents (a "go.mod" among
/// them is served as the .mod file; without one, "module <path>" is).
/// The .zip holds the files under "<module>@<version>/"; `unixTime` is the
/// .info's Time. Serving a version again replaces it.
void serveGoModule(const std::string& modulePath, const std::string& version,
                   const std::map<std::string, std::string>& files, int64_t unixTime = 1700000000);

/// The environment for go commands against the proxy: GOPROXY=goProxyUrl(),
/// GOSUMDB=off (go.sum files are made by go itself from what the proxy
/// serves), GOFLAGS=-modcacherw and GOMODCACHE=`modCache`, GOTOOLCHAIN=local.
std::vector<std::string> goProxyEnv(const std::string& modCache);

/// Runs the real go command in `dir` with goProxyEnv(modCache) and `env`
/// on top; fails the test on error; returns standard output and error.
std::string runGo(const std::string& dir, const std::vector<std::string>& args, const std::string& modCache,
                  const std::vector<std::string>& env = {});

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
  /// Annotated tag at HEAD, tagger date `unixTime`.
  void annotatedTag(const std::string& name, const std::string& message, int64_t unixTime);
  void branch(const std::string& name);   ///< branch at HEAD
  void checkout(const std::string& rev);
  /// Runs git in the work tree; fails the test on error; returns stdout.
  std::string git(const std::vector<std::string>& args);
  /// Publishes a bare clone (of every branch and tag, HEAD as now) as
  /// https://host/path (serveGitRepo). Publishing again serves the new state.
  void publish(const std::string& host, const std::string& pathPrefix);
  /// The same over the smart protocol (serveSmartGitRepo).
  void publishSmart(const std::string& host, const std::string& pathPrefix, bool version2 = true);

 private:
  std::string dir_;
  std::vector<std::string> bareDirs_;
};

struct RunOptions {
  std::vector<std::string> env{};     ///< extra "NAME=value" entries
  std::vector<std::string> unset{};   ///< names removed from the environment
  std::string pathPrefix{};           ///< directory put first on PATH (stand-in programs)
  /// Standard output on a pseudo-terminal (80x24, output post-processing
  /// off, so `out` holds the bytes exactly as the program wrote them).
  bool stdoutTty = false;
  std::string cwd{};                  ///< default: a fresh empty directory
  std::string tmpDir{};               ///< TMPDIR; default: a fresh empty directory
  /// Called on the test's thread with the process id as soon as the program
  /// runs (before its output is read): for signals sent from a handler.
  std::function<void(pid_t)> onStart{};
};

struct RunResult {
  int exitStatus = -1;
  std::string out;  ///< standard output
  std::string err;  ///< standard error with log timestamps masked away
  std::string cwd;
  std::string tmpDir;  ///< the run's TMPDIR, a fresh empty directory
  /// Paths left in cwd, relative, sorted, directories with a trailing "/".
  std::vector<std::string> files() const;
  std::string readFile(const std::string& relPath) const;
};

/// Runs the real quarnel binary (SSL_CERT_FILE and GIT_SSL_CAINFO set to the
/// test CA, HOME a per-process temporary home, TMPDIR a fresh directory,
/// standard input /dev/null) and waits for it. exitStatus is 128+N when
/// signal N ended it.
RunResult runQuarnel(const std::vector<std::string>& args, const RunOptions& options = {});

/// Runs any program (argv[0] looked up on the run's PATH) exactly as
/// runQuarnel runs the binary.
RunResult runProgram(const std::vector<std::string>& argv, const RunOptions& options = {});

/// Removes the "YYYY/MM/DD HH:MM:SS " prefix from every line that has one.
std::string maskTimestamps(const std::string& text);

/// A fresh temporary directory, removed when the test process ends.
std::string makeTempDir();

/// Paths below `dir`, relative, sorted, directories with a trailing "/",
/// symbolic links not followed. Entries that vanish while the tree is
/// listed (a run removing its workspace) are left out.
std::vector<std::string> listTree(const std::string& dir);

/// Reads a whole file; fails the test when it cannot.
std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& content);

}  // namespace testnet
