// The hermetic test network: namespaces, hosts file, throwaway CA, the HTTPS
// server with its scripted routes, fixture repositories and runQuarnel.
#include "testnet.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/sockios.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/eventfd.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <httplib.h>
#include <nlohmann/json.hpp>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>

#include "test_support.h"

// Runs the test process in private user, network and mount namespaces and plays the internet for
// it. setUp enters the namespaces, points the known host names at loopback, makes a CA and a
// server certificate, prepares the environment and then starts one HTTPS server on port 443. Tests
// register routes, repositories and Go modules in the shared State, whose mutexes let server
// threads read it while tests change it. A request is recorded, matched against the routes and
// answered from a handler, a git directory or the module proxy. Programs run through spawn inherit
// the namespaces, so their lookups and connections end here. reset clears what one test
// registered, and tearDown stops the threads before deleting the files.
extern char** environ;

namespace testnet {
namespace {

namespace fs = std::filesystem;

// Feeds both the hosts file and the server certificate's DNS names, so a name listed here can be
// looked up and also passes TLS verification.
const std::vector<std::string> kHostNames = {
    "github.com",         "www.github.com",    "api.github.com",      "codeload.github.com",
    "raw.githubusercontent.com", "objects.githubusercontent.com",
    "gitlab.com",         "codeberg.org",      "git.sr.ht",           "salsa.debian.org",
    "bitbucket.org",      "gopkg.in",          "golang.org",          "go.googlesource.com",
    "google.golang.org",  "go.uber.org",       "example.test",        "vanity.test",
    "go.example.test",    "git.example.test",  "code.quillmark.test", "other.test",
    "mirror.test",        "redirect.test",     "cdn.test",            "archive.test",
    "go.vanity.test",     "api.bitbucket.org", "proxy.example.test",
};
// handle turns to the module proxy for this host when no route matched, so a test can override one
// proxy URL by serving a route for it.
const char* const kGoProxyHost = "proxy.example.test";
// Certificate entries for names added later with addHost. A wildcard covers one label:
// a.example.test matches, a.b.example.test does not.
const std::vector<std::string> kWildcardNames = {"*.example.test", "*.vanity.test"};

// Comes in two kinds. With gitPrefix set, target is ignored and everything below the prefix
// matches; otherwise target decides. A set handler produces the answer; without one, gitFile reads
// it from bareDir. A smart git repository has both gitPrefix and handler.
struct Route {
  std::string host;
  std::string target;     // exact target, or the path when it has no "?"
  std::string gitPrefix;  // set for a git repository: path prefix
  std::string bareDir;
  Handler handler;
};

// A misbehaving server on its own loopback address (see Fault).
struct FaultServer {
  Fault fault;
  std::string address;
  int listener = -1;
  SSL_CTX* tls = nullptr;
  // Adds to connections while it runs, so it has to be joined before connections can be walked
  // without the lock.
  std::thread acceptor;
  std::mutex mu;  // guards connections
  std::vector<std::thread> connections;
  size_t acceptedSinceReset = 0;  // guarded by mu
};

// One version of a module on the Go proxy.
struct GoModuleVersion {
  // The same text as the go.mod entry inside zip, as go fetches the two separately.
  std::string mod;
  std::string zip;
  int64_t time = 0;
};

// One instance per process, used by the test's thread, the HTTPS server's threads and the fault
// servers. It holds everything tearDown needs, also when setUp stopped half-way.
struct State {
  bool available = false;
  std::string skipReason = "the test network was not set up";
  std::string root;  // every temporary file of this process lies below
  std::string caFile, certFile, keyFile, hostsFile, home;
  bool etcPrivate = false;  // /etc is a private tmpfs copy (the machine lacked a file)
  // Atomic because makeTempDir is also called on server threads, by gitHttpBackend.
  std::atomic<int> tempCounter{0};

  // Covers goModules as well. Handlers run without it, so they may take their time or register
  // further routes.
  std::mutex mu;  // guards routes and requests
  std::vector<Route> routes;
  std::vector<Request> requests;
  // module path -> version -> what the proxy serves
  std::map<std::string, std::map<std::string, GoModuleVersion>> goModules;

  std::unique_ptr<httplib::SSLServer> server;
  std::thread serverThread;

  std::mutex hostsMu;  // guards the hosts file and the two members below
  std::vector<std::string> addedHosts;
  // Overrides the address of names that already have a line. A name found neither in kHostNames
  // nor in addedHosts gets no line from writeHosts, even when it is routed here.
  std::map<std::string, std::string> routedHosts;  // name -> address

  std::mutex faultMu;  // guards faultServers
  std::map<Fault, std::unique_ptr<FaultServer>> faultServers;
  // Nobody reads the counter back, so after the one write in stopFaultServers it stays readable
  // and wakes every thread that polls it, not just the first.
  int faultStop = -1;  // eventfd: readable once the fault servers must end
};

// A function-local static is built on first use, so the accessors work before setUp and return the
// initial values, such as the skip reason.
State& state() {
  static State s;
  return s;
}

// The cast matters: std::tolower is undefined for negative values, which a plain char above 127
// can have.
std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Truncates and rewrites the existing inode instead of replacing the file, which the bind mount
// over /etc/hosts relies on. The stream is closed before it is tested, so that a failure while
// flushing counts too.
bool writeWhole(const std::string& path, const std::string& content) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << content;
  f.close();
  return static_cast<bool>(f);
}

// Reads errno, so it has to be called before any other call that could change it.
std::string sysError(const std::string& what) { return what + ": " + std::strerror(errno); }

// ---- namespaces ----------------------------------------------------------

std::string writeProcFile(const std::string& path, const std::string& content) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return sysError("open " + path);
  ssize_t n = ::write(fd, content.data(), content.size());
  int saved = errno;
  ::close(fd);
  // close may overwrite errno, and the message below should name the error of the write.
  errno = saved;
  if (n != static_cast<ssize_t>(content.size())) return sysError("write " + path);
  return "";
}

// Enters a new user, network and mount namespace, mapped to root inside.
std::string enterNamespaces() {
  // The ids must be read before unshare: until a mapping is written, the new namespace shows the
  // overflow ids instead of the real ones.
  uid_t uid = ::geteuid();
  gid_t gid = ::getegid();
  // The kernel refuses a new user namespace to a process with more than one thread, so this has to
  // run before any thread is started.
  if (::unshare(CLONE_NEWUSER | CLONE_NEWNET | CLONE_NEWNS) != 0) {
    return sysError("unshare(CLONE_NEWUSER|CLONE_NEWNET|CLONE_NEWNS)") +
           " (user namespaces not allowed here?)";
  }
  // Must come before gid_map: an unprivileged process may write its group mapping only after
  // setgroups has been denied.
  if (auto e = writeProcFile("/proc/self/setgroups", "deny"); !e.empty()) return e;
  // Format is inside id, outside id, count. For user 1000 the line is "0 1000 1": root in here is
  // user 1000 outside, and no other id is mapped.
  if (auto e = writeProcFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1"); !e.empty()) return e;
  if (auto e = writeProcFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"); !e.empty()) return e;
  // Cuts mount propagation for the whole tree, so that the mounts over /etc made later stay in
  // this namespace.
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return sysError("make / private");
  return "";
}

std::string bringUpLoopback() {
  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return sysError("socket");
  struct ifreq ifr {};
  // The struct is zeroed and one byte is held back, so the name stays terminated.
  std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
  std::string err;
  if (::ioctl(fd, SIOCGIFFLAGS, &ifr) != 0) {
    err = sysError("SIOCGIFFLAGS lo");
  } else {
    ifr.ifr_flags = static_cast<short>(ifr.ifr_flags | IFF_UP | IFF_RUNNING);
    if (::ioctl(fd, SIOCSIFFLAGS, &ifr) != 0) err = sysError("SIOCSIFFLAGS lo");
  }
  ::close(fd);
  return err;
}

// Covers the target with the source's inode. Later rewrites of the source in place show through
// the mount, while a file renamed over the source would not. Like the other set-up steps it
// returns "" on success and the error text otherwise.
std::string bindOver(const std::string& source, const char* target) {
  if (::mount(source.c_str(), target, nullptr, MS_BIND, nullptr) != 0) {
    return sysError(std::string("bind-mount over ") + target);
  }
  return "";
}

// A minimal system may lack /etc/hosts or /etc/nsswitch.conf, and a bind
// mount needs an existing file to cover. Then /etc is replaced, in this mount
// namespace only, by a tmpfs that holds every entry of the real /etc (each
// bind-mounted from it through a descriptor, symbolic links copied), so that
// the missing file can be created there; the real /etc is never written.
std::string makeEtcPrivate(State& s) {
  // Both /etc/hosts and /etc/nsswitch.conf may be missing; the second one finds the private /etc
  // already in place.
  if (s.etcPrivate) return "";
  struct Entry {
    std::string name;
    fs::file_type type;
    std::string linkTarget;
  };
  // The listing has to be complete before the tmpfs is mounted, because from then on /etc shows
  // the empty tmpfs. symlink_status does not follow links, so a link is recorded as a link
  // together with its target text.
  std::vector<Entry> entries;
  std::error_code ec;
  for (fs::directory_iterator it("/etc", ec), end; !ec && it != end; it.increment(ec)) {
    Entry e{it->path().filename().string(), it->symlink_status(ec).type(), ""};
    if (e.type == fs::file_type::symlink) e.linkTarget = fs::read_symlink(it->path(), ec).string();
    if (ec) break;
    entries.push_back(std::move(e));
  }
  if (ec) return "read /etc: " + ec.message();
  // Opened before the mount, this descriptor keeps the covered directory reachable: a path below
  // /proc/self/fd/<n>/ still leads into the real /etc.
  int real = ::open("/etc", O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (real < 0) return sysError("open /etc");
  const std::string realDir = "/proc/self/fd/" + std::to_string(real) + "/";
  // Builds the message before closing the descriptor, since close could change errno.
  auto fail = [real](const std::string& what) {
    std::string e = sysError(what);
    ::close(real);
    return e;
  };
  if (::mount("tmpfs", "/etc", "tmpfs", MS_NOSUID | MS_NODEV, "mode=0755") != 0) return fail("mount a tmpfs on /etc");
  s.etcPrivate = true;
  for (const Entry& e : entries) {
    const std::string target = "/etc/" + e.name;
    if (e.type == fs::file_type::symlink) {
      if (::symlink(e.linkTarget.c_str(), target.c_str()) != 0) return fail("symlink " + target);
      continue;
    }
    if (e.type == fs::file_type::directory) {
      if (::mkdir(target.c_str(), 0755) != 0) return fail("mkdir " + target);
    } else {
      // An empty file is enough, as it serves as the mount point that the real file is bound over
      // below.
      int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
      if (fd < 0) return fail("create " + target);
      ::close(fd);
    }
    const std::string source = realDir + e.name;
    // MS_REC carries along whatever is mounted below a directory of /etc.
    if (::mount(source.c_str(), target.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0) {
      return fail("bind-mount /etc/" + e.name + " into the private /etc");
    }
  }
  ::close(real);
  return "";
}

// Only a file that does not exist leads to the private /etc; any other lstat error is reported as
// it is. On a machine that has both files, /etc is not replaced.
std::string ensureEtcFile(State& s, const char* target) {
  struct stat st {};
  if (::lstat(target, &st) == 0) return "";
  if (errno != ENOENT) return sysError(std::string("stat ") + target);
  if (auto e = makeEtcPrivate(s); !e.empty()) {
    return std::string("there is no ") + target +
           " on this machine, and no private /etc could be made to create it in (" + e +
           "); create " + target + " (it may be empty) to run these tests";
  }
  if (!writeWhole(target, "")) return std::string("create ") + target + " in the private /etc";
  return "";
}

// /etc/hosts maps the test names; name lookups consult only that file, so a
// name outside the list fails at once instead of asking a resolver.
// Rewrites the hosts file in place (the bind mount holds this very inode):
// every name once, at its fault server's address when routed there.
bool writeHosts(State& s) {
  std::string hosts = "127.0.0.1\tlocalhost\n::1\tlocalhost ip6-localhost\n";
  auto line = [&](const std::string& name) {
    auto routed = s.routedHosts.find(name);
    hosts += (routed == s.routedHosts.end() ? std::string("127.0.0.1") : routed->second) + "\t" + name + "\n";
  };
  for (const auto& name : kHostNames) line(name);
  for (const auto& name : s.addedHosts) line(name);
  return writeWhole(s.hostsFile, hosts);
}

std::string installNameService(State& s) {
  s.hostsFile = s.root + "/hosts";
  // The file must exist before bindOver can mount it over /etc/hosts.
  if (!writeHosts(s)) return "write " + s.hostsFile;
  for (const char* target : {"/etc/hosts", "/etc/nsswitch.conf"}) {
    if (auto e = ensureEtcFile(s, target); !e.empty()) return e;
  }
  if (auto e = bindOver(s.hostsFile, "/etc/hosts"); !e.empty()) return e;

  // Copies the current configuration with the hosts lines replaced, so lookups of users and groups
  // go on as before. An empty or freshly created file has no such line, and then one is appended.
  // The original must be read before the copy is mounted over it.
  std::ifstream in("/etc/nsswitch.conf");
  std::string line, conf;
  bool sawHosts = false;
  while (std::getline(in, line)) {
    if (line.rfind("hosts:", 0) == 0) {
      line = "hosts: files";
      sawHosts = true;
    }
    conf += line + "\n";
  }
  if (!sawHosts) conf += "hosts: files\n";
  std::string nss = s.root + "/nsswitch.conf";
  if (!writeWhole(nss, conf)) return "write " + nss;
  return bindOver(nss, "/etc/nsswitch.conf");
}

// ---- throwaway CA --------------------------------------------------------

using KeyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using CertPtr = std::unique_ptr<X509, decltype(&X509_free)>;

// The context holds issuer and subject because values such as "hash" and "keyid:always" are
// computed from those certificates. Their public keys must therefore be set first, and the CA
// needs its subject key identifier before the server's authority key identifier is made.
// X509_add_ext stores a copy, so the extension is freed whether or not adding worked.
bool addExtension(X509* cert, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
  if (!ext) return false;
  bool ok = X509_add_ext(cert, ext, -1) == 1;
  X509_EXTENSION_free(ext);
  return ok;
}

// Returns an unsigned certificate without an issuer; the caller sets the issuer, adds the
// extensions and signs last, since the signature covers all of it.
CertPtr newCert(EVP_PKEY* key, const std::string& commonName, long serial) {
  CertPtr cert(X509_new(), X509_free);
  // The field counts from zero, so 2 means X.509 version 3, the version that allows extensions.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
  // Valid from one day ago until 30 days ahead, counted from now, so a clock that is slightly
  // behind still accepts it.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -24 * 3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 30L * 24 * 3600);
  X509_set_pubkey(cert.get(), key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("quarnel test network"), -1, -1, 0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0);
  return cert;
}

// Writes the certificate when one is given and the private key otherwise. fclose comes first in
// the condition so that the file is closed after a failed write too, and its result counts because
// buffered data may fail only there.
bool writePem(const std::string& path, X509* cert, EVP_PKEY* key) {
  FILE* f = std::fopen(path.c_str(), "w");
  if (!f) return false;
  bool ok = cert ? PEM_write_X509(f, cert) == 1
                 : PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
  return std::fclose(f) == 0 && ok;
}

std::string makeCertificates(State& s) {
  KeyPtr caKey(EVP_EC_gen("P-256"), EVP_PKEY_free);
  KeyPtr serverKey(EVP_EC_gen("P-256"), EVP_PKEY_free);
  if (!caKey || !serverKey) return "generate EC keys";

  // Signed with its own key and carrying its own subject as issuer, which makes it the root that
  // clients are told to trust through caFile. The key itself is not written to disk.
  CertPtr ca = newCert(caKey.get(), "quarnel test CA", 1);
  X509_set_issuer_name(ca.get(), X509_get_subject_name(ca.get()));
  bool ok = addExtension(ca.get(), ca.get(), NID_basic_constraints, "critical,CA:TRUE") &&
            addExtension(ca.get(), ca.get(), NID_key_usage, "critical,keyCertSign,cRLSign") &&
            addExtension(ca.get(), ca.get(), NID_subject_key_identifier, "hash") &&
            X509_sign(ca.get(), caKey.get(), EVP_sha256()) > 0;
  if (!ok) return "make CA certificate";

  CertPtr server = newCert(serverKey.get(), "quarnel test server", 2);
  X509_set_issuer_name(server.get(), X509_get_subject_name(ca.get()));
  // Clients check the name they asked for and not the address they reached, so this one
  // certificate also serves the fault servers on their other loopback addresses.
  std::string san = "IP:127.0.0.1";
  for (const auto& name : kHostNames) san += ",DNS:" + name;
  for (const auto& name : kWildcardNames) san += ",DNS:" + name;
  // The chain stops at the first failure, and the signature stands last because no extension may
  // change after it.
  ok = addExtension(server.get(), ca.get(), NID_basic_constraints, "critical,CA:FALSE") &&
       addExtension(server.get(), ca.get(), NID_key_usage, "critical,digitalSignature") &&
       addExtension(server.get(), ca.get(), NID_ext_key_usage, "serverAuth") &&
       addExtension(server.get(), ca.get(), NID_subject_key_identifier, "hash") &&
       addExtension(server.get(), ca.get(), NID_authority_key_identifier, "keyid:always") &&
       addExtension(server.get(), ca.get(), NID_subject_alt_name, san) &&
       X509_sign(server.get(), caKey.get(), EVP_sha256()) > 0;
  if (!ok) return "make server certificate";

  s.caFile = s.root + "/ca.pem";
  s.certFile = s.root + "/server.pem";
  s.keyFile = s.root + "/server.key";
  if (!writePem(s.caFile, ca.get(), nullptr) || !writePem(s.certFile, server.get(), nullptr) ||
      !writePem(s.keyFile, nullptr, serverKey.get())) {
    return "write certificates to " + s.root;
  }
  return "";
}

// ---- environment ---------------------------------------------------------

// The test process's own environment: trusts the test CA, keeps git away
// from the machine's configuration and proxies away from the loopback.
std::string prepareEnvironment(State& s) {
  // Runs after makeCertificates, whose caFile it exports, and before startServer, because changing
  // the environment is not thread-safe once other threads may read it.
  s.home = s.root + "/home";
  if (::mkdir(s.home.c_str(), 0700) != 0) return sysError("mkdir " + s.home);
  std::string gitconfig =
      "[user]\n\tname = Quarnel Tester\n\temail = tester@example.test\n"
      "[init]\n\tdefaultBranch = main\n"
      "[advice]\n\tdetachedHead = false\n";
  if (!writeWhole(s.home + "/.gitconfig", gitconfig)) return "write .gitconfig";

  // Inherited values of these could send requests to a proxy, point git at another repository or
  // configuration, supply credentials, or replace the CA settings made below. Child processes
  // start from this environment, so removing them once covers the children as well.
  for (const char* name : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy",
                           "ALL_PROXY", "no_proxy", "NO_PROXY", "SSL_CERT_DIR", "GIT_DIR",
                           "GIT_WORK_TREE", "GIT_INDEX_FILE", "GIT_CONFIG_GLOBAL", "GIT_CONFIG",
                           "XDG_CONFIG_HOME", "GITHUB_USERNAME", "GITHUB_PASSWORD", "GITHUB_OTP",
                           "CURL_CA_BUNDLE", "GIT_SSL_NO_VERIFY", "GIT_ASKPASS", "SSH_ASKPASS"}) {
    ::unsetenv(name);
  }
  ::setenv("HOME", s.home.c_str(), 1);
  ::setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
  ::setenv("GIT_TERMINAL_PROMPT", "0", 1);
  ::setenv("SSL_CERT_FILE", s.caFile.c_str(), 1);
  ::setenv("GIT_SSL_CAINFO", s.caFile.c_str(), 1);
  ::setenv("TMPDIR", s.root.c_str(), 1);
  return "";
}

// ---- server --------------------------------------------------------------

Request recordOf(const httplib::Request& req) {
  Request r;
  r.method = req.method;
  r.target = req.target;
  // Without a "?" find returns npos, and substr then yields the whole target.
  r.path = req.target.substr(0, req.target.find('?'));
  r.remotePort = req.remote_port;
  r.body = req.body;
  // Host names compare without case or port: "GitHub.com:443" becomes "github.com", the form
  // serveFunc stores. A bracketed IPv6 address contains colons of its own and is left whole.
  std::string host = lower(req.get_header_value("Host"));
  if (auto colon = host.rfind(':'); colon != std::string::npos && host.find(']') == std::string::npos) {
    host.resize(colon);
  }
  r.host = host;
  for (const auto& [name, value] : req.headers) {
    std::string key = lower(name);
    // httplib adds these itself; they were not sent by the client.
    if (key == "remote_addr" || key == "remote_port" || key == "local_addr" || key == "local_port") continue;
    // A repeated header is folded into one value separated by ", ". Keys are stored in lower case,
    // which Request::header counts on.
    auto [it, fresh] = r.headers.emplace(key, value);
    if (!fresh) it->second += ", " + value;
  }
  return r;
}

// The slash after the prefix keeps similar names apart: "/owner/lib" matches /owner/lib/info/refs
// and /owner/lib.git/info/refs, but not /owner/library/info/refs. A target without "?" matches
// whatever the query is, while "/a?x=1" needs exactly that query.
bool routeMatches(const Route& route, const Request& r) {
  if (route.host != r.host) return false;
  if (!route.gitPrefix.empty()) {
    return r.path.rfind(route.gitPrefix + "/", 0) == 0 || r.path.rfind(route.gitPrefix + ".git/", 0) == 0;
  }
  return route.target == r.target || (route.target.find('?') == std::string::npos && route.target == r.path);
}

Response notFound() {
  Response res;
  res.status = 404;
  res.body = "404 page not found\n";
  return res;
}

// A file of a bare repository, for git's dumb HTTP protocol. info/refs goes
// out as plain text, which tells git that the server is not a smart one.
Response gitFile(const Route& route, const Request& r) {
  // For prefix "/owner/lib" the path /owner/lib.git/info/refs shrinks to ".git/info/refs", then
  // "/info/refs", then "info/refs". routeMatches has already made sure that a slash follows the
  // prefix.
  std::string rest = r.path.substr(route.gitPrefix.size());
  if (rest.rfind(".git/", 0) == 0) rest = rest.substr(4);
  rest = rest.substr(1);
  if (rest.empty()) return notFound();
  // Dot components are refused so that the joined name cannot climb out of bareDir.
  for (const auto& part : fs::path(rest)) {
    if (part == ".." || part == ".") return notFound();
  }
  std::string file = route.bareDir + "/" + rest;
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return notFound();
  Response res;
  res.bodyFile = file;
  res.contentType = rest.rfind("objects/", 0) == 0 ? "application/octet-stream" : "text/plain";
  return res;
}

// ---- Go module proxy ----------------------------------------------------

// go's case encoding of paths and versions undone ("!" and a lower-case
// letter for each capital); "" for a text go would never send (a capital, a "!" not
// before a lower-case letter).
std::string goUnescape(const std::string& s) {
  // "!acme/lib" gives "Acme/lib". Since an error is reported as "", callers treat an empty result
  // as not found.
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c >= 'A' && c <= 'Z') return "";
    if (c != '!') {
      out += c;
      continue;
    }
    if (i + 1 >= s.size() || s[i + 1] < 'a' || s[i + 1] > 'z') return "";
    out += static_cast<char>(s[++i] - 'a' + 'A');
  }
  return out;
}

// Semantic versions in order: release numbers as numbers, a prerelease
// before its release, prereleases by their text.
bool semverLess(const std::string& a, const std::string& b) {
  // Splits "v1.2.3-rc1" into the numbers 1, 2, 3 and the text "rc1". Comparing numbers puts v1.9.0
  // before v1.10.0, which a text comparison would reverse.
  auto parts = [](const std::string& v) {
    std::string core = v.substr(v.empty() || v[0] != 'v' ? 0 : 1);
    std::string pre;
    if (auto dash = core.find('-'); dash != std::string::npos) {
      pre = core.substr(dash + 1);
      core.resize(dash);
    }
    std::vector<long> nums;
    std::stringstream ss(core);
    for (std::string n; std::getline(ss, n, '.');) nums.push_back(std::atol(n.c_str()));
    return std::make_pair(nums, pre);
  };
  auto [an, ap] = parts(a);
  auto [bn, bp] = parts(b);
  if (an != bn) return an < bn;
  // With equal numbers and just one prerelease, the prerelease is the smaller: v1.2.3-rc1 comes
  // before v1.2.3.
  if (ap.empty() != bp.empty()) return !ap.empty();
  return ap < bp;
}

// Gives the RFC 3339 form that the proxy protocol uses: 0 becomes 1970-01-01T00:00:00Z. gmtime_r
// is used because several server threads may format times at once.
std::string utcTime(int64_t unixTime) {
  time_t t = static_cast<time_t>(unixTime);
  struct tm tm {};
  gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

// Low byte first, as zip wants it: 0x0800 is written as the bytes 00 08. put32 builds on this by
// writing the low half first.
void put16(std::string& out, unsigned v) {
  out += static_cast<char>(v & 0xff);
  out += static_cast<char>((v >> 8) & 0xff);
}

void put32(std::string& out, uint32_t v) {
  put16(out, v & 0xffff);
  put16(out, v >> 16);
}

// A zip archive of stored (uncompressed) entries, as archive/zip reads it.
std::string zipOf(const std::vector<std::pair<std::string, std::string>>& entries) {
  // Fills two buffers in one pass: out receives a header and the data for each entry, central the
  // matching directory record, which is appended after the last entry. Sizes and offsets are
  // 32-bit and the entry count 16-bit, so the archive has to stay within those ranges.
  std::string out, central;
  for (const auto& [name, data] : entries) {
    uint32_t crc = static_cast<uint32_t>(
        ::crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
    // Taken before anything of this entry is written, so that it points at the entry's local
    // header, where a reader starts when coming from the directory.
    uint32_t offset = static_cast<uint32_t>(out.size());
    // The fields that the local header and the directory record have in common, in the same order.
    // Built once, they cannot disagree.
    std::string common;
    put16(common, 20);  // version needed
    put16(common, 0x0800);  // UTF-8 names
    put16(common, 0);   // stored
    put16(common, 0);   // time
    put16(common, 0x21);  // date: 1980-01-01
    put32(common, crc);
    put32(common, static_cast<uint32_t>(data.size()));
    put32(common, static_cast<uint32_t>(data.size()));
    put16(common, static_cast<unsigned>(name.size()));
    put16(common, 0);  // extra
    put32(out, 0x04034b50);
    out += common + name + data;
    put32(central, 0x02014b50);
    put16(central, 20);  // made by
    central += common;
    put16(central, 0);  // comment
    put16(central, 0);  // disk
    put16(central, 0);  // internal attributes
    put32(central, 0);  // external attributes
    put32(central, offset);
    central += name;
  }
  // The closing record refers to the directory by its start and size, so the start is noted before
  // the directory is appended.
  uint32_t centralAt = static_cast<uint32_t>(out.size());
  out += central;
  put32(out, 0x06054b50);
  put16(out, 0);
  put16(out, 0);
  put16(out, static_cast<unsigned>(entries.size()));
  put16(out, static_cast<unsigned>(entries.size()));
  put32(out, static_cast<uint32_t>(central.size()));
  put32(out, centralAt);
  put16(out, 0);
  return out;
}

// The proxy's answer to one request, from the modules served.
Response goProxyAnswer(const Request& r) {
  State& s = state();
  // Undoes percent encoding and drops the leading slash: "/%21acme/lib" becomes "!acme/lib", which
  // goUnescape then turns into the module path.
  std::string path;
  for (size_t i = 1; i < r.path.size(); ++i) {
    if (r.path[i] == '%' && i + 2 < r.path.size()) {
      path += static_cast<char>(std::stoi(r.path.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      path += r.path[i];
    }
  }
  // "example.test/m/@v/v1.2.3.info" splits into the module example.test/m and the rest
  // "v1.2.3.info". A path of neither form leaves module empty and ends in a 404.
  std::string module, rest;
  if (auto at = path.find("/@v/"); at != std::string::npos) {
    module = goUnescape(path.substr(0, at));
    rest = path.substr(at + 4);
  } else if (path.size() > 8 && path.ends_with("/@latest")) {
    module = goUnescape(path.substr(0, path.size() - 8));
    rest = "@latest";
  }
  // Held until the answer is complete, because mod and v below are iterators into the shared map.
  std::lock_guard<std::mutex> lock(s.mu);
  auto mod = s.goModules.find(module);
  if (module.empty() || mod == s.goModules.end()) return notFound();
  std::vector<std::string> versions;
  for (const auto& [v, unused] : mod->second) versions.push_back(v);
  // The map orders versions as text, so they are sorted again by version; the last one is then the
  // answer to @latest.
  std::sort(versions.begin(), versions.end(), semverLess);
  Response res;
  auto info = [&](const std::string& v) {
    res.contentType = "application/json";
    res.body = nlohmann::json{{"Version", v}, {"Time", utcTime(mod->second.at(v).time)}}.dump() + "\n";
    return res;
  };
  if (rest == "list") {
    for (const auto& v : versions) res.body += v + "\n";
    return res;
  }
  // versions cannot be empty here: serveGoModule creates a module's entry together with a version.
  if (rest == "@latest") return info(versions.back());
  // The last dot separates the kind from the version, which has dots of its own: "v1.2.3.info"
  // gives v1.2.3 and info.
  auto dot = rest.rfind('.');
  if (dot == std::string::npos) return notFound();
  std::string version = goUnescape(rest.substr(0, dot));
  std::string kind = rest.substr(dot + 1);
  auto v = mod->second.find(version);
  if (version.empty() || v == mod->second.end()) return notFound();
  if (kind == "info") return info(version);
  if (kind == "mod") {
    res.body = v->second.mod;
    return res;
  }
  if (kind == "zip") {
    res.body = v->second.zip;
    res.contentType = "application/zip";
    return res;
  }
  return notFound();
}

// Streams the file instead of loading it. The descriptor stays open beyond this function: the
// content provider reads through it, and the release callback closes it when httplib is done with
// the response.
void sendFile(httplib::Response& out, const std::string& path, const std::string& contentType) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0) {
    if (fd >= 0) ::close(fd);
    out.status = 500;
    out.set_content("cannot open " + path + "\n", "text/plain");
    return;
  }
  auto shared = std::make_shared<int>(fd);
  out.set_content_provider(
      static_cast<size_t>(st.st_size), contentType,
      [shared](size_t offset, size_t length, httplib::DataSink& sink) {
        char buf[64 * 1024];
        // httplib calls again with a higher offset until the promised length is sent, so at most
        // 64 KiB go out per call. pread takes the offset directly and needs no file position.
        // Returning false ends the transfer when the file turns out shorter than it was at fstat.
        size_t want = std::min(length, sizeof buf);
        ssize_t n = ::pread(*shared, buf, want, static_cast<off_t>(offset));
        if (n <= 0) return false;
        return sink.write(buf, static_cast<size_t>(n));
      },
      [shared](bool) { ::close(*shared); });
}

void handle(const httplib::Request& req, httplib::Response& out) {
  State& s = state();
  Request r = recordOf(req);
  Route route;
  bool found = false;
  {
    // The request is recorded before it is answered, so requests() also shows those that get a 404
    // or whose handler is still waiting. The search runs backwards so that a later route replaces
    // an earlier one for the same target. The route is copied so that its handler can run without
    // the lock; a handler that blocks then does not hold up other requests.
    std::lock_guard<std::mutex> lock(s.mu);
    s.requests.push_back(r);
    for (auto it = s.routes.rbegin(); it != s.routes.rend(); ++it) {
      if (routeMatches(*it, r)) {
        route = *it;
        found = true;
        break;
      }
    }
  }
  Response res = found           ? (route.handler ? route.handler(r) : gitFile(route, r))
                 : r.host == kGoProxyHost ? goProxyAnswer(r)
                                          : notFound();
  out.status = res.status;
  for (const auto& [name, value] : res.headers) out.headers.emplace(name, value);
  if (!res.bodyFile.empty()) {
    sendFile(out, res.bodyFile, res.contentType);
  } else if (res.dripBytesPerSecond > 0) {
    const int rate = res.dripBytesPerSecond;
    // Sends one portion a second. A body of 1000 bytes at 300 bytes per second goes out as 300,
    // 300, 300 and 100, which takes four seconds.
    out.set_content_provider(res.body.size(), res.contentType,
                             [body = res.body, rate](size_t offset, size_t, httplib::DataSink& sink) {
                               std::this_thread::sleep_for(std::chrono::seconds(1));
                               size_t n = std::min(body.size() - offset, static_cast<size_t>(rate));
                               return sink.write(body.data() + offset, n);
                             });
  } else if (!res.body.empty()) {
    out.set_content(res.body, res.contentType);
  }
}

std::string startServer(State& s) {
  s.server = std::make_unique<httplib::SSLServer>(s.certFile.c_str(), s.keyFile.c_str());
  if (!s.server->is_valid()) return "the HTTPS server rejected its certificate";
  // A POST goes through its own handler, which sees the body read.
  s.server->set_pre_routing_handler([](const httplib::Request& req, httplib::Response& res) {
    if (req.method == "POST") return httplib::Server::HandlerResponse::Unhandled;
    handle(req, res);
    return httplib::Server::HandlerResponse::Handled;
  });
  s.server->Post(".*", [](const httplib::Request& req, httplib::Response& res) { handle(req, res); });
  // Enough requests on one connection for a whole run's lookups of a host.
  s.server->set_keep_alive_max_count(1000);
  // Without it, an answer on a kept connection waits for the client's
  // delayed acknowledgement (some 40 ms) before its last part leaves.
  s.server->set_tcp_nodelay(true);
  // A port below 1024 can be bound because the process is root in the user namespace that owns
  // this network namespace.
  if (!s.server->bind_to_port("127.0.0.1", 443)) return sysError("bind 127.0.0.1:443");
  s.serverThread = std::thread([&s] { s.server->listen_after_bind(); });
  // stop() before the loop runs would be lost and tearDown would wait for ever.
  while (!s.server->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return "";
}

// ---- fault servers -------------------------------------------------------

// Waits until the peer has closed its end, or the servers are stopped. The
// request is never read: an unread request is no answer either.
void waitForHangUp(const State& s, int fd) {
  // POLLIN is not requested for the connection, so the arriving request does not end the wait. The
  // poll has no timeout; closing by the peer or the stop event ends it.
  struct pollfd fds[2] = {{fd, POLLRDHUP, 0}, {s.faultStop, POLLIN, 0}};
  while (true) {
    int n = ::poll(fds, 2, -1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 || fds[0].revents != 0 || fds[1].revents != 0) return;
  }
}

// Reads the request head (up to its empty line) over TLS.
bool readRequestHead(SSL* ssl) {
  std::string head;
  char buf[4096];
  // Bytes beyond the empty line are read and dropped. The loop also ends after 64 KiB without an
  // empty line, and that counts as success. A silent client ends in false through the receive
  // timeout set on the socket.
  while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
    int n = SSL_read(ssl, buf, sizeof buf);
    if (n <= 0) return false;
    head.append(buf, static_cast<size_t>(n));
  }
  return true;
}

bool writeAll(SSL* ssl, const std::string& data) {
  return SSL_write(ssl, data.data(), static_cast<int>(data.size())) == static_cast<int>(data.size());
}

// Waits (up to two seconds) until the peer has acknowledged every byte
// sent, so that a reset cannot overtake the data.
void waitUntilAcknowledged(int fd) {
  // 200 rounds of 10 ms make up the two seconds. An ioctl that fails ends the wait early.
  for (int i = 0; i < 200; ++i) {
    int unacknowledged = 0;
    if (::ioctl(fd, SIOCOUTQ, &unacknowledged) != 0 || unacknowledged == 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // The client's reads take a moment more.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
}

// Runs on a thread of its own and owns fd. The fault decides how far it gets: silent does not even
// begin TLS, and noAnswer completes the handshake and then waits. The remaining faults read the
// request and send the first kFaultBodyPrefix bytes of the body. resetMidBody announces the full
// length and then resets the connection; otherwise no length is given and TLS is shut down in
// order, so that only the cut gzip data shows the loss.
void serveFaultConnection(const State& s, const FaultServer& server, int fd) {
  // A write to a closed connection fails with EPIPE on this thread instead
  // of ending the test process (whose own disposition children inherit).
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
  // No read may block for ever, whatever the client does.
  struct timeval limit {10, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  if (server.fault == Fault::silent) {
    waitForHangUp(s, fd);
    ::close(fd);
    return;
  }
  SSL* ssl = SSL_new(server.tls);
  SSL_set_fd(ssl, fd);
  bool reset = false;
  if (SSL_accept(ssl) == 1) {
    if (server.fault == Fault::noAnswer) {
      waitForHangUp(s, fd);
    } else if (readRequestHead(ssl)) {
      const bool withLength = server.fault == Fault::resetMidBody;
      std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n";
      head += withLength ? "Content-Length: " + std::to_string(faultBody().size()) + "\r\n" : "Connection: close\r\n";
      if (writeAll(ssl, head + "\r\n" + faultBody().substr(0, kFaultBodyPrefix))) {
        waitUntilAcknowledged(fd);
        if (withLength) {
          reset = true;
        } else {
          // Sends close_notify, so the client sees a regular end of the stream and not a truncated
          // one.
          SSL_shutdown(ssl);
        }
      }
    }
  }
  if (reset) {
    // Closing with a zero linger time sends RST instead of FIN.
    struct linger abort {1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
  }
  // A descriptor attached with SSL_set_fd is not closed by SSL_free, hence the separate close.
  SSL_free(ssl);
  ::close(fd);
}

void acceptFaultConnections(State& s, FaultServer& server) {
  struct pollfd fds[2] = {{server.listener, POLLIN, 0}, {s.faultStop, POLLIN, 0}};
  while (true) {
    int n = ::poll(fds, 2, -1);
    if (n < 0 && errno == EINTR) continue;
    // The stop event is checked before accepting, so a connection that arrives together with it is
    // not taken any more.
    if (n < 0 || fds[1].revents != 0) return;
    int fd = ::accept4(server.listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::lock_guard<std::mutex> lock(server.mu);
    // Counted before the connection's thread starts, so faultConnections includes clients that are
    // still waiting or fail in the handshake. The thread objects stay in the vector until
    // stopFaultServers joins them.
    ++server.acceptedSinceReset;
    server.connections.emplace_back([&s, &server, fd] { serveFaultConnection(s, server, fd); });
  }
}

// Returns nullptr with error set when a step fails, after releasing what it had opened. The caller
// holds faultMu, which also protects the creation of the shared stop event.
std::unique_ptr<FaultServer> startFaultServer(State& s, Fault fault, std::string& error) {
  if (s.faultStop < 0) {
    s.faultStop = ::eventfd(0, EFD_CLOEXEC);
    if (s.faultStop < 0) {
      error = sysError("eventfd");
      return nullptr;
    }
  }
  auto server = std::make_unique<FaultServer>();
  server->fault = fault;
  server->address = "127.0.0." + std::to_string(2 + static_cast<int>(fault));
  server->tls = SSL_CTX_new(TLS_server_method());
  if (!server->tls || SSL_CTX_use_certificate_file(server->tls, s.certFile.c_str(), SSL_FILETYPE_PEM) != 1 ||
      SSL_CTX_use_PrivateKey_file(server->tls, s.keyFile.c_str(), SSL_FILETYPE_PEM) != 1) {
    error = "load the server certificate";
    if (server->tls) SSL_CTX_free(server->tls);
    return nullptr;
  }
  server->listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(443);
  ::inet_pton(AF_INET, server->address.c_str(), &addr.sin_addr);
  if (server->listener < 0 || ::bind(server->listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(server->listener, 16) != 0) {
    error = sysError("listen on " + server->address + ":443");
    if (server->listener >= 0) ::close(server->listener);
    SSL_CTX_free(server->tls);
    return nullptr;
  }
  // The thread refers to the object itself and not to the unique_ptr, which moves to the caller on
  // return.
  FaultServer& ref = *server;
  server->acceptor = std::thread([&s, &ref] { acceptFaultConnections(s, ref); });
  return server;
}

void stopFaultServers(State& s) {
  // Without the event no fault server was ever started.
  if (s.faultStop < 0) return;
  uint64_t one = 1;
  (void)!::write(s.faultStop, &one, sizeof one);
  std::lock_guard<std::mutex> lock(s.faultMu);
  for (auto& [fault, server] : s.faultServers) {
    // Once the acceptor has ended, no connection is added, so the loop below needs no lock.
    // Waiting connections wake through the stop event, the others end at their socket timeouts.
    // The event stays signalled, so this is for the end of the process and not for use between
    // tests.
    server->acceptor.join();
    for (auto& connection : server->connections) connection.join();
    ::close(server->listener);
    SSL_CTX_free(server->tls);
  }
  s.faultServers.clear();
}

// ---- child processes -----------------------------------------------------

struct Child {
  // Stays -1 when the program could not be started; failure then says why.
  int status = -1;
  std::string out, err;
  std::string failure;  // set when it could not be started
};

std::vector<std::string> currentEnvironment() {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  return env;
}

// Removes every earlier entry of that name first. With duplicates, it would depend on the program
// which value it sees.
void setEnv(std::vector<std::string>& env, const std::string& entry) {
  std::string name = entry.substr(0, entry.find('='));
  std::erase_if(env, [&](const std::string& e) { return e.substr(0, e.find('=')) == name; });
  env.push_back(entry);
}

void unsetEnv(std::vector<std::string>& env, const std::string& name) {
  std::erase_if(env, [&](const std::string& e) { return e.substr(0, e.find('=')) == name; });
}

// An unset variable and an empty one both give "".
std::string envValue(const std::vector<std::string>& env, const std::string& name) {
  for (const auto& e : env) {
    if (e.substr(0, e.find('=')) == name) return e.substr(name.size() + 1);
  }
  return "";
}

// Reads both descriptors until each reaches its end (EIO on a pty master
// after the last writer closed it counts as the end).
void drain(int outFd, int errFd, std::string& out, std::string& err) {
  // Both descriptors are watched together: reading one to its end first could deadlock, with the
  // child blocked on the other's full pipe.
  struct pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
  std::string* sinks[2] = {&out, &err};
  int open = 2;
  while (open > 0) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buf[65536];
      ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        sinks[i]->append(buf, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        // poll ignores negative descriptors, so the finished one drops out while the other is
        // still read. The end comes when the last holder closes its copy; a background process
        // that inherited the output keeps this waiting even after the child has exited.
        fds[i].fd = -1;
        --open;
      }
    }
  }
}

// Starts a program, collects its output until both streams end, then reaps it. With stdoutTty only
// standard output is a terminal; standard error remains a pipe, so the two can still be told
// apart.
Child spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, const std::string& cwd,
            bool stdoutTty, const std::function<void(pid_t)>& onStart = {},
            const std::string& stdinPath = "/dev/null") {
  Child child;
  int outPipe[2] = {-1, -1}, errPipe[2] = {-1, -1};
  if (stdoutTty) {
    // Raw mode without output processing keeps the bytes as written: a "\n" is not turned into
    // "\r\n".
    struct termios tio {};
    cfmakeraw(&tio);
    tio.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    struct winsize ws {};
    ws.ws_row = 24;
    ws.ws_col = 80;
    if (::openpty(&outPipe[0], &outPipe[1], nullptr, &tio, &ws) != 0) {
      child.failure = sysError("openpty");
      return child;
    }
    ::fcntl(outPipe[0], F_SETFD, FD_CLOEXEC);
    ::fcntl(outPipe[1], F_SETFD, FD_CLOEXEC);
  } else if (::pipe2(outPipe, O_CLOEXEC) != 0) {
    child.failure = sysError("pipe");
    return child;
  }
  if (::pipe2(errPipe, O_CLOEXEC) != 0) {
    child.failure = sysError("pipe");
    ::close(outPipe[0]);
    ::close(outPipe[1]);
    return child;
  }

  // The actions run in the child in the order they are added. The directory change is last, so a
  // relative stdinPath is resolved from the parent's directory. Closing from 3 upwards keeps the
  // test's sockets and files out of the child.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, stdinPath.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());

  // These hold pointers into argv and env, which must stay unchanged until posix_spawn returns.
  std::vector<char*> cargv, cenv;
  for (const auto& a : argv) cargv.push_back(const_cast<char*>(a.c_str()));
  cargv.push_back(nullptr);
  for (const auto& e : env) cenv.push_back(const_cast<char*>(e.c_str()));
  cenv.push_back(nullptr);

  // The program is looked up on the PATH of the child's environment.
  std::string program = argv[0];
  if (program.find('/') == std::string::npos) {
    std::stringstream path(envValue(env, "PATH"));
    for (std::string dir; std::getline(path, dir, ':');) {
      std::string candidate = (dir.empty() ? "." : dir) + "/" + program;
      if (::access(candidate.c_str(), X_OK) == 0) {
        program = candidate;
        break;
      }
    }
  }
  pid_t pid = -1;
  int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, cargv.data(), cenv.data());
  // The parent's copies of the write ends are closed right after this and before drain; as long as
  // one stayed open, drain would not see the end of the output.
  posix_spawn_file_actions_destroy(&actions);
  ::close(outPipe[1]);
  ::close(errPipe[1]);
  // posix_spawn returns the error number itself, so the message uses rc and not errno.
  if (rc != 0) {
    child.failure = "spawn " + argv[0] + ": " + std::strerror(rc);
  } else {
    // Called while the child is already running but before its output is read. A callback that
    // takes long can leave the child waiting on a full pipe.
    if (onStart) onStart(pid);
    drain(outPipe[0], errPipe[0], child.out, child.err);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // Death by a signal follows the shell's convention: SIGINT, number 2, gives 130.
    child.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  ::close(outPipe[0]);
  ::close(errPipe[0]);
  return child;
}

std::string joinArgs(const std::vector<std::string>& args) {
  std::string text;
  for (const auto& a : args) text += (text.empty() ? "" : " ") + a;
  return text;
}

// Runs git in `dir`; a failure fails the current test.
std::string runGit(const std::string& dir, const std::vector<std::string>& args,
                   const std::vector<std::string>& extraEnv = {}) {
  // Entries of extraEnv replace those of the process. The output is returned even after a failure,
  // so callers go on with what there is.
  std::vector<std::string> argv = {"git"};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<std::string> env = currentEnvironment();
  for (const auto& e : extraEnv) setEnv(env, e);
  Child c = spawn(argv, env, dir, false);
  if (!c.failure.empty() || c.status != 0) {
    ADD_FAILURE() << joinArgs(argv) << " in " << dir << ": "
                  << (c.failure.empty() ? "exit status " + std::to_string(c.status) : c.failure) << "\n"
                  << c.err;
  }
  return c.out;
}

std::vector<std::string> gitDates(int64_t unixTime) {
  // The "@" makes git read the number as seconds since the epoch. With fixed dates, the same
  // content and history give the same commit hashes in every run.
  std::string date = "@" + std::to_string(unixTime) + " +0000";
  return {"GIT_AUTHOR_DATE=" + date, "GIT_COMMITTER_DATE=" + date};
}

std::string base64Lines(const std::string& data) {
  static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string plain;
  size_t i = 0;
  // Takes whole groups of three bytes. One byte left over gives two characters and "==", two give
  // three characters and "=". The 7 bytes of "Hello.\n" become 8 characters for the two groups and
  // 4 for the rest, 12 in all.
  for (; i + 2 < data.size(); i += 3) {
    unsigned v = (static_cast<unsigned char>(data[i]) << 16) | (static_cast<unsigned char>(data[i + 1]) << 8) |
                 static_cast<unsigned char>(data[i + 2]);
    plain += {alphabet[(v >> 18) & 63], alphabet[(v >> 12) & 63], alphabet[(v >> 6) & 63], alphabet[v & 63]};
  }
  if (i + 1 == data.size()) {
    unsigned v = static_cast<unsigned char>(data[i]) << 16;
    plain += {alphabet[(v >> 18) & 63], alphabet[(v >> 12) & 63], '=', '='};
  } else if (i + 2 == data.size()) {
    unsigned v = (static_cast<unsigned char>(data[i]) << 16) | (static_cast<unsigned char>(data[i + 1]) << 8);
    plain += {alphabet[(v >> 18) & 63], alphabet[(v >> 12) & 63], alphabet[(v >> 6) & 63], '='};
  }
  // GitHub breaks the content into lines of 60 characters.
  std::string lines;
  for (size_t at = 0; at < plain.size(); at += 60) lines += plain.substr(at, 60) + "\n";
  return lines;
}

// A GitHub-like JSON answer with its caching and rate-limit headers.
Response gitHubJson(int status, const nlohmann::json& body, const Request& r) {
  Response res;
  res.status = status;
  res.body = body.dump(2) + "\n";
  res.contentType = "application/json; charset=utf-8";
  // Derived from the body, so an unchanged answer keeps its ETag within the process. It has to be
  // computed before the body is cleared for a 304.
  std::string etag = "\"" + std::to_string(std::hash<std::string>{}(res.body)) + "\"";
  res.headers = {
      {"Cache-Control", "private, max-age=60, s-maxage=60"},
      {"Vary", "Accept, Authorization, Cookie, X-GitHub-OTP"},
      {"ETag", etag},
      {"X-GitHub-Media-Type", "github.v3; format=json"},
      {"X-GitHub-Api-Version-Selected", "2022-11-28"},
      {"X-RateLimit-Limit", "60"},
      {"X-RateLimit-Remaining", "59"},
      {"X-RateLimit-Reset", "1893456000"},
      {"X-RateLimit-Used", "1"},
      {"X-RateLimit-Resource", "core"},
  };
  // A client that sends back the ETag gets 304 without a body, but only where the answer would
  // have been 200; a 404 is sent in full again.
  if (status == 200 && r.header("if-none-match") == etag) {
    res.status = 304;
    res.body.clear();
  }
  return res;
}

nlohmann::json gitHubNotFound() {
  return {{"message", "Not Found"}, {"documentation_url", "https://docs.github.com/rest"}};
}

}  // namespace

// ---- public interface ----------------------------------------------------

const std::vector<std::string>& hostNames() { return kHostNames; }

// The name stays for the rest of the process, as reset does not remove it. It gets a line in the
// hosts file but no certificate entry, because the certificate was made in setUp; for TLS it has
// to match one of kWildcardNames.
void addHost(const std::string& name) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.hostsMu);
  s.addedHosts.push_back(name);
  if (!writeHosts(s)) ADD_FAILURE() << "cannot add " << name << " to " << s.hostsFile;
}

// A xorshift generator with a fixed start value: each call gives the same bytes, and a shorter
// result is the beginning of a longer one. The data hardly compresses, so gzip output stays about
// as long as the input.
std::string noise(size_t bytes) {
  std::string out(bytes, '\0');
  uint32_t x = 2463534242u;
  for (char& c : out) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x);
  }
  return out;
}

const std::string& faultBody() {
  // Built on the first call and then shared. Initialization of a local static is thread-safe,
  // which matters because the fault servers' connection threads call this too.
  static const std::string body = gzipData(noise(100000 - 100));
  return body;
}

std::string gzipData(const std::string& data) { return quarnel::test::gzipOf(data, Z_BEST_SPEED); }

void routeHost(const std::string& name, Fault fault) {
  State& s = state();
  std::string address;
  {
    // The server for a fault is started on its first use and kept across resets. faultMu is
    // released before hostsMu is taken, so the two are not held together.
    std::lock_guard<std::mutex> lock(s.faultMu);
    auto& server = s.faultServers[fault];
    if (!server) {
      std::string error;
      server = startFaultServer(s, fault, error);
      if (!server) {
        // The lookup above has already inserted an empty entry. It must go again, because reset,
        // faultConnections and stopFaultServers use the entries without checking for null.
        s.faultServers.erase(fault);
        ADD_FAILURE() << "fault server: " << error;
        return;
      }
    }
    address = server->address;
  }
  std::lock_guard<std::mutex> lock(s.hostsMu);
  s.routedHosts[name] = address;
  if (!writeHosts(s)) ADD_FAILURE() << "cannot route " << name << " in " << s.hostsFile;
}

// For a server that the test runs itself, using serverCertFile and serverKeyFile if it speaks TLS.
// reset removes the routing again.
void routeHostToAddress(const std::string& name, const std::string& address) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.hostsMu);
  s.routedHosts[name] = address;
  if (!writeHosts(s)) ADD_FAILURE() << "cannot route " << name << " in " << s.hostsFile;
}

const std::string& serverCertFile() { return state().certFile; }
const std::string& serverKeyFile() { return state().keyFile; }

bool available() { return state().available; }
const std::string& skipReason() { return state().skipReason; }

// Any value of CI except an empty one or "false" counts, so "0" does too, while
// QUARNEL_REQUIRE_TESTNET has to be exactly "1".
bool mustRun() {
  const char* ci = std::getenv("CI");
  const char* req = std::getenv("QUARNEL_REQUIRE_TESTNET");
  return (ci && *ci && std::string(ci) != "false") || (req && std::string(req) == "1");
}

const std::string& caFile() { return state().caFile; }

void setUp() {
  State& s = state();
  // Read before prepareEnvironment points TMPDIR at the new root.
  const char* tmp = std::getenv("TMPDIR");
  std::string base = tmp && *tmp ? tmp : "/tmp";
  std::string tmpl = base + "/quarnel-e2e-XXXXXX";
  if (!::mkdtemp(tmpl.data())) {
    s.skipReason = sysError("test network: mkdtemp " + tmpl);
    return;
  }
  // Recorded before the first step that can fail, so tearDown also removes the directory after a
  // partial set-up.
  s.root = tmpl;
  // The namespaces come first, since the mounts and port 443 need the rights they give. On
  // failure, available stays false and skipReason names the step that failed.
  for (auto step : {enterNamespaces, bringUpLoopback}) {
    if (auto e = step(); !e.empty()) {
      s.skipReason = "test network: " + e;
      return;
    }
  }
  // The order matters: the certificate files must exist before the environment and the server
  // refer to them, and the server comes last because it starts threads.
  for (auto step : {installNameService, makeCertificates, prepareEnvironment, startServer}) {
    if (auto e = step(s); !e.empty()) {
      s.skipReason = "test network: " + e;
      return;
    }
  }
  s.available = true;
  s.skipReason.clear();
}

// Threads end before the files they read are deleted. Each step copes with a setUp that stopped
// early: no server, no thread, no root.
void tearDown() {
  State& s = state();
  if (s.server) s.server->stop();
  if (s.serverThread.joinable()) s.serverThread.join();
  s.server.reset();
  stopFaultServers(s);
  if (!s.root.empty()) {
    std::error_code ec;
    fs::remove_all(s.root, ec);
  }
}

// Names are stored in lower case, so the argument must be lower case as well; a missing header
// gives "".
std::string Request::header(const std::string& lowerName) const {
  auto it = headers.find(lowerName);
  return it == headers.end() ? "" : it->second;
}

// Returns the network to its state before a test while the servers keep running. Names from
// addHost stay, and so do running fault servers, whose counts start again at zero.
void reset() {
  State& s = state();
  {
    std::lock_guard<std::mutex> lock(s.mu);
    s.routes.clear();
    s.requests.clear();
    s.goModules.clear();
  }
  {
    std::lock_guard<std::mutex> lock(s.faultMu);
    for (auto& [fault, server] : s.faultServers) {
      std::lock_guard<std::mutex> serverLock(server->mu);
      server->acceptedSinceReset = 0;
    }
  }
  std::lock_guard<std::mutex> lock(s.hostsMu);
  // The hosts file is rewritten only if a test had routed a name.
  if (!s.routedHosts.empty()) {
    s.routedHosts.clear();
    if (!writeHosts(s)) ADD_FAILURE() << "cannot restore " << s.hostsFile;
  }
}

size_t faultConnections(Fault fault) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.faultMu);
  auto it = s.faultServers.find(fault);
  if (it == s.faultServers.end()) return 0;
  // Takes faultMu before the server's own mutex, the same order as in reset.
  std::lock_guard<std::mutex> serverLock(it->second->mu);
  return it->second->acceptedSinceReset;
}

Response redirectTo(const std::string& url, int status) {
  Response res;
  res.status = status;
  res.headers = {{"Location", url}};
  res.body = "<a href=\"" + url + "\">Found</a>.\n";
  res.contentType = "text/html; charset=utf-8";
  return res;
}

void serve(const std::string& host, const std::string& target, Response response) {
  // The handler keeps its own copy of the response and returns another for every request, so
  // repeated requests get the same answer.
  serveFunc(host, target, [response](const Request&) { return response; });
}

void serveFunc(const std::string& host, const std::string& target, Handler handler) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mu);
  s.routes.push_back(Route{lower(host), target, "", "", std::move(handler)});
}

void serveGitRepo(const std::string& host, const std::string& pathPrefix, const std::string& bareDir) {
  State& s = state();
  // Brings the prefix to one form: "/owner/lib.git/" becomes "/owner/lib". routeMatches and
  // gitFile then accept requests with and without ".git".
  std::string prefix = pathPrefix;
  while (!prefix.empty() && prefix.back() == '/') prefix.pop_back();
  if (prefix.size() > 4 && prefix.ends_with(".git")) prefix.resize(prefix.size() - 4);
  std::lock_guard<std::mutex> lock(s.mu);
  // With no handler, handle answers from bareDir through gitFile, that is, by the dumb protocol.
  s.routes.push_back(Route{lower(host), "", prefix, bareDir, nullptr});
}

// One request of the smart protocol answered by `git http-backend` (a CGI
// program): the request's method, query, type and body go in, its header
// lines and body come back.
Response gitHttpBackend(const std::string& bareDir, const std::string& rest, const Request& r, bool version2) {
  // git http-backend joins GIT_PROJECT_ROOT and PATH_INFO to find the file. For bareDir
  // /tmp/t3/repo.git and rest "/info/refs" these are /tmp/t3 and "/repo.git/info/refs".
  const std::string root = fs::path(bareDir).parent_path().string();
  const std::string name = fs::path(bareDir).filename().string();
  std::vector<std::string> env = currentEnvironment();
  setEnv(env, "GIT_PROJECT_ROOT=" + root);
  setEnv(env, "GIT_HTTP_EXPORT_ALL=1");
  setEnv(env, "PATH_INFO=/" + name + rest);
  setEnv(env, "REQUEST_METHOD=" + r.method);
  setEnv(env, "QUERY_STRING=" + (r.target.find('?') == std::string::npos ? "" : r.target.substr(r.target.find('?') + 1)));
  setEnv(env, "CONTENT_TYPE=" + r.header("content-type"));
  setEnv(env, "REMOTE_ADDR=127.0.0.1");
  // The client's wish for a newer protocol reaches git only with version2; otherwise it is dropped
  // and git answers in its older form.
  if (version2 && !r.header("git-protocol").empty()) setEnv(env, "GIT_PROTOCOL=" + r.header("git-protocol"));
  // spawn takes standard input from a file, so the body is written out first. A directory of its
  // own for each request keeps parallel requests apart.
  const std::string input = makeTempDir() + "/request";
  writeFile(input, r.body);
  if (!r.body.empty()) setEnv(env, "CONTENT_LENGTH=" + std::to_string(r.body.size()));
  Child c = spawn({"git", "http-backend"}, env, root, false, {}, input);
  Response res;
  const size_t end = c.out.find("\r\n\r\n");
  // Judged by whether a complete header block came back. The program's exit status is not looked
  // at.
  if (!c.failure.empty() || end == std::string::npos) {
    res.status = 500;
    res.body = "git http-backend: " + c.failure + c.err;
    return res;
  }
  std::stringstream head(c.out.substr(0, end));
  for (std::string line; std::getline(head, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string field = line.substr(0, colon), value = line.substr(colon + 1);
    while (!value.empty() && value.front() == ' ') value.erase(0, 1);
    if (lower(field) == "status") {
      // atoi stops at the space, so "404 Not Found" gives 404. Without a Status line the default
      // of Response stays.
      res.status = std::atoi(value.c_str());
    } else if (lower(field) == "content-type") {
      res.contentType = value;
    } else {
      res.headers.emplace_back(field, value);
    }
  }
  res.body = c.out.substr(end + 4);
  return res;
}

void serveSmartGitRepo(const std::string& host, const std::string& pathPrefix, const std::string& bareDir,
                       bool version2) {
  State& s = state();
  std::string prefix = pathPrefix;
  while (!prefix.empty() && prefix.back() == '/') prefix.pop_back();
  if (prefix.size() > 4 && prefix.ends_with(".git")) prefix.resize(prefix.size() - 4);
  // Here rest keeps its leading slash, unlike in gitFile: /owner/lib.git/info/refs gives
  // "/info/refs", ready to follow the repository's name in PATH_INFO.
  Handler handler = [prefix, bareDir, version2](const Request& r) {
    std::string rest = r.path.substr(prefix.size());
    if (rest.starts_with(".git/")) rest = rest.substr(4);
    return gitHttpBackend(bareDir, rest, r, version2);
  };
  std::lock_guard<std::mutex> lock(s.mu);
  s.routes.push_back(Route{lower(host), "", prefix, bareDir, std::move(handler)});
}

void serveGoImport(const std::string& importPath, const std::string& root, const std::string& vcs,
                   const std::string& repoUrl, const std::vector<std::string>& extraHeadLines) {
  // "vanity.test/lib/v2" is served by host vanity.test at "/lib/v2", and a bare host at "/". The
  // target has no query, so requests with ?go-get=1 match it too. root is given separately because
  // the page of a subpackage names the repository's root.
  auto slash = importPath.find('/');
  std::string host = importPath.substr(0, slash);
  std::string path = slash == std::string::npos ? "/" : importPath.substr(slash);
  Response res;
  res.contentType = "text/html; charset=utf-8";
  res.body = "<!DOCTYPE html>\n<html>\n<head>\n<meta http-equiv=\"Content-Type\" content=\"text/html; "
             "charset=utf-8\"/>\n<meta name=\"go-import\" content=\"" +
             root + " " + vcs + " " + repoUrl + "\">\n";
  for (const auto& line : extraHeadLines) res.body += line + "\n";
  res.body += "</head>\n<body>\nNothing to see here.\n</body>\n</html>\n";
  serve(host, path, res);
}

void serveGitHubRepo(const GitHubRepoFixture& f) {
  std::string base = "/repos/" + f.owner + "/" + f.repo;
  // Captured by value in the handler below. The answer is built per request because gitHubJson
  // compares the ETag with what the client sent.
  nlohmann::json repo = {
      {"id", 1296269},
      {"name", f.repo},
      {"full_name", f.owner + "/" + f.repo},
      {"owner", {{"login", f.owner}, {"type", "User"}}},
      {"html_url", "https://github.com/" + f.owner + "/" + f.repo},
      {"description", f.descriptionNull ? nlohmann::json(nullptr) : nlohmann::json(f.description)},
      {"fork", false},
      {"default_branch", "main"},
  };
  serveFunc("api.github.com", base, [repo](const Request& r) { return gitHubJson(200, repo, r); });

  // An empty licenseKey makes this route answer 404 in GitHub's form, as for a repository without
  // a license; an empty readmeName does the same for the readme.
  nlohmann::json license = gitHubNotFound();
  if (!f.licenseKey.empty()) {
    license = {{"name", "LICENSE"},
               {"path", "LICENSE"},
               {"license", {{"key", f.licenseKey}, {"name", f.licenseKey}, {"spdx_id", f.licenseKey}}}};
  }
  int licenseStatus = f.licenseKey.empty() ? 404 : 200;
  serveFunc("api.github.com", base + "/license",
            [license, licenseStatus](const Request& r) { return gitHubJson(licenseStatus, license, r); });

  nlohmann::json readme = gitHubNotFound();
  if (!f.readmeName.empty()) {
    readme = {{"name", f.readmeName},
              {"path", f.readmeName},
              {"type", "file"},
              {"size", f.readmeContent.size()},
              {"content", base64Lines(f.readmeContent)},
              {"encoding", "base64"}};
  }
  int readmeStatus = f.readmeName.empty() ? 404 : 200;
  serveFunc("api.github.com", base + "/readme",
            [readme, readmeStatus](const Request& r) { return gitHubJson(readmeStatus, readme, r); });
}

// Returns a copy in order of arrival, so a test can walk it while the server goes on recording.
std::vector<Request> requests() {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mu);
  return s.requests;
}

const std::string& goProxyUrl() {
  static const std::string url = std::string("https://") + kGoProxyHost;
  return url;
}

// Path and version are given in plain form, capitals included, because goProxyAnswer undoes the
// escaping before its lookup. Serving the same version again replaces it.
void serveGoModule(const std::string& modulePath, const std::string& version,
                   const std::map<std::string, std::string>& files, int64_t unixTime) {
  GoModuleVersion v;
  v.time = unixTime;
  auto goMod = files.find("go.mod");
  // Without a go.mod among the files, a minimal one is made up. It goes into the archive as well,
  // so that the separate file and the zip agree.
  v.mod = goMod != files.end() ? goMod->second : "module " + modulePath + "\n";
  std::vector<std::pair<std::string, std::string>> entries;
  const std::string prefix = modulePath + "@" + version + "/";
  for (const auto& [name, content] : files) entries.emplace_back(prefix + name, content);
  if (goMod == files.end()) entries.emplace_back(prefix + "go.mod", v.mod);
  v.zip = zipOf(entries);
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mu);
  s.goModules[modulePath][version] = std::move(v);
}

std::vector<std::string> goProxyEnv(const std::string& modCache) {
  // Keeps go inside the test network: no checksum database, no toolchain download, and no private
  // patterns that would bypass the proxy. -modcacherw leaves the module cache writable so that it
  // can be deleted, and GOWORK=off ignores a go.work file above the directory.
  return {"GOPROXY=" + goProxyUrl(), "GOSUMDB=off", "GOFLAGS=-modcacherw", "GOMODCACHE=" + modCache,
          "GOTOOLCHAIN=local", "GONOSUMDB=", "GOPRIVATE=", "GONOPROXY=", "GOWORK=off"};
}

std::string runGo(const std::string& dir, const std::vector<std::string>& args, const std::string& modCache,
                  const std::vector<std::string>& env) {
  std::vector<std::string> argv = {"go"};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<std::string> full = currentEnvironment();
  // The caller's entries are applied after the proxy settings and so can override them.
  for (const auto& e : goProxyEnv(modCache)) setEnv(full, e);
  for (const auto& e : env) setEnv(full, e);
  Child c = spawn(argv, full, dir, false);
  if (!c.failure.empty() || c.status != 0) {
    ADD_FAILURE() << joinArgs(argv) << " in " << dir << ": "
                  << (c.failure.empty() ? "exit status " + std::to_string(c.status) : c.failure) << "\n"
                  << c.err;
  }
  // Standard output first and standard error after it, not interleaved as they were written.
  return c.out + c.err;
}

// ---- fixture repositories ------------------------------------------------

FixtureRepo::FixtureRepo() : dir_(makeTempDir()) { runGit(dir_, {"init", "-q", "-b", "main"}); }

FixtureRepo::~FixtureRepo() = default;  // below the process's root, removed at its end

// An error in making the directories needs no check of its own: writing the file then fails and
// reports it.
void FixtureRepo::write(const std::string& relPath, const std::string& content) {
  fs::path p = fs::path(dir_) / relPath;
  std::error_code ec;
  fs::create_directories(p.parent_path(), ec);
  writeFile(p.string(), content);
}

// Removes files and whole directories. A path that does not exist is no error for remove_all.
void FixtureRepo::remove(const std::string& relPath) {
  std::error_code ec;
  fs::remove_all(fs::path(dir_) / relPath, ec);
  if (ec) ADD_FAILURE() << "remove " << relPath << ": " << ec.message();
}

// The target is stored as given and is not checked, so the link may dangle or be relative to its
// own directory.
void FixtureRepo::symlink(const std::string& target, const std::string& relPath) {
  fs::path p = fs::path(dir_) / relPath;
  std::error_code ec;
  fs::create_directories(p.parent_path(), ec);
  fs::create_symlink(target, p, ec);
  if (ec) ADD_FAILURE() << "symlink " << relPath << ": " << ec.message();
}

// add -A stages deletions as well as new files, and --allow-empty permits a commit without
// changes. The hash is returned without git's line break, ready to be used as a revision.
std::string FixtureRepo::commit(const std::string& message, int64_t unixTime) {
  runGit(dir_, {"add", "-A"});
  runGit(dir_, {"commit", "-q", "--allow-empty", "-m", message}, gitDates(unixTime));
  std::string hash = runGit(dir_, {"rev-parse", "HEAD"});
  while (!hash.empty() && hash.back() == '\n') hash.pop_back();
  return hash;
}

void FixtureRepo::tag(const std::string& name) { runGit(dir_, {"tag", name}); }

// The tag object carries its own date, passed here just as for commits, so its hash stays the same
// from run to run.
void FixtureRepo::annotatedTag(const std::string& name, const std::string& message, int64_t unixTime) {
  runGit(dir_, {"tag", "-a", "-m", message, name}, gitDates(unixTime));
}

// Creates the branch at HEAD without switching to it; checkout does that.
void FixtureRepo::branch(const std::string& name) { runGit(dir_, {"branch", name}); }

void FixtureRepo::checkout(const std::string& rev) { runGit(dir_, {"checkout", "-q", rev}); }

std::string FixtureRepo::git(const std::vector<std::string>& args) { return runGit(dir_, args); }

void FixtureRepo::publish(const std::string& host, const std::string& pathPrefix) {
  // The bare clone is a snapshot: later commits become visible only by publishing again, and the
  // newer route then wins.
  std::string bare = makeTempDir() + "/repo.git";
  // --no-local packs the objects, so a dumb clone needs few requests.
  runGit(dir_, {"clone", "-q", "--bare", "--no-local", dir_, bare});
  // Writes info/refs and the list of packs, the files from which a dumb client learns what exists.
  runGit(bare, {"update-server-info"});
  bareDirs_.push_back(bare);
  serveGitRepo(host, pathPrefix, bare);
}

void FixtureRepo::publishSmart(const std::string& host, const std::string& pathPrefix, bool version2) {
  // No update-server-info here, because git http-backend works out the refs for each request.
  std::string bare = makeTempDir() + "/repo.git";
  runGit(dir_, {"clone", "-q", "--bare", "--no-local", dir_, bare});
  bareDirs_.push_back(bare);
  serveSmartGitRepo(host, pathPrefix, bare, version2);
}

// ---- running the binary ----------------------------------------------------

std::vector<std::string> RunResult::files() const { return listTree(cwd); }

// Qualified because the member function hides the free function of the same name.
std::string RunResult::readFile(const std::string& relPath) const { return testnet::readFile(cwd + "/" + relPath); }

RunResult runQuarnel(const std::vector<std::string>& args, const RunOptions& options) {
  std::vector<std::string> argv = {QUARNEL_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
  return runProgram(argv, options);
}

RunResult runProgram(const std::vector<std::string>& argv, const RunOptions& options) {
  State& s = state();
  RunResult result;
  // A directory the caller passes in lets several runs share it; otherwise each run gets an empty
  // one.
  result.cwd = options.cwd.empty() ? makeTempDir() : options.cwd;
  result.tmpDir = options.tmpDir.empty() ? makeTempDir() : options.tmpDir;

  std::vector<std::string> env = currentEnvironment();
  // Set again for every run, in case a test changed the process's own values.
  setEnv(env, "HOME=" + s.home);
  setEnv(env, "SSL_CERT_FILE=" + s.caFile);
  setEnv(env, "GIT_SSL_CAINFO=" + s.caFile);
  setEnv(env, "TMPDIR=" + result.tmpDir);
  // The later steps win: pathPrefix goes in front of the existing PATH, unset can then remove even
  // the settings above, and env is applied last and overrides everything.
  if (!options.pathPrefix.empty()) setEnv(env, "PATH=" + options.pathPrefix + ":" + envValue(env, "PATH"));
  for (const auto& name : options.unset) unsetEnv(env, name);
  for (const auto& entry : options.env) setEnv(env, entry);

  Child c = spawn(argv, env, result.cwd, options.stdoutTty, options.onStart);
  if (!c.failure.empty()) ADD_FAILURE() << c.failure;
  result.exitStatus = c.status;
  result.out = std::move(c.out);
  // Timestamps are removed from standard error only; standard output is passed on unchanged.
  result.err = maskTimestamps(c.err);
  return result;
}

std::string maskTimestamps(const std::string& text) {
  // Matches 20 characters such as "2024/01/02 03:04:05 ", with the closing space: d in the shape
  // stands for a digit, and everything else must be equal.
  auto isStamp = [&](size_t at) {
    static const char* shape = "dddd/dd/dd dd:dd:dd ";
    if (at + 20 > text.size()) return false;
    for (size_t i = 0; i < 20; ++i) {
      char c = text[at + i];
      if (shape[i] == 'd' ? !std::isdigit(static_cast<unsigned char>(c)) : c != shape[i]) return false;
    }
    return true;
  };
  std::string out;
  out.reserve(text.size());
  size_t at = 0;
  while (at < text.size()) {
    // Tested only at the start of a line, and once per line, so a timestamp within a message
    // remains. The stamp is cut out and not replaced by a placeholder.
    if (isStamp(at)) at += 20;
    size_t end = text.find('\n', at);
    // The line break belongs to the line it ends, so a last line without one is copied as it is.
    end = end == std::string::npos ? text.size() : end + 1;
    out.append(text, at, end - at);
    at = end;
  }
  return out;
}

std::string makeTempDir() {
  State& s = state();
  // Before setUp has made the root, directories go to /tmp, where tearDown does not remove them.
  // Those below the root are deleted along with it.
  std::string base = s.root.empty() ? "/tmp" : s.root;
  std::string dir = base + "/t" + std::to_string(s.tempCounter++) + "-XXXXXX";
  if (!::mkdtemp(dir.data())) ADD_FAILURE() << sysError("mkdtemp " + dir);
  return dir;
}

namespace {

// Appends the paths below `dir` (relative to `top`) to `paths`. A run may
// still be removing what it made while the tree is listed (the workspace
// goes in the background): an entry that vanishes meanwhile is left out.
void listTreeInto(const fs::path& top, const fs::path& dir, std::vector<std::string>& paths) {
  // Returns true for any error but fails the test only when the cause is not a vanished entry.
  auto failed = [&dir](const std::error_code& ec) {
    if (ec && ec != std::errc::no_such_file_or_directory) ADD_FAILURE() << "list " << dir << ": " << ec.message();
    return static_cast<bool>(ec);
  };
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (failed(ec)) return;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    std::string rel = it->path().lexically_relative(top).string();
    std::error_code kindError;
    // symlink_status does not follow links, so a link to a directory is listed as a plain entry
    // and not descended into, which also rules out endless loops.
    const bool directory = fs::symlink_status(it->path(), kindError).type() == fs::file_type::directory;
    if (kindError == std::errc::no_such_file_or_directory) continue;
    if (!directory) {
      paths.push_back(rel);
      continue;
    }
    // Directories are marked by a slash at the end: a directory a with one file gives "a/" and
    // "a/b.txt". Empty directories therefore show up as well.
    paths.push_back(rel + "/");
    listTreeInto(top, it->path(), paths);
  }
  // A failed increment ends the loop, and its error is still in ec to be reported here.
  failed(ec);
}

}  // namespace

std::vector<std::string> listTree(const std::string& dir) {
  std::vector<std::string> paths;
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) ADD_FAILURE() << "list " << dir << ": not a directory" << (ec ? ": " + ec.message() : "");
  listTreeInto(dir, dir, paths);
  // The order of directory entries is not defined, so sorting is what makes lists comparable
  // between runs.
  std::sort(paths.begin(), paths.end());
  return paths;
}

// Unlike quarnel::test::readFile, this fails the current test when the file cannot be opened, so a
// missing file is not mistaken for an empty one.
std::string readFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) {
    ADD_FAILURE() << "cannot read " << path;
    return "";
  }
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

void writeFile(const std::string& path, const std::string& content) {
  if (!writeWhole(path, content)) ADD_FAILURE() << "cannot write " << path;
}

}  // namespace testnet
