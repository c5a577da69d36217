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
#include "formats/url.h"
#include "platform/http.h"
#include "platform/log.h"
#include "platform/process.h"
#include "source/tar_xz.h"
#include "terminal/progress.h"

namespace quarnel {

const Error& errUnsupportedHoster() {
  static const Error err = namedError("unsupported hoster", &err);
  return err;
}

namespace {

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
      return fmt::format("{}/archive/{}.tar.{}", repo, tag, compressionSuffix(u.compression));
    }
    const std::vector<std::string_view> pieces = split(parts->path, '/');
    if (pieces.size() < 3) return makeError("incomplete repo URL: " + repoUrl);
    const std::string project = escapeUrlPath(pieces[2], false);
    return fmt::format("{}/-/archive/{}/{}-{}.tar.{}", repo, tag, project, tag, compressionSuffix(u.compression));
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
      u.compression = TarballCompression::gz;
      Status fromHoster = tarballFromHoster(u);
      if (fromHoster.ok()) return {};
      if (!isError(*fromHoster, errUnsupportedHoster())) return wrap("tarball from hoster", *fromHoster);
      logLine("INFO: Hoster does not provide release tarball\n");
    }
  }

  u.compression = TarballCompression::xz;
  logLine(fmt::format("Generating temp tarball as {}\n", quote(u.tarPath)));

  const size_t slash = repo.rfind('/');
  const std::string base = slash == std::string::npos ? repo : repo.substr(slash + 1);
  std::string dir = joinPath(gopath, "src");
  if (slash != std::string::npos) dir = joinPath(dir, repo.substr(0, slash));
  // The member name must never read as an option of tar.
  if (base.empty() || base[0] == '-') return makeError("invalid checkout name " + quote(base));

  // Uncompressed into xz's multi-threaded encoder; the packager's XZ_OPT
  // still picks the preset.
  Command command;
  command.program = "tar";
  command.args = {"--exclude=.git", "--exclude=Godeps/_workspace", "-cf", "-", "--", base};
  command.dir = dir;
  command.stderrMode = StderrMode::inherit;
  return writeTarXz(command, u.tarPath, XzSettings::packagers, "");
}

}  // namespace quarnel
