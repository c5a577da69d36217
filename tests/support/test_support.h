// Helpers the tests share: scratch directories, environment variables and
// standard error for a scope, stand-in programs on PATH, git fixture
// repositories with a private HOME and fixed dates, and gzip data.
//
// Header-only: the unit test target is built from tests/unit/*_test.cpp,
// and the end-to-end tests include this file as well.
#pragma once

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <utf8proc.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace quarnel::test {

/// The value of an environment variable; nothing when it is not set.
inline std::optional<std::string> getEnv(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::optional<std::string>(value) : std::nullopt;
}

/// Sets an environment variable (or, given nothing, unsets it) while it
/// lives, and then restores the old state. TZ is re-read both times, so a
/// time-zone change takes effect at once.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, const std::optional<std::string>& value)
      : name_(std::move(name)), old_(getEnv(name_.c_str())) {
    set(value);
  }
  ~ScopedEnv() { set(old_); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  void set(const std::optional<std::string>& value) {
    if (value) ::setenv(name_.c_str(), value->c_str(), 1);
    else ::unsetenv(name_.c_str());
    ::tzset();
  }
  std::string name_;
  std::optional<std::string> old_;
};

/// Collects everything written to file descriptor 2 while it lives;
/// finish() restores standard error and returns the text.
class StderrCapture {
 public:
  StderrCapture() : file_(std::tmpfile()), saved_(::dup(2)) {
    std::fflush(stderr);
    ::dup2(::fileno(file_), 2);
  }
  ~StderrCapture() {
    restore();
    if (file_) std::fclose(file_);
  }
  StderrCapture(const StderrCapture&) = delete;
  StderrCapture& operator=(const StderrCapture&) = delete;

  std::string finish() {
    restore();
    std::string text;
    if (!file_) return text;
    std::rewind(file_);
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, file_)) > 0;) text.append(buf, n);
    std::fclose(file_);
    file_ = nullptr;
    return text;
  }

 private:
  void restore() {
    if (saved_ < 0) return;
    std::fflush(stderr);
    ::dup2(saved_, 2);
    ::close(saved_);
    saved_ = -1;
  }
  FILE* file_;
  int saved_;
};

/// The lines of `text`, each log line without its "YYYY/MM/DD HH:MM:SS "
/// prefix; a last line break ends the last line, it starts no empty one.
inline std::vector<std::string> logLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    std::string line = text.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
    pos = nl == std::string::npos ? text.size() : nl + 1;
    if (line.size() >= 20 && line[4] == '/' && line[7] == '/' && line[13] == ':' && line[16] == ':')
      line.erase(0, 20);
    lines.push_back(line);
  }
  return lines;
}

/// The whole file; "" when it cannot be read.
inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

/// Writes `text` to `path`, making the directories above it.
inline void writeFile(const std::string& path, const std::string& text) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

/// Writes `text` to `path` as an executable (mode 0755), making the
/// directories above it; returns the path.
inline std::string writeExecutable(const std::string& path, const std::string& text) {
  writeFile(path, text);
  ::chmod(path.c_str(), 0755);
  return path;
}

/// The search path with `dir` in front, as a value for ScopedEnv("PATH").
inline std::string pathWith(const std::string& dir) {
  const char* path = std::getenv("PATH");
  return dir + ":" + (path ? path : "");
}

/// A fresh directory below the system's temporary directory, removed with
/// everything in it when the object goes (read-only directories, such as
/// the toolchain's module cache, included).
class TempDir {
 public:
  explicit TempDir(const std::string& prefix) {
    std::string tmpl = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (::mkdtemp(tmpl.data()) == nullptr) ADD_FAILURE() << "mkdtemp " << tmpl;
    path = tmpl;
  }
  ~TempDir() {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::permissions(path, fs::perms::owner_write, fs::perm_options::add, ec);
    for (auto it = fs::recursive_directory_iterator(path, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
      if (it->is_directory(ec) && !it->is_symlink(ec)) {
        fs::permissions(it->path(), fs::perms::owner_write, fs::perm_options::add, ec);
      }
    }
    fs::remove_all(path, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  std::string path;
};

/// Runs `argv` in `dir` with exactly the environment `env`; its standard
/// output, or nothing when it cannot run or fails.
inline std::optional<std::string> runIn(const std::string& dir, const std::vector<std::string>& argv,
                                        const std::vector<std::string>& env) {
  int out[2];
  if (::pipe(out) != 0) return std::nullopt;
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], 1);
    ::close(out[0]);
    ::close(out[1]);
    if (::chdir(dir.c_str()) != 0) ::_exit(127);
    std::vector<char*> args, envp;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    args.push_back(nullptr);
    envp.push_back(nullptr);
    ::execvpe(args[0], args.data(), envp.data());
    ::_exit(127);
  }
  ::close(out[1]);
  std::string text;
  char buf[4096];
  for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
  ::close(out[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return text;
}

/// A scratch area for fixture git repositories. The fixture's git runs with
/// a private HOME (<root>/home), no system configuration, a fixed author
/// and committer, and `clock` as the date of what it commits.
struct GitFixtures {
  explicit GitFixtures(const std::string& prefix, int64_t startClock = 1600000000)
      : dir(prefix), root(dir.path), home(root + "/home"), clock(startClock) {
    std::filesystem::create_directories(home);
  }

  /// Runs git with `args` in `dir`; its standard output. A failure fails
  /// the test.
  std::string git(const std::string& where, std::vector<std::string> args) const {
    args.insert(args.begin(), {"git", "-c", "init.defaultBranch=main"});
    const std::string date = "@" + std::to_string(clock) + " +0000";
    auto out = runIn(where, args,
                     {"HOME=" + home, "PATH=" + getEnv("PATH").value_or(""), "GIT_CONFIG_NOSYSTEM=1",
                      "GIT_AUTHOR_NAME=Fixture", "GIT_AUTHOR_EMAIL=fixture@example.invalid",
                      "GIT_COMMITTER_NAME=Fixture", "GIT_COMMITTER_EMAIL=fixture@example.invalid",
                      "GIT_AUTHOR_DATE=" + date, "GIT_COMMITTER_DATE=" + date});
    EXPECT_TRUE(out.has_value()) << "fixture git failed in " << where << ": " << args[3];
    return out.value_or("");
  }

  /// A new repository <root>/<name> on branch main.
  std::string newRepo(const std::string& name) const {
    std::string repo = root + "/" + name;
    std::filesystem::create_directories(repo);
    git(repo, {"init", "-q"});
    return repo;
  }

  /// Commits `count` changes to file.txt in `repo`, one minute apart; the
  /// last one at `last` when given.
  void commits(const std::string& repo, int count, std::optional<int64_t> last = {}) {
    for (int i = 0; i < count; ++i) {
      clock = (last && i == count - 1) ? *last : clock + 60;
      std::ofstream(repo + "/file.txt", std::ios::app) << clock << "\n";
      git(repo, {"add", "file.txt"});
      git(repo, {"commit", "-q", "-m", "change " + std::to_string(clock)});
    }
  }

  /// Writes `text` to `file` in `repo` and commits it with `message`.
  void commitFile(const std::string& repo, const std::string& file, const std::string& text,
                  const std::string& message) const {
    writeFile(repo + "/" + file, text);
    git(repo, {"add", file});
    git(repo, {"commit", "-q", "-m", message});
  }

  TempDir dir;
  std::string root;
  std::string home;
  int64_t clock;
};

/// The git of the code under test sees the fixtures' private HOME and no
/// system configuration while it lives.
struct GitHome {
  explicit GitHome(const std::string& homeDir) : home("HOME", homeDir), noSystem("GIT_CONFIG_NOSYSTEM", "1") {}
  ScopedEnv home;
  ScopedEnv noSystem;
};

/// Terminal columns of UTF-8 text, measured independently of the renderer;
/// -1 for invalid UTF-8.
inline int columns(const std::string& s) {
  int width = 0;
  utf8proc_ssize_t i = 0, n = static_cast<utf8proc_ssize_t>(s.size());
  while (i < n) {
    utf8proc_int32_t cp;
    auto len = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(s.data()) + i, n - i, &cp);
    if (len <= 0) return -1;
    width += utf8proc_charwidth(cp);
    i += len;
  }
  return width;
}

/// `data` compressed as one gzip member at `level`.
inline std::string gzipOf(const std::string& data, int level = 6) {
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, level, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
  std::string out(deflateBound(&z, data.size()) + 64, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

}  // namespace quarnel::test
