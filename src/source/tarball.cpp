#include "source/tarball.h"

#include <fmt/format.h>

#include <array>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/format.h"
#include "platform/fs.h"
#include "formats/gzip.h"
#include "platform/http.h"
#include "platform/log.h"
#include "platform/process.h"
#include "terminal/progress.h"

namespace quarnel {

const Error& errUnsupportedHoster() {
  static const Error err = namedError("unsupported hoster", &err);
  return err;
}

namespace {

// The parts of a repository URL that the archive URL depends on. The
// repository URL comes from outside (a go-import page), so it is split the
// way Go's net/url reads it: the host is everything of the authority after
// the last "@", port included, and malformed authorities are errors rather
// than guesses.
struct UrlParts {
  std::string scheme;
  std::string host;  ///< with ":port" when the URL names one
  std::string path;  ///< percent-decoded
};

bool isHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

bool isAlnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

Error escapeError(std::string_view s, size_t at) {
  return makeError("invalid URL escape " + quote(s.substr(at, 3)));
}

// Percent-decoding of a path or fragment; a "%" not followed by two hex
// digits is an error.
Result<std::string> unescape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out += s[i];
      continue;
    }
    if (i + 2 >= s.size() || !isHex(s[i + 1]) || !isHex(s[i + 2])) return escapeError(s, i);
    out += static_cast<char>(hexValue(s[i + 1]) * 16 + hexValue(s[i + 2]));
    i += 2;
  }
  return out;
}

// Characters that may stand in a host name as written (letters, digits and
// the punctuation Go's net/url lets through there).
bool allowedInHost(char c) {
  if (isAlnum(c) || static_cast<unsigned char>(c) >= 0x80) return true;
  return std::string_view("-_.~$&'()*+,;=:[]<>\"").find(c) != std::string_view::npos;
}

bool validOptionalPort(std::string_view port) {
  if (port.empty()) return true;
  if (port[0] != ':') return false;
  for (char c : port.substr(1)) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

bool validUserinfo(std::string_view s) {
  for (char c : s) {
    if (isAlnum(c)) continue;
    if (std::string_view("-._:~!$&'()*+,;=%@").find(c) == std::string_view::npos) return false;
  }
  return true;
}

Status checkHost(std::string_view host) {
  std::string_view colonPort;
  if (!host.empty() && host[0] == '[') {
    size_t close = host.rfind(']');
    if (close == std::string_view::npos) return makeError("missing ']' in host");
    colonPort = host.substr(close + 1);
  } else if (size_t colon = host.rfind(':'); colon != std::string_view::npos) {
    colonPort = host.substr(colon);
  }
  if (!validOptionalPort(colonPort)) {
    return makeError(fmt::format("invalid port {} after host", quote(colonPort)));
  }
  for (size_t i = 0; i < host.size(); ++i) {
    const char c = host[i];
    if (c == '%') {
      // Only non-ASCII bytes may be escaped in a host.
      if (i + 2 >= host.size() || !isHex(host[i + 1]) || !isHex(host[i + 2]) ||
          (hexValue(host[i + 1]) < 8 && host.substr(i, 3) != "%25")) {
        return escapeError(host, i);
      }
      i += 2;
      continue;
    }
    if (!allowedInHost(c)) {
      return makeError("invalid character " + quote(std::string_view(&host[i], 1)) + " in host name");
    }
  }
  return {};
}

Result<UrlParts> splitUrlParts(std::string_view raw) {
  for (char c : raw) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
      return makeError("net/url: invalid control character in URL");
    }
  }
  std::string_view rest = raw;
  if (size_t hash = rest.find('#'); hash != std::string_view::npos) {
    if (auto fragment = unescape(rest.substr(hash + 1)); !fragment) return fragment.error();
    rest = rest.substr(0, hash);
  }

  UrlParts parts;
  for (size_t i = 0; i < rest.size(); ++i) {
    const char c = rest[i];
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) continue;
    if ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.') {
      if (i == 0) break;
      continue;
    }
    if (c == ':') {
      if (i == 0) return makeError("missing protocol scheme");
      parts.scheme = std::string(rest.substr(0, i));
      for (char& s : parts.scheme) s = static_cast<char>(s >= 'A' && s <= 'Z' ? s - 'A' + 'a' : s);
      rest = rest.substr(i + 1);
    }
    break;
  }
  if (size_t q = rest.find('?'); q != std::string_view::npos) rest = rest.substr(0, q);

  if (rest.empty() || rest[0] != '/') {
    if (!parts.scheme.empty()) return parts;  // opaque: "scheme:text", no host
    const size_t slash = rest.find('/');
    if (rest.substr(0, slash).find(':') != std::string_view::npos) {
      return makeError("first path segment in URL cannot contain colon");
    }
  } else if ((!parts.scheme.empty() || rest.substr(0, 3) != "///") && rest.substr(0, 2) == "//") {
    rest = rest.substr(2);
    const size_t slash = rest.find('/');
    const std::string_view authority = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
    std::string_view host = authority;
    if (size_t at = authority.rfind('@'); at != std::string_view::npos) {
      host = authority.substr(at + 1);
      if (!validUserinfo(authority.substr(0, at))) return makeError("net/url: invalid userinfo");
    }
    if (Status bad = checkHost(host); !bad.ok()) return *bad;
    parts.host = std::string(host);
  }
  auto path = unescape(rest);
  if (!path) return path.error();
  parts.path = std::move(*path);
  return parts;
}

// Parse errors read like Go's: parse "<url>": <reason>.
Result<UrlParts> parseUrl(std::string_view raw) {
  auto parts = splitUrlParts(raw);
  if (!parts) return wrap(fmt::format("parse {}", quote(raw)), parts.error());
  return parts;
}

enum class ArchiveForm { plain, gitlab };

struct ArchiveHost {
  std::string_view host;
  ArchiveForm form;
};

constexpr std::array<ArchiveHost, 5> archiveHosts{{
    {"github.com", ArchiveForm::plain},
    {"codeberg.org", ArchiveForm::plain},
    {"git.sr.ht", ArchiveForm::plain},
    {"gitlab.com", ArchiveForm::gitlab},
    {"salsa.debian.org", ArchiveForm::gitlab},
}};

// A GzipCheck fed on a thread of its own: inflating runs beside the
// download instead of holding up each piece of it. At most kMaxQueued bytes
// wait for the check; a download that outruns it waits for room. Without a
// thread (none can be started) the pieces are checked as they come.
class CheckBesideDownload {
 public:
  CheckBesideDownload() {
    try {
      worker_ = std::thread([this] { run(); });
    } catch (const std::system_error&) {
      inline_ = true;
    }
  }
  ~CheckBesideDownload() { finish().ignore(); }
  CheckBesideDownload(const CheckBesideDownload&) = delete;
  CheckBesideDownload& operator=(const CheckBesideDownload&) = delete;

  void feed(std::string_view piece) {
    if (inline_) return check_.feed(piece);
    block_.append(piece);
    if (block_.size() >= kBlockBytes) hand(false);
  }

  /// Waits until every piece is checked; the verdict.
  Status finish() {
    if (!inline_ && worker_.joinable()) {
      hand(true);
      worker_.join();
    }
    return check_.finish();
  }

 private:
  static constexpr size_t kBlockBytes = 256 * 1024;
  static constexpr size_t kMaxQueued = 16 * kBlockBytes;

  void hand(bool last) {
    std::unique_lock lock(mutex_);
    room_.wait(lock, [this] { return queued_ < kMaxQueued; });
    queued_ += block_.size();
    if (!block_.empty()) blocks_.push_back(std::move(block_));
    block_.clear();
    closed_ = last;
    ready_.notify_one();
  }

  void run() {
    for (;;) {
      std::string block;
      {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [this] { return !blocks_.empty() || closed_; });
        if (blocks_.empty()) return;
        block = std::move(blocks_.front());
        blocks_.pop_front();
      }
      check_.feed(block);
      std::lock_guard lock(mutex_);
      queued_ -= block.size();
      room_.notify_one();
    }
  }

  GzipCheck check_;  // fed by the worker while it runs, by the caller otherwise
  std::string block_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::condition_variable room_;
  std::deque<std::string> blocks_;
  size_t queued_ = 0;
  bool closed_ = false;
  bool inline_ = false;
  std::thread worker_;
};

}  // namespace

Result<std::string> tarballUrl(const upstream& u) {
  const std::string repoUrl = u.rr ? u.rr->repo : std::string();
  std::string repo = repoUrl;
  if (repo.ends_with(".git")) repo.resize(repo.size() - 4);

  auto parts = parseUrl(repo);
  if (!parts) return wrap("parse URL", parts.error());

  // Tags and project names come from the repository: escaped, a "#", "?"
  // or "%" in a name cannot cut or bend the archive URL.
  const std::string tag = escapeUrlPath(u.tag, true);
  for (const ArchiveHost& known : archiveHosts) {
    if (parts->host != known.host) continue;
    if (known.form == ArchiveForm::plain) {
      return fmt::format("{}/archive/{}.tar.{}", repo, tag, u.compression);
    }
    const std::vector<std::string_view> pieces = split(parts->path, '/');
    if (pieces.size() < 3) return makeError("incomplete repo URL: " + repoUrl);
    const std::string project = escapeUrlPath(pieces[2], false);
    return fmt::format("{}/-/archive/{}/{}-{}.tar.{}", repo, tag, project, tag, u.compression);
  }
  return errUnsupportedHoster();
}

Status downloadFile(const std::string& filename, const std::string& url, const BodyObserver& observe) {
  auto file = createTruncate(filename, 0666);
  if (!file) return wrap("create", file.error());
  HttpRequest request;
  request.url = url;
  auto response = httpGetToFile(request, file->fd, observe);
  if (!response) {
    // Once the body flows, a failure is the copy's: writing is named after
    // the file, reading the rest after the request.
    if (isBodyCopyError(response.error())) {
      int errnum = response.error().sysErrno;
      return wrap("copy", errnum != 0 ? pathError("write", filename, errnum) : response.error());
    }
    return wrap("http get", response.error());
  }
  if (response->status != 200) return makeError("response: " + response->statusText);
  return {};
}

Status tarballFromHoster(upstream& u) {
  auto url = tarballUrl(u);
  if (!url) return url.error();
  ProgressIndicator progress("Download", u.tarPath);
  logf("Downloading {}", *url);
  // A 200 can still carry an error page, or a body that the server ended
  // early without saying how long it was: neither may become the tarball.
  CheckBesideDownload check;
  Status downloaded = downloadFile(u.tarPath, *url, [&check](std::string_view piece) { check.feed(piece); });
  progress.stop();
  Status checked = check.finish();
  if (!downloaded.ok()) return downloaded;
  if (!checked.ok()) return wrap("check download", *checked);
  return {};
}

Status tar(upstream& u, const std::string& gopath, const std::string& repo) {
  auto tmp = makeTempFile();
  if (!tmp) return wrap("create temp file", tmp.error());
  u.tarPath = *tmp;

  if (u.isRelease) {
    if (u.hasGodeps) {
      logLine("Godeps/_workspace exists, not downloading tarball from hoster.");
    } else {
      u.compression = "gz";
      Status fromHoster = tarballFromHoster(u);
      if (fromHoster.ok()) return {};
      if (!isError(*fromHoster, errUnsupportedHoster())) return wrap("tarball from hoster", *fromHoster);
      logLine("INFO: Hoster does not provide release tarball\n");
    }
  }

  u.compression = "xz";
  logLine(fmt::format("Generating temp tarball as {}\n", quote(u.tarPath)));

  const size_t slash = repo.rfind('/');
  const std::string base = slash == std::string::npos ? repo : repo.substr(slash + 1);
  std::string dir = joinPath(gopath, "src");
  if (slash != std::string::npos) dir = joinPath(dir, repo.substr(0, slash));
  // The member name must never read as an option of tar.
  if (base.empty() || base[0] == '-') return makeError("invalid checkout name " + quote(base));

  Command command;
  command.program = "tar";
  command.args = {"cJf", u.tarPath, "--exclude=.git", "--exclude=Godeps/_workspace", base};
  command.dir = dir;
  command.stdoutMode = StdoutMode::discard;
  command.stderrMode = StderrMode::inherit;
  return runCommand(command).error;
}

}  // namespace quarnel
