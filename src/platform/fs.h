// The file system as the tool uses it. Errors read like Go's path errors:
// "<op> <path>: <reason>", with sysErrno set.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/error.h"

namespace quarnel {

/// The temporary directory: $TMPDIR when set and not empty (made absolute
/// against the current directory when relative), else /tmp.
std::string tempDirectory();

/// Makes a new directory "pack-tmp<random digits>" in the temporary
/// directory, atomically and for its owner only (0700). Returns its path.
Result<std::string> makeTempDir();

/// Makes a new empty file "pack-tmp<random digits>" in the temporary
/// directory, atomically and for its owner only (0600), and closes it.
Result<std::string> makeTempFile();

/// Makes a new empty file "pack-tmp<random digits>" in the directory `dir`,
/// atomically and for its owner only (0600), and closes it: scratch space
/// that a rename in the same file system turns into the final file.
Result<std::string> makeTempFileIn(const std::string& dir);

/// Renames `from` to `to`, replacing `to` atomically: "rename <from> <to>: <reason>".
Status renamePath(const std::string& from, const std::string& to);

/// Sets the permission bits: "chmod <path>: <reason>".
Status changeMode(const std::string& path, unsigned mode);

/// The process's file-creation mask (from /proc/self/status, so that it is
/// read without changing it; 022 when that cannot be read).
unsigned fileCreationMask();

/// Flushes the file's data to the disk: "sync <path>: <reason>".
Status syncFile(int fd, const std::string& path);

/// Removes the path and everything below it; a missing path (and "") is
/// success. Symbolic links are removed, never followed. A path whose last
/// element is "." or ".." is refused: "RemoveAll <path>: invalid argument".
/// Entries that cannot be removed are passed over; the first such error is
/// returned ("unlinkat <path>: <reason>").
Status removeAll(const std::string& path);

/// Removes one file or empty directory: "remove <path>: <reason>".
Status removeFile(const std::string& path);

/// removeAll on threads of its own (a few share a large tree): the caller
/// goes on at once, and the error is ignored (as RemoveOnExit ignores it).
/// Without a thread it runs before returning. Safe from several threads.
void removeAllInBackground(std::string path);

/// Waits until every removal started by removeAllInBackground has ended.
/// exitProcess and exitForInterrupt call it, so that no run ends with its
/// scratch space half removed. Safe from several threads.
void finishBackgroundRemovals();

/// Removes `path` (a tree or a file) with removeAll when it goes out of
/// scope: for scratch space that must go on every way out.
struct RemoveOnExit {
  std::string path;
  explicit RemoveOnExit(std::string p) : path(std::move(p)) {}
  RemoveOnExit(const RemoveOnExit&) = delete;
  RemoveOnExit& operator=(const RemoveOnExit&) = delete;
  ~RemoveOnExit() { removeAll(path).ignore(); }
  /// Hands the removal to removeAllInBackground now, instead of waiting
  /// for the end of the scope.
  void removeInBackground() { removeAllInBackground(std::exchange(path, std::string())); }
};

enum class EntryKind { regular, directory, symlink, other };

struct FileInfo {
  EntryKind kind = EntryKind::other;
  int64_t size = 0;
  unsigned mode = 0;  ///< the permission bits (07777)
  int64_t mtimeNs = 0;  ///< the modification time, nanoseconds since the epoch
  uint64_t device = 0;  ///< st_dev
  uint64_t inode = 0;   ///< st_ino
  int64_t ctimeNs = 0;  ///< the status change time, which utime cannot set back
};

/// stat (following links) or lstat: "stat <path>: <reason>" / "lstat ...".
Result<FileInfo> statPath(const std::string& path, bool followLinks = true);

/// Whether a status query (stat, or lstat without `followLinks`) proves
/// that nothing of that name exists; every other outcome (an entry of any
/// kind, or another failure) counts as present.
bool provenMissing(const std::string& path, bool followLinks);

/// The file a path names once every symbolic link in it is followed, as an
/// absolute clean path: "realpath <path>: <reason>".
Result<std::string> resolvedPath(const std::string& path);

/// The names in a directory, sorted byte-wise: "open <path>: <reason>".
Result<std::vector<std::string>> listDir(const std::string& path);

/// Makes one directory (not its parents): "mkdir <path>: <reason>".
Status makeDir(const std::string& path, unsigned mode);

/// The current working directory: $PWD when it is absolute and names this
/// very directory, else the system's path; "getwd: <reason>".
Result<std::string> currentDir();

/// Joins with one separator and cleans the result like Go's filepath.Join.
std::string joinPath(const std::string& a, const std::string& b);

/// Removes "." and ".." elements and doubled separators (Go's filepath.Clean).
std::string cleanPath(const std::string& path);

/// `path` made absolute against the current directory (or "." when that
/// cannot be read) and cleaned.
std::string absoluteCleanPath(const std::string& path);

/// One entry seen by walkTree; `error` is set when it could not be examined
/// or, for a directory, its entries could not be listed.
struct WalkEntry {
  std::string path;
  EntryKind kind = EntryKind::other;
  int64_t size = 0;
  Status error;
};

/// What the walk does after a visit. skipDir on a directory: it is not
/// entered; on any other entry: the rest of the directory holding it is
/// passed over (ignored for an entry visited with an error).
enum class WalkAction { next, skipDir, stop };

/// Depth-first walk: `root` first, a directory before its contents, entries
/// in lexical order, symbolic links never followed. Entry paths are
/// joinPath(directory, name). A directory whose listing fails is visited
/// once with the error set and not entered; the walk goes on. Without
/// `withSizes`, the size of every entry below the root is 0 and the kinds
/// come from the directory listings where the file system gives them: no
/// status query per entry. One descriptor is open at a time, whatever the
/// depth.
void walkTree(const std::string& root, const std::function<WalkAction(const WalkEntry&)>& visit,
              bool withSizes = true);

/// An owned file descriptor, closed on destruction.
struct UniqueFd {
  int fd = -1;
  UniqueFd() = default;
  explicit UniqueFd(int f) : fd(f) {}
  UniqueFd(UniqueFd&& o) noexcept : fd(o.fd) { o.fd = -1; }
  UniqueFd& operator=(UniqueFd&& o) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd();
  /// Closes now and reports the result: "close <path>: <reason>".
  Status close(const std::string& path);
};

/// Opens for reading: "open <path>: <reason>".
Result<UniqueFd> openRead(const std::string& path);

/// Opens a file that must be regular for reading without blocking on the
/// open (O_NONBLOCK: a FIFO or a device named there does not hang), and
/// fstat()s what was opened, so the status is that of the bytes read.
/// Errors: "open <path>: ...", "fstat <path>: ...", "<path>: not a regular
/// file (a FIFO)" (a directory, a device, a socket). A symbolic link to a
/// regular file is followed.
struct OpenedFile {
  UniqueFd fd;
  FileInfo info;
};
Result<OpenedFile> openRegularFile(const std::string& path);

/// The whole content of a file of at most `maxBytes`: "open <path>: ...",
/// "read <path>: <reason>", "read <path>: larger than <maxBytes> bytes".
Result<std::string> readFileUpTo(const std::string& path, size_t maxBytes);

/// Creates or truncates, read-write, with `mode` less the umask:
/// "open <path>: <reason>".
Result<UniqueFd> createTruncate(const std::string& path, unsigned mode = 0666);

/// Copies every byte from one descriptor to the other, in the kernel where
/// it can ("read <src>: ..." / "write <dest>: ..."); stops with
/// errInterrupted between chunks once an interrupt was recorded.
Status copyAll(int from, const std::string& fromName, int to, const std::string& toName);

/// Writes all of `data`: "write <path>: <reason>".
Status writeAll(int fd, const std::string& path, std::string_view data);

/// Reads up to `size` bytes into `buf`, fewer only at the end of the file;
/// an interrupted read is retried. Errors: "read <path>: <reason>".
Result<size_t> readFull(int fd, const std::string& path, char* buf, size_t size);

/// Copies `src` to `dest` (created or truncated, 0666 less umask).
/// "open: %w" / "create: %w" / "copy: %w" / the close error. When the copy
/// or the close fails, `dest` is removed again (a failed removal is added
/// to the message: " (the partial copy stays: <reason>)").
Status copyFile(const std::string& src, const std::string& dest);

/// Where and how a file is placed: whole or not at all, its content
/// written into a new temporary file beside `target` (makeTempFileIn of
/// its directory), flushed to the disk, given the permission bits `mode`
/// and renamed over `target`. An existing symbolic link at `target` is
/// replaced, never written through. On every failure the temporary file is
/// removed and `target` stays as it was.
struct Placement {
  std::string target;
  unsigned mode = 0644;
  /// Errors name `target` where they name the file written ("create: open
  /// <target>: ...", "write <target>: ..."), as a direct copy would; else
  /// the temporary file's own path.
  bool errorsNameTarget = false;
};

/// Places `text`. Errors: makeTempFileIn's, "open <file>: ...", "write
/// <file>: ...", "sync ...", "close ...", "chmod ...", "rename ...".
Status placeText(const Placement& p, std::string_view text);

/// placeText and placeCopy without the last step: the temporary file
/// beside `target`, whole, flushed and given its mode, is returned instead
/// of renamed, for a caller that places several files together (it renames
/// each with renamePath, or removes them). The errors are the same.
Result<std::string> stageText(const Placement& p, std::string_view text);
Result<std::string> stageCopy(const std::string& src, const Placement& p);

/// Places a copy of `src`. Errors: "open: %w" (src), "create: %w" (the
/// new file; "create: open <target>: is a directory" for a directory at
/// `target`), "copy: %w", then "sync ...", "close ...", "chmod ...",
/// "rename ..."; errInterrupted unwrapped when an interrupt cut the copy.
Status placeCopy(const std::string& src, const Placement& p);

}  // namespace quarnel
