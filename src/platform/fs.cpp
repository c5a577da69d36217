#include "platform/fs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "platform/interrupt.h"
#include "platform/worker_pool.h"

namespace quarnel {
namespace {

constexpr std::string_view kTempPrefix = "pack-tmp";

// A random uint32 in decimal, as the suffix of a temporary name.
std::string randomDigits() {
  uint32_t value = 0;
  ssize_t got;
  do got = ::getrandom(&value, sizeof value, 0);
  while (got < 0 && errno == EINTR);
  if (got != static_cast<ssize_t>(sizeof value)) {
    // getrandom cannot fail for four bytes once the pool is ready; keep a
    // fallback that still differs from call to call.
    static thread_local uint32_t state = static_cast<uint32_t>(::getpid()) * 2654435761u;
    state = state * 1664525u + 1013904223u;
    value = state;
  }
  return std::to_string(value);
}

// The directory and the name prefix, with one separator between.
std::string tempPrefix(std::string dir) {
  if (dir.empty() || dir.back() != '/') dir += '/';
  return dir + std::string(kTempPrefix);
}

// Tries fresh names in `dir` until `create` does not meet an existing entry.
template <typename Create>
Result<std::string> makeTempEntry(std::string_view op, Create create, const std::string& dir = tempDirectory()) {
  const std::string prefix = tempPrefix(dir);
  for (int attempt = 0; attempt < 10000; ++attempt) {
    std::string name = prefix + randomDigits();
    Status err = create(name);
    if (err.ok()) return name;
    if (err->sysErrno != EEXIST) return *err;
  }
  Error e = makeError(fmt::format("{} {}*: file already exists", op, prefix));
  e.sysErrno = EEXIST;
  return e;
}

EntryKind kindOf(mode_t mode) {
  if (S_ISREG(mode)) return EntryKind::regular;
  if (S_ISDIR(mode)) return EntryKind::directory;
  if (S_ISLNK(mode)) return EntryKind::symlink;
  return EntryKind::other;
}

int openRetrying(const char* path, int flags, mode_t mode = 0) {
  int fd;
  do fd = ::open(path, flags, mode);
  while (fd < 0 && errno == EINTR);
  return fd;
}

// Calls `take(dir, entry)` for every entry of the open directory `fd` but
// "." and ".."; takes ownership of `fd`.
template <typename Take>
Status eachEntry(int fd, const std::string& path, Take take) {
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    int err = errno;
    ::close(fd);
    return pathError("fdopendir", path, err);
  }
  std::unique_ptr<DIR, int (*)(DIR*)> closer(dir, ::closedir);
  for (;;) {
    errno = 0;
    const dirent* ent = ::readdir(dir);
    if (ent == nullptr) {
      if (errno != 0) return pathError("readdirent", path, errno);
      return {};
    }
    std::string_view name = ent->d_name;
    if (name == "." || name == "..") continue;
    take(dir, *ent);
  }
}

// The names in the open directory `fd`; takes ownership of `fd`.
Result<std::vector<std::string>> readNames(int fd, const std::string& path) {
  std::vector<std::string> names;
  if (Status err = eachEntry(fd, path, [&names](DIR*, const dirent& ent) { names.emplace_back(ent.d_name); }); !err.ok()) {
    return *err;
  }
  return names;
}

// One entry of a directory listing, with what the walk needs of it.
struct ListedEntry {
  std::string name;
  EntryKind kind = EntryKind::other;
  int64_t size = 0;
  Status error;
};

// The kind that the listing tells, nothing when it does not (DT_UNKNOWN).
std::optional<EntryKind> kindOfDirent(unsigned char type) {
  switch (type) {
    case DT_REG: return EntryKind::regular;
    case DT_DIR: return EntryKind::directory;
    case DT_LNK: return EntryKind::symlink;
    case DT_UNKNOWN: return std::nullopt;
    default: return EntryKind::other;
  }
}

// The entries of the directory `path`, sorted by name, each with its kind
// and (with `withSizes`, or where the listing does not tell the kind) what
// lstat says of it. The descriptor is closed before returning, so a walk
// holds one at a time however deep it goes.
Result<std::vector<ListedEntry>> listEntries(const std::string& path, bool withSizes) {
  int fd = openRetrying(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return pathError("open", path, errno);
  std::vector<ListedEntry> entries;
  Status err = eachEntry(fd, path, [&](DIR* dir, const dirent& ent) {
    ListedEntry entry;
    entry.name = ent.d_name;
    std::optional<EntryKind> kind = kindOfDirent(ent.d_type);
    if (kind && !(withSizes && *kind == EntryKind::regular)) {
      entry.kind = *kind;
    } else {
      struct stat st {};
      if (::fstatat(::dirfd(dir), ent.d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        entry.error = pathError("lstat", joinPath(path, entry.name), errno);
      } else {
        entry.kind = kindOf(st.st_mode);
        entry.size = st.st_size;
      }
    }
    entries.push_back(std::move(entry));
  });
  if (!err.ok()) return *err;
  std::sort(entries.begin(), entries.end(),
            [](const ListedEntry& a, const ListedEntry& b) { return a.name < b.name; });
  return entries;
}

// Removes `name` inside the directory `parentFd` with everything below it,
// never following a symbolic link: directories are opened relative to
// their parent with O_NOFOLLOW, so a link swapped in is removed as a link.
Status removeAllAt(int parentFd, const std::string& name, const std::string& path) {
  if (::unlinkat(parentFd, name.c_str(), 0) == 0 || errno == ENOENT) return {};
  const int unlinkErr = errno;
  if (unlinkErr != EISDIR && unlinkErr != EPERM && unlinkErr != EACCES) return pathError("unlinkat", path, unlinkErr);

  int fd;
  do fd = ::openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    if (errno == ENOENT) return {};
    if (errno == ENOTDIR || errno == ELOOP) return pathError("unlinkat", path, unlinkErr);
    return pathError("openat", path, errno);
  }
  UniqueFd dirFd(fd);
  int listFd = ::dup(dirFd.fd);
  if (listFd < 0) return pathError("dup", path, errno);
  ::fcntl(listFd, F_SETFD, FD_CLOEXEC);
  auto names = readNames(listFd, path);

  Status firstErr;
  if (!names) {
    firstErr = names.error();
  } else {
    for (const auto& child : *names) {
      Status err = removeAllAt(dirFd.fd, child, path + "/" + child);
      if (!err.ok() && firstErr.ok()) firstErr = err;
    }
  }
  if (::unlinkat(parentFd, name.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT) return {};
  if (!firstErr.ok()) return firstErr;
  return pathError("unlinkat", path, errno);
}

// The parent directory and the last element of a path, as removeAll needs
// them; "a" gives "." and "a", "/a" gives "/" and "a".
std::pair<std::string, std::string> splitLast(const std::string& path) {
  std::string trimmed = path;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  size_t slash = trimmed.rfind('/');
  if (slash == std::string::npos) return {".", trimmed};
  if (slash == 0) return {"/", trimmed.substr(1)};
  return {trimmed.substr(0, slash), trimmed.substr(slash + 1)};
}

enum class WalkOutcome { goOn, skipRest, stop };

WalkOutcome walkFrom(const WalkEntry& entry, const std::function<WalkAction(const WalkEntry&)>& visit,
                     bool withSizes) {
  if (entry.kind != EntryKind::directory || !entry.error.ok()) {
    WalkAction action = visit(entry);
    if (action == WalkAction::stop) return WalkOutcome::stop;
    return action == WalkAction::skipDir && entry.error.ok() ? WalkOutcome::skipRest : WalkOutcome::goOn;
  }
  // The listing comes first, so that a directory that cannot be read is
  // visited once, with the error, and then not entered.
  auto children = listEntries(entry.path, withSizes);
  if (!children) {
    WalkEntry failed = entry;
    failed.error = children.error();
    return visit(failed) == WalkAction::stop ? WalkOutcome::stop : WalkOutcome::goOn;
  }
  WalkAction action = visit(entry);
  if (action == WalkAction::stop) return WalkOutcome::stop;
  if (action == WalkAction::skipDir) return WalkOutcome::goOn;
  for (auto& listed : *children) {
    WalkEntry child;
    child.path = joinPath(entry.path, listed.name);
    child.kind = listed.kind;
    child.size = listed.size;
    child.error = std::move(listed.error);
    WalkOutcome outcome = walkFrom(child, visit, withSizes);
    if (outcome == WalkOutcome::stop) return WalkOutcome::stop;
    // skipDir on an entry that is not a directory passes over the rest of
    // the directory holding it.
    if (outcome == WalkOutcome::skipRest) return WalkOutcome::goOn;
  }
  return WalkOutcome::goOn;
}

}  // namespace

std::string tempDirectory() {
  const char* dir = std::getenv("TMPDIR");
  if (dir == nullptr || *dir == '\0') return "/tmp";
  // Temporary paths are handed to children that run in other directories
  // (tar in the workspace), so a relative TMPDIR is taken from here.
  if (dir[0] != '/') {
    if (auto cwd = currentDir()) return joinPath(*cwd, dir);
  }
  return dir;
}

Result<std::string> makeTempDir() {
  return makeTempEntry("mkdirtemp", [](const std::string& name) -> Status {
    if (::mkdir(name.c_str(), 0700) == 0) return {};
    return pathError("mkdir", name, errno);
  });
}

namespace {

Status createEmptyExclusive(const std::string& name) {
  int fd = openRetrying(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return pathError("open", name, errno);
  ::close(fd);  // the file is complete; a failure to close changes nothing
  return {};
}

}  // namespace

Result<std::string> makeTempFile() { return makeTempEntry("createtemp", createEmptyExclusive); }

Result<std::string> makeTempFileIn(const std::string& dir) {
  return makeTempEntry("createtemp", createEmptyExclusive, dir);
}

Status renamePath(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) == 0) return {};
  const int failure = errno;
  Error e = makeError(fmt::format("rename {} {}: {}", from, to, errnoText(failure)));
  e.sysErrno = failure;
  return e;
}

Status changeMode(const std::string& path, unsigned mode) {
  if (::chmod(path.c_str(), static_cast<mode_t>(mode)) == 0) return {};
  return pathError("chmod", path, errno);
}

unsigned fileCreationMask() {
  auto status = readFileUpTo("/proc/self/status", 1 << 16);
  if (!status) return 022;
  size_t at = status->find("\nUmask:");
  if (at == std::string::npos) return 022;
  unsigned mask = 0;
  for (size_t i = at + 7; i < status->size() && (*status)[i] != '\n'; ++i) {
    char c = (*status)[i];
    if (c >= '0' && c <= '7') mask = mask * 8 + static_cast<unsigned>(c - '0');
  }
  return mask & 0777;
}

Status syncFile(int fd, const std::string& path) {
  if (::fsync(fd) == 0) return {};
  return pathError("sync", path, errno);
}

Status removeAll(const std::string& path) {
  if (path.empty()) return {};
  if (path == "." || (path.size() >= 2 && path.ends_with("/."))) return pathError("RemoveAll", path, EINVAL);
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return {};
    return pathError("lstat", path, errno);
  }
  if (!S_ISDIR(st.st_mode)) {
    if (::unlink(path.c_str()) == 0 || errno == ENOENT) return {};
    return pathError("unlinkat", path, errno);
  }
  auto [parent, base] = splitLast(path);
  if (base == ".." || base.empty()) return pathError("RemoveAll", path, EINVAL);
  int parentFd = openRetrying(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (parentFd < 0) {
    if (errno == ENOENT) return {};
    return pathError("open", parent, errno);
  }
  UniqueFd owner(parentFd);
  return removeAllAt(parentFd, base, path);
}

namespace {

// The removals under way. Made once and never destroyed: a removal thread
// may still be leaving it while the process ends.
struct BackgroundRemovals {
  std::mutex mutex;
  std::condition_variable ended;
  size_t running = 0;
};

BackgroundRemovals& backgroundRemovals() {
  static BackgroundRemovals* const removals = new BackgroundRemovals;
  return *removals;
}

// Threads that share a background removal: unlinking is bound by the file
// system's latency far more than by the processor, so several at once go
// much faster than one.
constexpr int kRemovalThreads = 8;
// The top of the tree is listed until this many directories are in view.
constexpr size_t kRemovalShares = 4 * kRemovalThreads;
constexpr int kMaxRemovalListingDepth = 8;

// removeAll with up to kRemovalThreads threads: the tree is listed
// breadth-first from the top until there are enough subtrees to share out,
// the threads remove whole subtrees (and the files met on the way), and
// the directories left empty above them go last. Links are never followed:
// a link is a file here.
void removeAllInParallel(const std::string& path) {
  std::vector<std::string> shares;
  std::vector<std::string> frontier{path};
  for (int depth = 0; depth < kMaxRemovalListingDepth && !frontier.empty() && frontier.size() < kRemovalShares;
       ++depth) {
    std::vector<std::string> next;
    for (const std::string& dir : frontier) {
      auto entries = listEntries(dir, false);
      if (!entries) {
        shares.push_back(dir);
        continue;
      }
      for (const ListedEntry& entry : *entries) {
        (entry.kind == EntryKind::directory ? next : shares).push_back(dir + "/" + entry.name);
      }
    }
    frontier = std::move(next);
  }
  shares.insert(shares.end(), frontier.begin(), frontier.end());
  forEachIndex(shares.size(), kRemovalThreads, [&shares](int, size_t i) {
    removeAll(shares[i]).ignore();
    return true;
  });
  removeAll(path).ignore();
}

void removalEnded() {
  BackgroundRemovals& removals = backgroundRemovals();
  std::lock_guard lock(removals.mutex);
  --removals.running;
  removals.ended.notify_all();
}

}  // namespace

void removeAllInBackground(std::string path) {
  if (path.empty()) return;
  BackgroundRemovals& removals = backgroundRemovals();
  {
    std::lock_guard lock(removals.mutex);
    ++removals.running;
  }
  try {
    std::thread([path] {
      removeAllInParallel(path);
      removalEnded();
    }).detach();
  } catch (const std::system_error&) {
    removeAll(path).ignore();
    removalEnded();
  }
}

void finishBackgroundRemovals() {
  BackgroundRemovals& removals = backgroundRemovals();
  std::unique_lock lock(removals.mutex);
  removals.ended.wait(lock, [&removals] { return removals.running == 0; });
}

Status removeFile(const std::string& path) {
  if (::unlink(path.c_str()) == 0) return {};
  int unlinkErr = errno;
  if (::rmdir(path.c_str()) == 0) return {};
  // Go's choice: the rmdir error, unless the path is no directory at all.
  int err = errno == ENOTDIR ? unlinkErr : errno;
  return pathError("remove", path, err);
}

static FileInfo infoOf(const struct stat& st) {
  return FileInfo{kindOf(st.st_mode),
                  static_cast<int64_t>(st.st_size),
                  static_cast<unsigned>(st.st_mode & 07777),
                  static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
                  static_cast<uint64_t>(st.st_dev),
                  static_cast<uint64_t>(st.st_ino),
                  static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec};
}

Result<FileInfo> statPath(const std::string& path, bool followLinks) {
  struct stat st {};
  int rc = followLinks ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
  if (rc != 0) return pathError(followLinks ? "stat" : "lstat", path, errno);
  return infoOf(st);
}

Result<OpenedFile> openRegularFile(const std::string& path) {
  int fd = openRetrying(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return pathError("open", path, errno);
  UniqueFd file(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0) return pathError("fstat", path, errno);
  if (!S_ISREG(st.st_mode)) {
    const char* what = S_ISFIFO(st.st_mode)  ? "a FIFO"
                       : S_ISDIR(st.st_mode) ? "a directory"
                       : S_ISSOCK(st.st_mode) ? "a socket"
                       : S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) ? "a device"
                                                                     : "not a file";
    return makeError(fmt::format("{}: not a regular file ({})", path, what));
  }
  // Reads of a regular file never block; the flag only kept the open
  // from waiting on a FIFO's writer.
  int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return OpenedFile{std::move(file), infoOf(st)};
}

bool provenMissing(const std::string& path, bool followLinks) {
  auto info = statPath(path, followLinks);
  return !info.ok() && isNotExist(info.error());
}

Result<std::string> resolvedPath(const std::string& path) {
  std::unique_ptr<char, decltype(&::free)> resolved(::realpath(path.c_str(), nullptr), &::free);
  if (!resolved) return pathError("realpath", path, errno);
  return std::string(resolved.get());
}

Result<std::vector<std::string>> listDir(const std::string& path) {
  int fd = openRetrying(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return pathError("open", path, errno);
  auto names = readNames(fd, path);
  if (names) std::sort(names->begin(), names->end());
  return names;
}

Status makeDir(const std::string& path, unsigned mode) {
  if (::mkdir(path.c_str(), static_cast<mode_t>(mode)) == 0) return {};
  return pathError("mkdir", path, errno);
}

// Like Go's os.Getwd: $PWD when it is absolute and names this very
// directory (keeping the path the user sees), else the system's answer.
Result<std::string> currentDir() {
  struct stat dot {};
  if (::stat(".", &dot) != 0) return sysError("getwd", errno);
  if (const char* pwd = std::getenv("PWD"); pwd != nullptr && pwd[0] == '/') {
    struct stat named {};
    if (::stat(pwd, &named) == 0 && named.st_dev == dot.st_dev && named.st_ino == dot.st_ino) return std::string(pwd);
  }
  std::string buf(4096, '\0');
  for (;;) {
    if (::getcwd(buf.data(), buf.size()) != nullptr) {
      buf.resize(std::char_traits<char>::length(buf.data()));
      return buf;
    }
    if (errno != ERANGE) return sysError("getwd", errno);
    buf.resize(buf.size() * 2);
  }
}

std::string joinPath(const std::string& a, const std::string& b) {
  if (a.empty() && b.empty()) return "";
  if (a.empty()) return cleanPath(b);
  return cleanPath(a + "/" + b);
}

// Go's lexical rules: doubled separators, "." elements and ".." after a
// name are removed; ".." at the start of a rooted path is dropped; an empty
// result is ".".
std::string absoluteCleanPath(const std::string& path) {
  if (!path.empty() && path.front() == '/') return cleanPath(path);
  auto cwd = currentDir();
  return cleanPath(joinPath(cwd ? *cwd : ".", path));
}

std::string cleanPath(const std::string& path) {
  if (path.empty()) return ".";
  const bool rooted = path[0] == '/';
  const size_t n = path.size();
  std::string out;
  out.reserve(n);
  size_t r = 0;
  size_t dotdot = 0;  // where ".." may no longer be backed over
  if (rooted) {
    out.push_back('/');
    r = 1;
    dotdot = 1;
  }
  while (r < n) {
    if (path[r] == '/') {
      ++r;
    } else if (path[r] == '.' && (r + 1 == n || path[r + 1] == '/')) {
      ++r;
    } else if (path[r] == '.' && path[r + 1] == '.' && (r + 2 == n || path[r + 2] == '/')) {
      r += 2;
      if (out.size() > dotdot) {
        size_t w = out.size() - 1;
        while (w > dotdot && out[w] != '/') --w;
        out.resize(w);
      } else if (!rooted) {
        if (!out.empty()) out.push_back('/');
        out += "..";
        dotdot = out.size();
      }
    } else {
      if ((rooted && out.size() != 1) || (!rooted && !out.empty())) out.push_back('/');
      while (r < n && path[r] != '/') out.push_back(path[r++]);
    }
  }
  if (out.empty()) return ".";
  return out;
}

void walkTree(const std::string& root, const std::function<WalkAction(const WalkEntry&)>& visit,
              bool withSizes) {
  WalkEntry entry;
  entry.path = root;
  struct stat st {};
  if (::lstat(root.c_str(), &st) != 0) {
    entry.error = pathError("lstat", root, errno);
  } else {
    entry.kind = kindOf(st.st_mode);
    entry.size = st.st_size;
  }
  walkFrom(entry, visit, withSizes);
}

UniqueFd& UniqueFd::operator=(UniqueFd&& o) noexcept {
  if (this != &o) {
    if (fd >= 0) ::close(fd);
    fd = o.fd;
    o.fd = -1;
  }
  return *this;
}

UniqueFd::~UniqueFd() {
  if (fd >= 0) ::close(fd);
}

Status UniqueFd::close(const std::string& path) {
  if (fd < 0) return {};
  int rc = ::close(fd);
  fd = -1;
  // On Linux the descriptor is gone even when close reports EINTR.
  if (rc != 0 && errno != EINTR) return pathError("close", path, errno);
  return {};
}

Result<UniqueFd> openRead(const std::string& path) {
  int fd = openRetrying(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return pathError("open", path, errno);
  return UniqueFd(fd);
}

Result<std::string> readFileUpTo(const std::string& path, size_t maxBytes) {
  auto file = openRead(path);
  if (!file) return file.error();
  std::string content;
  char buffer[64 * 1024];
  for (;;) {
    ssize_t got = ::read(file->fd, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return pathError("read", path, errno);
    }
    if (got == 0) return content;
    if (content.size() + static_cast<size_t>(got) > maxBytes) {
      return makeError(fmt::format("read {}: larger than {} bytes", path, maxBytes));
    }
    content.append(buffer, static_cast<size_t>(got));
  }
}

Result<UniqueFd> createTruncate(const std::string& path, unsigned mode) {
  int fd = openRetrying(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, static_cast<mode_t>(mode));
  if (fd < 0) return pathError("open", path, errno);
  return UniqueFd(fd);
}

Status copyAll(int from, const std::string& fromName, int to, const std::string& toName) {
  // In the kernel first: between two regular files the bytes need not pass
  // through this process. Where it cannot (other kinds of file, other file
  // systems, an old kernel) or stops, the plain copy goes on from there.
  constexpr size_t kKernelChunk = 8 << 20;
  bool copied = false;
  for (;;) {
    if (pendingInterrupt() != 0) return errInterrupted();
    ssize_t n = ::copy_file_range(from, nullptr, to, nullptr, kKernelChunk, 0);
    if (n < 0 && errno == EINTR) continue;
    // 0 is the end, unless nothing was copied yet: some files (in /proc)
    // answer 0 although they have content, which read(2) sees.
    if (n == 0 && copied) return {};
    if (n <= 0) break;
    copied = true;
  }
  constexpr size_t kBufferSize = 256 * 1024;
  auto buffer = std::make_unique<char[]>(kBufferSize);
  for (;;) {
    // A copy of gigabytes must not hold up an interrupted run.
    if (pendingInterrupt() != 0) return errInterrupted();
    ssize_t got = ::read(from, buffer.get(), kBufferSize);
    if (got < 0) {
      if (errno == EINTR) continue;
      return pathError("read", fromName, errno);
    }
    if (got == 0) return {};
    if (Status err = writeAll(to, toName, std::string_view(buffer.get(), static_cast<size_t>(got))); !err.ok()) return err;
  }
}

Status writeAll(int fd, const std::string& path, std::string_view data) {
  while (!data.empty()) {
    ssize_t put = ::write(fd, data.data(), data.size());
    if (put < 0) {
      if (errno == EINTR) continue;
      return pathError("write", path, errno);
    }
    data.remove_prefix(static_cast<size_t>(put));
  }
  return {};
}

Result<size_t> readFull(int fd, const std::string& path, char* buf, size_t size) {
  size_t got = 0;
  while (got < size) {
    ssize_t n = ::read(fd, buf + got, size - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return pathError("read", path, errno);
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  return got;
}

Status copyFile(const std::string& src, const std::string& dest) {
  auto in = openRead(src);
  if (!in) return wrap("open", in.error());
  auto out = createTruncate(dest, 0666);
  if (!out) return wrap("create", out.error());
  Status failed;
  if (auto err = copyAll(in->fd, src, out->fd, dest); !err.ok()) {
    failed = wrap("copy", *err);
    out->close(dest).ignore();
  } else {
    failed = out->close(dest);
  }
  if (failed.ok()) return {};
  // A partial copy under the final name would pass for a good tarball.
  if (auto err = removeFile(dest); !err.ok()) {
    return makeError(fmt::format("{} (the partial copy stays: {})", failed->message(), err->message()));
  }
  return failed;
}

namespace {

// The content of a placed file, written into `fd`, which `shown` names in
// errors.
using PlacementFill = std::function<Status(int fd, const std::string& shown)>;

// The one way a file is placed (Placement); `createContext` goes before an
// error of making the new file ("" for none). With `staged` set, the
// complete temporary file is left for the caller instead of renamed, its
// path stored there.
Status placeFile(const Placement& p, std::string_view createContext, const PlacementFill& fill,
                 std::string* staged = nullptr) {
  auto created = [&](Error err) -> Status {
    if (p.errorsNameTarget) err = pathError("open", p.target, err.sysErrno);
    return createContext.empty() ? err : wrap(std::string(createContext), err);
  };
  const size_t slash = p.target.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : p.target.substr(0, slash);
  auto temp = makeTempFileIn(dir);
  if (!temp) return created(temp.error());
  RemoveOnExit cleanup(*temp);
  auto file = createTruncate(*temp, 0600);
  if (!file) return created(file.error());
  const std::string& shown = p.errorsNameTarget ? p.target : *temp;
  if (auto err = fill(file->fd, shown); !err.ok()) return err;
  if (auto err = syncFile(file->fd, shown); !err.ok()) return err;
  if (auto err = file->close(shown); !err.ok()) return err;
  if (auto err = changeMode(*temp, p.mode); !err.ok()) return err;
  if (staged != nullptr) {
    *staged = std::exchange(cleanup.path, std::string());
    return {};
  }
  // rename replaces a symbolic link at the target itself.
  if (auto err = renamePath(*temp, p.target); !err.ok()) return err;
  cleanup.path.clear();
  return {};
}

}  // namespace

Status placeText(const Placement& p, std::string_view text) {
  return placeFile(p, "", [text](int fd, const std::string& shown) { return writeAll(fd, shown, text); });
}

namespace {

Status copyInto(const std::string& src, const Placement& p, std::string* staged) {
  auto in = openRead(src);
  if (!in) return wrap("open", in.error());
  // rename would only say "is a directory" once the copy is made.
  if (auto info = statPath(p.target, false); info && info->kind == EntryKind::directory) {
    return wrap("create", pathError("open", p.target, EISDIR));
  }
  return placeFile(p, "create", [&](int fd, const std::string& shown) -> Status {
    auto err = copyAll(in->fd, src, fd, shown);
    if (!err.ok() && !isInterrupted(*err)) return wrap("copy", *err);
    return err;
  }, staged);
}

}  // namespace

Status placeCopy(const std::string& src, const Placement& p) { return copyInto(src, p, nullptr); }

Result<std::string> stageText(const Placement& p, std::string_view text) {
  std::string staged;
  Status err = placeFile(p, "", [text](int fd, const std::string& shown) { return writeAll(fd, shown, text); }, &staged);
  if (!err.ok()) return *err;
  return staged;
}

Result<std::string> stageCopy(const std::string& src, const Placement& p) {
  std::string staged;
  if (auto err = copyInto(src, p, &staged); !err.ok()) return *err;
  return staged;
}

}  // namespace quarnel
