// The temporary tarball through the test network: hoster archives, the
// local tar and the ways a download fails.
#include "source/tarball.h"

#include <malloc.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
// From the sanitizer runtime (its header does not ship with g++).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

#include "platform/process.h"
#include "testnet.h"
#include "test_support.h"

namespace quarnel {
namespace {

namespace fs = std::filesystem;

using test::ScopedEnv;
using test::StderrCapture;

// A workspace with a checkout at <gopath>/src/<root>, a private TMPDIR, and
// stand-ins for `tar` and `xz` first on PATH that record their working
// directory (tar) or XZ_OPT (xz) and arguments, then run the real ones.
class TarballTest : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_TESTNET();
    testnet::reset();
    gopath_ = testnet::makeTempDir();
    tmpdir_ = testnet::makeTempDir();
    const std::string bin = testnet::makeTempDir();
    record_ = bin + "/tar-called";
    auto realTar = lookPath("tar");
    ASSERT_TRUE(realTar.ok());
    // The script writes its physical working directory and then one argument per line. The
    // redirection truncates, so the record holds the latest call alone. Through exec the real tar
    // takes over the process, so its exit status and streams reach the caller unchanged.
    test::writeExecutable(bin + "/tar", "#!/bin/sh\n{ pwd -P; printf '%s\\n' \"$@\"; } > '" + record_ +
                                            "'\nexec '" + *realTar + "' \"$@\"\n");
    xzRecord_ = bin + "/xz-called";
    auto realXz = lookPath("xz");
    ASSERT_TRUE(realXz.ok());
    // Same scheme as for tar, but the first line holds XZ_OPT, because the options the packager
    // passes that way do not appear among the arguments.
    test::writeExecutable(bin + "/xz", "#!/bin/sh\n{ printf 'XZ_OPT=%s\\n' \"$XZ_OPT\"; printf '%s\\n' \"$@\"; } > '" +
                                           xzRecord_ + "'\nexec '" + *realXz + "' \"$@\"\n");
    // Held by pointers in the fixture so that both settings last through the test body; as locals
    // they would be undone when SetUp returns.
    tmpEnv_ = std::make_unique<ScopedEnv>("TMPDIR", tmpdir_);
    pathEnv_ = std::make_unique<ScopedEnv>("PATH", test::pathWith(bin));
  }

  // A checkout of `root` with sources, a .git directory and, when asked,
  // a Godeps workspace.
  void makeCheckout(const std::string& root, bool godeps) {
    const std::string dir = gopath_ + "/src/" + root;
    fs::create_directories(dir + "/.git/objects");
    // Gives the --exclude=.git option something to leave out; the exact member lists would show
    // these files if they got into the tarball.
    testnet::writeFile(dir + "/.git/HEAD", "ref: refs/heads/main\n");
    fs::create_directories(dir + "/cmd/tool");
    testnet::writeFile(dir + "/go.mod", "module " + root + "\n");
    testnet::writeFile(dir + "/cmd/tool/main.go", "package main\n\nfunc main() {}\n");
    // Godeps.json lies beside _workspace, not in it, so a tarball must keep the first and drop the
    // second.
    if (godeps) {
      fs::create_directories(dir + "/Godeps/_workspace/src/example.org/dep");
      testnet::writeFile(dir + "/Godeps/_workspace/src/example.org/dep/dep.go", "package dep\n");
      testnet::writeFile(dir + "/Godeps/Godeps.json", "{}\n");
    }
  }

  // An upstream that qualifies for the hoster's archive: a repository URL, a tag and both release
  // flags. Tests that want the local tar clear isRelease, set hasGodeps or use another URL.
  // tarPath and compression are left for tar() to fill in.
  upstream release(const std::string& repoUrl, const std::string& root, const std::string& tag) const {
    upstream u;
    u.rr = std::make_shared<const RepoRoot>(RepoRoot{&gitVcs(), repoUrl, root});
    u.tag = tag;
    u.hasRelease = true;
    u.isRelease = true;
    return u;
  }

  // Tells by the existence of the record, which outlives the call. A test that loops over local
  // tarballs has to remove it between rounds.
  bool tarWasRun() const { return fs::exists(record_); }
  // One entry per line of the record, so an argument that itself contained a newline would come
  // back as two.
  static std::vector<std::string> recordedLines(const std::string& file) {
    std::vector<std::string> lines;
    std::istringstream in(testnet::readFile(file));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  // The first entry is the working directory, the arguments follow. Read it before calling
  // members(), which runs tar through the same PATH and overwrites the record.
  std::vector<std::string> tarCall() const { return recordedLines(record_); }
  // The first entry is "XZ_OPT=" with its value, the arguments follow. Read it before xzBlocks()
  // or members(), since both run xz again.
  std::vector<std::string> xzCall() const { return recordedLines(xzRecord_); }

  // Of each xz block: its header flags ("cu": the sizes are in the header,
  // as only the multi-threaded encoder writes them) and its filter chain.
  static std::vector<std::string> xzBlocks(const std::string& file) {
    Command list;
    list.program = "xz";
    list.args = {"--robot", "--list", "-vv", "--", file};
    ProcessResult r = runCommand(list);
    EXPECT_TRUE(r.error.ok()) << r.stderrText;
    std::vector<std::string> blocks;
    std::istringstream in(r.stdoutText);
    for (std::string line; std::getline(in, line);) {
      std::vector<std::string> f;
      std::istringstream fields(line);
      for (std::string field; std::getline(fields, field, '\t');) f.push_back(field);
      // With -vv the robot output has 16 tab-separated columns for a block; index 12 holds the
      // header flags and index 15 the filter chain. Lines for the file, the streams and the totals
      // start with another word and are skipped.
      if (f.size() == 16 && f[0] == "block") blocks.push_back(f[12] + " " + f[15]);
    }
    return blocks;
  }

  // The member names of an xz tarball, sorted.
  static std::vector<std::string> members(const std::string& tarball) {
    Command list;
    list.program = "tar";
    list.args = {"tJf", tarball};
    ProcessResult r = runCommand(list);
    EXPECT_TRUE(r.error.ok()) << r.error->message() << r.stderrText;
    std::vector<std::string> names;
    std::istringstream in(r.stdoutText);
    for (std::string line; std::getline(in, line);) names.push_back(line);
    // tar lists members in the order the directory was read, which depends on the file system.
    // Sorting is by byte value, so "name/Godeps/" comes before "name/cmd/".
    std::sort(names.begin(), names.end());
    return names;
  }

  // Checks place, name prefix and file type, but not the content, so it serves for failed runs
  // too, where the file stays behind.
  void expectTempFile(const std::string& path) const {
    EXPECT_EQ(fs::path(path).parent_path(), fs::path(tmpdir_));
    EXPECT_TRUE(fs::path(path).filename().string().starts_with("pack-tmp")) << path;
    EXPECT_TRUE(fs::is_regular_file(path)) << path;
  }

  // Method, host and target in order of arrival, so a comparison with the whole list also catches
  // repeated or unexpected requests.
  std::vector<std::string> requestedUrls() const {
    std::vector<std::string> urls;
    for (const testnet::Request& r : testnet::requests()) urls.push_back(r.method + " " + r.host + r.target);
    return urls;
  }

  std::string gopath_;
  std::string tmpdir_;
  std::string record_;
  std::string xzRecord_;
  std::unique_ptr<ScopedEnv> tmpEnv_;
  std::unique_ptr<ScopedEnv> pathEnv_;
};

// Valid gzip data but no tar inside. That is enough because the download is compared byte for byte
// and not unpacked.
const std::string kArchive = testnet::gzipData(std::string(3000, 'a') + "end of archive");

TEST_F(TarballTest, ReleaseOnAHosterIsDownloadedWithoutRunningTar) {
  struct Case {
    std::string repoUrl;
    std::string root;
    std::string tag;
    std::string host;
    std::string target;
  };
  const std::vector<Case> cases = {
      {"https://github.com/owner/name.git", "github.com/owner/name", "release-1.2.0", "github.com",
       "/owner/name/archive/release-1.2.0.tar.gz"},
      {"https://gitlab.com/group/project.git", "gitlab.com/group/project", "v1.4.0", "gitlab.com",
       "/group/project/-/archive/v1.4.0/project-v1.4.0.tar.gz"},
      {"https://salsa.debian.org/go-team/sub/tool", "salsa.debian.org/go-team/sub/tool", "v0.2.0",
       "salsa.debian.org", "/go-team/sub/tool/-/archive/v0.2.0/sub-v0.2.0.tar.gz"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.repoUrl);
    testnet::reset();
    // The checkout is there although it should not be packed, so a mistaken local tar would have
    // something to work on and leave its record.
    makeCheckout(c.root, false);
    testnet::Response archive;
    archive.body = kArchive;
    archive.contentType = "application/x-gzip";
    testnet::serve(c.host, c.target, archive);

    upstream u = release(c.repoUrl, c.root, c.tag);
    StderrCapture stderrText;
    Status st = tar(u, gopath_, c.root);
    ASSERT_TRUE(st.ok()) << st->message();
    // The single log line also shows that no "Generating temp tarball" step took place.
    EXPECT_EQ(testnet::maskTimestamps(stderrText.finish()), "Downloading https://" + c.host + c.target + "\n");
    // The hoster's archive is kept as it came, hence gz here, where the local path produces xz.
    EXPECT_EQ(compressionSuffix(u.compression), "gz");
    expectTempFile(u.tarPath);
    EXPECT_EQ(testnet::readFile(u.tarPath), kArchive);
    EXPECT_EQ(requestedUrls(), std::vector<std::string>{"GET " + c.host + c.target});
    EXPECT_FALSE(tarWasRun());
  }
}

TEST_F(TarballTest, RedirectToAnotherHostIsFollowed) {
  makeCheckout("github.com/owner/name", false);
  testnet::Response moved;
  moved.status = 302;
  moved.headers = {{"Location", "https://codeberg.org/mirror/name-v1.0.0.tar.gz"}};
  testnet::serve("github.com", "/owner/name/archive/v1.0.0.tar.gz", moved);
  testnet::Response archive;
  archive.body = kArchive;
  testnet::serve("codeberg.org", "/mirror/name-v1.0.0.tar.gz", archive);

  upstream u = release("https://github.com/owner/name", "github.com/owner/name", "v1.0.0");
  StderrCapture stderrText;
  Status st = tar(u, gopath_, "github.com/owner/name");
  ASSERT_TRUE(st.ok()) << st->message();
  // The log names the address first asked for; the redirect target appears in the request list
  // alone.
  EXPECT_EQ(testnet::maskTimestamps(stderrText.finish()), "Downloading https://github.com/owner/name/archive/v1.0.0.tar.gz\n");
  EXPECT_EQ(testnet::readFile(u.tarPath), kArchive);
  EXPECT_EQ(requestedUrls(), (std::vector<std::string>{"GET github.com/owner/name/archive/v1.0.0.tar.gz",
                                                       "GET codeberg.org/mirror/name-v1.0.0.tar.gz"}));
}

TEST_F(TarballTest, FailedDownloadEndsTheStepAndLeavesTheTempFile) {
  struct Case {
    const char* name;
    int status;
    std::string message;
  };
  // The 203 row shows that a success code other than 200 is refused too. Status 0 is a marker of
  // this table: the loop turns it into a 301 to a page nobody serves, so the reported 404 comes
  // from the second request.
  const std::vector<Case> cases = {
      {"not found", 404, "tarball from hoster: response: 404 Not Found"},
      {"other success code", 203, "tarball from hoster: response: 203 Non-Authoritative Information"},
      {"redirect to nowhere", 0, "tarball from hoster: response: 404 Not Found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testnet::reset();
    makeCheckout("github.com/owner/name", false);
    testnet::Response answer;
    answer.status = c.status == 0 ? 301 : c.status;
    answer.body = "this body must not reach the tarball";
    if (c.status == 0) answer.headers = {{"Location", "https://codeberg.org/gone.tar.gz"}};
    testnet::serve("github.com", "/owner/name/archive/v1.0.0.tar.gz", answer);

    upstream u = release("https://github.com/owner/name", "github.com/owner/name", "v1.0.0");
    StderrCapture stderrText;
    Status st = tar(u, gopath_, "github.com/owner/name");
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st->message(), c.message);
    EXPECT_EQ(testnet::maskTimestamps(stderrText.finish()), "Downloading https://github.com/owner/name/archive/v1.0.0.tar.gz\n");
    // tar() fills in tarPath before the download, so the caller knows the file even after an
    // error.
    expectTempFile(u.tarPath);
    // The status is checked before the body is written: the text of the error answer must not end
    // up in the file.
    EXPECT_EQ(fs::file_size(u.tarPath), 0u);
    EXPECT_FALSE(tarWasRun());
  }
}

// A 200 whose body breaks off is a failure of the copy, not of the request.
// The server is a plain socket on loopback that promises 1000 bytes, sends
// 10 and hangs up.
TEST_F(TarballTest, DownloadCutOffMidBodyFailsTheCopy) {
  int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port is still zero here, so the kernel picks a free one; getsockname reads it back into
  // addr for the URL.
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  // Listening starts before the thread does, so a client that connects before accept is reached
  // waits in the queue instead of being refused.
  ASSERT_EQ(::listen(listener, 1), 0);
  socklen_t len = sizeof addr;
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  std::thread server([listener] {
    int conn = ::accept(listener, nullptr, nullptr);
    if (conn < 0) return;
    char request[4096];
    (void)::read(conn, request, sizeof request);
    // Ten of the promised 1000 bytes are sent, which leaves the 990 named in the expected message.
    const std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n0123456789";
    (void)::write(conn, answer.data(), answer.size());
    ::close(conn);
  });

  const std::string file = gopath_ + "/download";
  const std::string url = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/archive.tar.gz";
  // Calls the download directly, so the message lacks the "tarball from hoster" context that tar()
  // puts in front.
  Status st = downloadFile(file, url);
  // The thread uses the listener, so it has to finish before the socket is closed.
  server.join();
  ::close(listener);
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st->message(), "copy: Get \"" + url + "\": transfer closed with 990 bytes remaining to read");
}

TEST_F(TarballTest, IncompleteGitLabUrlIsAnErrorNotAFallback) {
  makeCheckout("salsa.debian.org/team", false);
  // The URL has one path element where a GitLab address needs a group and a project. The hoster is
  // recognised, so this is an error, whereas an unknown hoster leads to the local tar.
  upstream u = release("https://salsa.debian.org/team.git", "salsa.debian.org/team", "v1.0.0");
  StderrCapture stderrText;
  Status st = tar(u, gopath_, "salsa.debian.org/team");
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st->message(), "tarball from hoster: incomplete repo URL: https://salsa.debian.org/team.git");
  // The address is put together before the "Downloading" line is logged, so a failure there leaves
  // the log empty.
  EXPECT_EQ(testnet::maskTimestamps(stderrText.finish()), "");
  EXPECT_TRUE(requestedUrls().empty());
  EXPECT_FALSE(tarWasRun());
}

TEST_F(TarballTest, LocalTarWhenTheHosterHasNoArchive) {
  struct Case {
    const char* name;
    std::string repoUrl;
    bool isRelease;
    bool godeps;
    std::string logBeforeTar;  // what comes before the "Generating" line
  };
  // Four ways to the local tar. The port makes github.com:8443 a different, unsupported host; the
  // Godeps workspace and the snapshot rule out the download although the URL itself would allow
  // it. The snapshot does so without a log line.
  const std::vector<Case> cases = {
      {"unsupported hoster", "https://git.example.net/owner/name", true, false,
       "INFO: Hoster does not provide release tarball\n"},
      {"hoster with a port", "https://github.com:8443/owner/name", true, false,
       "INFO: Hoster does not provide release tarball\n"},
      {"Godeps workspace", "https://github.com/owner/name", true, true,
       "Godeps/_workspace exists, not downloading tarball from hoster.\n"},
      {"snapshot", "https://github.com/owner/name", false, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testnet::reset();
    // The round before left a record, from tar() and again from members(); with it in place
    // tarWasRun() would be true in advance.
    fs::remove(record_);
    // The same root for all rows, whatever the URL: the choice of hoster rests on repoUrl, not on
    // the place of the checkout.
    const std::string root = "example.net/owner/name";
    // Clears the Godeps tree of the row before, which would otherwise turn up among the members of
    // the snapshot.
    fs::remove_all(gopath_ + "/src");
    makeCheckout(root, c.godeps);

    upstream u = release(c.repoUrl, root, "v1.0.0");
    u.isRelease = c.isRelease;
    u.hasGodeps = c.godeps;
    // Preset 1 uses a dictionary of 1 MiB, which the block check below finds again in the filter
    // chain. That proves the setting reached the encoder.
    ScopedEnv xzOpt("XZ_OPT", "-1");
    StderrCapture stderrText;
    Status st = tar(u, gopath_, root);
    ASSERT_TRUE(st.ok()) << st->message();
    EXPECT_EQ(testnet::maskTimestamps(stderrText.finish()), c.logBeforeTar + "Generating temp tarball as \"" + u.tarPath + "\"\n");
    EXPECT_EQ(compressionSuffix(u.compression), "xz");
    expectTempFile(u.tarPath);
    EXPECT_TRUE(requestedUrls().empty());

    // tar writes the uncompressed stream, never naming a compressor; xz
    // compresses it with the multi-threaded encoder at the fixed block
    // size on this process's processors, under the packager's XZ_OPT.
    ASSERT_TRUE(tarWasRun());
    EXPECT_EQ(tarCall(), (std::vector<std::string>{fs::canonical(gopath_ + "/src/example.net/owner").string(),
                                                   "--exclude=.git", "--exclude=Godeps/_workspace", "-cf", "-",
                                                   "--", "name"}));
    // The plus sign asks for the multi-threaded encoder even when the count is 1, so the block
    // header looks the same on a machine with one processor.
    EXPECT_EQ(xzCall(), (std::vector<std::string>{"XZ_OPT=-1", "--threads=+" + std::to_string(processorCount()),
                                                  "--block-size=8MiB", "-c"}));
    // The packed tree is far smaller than the block size of 8 MiB, so exactly one block is
    // expected.
    EXPECT_EQ(xzBlocks(u.tarPath), std::vector<std::string>{"cu --lzma2=dict=1MiB"});
    std::vector<std::string> expected = {"name/", "name/cmd/", "name/cmd/tool/", "name/cmd/tool/main.go",
                                         "name/go.mod"};
    // Goes in right after "name/", which keeps the list in the byte order that members() returns.
    if (c.godeps) expected.insert(expected.begin() + 1, {"name/Godeps/", "name/Godeps/Godeps.json"});
    EXPECT_EQ(members(u.tarPath), expected);
  }
}

TEST_F(TarballTest, FailingTarReportsItsExitStatus) {
  // No checkout: tar cannot find the directory to pack and says so itself.
  fs::create_directories(gopath_ + "/src/example.net/owner");
  // Without a repository or release flags tar() goes straight to the local tarball.
  upstream u;
  Status st = tar(u, gopath_, "example.net/owner/name");
  ASSERT_FALSE(st.ok());
  // The status is that of tar, although xz at the other end of the pipe can finish normally. It
  // carries no program name, unlike the "xz: " in front of an xz failure.
  EXPECT_EQ(st->message(), "exit status 2");
  expectTempFile(u.tarPath);
  // The compression is set even though the step failed.
  EXPECT_EQ(compressionSuffix(u.compression), "xz");
}

// xz refusing the packager's XZ_OPT fails the step with xz's exit status,
// also though tar, whose pipe closed under it, is what ends last.
TEST_F(TarballTest, FailingXzReportsItsExitStatus) {
  makeCheckout("example.net/owner/name", false);
  upstream u;
  // xz reads XZ_OPT before its arguments and exits with 1 on an unknown option, before it
  // compresses anything.
  ScopedEnv xzOpt("XZ_OPT", "--no-such-option");
  Status st = tar(u, gopath_, "example.net/owner/name");
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st->message(), "xz: exit status 1");
  expectTempFile(u.tarPath);
}

// Peak resident memory of the process so far, in bytes.
int64_t peakRss() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  // Linux reports ru_maxrss in units of 1024 bytes. The value is a high-water mark that does not
  // fall again, so memory used by earlier tests can hide growth; the test prints it and puts its
  // limit on the heap instead.
  return int64_t{usage.ru_maxrss} * 1024;
}

// Bytes currently allocated on the heap. Under AddressSanitizer freed blocks
// wait in its quarantine and swell the resident size, so the live heap is
// what tells whether a body is being held in memory.
int64_t liveHeap() {
#if defined(__SANITIZE_ADDRESS__)
  return static_cast<int64_t>(__sanitizer_get_current_allocated_bytes());
#else
  const struct mallinfo2 info = ::mallinfo2();
  // uordblks counts blocks in use inside the arenas and hblkhd those mapped on their own. Large
  // buffers usually fall in the second group, so a body held in memory could be missed without it.
  return static_cast<int64_t>(info.uordblks + info.hblkhd);
#endif
}

// Samples the live heap on a thread of its own until stopped; keeps the peak.
class HeapWatch {
 public:
  // base_ is declared before peak_ and so is initialised first, which the initialiser of peak_
  // relies on. The thread starts in the body, when the other members are ready for it.
  HeapWatch() : base_(liveHeap()), peak_(base_) {
    thread_ = std::thread([this] {
      while (!stop_.load()) {
        // While the thread runs nobody else writes peak_, so the separate load and store lose no
        // update.
        peak_ = std::max(peak_.load(), liveHeap());
        // A spike shorter than the interval can slip through, but a body piling up in memory stays
        // long enough to be seen.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
  }
  /// Growth of the live heap over its value at the start, at its peak.
  int64_t stopAndGetGrowth() {
    stop_ = true;
    // Joining before the read makes sure the last sample is in. Call this exactly once per object:
    // a second join throws, and destroying a thread that was not joined ends the process.
    thread_.join();
    return peak_.load() - base_;
  }

 private:
  int64_t base_;
  std::atomic<int64_t> peak_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

TEST_F(TarballTest, LargeArchiveIsStreamedToDisk) {
  // 120 MiB of numbered 1 MiB blocks, served from a file.
  constexpr int64_t kBlock = 1 << 20;
  constexpr int kBlocks = 120;
  const std::string source = testnet::makeTempDir() + "/big.tar.gz";
  {
    // The inner scope closes the stream, so the file is complete on disk before it is served.
    std::ofstream out(source, std::ios::binary);
    std::string block(kBlock, '\0');
    for (int i = 0; i < kBlocks; ++i) {
      std::fill(block.begin(), block.end(), static_cast<char>('A' + i % 26));
      // The letters repeat after 26 blocks, so blocks 1 and 27 are both filled with B. The number
      // in the first eight bytes, 00000001 against 00000027, still tells them apart, and a swapped
      // or repeated block is noticed.
      block.replace(0, 8, fmt::format("{:08d}", i));
      out.write(block.data(), kBlock);
    }
  }
  testnet::Response archive;
  // Serving from a file spares the test a 120 MiB string of its own, which would blur the heap
  // measurement.
  archive.bodyFile = source;
  testnet::serve("github.com", "/owner/big/archive/v1.0.0.tar.gz", archive);
  const std::string target = tmpdir_ + "/download";

  const int64_t before = peakRss();
  HeapWatch heap;
  Status st = downloadFile(target, "https://github.com/owner/big/archive/v1.0.0.tar.gz");
  // Stopped before the status is asserted, so an early return cannot leave the thread running, and
  // before the two comparison buffers add their 2 MiB.
  const int64_t heapGrowth = heap.stopAndGetGrowth();
  const int64_t after = peakRss();
  ASSERT_TRUE(st.ok()) << st->message();

  ASSERT_EQ(fs::file_size(target), static_cast<uintmax_t>(kBlock * kBlocks));
  std::ifstream got(target, std::ios::binary), want(source, std::ios::binary);
  std::string a(kBlock, '\0'), b(kBlock, '\0');
  for (int i = 0; i < kBlocks; ++i) {
    got.read(a.data(), kBlock);
    want.read(b.data(), kBlock);
    // Compares inside ASSERT_TRUE because ASSERT_EQ would print both blocks of 1 MiB on a
    // mismatch.
    ASSERT_TRUE(a == b) << "block " << i << " differs";
  }
  std::printf("[ measured ] %d MiB download: peak live heap +%.2f MiB; peak RSS %.1f -> %.1f MiB\n", kBlocks,
              static_cast<double>(heapGrowth) / kBlock, static_cast<double>(before) / kBlock,
              static_cast<double>(after) / kBlock);
  // Holding the body in memory would add at least its 120 MiB.
  EXPECT_LT(heapGrowth, 16 * kBlock);
}


// A whole run against a hoster that has no archive for the tag: the run ends
// with the chain of contexts, and the temporary file stays behind, empty.
TEST(TarballRun, MissingArchiveEndsTheRunAndLeavesTheTempFile) {
  REQUIRE_TESTNET();
  testnet::FixtureRepo repo;
  repo.write("go.mod", "module github.com/owner/tool\n\ngo 1.19\n");
  repo.write("main.go", "package main\n\nfunc main() {}\n");
  repo.commit("First commit", 1600000000);
  repo.tag("v1.0.0");
  // Publishes the repository for the checkout but serves no archive for the tag, so the run gets
  // as far as the download and meets a 404 there.
  repo.publish("github.com", "/owner/tool");
  // A private TMPDIR for the child process, so whatever is found in it afterwards was left by this
  // run.
  const std::string tmp = testnet::makeTempDir();

  auto run = testnet::runQuarnel({"pack", "github.com/owner/tool"}, {.env = {"TMPDIR=" + tmp}});
  EXPECT_EQ(run.exitStatus, 1);
  // Compares the end alone, as the steps before the download may log lines of their own. The last
  // line reads from the outside in: the failed step, tar, the hoster, the response.
  ASSERT_TRUE(run.err.ends_with("Downloading https://github.com/owner/tool/archive/v1.0.0.tar.gz\n"
                                "Could not create a tarball of the upstream source: tar: tarball from hoster: response: 404 Not Found\n"))
      << run.err;
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(tmp)) {
    left.push_back(entry.path().filename().string());
    EXPECT_EQ(fs::file_size(entry.path()), 0u);
  }
  ASSERT_EQ(left.size(), 1u) << "the workspace is removed, the tarball file stays";
  EXPECT_TRUE(left[0].starts_with("pack-tmp")) << left[0];
  EXPECT_EQ(run.files(), std::vector<std::string>{});
}

}  // namespace
}  // namespace quarnel
