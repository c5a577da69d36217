/*
 * Exercises the file system functions on real files, with a fresh directory below /tmp for each
 * test that uses the fixture. Failures are checked by their message text, which mostly names the
 * operation, the path and the reason. Calls that must fail for lack of permission run on a thread
 * without root's override, as root would otherwise pass the mode bits. The working directory and
 * the environment belong to the whole process, so tests that change them put them back. The
 * cleanPath and joinPath tests only compare strings and need no fixture.
 */
#include "platform/fs.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <re2/re2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <thread>

#include "test_support.h"

namespace quarnel {
namespace {

using test::readFile;

// A fresh directory for one test, removed afterwards.
class FsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name into this buffer, so it has to be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/quarnel-fs-test-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    // TearDown runs even when the check above fails. root_ is then still empty, and removeAll
    // accepts an empty path as success.
    root_ = tmpl;
    ::umask(022);
  }
  // The mode is set back first, because entries cannot be removed from a directory without write
  // permission.
  void TearDown() override {
    ::chmod(root_.c_str(), 0755);
    EXPECT_TRUE(removeAll(root_).ok());
  }

  std::string path(const std::string& rel) const { return root_ + "/" + rel; }
  // The default content is one byte long, which gives the size 1 that the walk test expects for
  // such files.
  void makeFile(const std::string& rel, const std::string& content = "x") const {
    std::ofstream(path(rel), std::ios::binary) << content;
  }
  // Makes each leading part in turn, so "a/b/c" makes a, a/b and a/b/c. The result of mkdir is
  // ignored: parts that exist already are fine, and any other failure shows only when the path is
  // used.
  void makeDirs(const std::string& rel) const {
    std::string p;
    std::stringstream parts(rel);
    for (std::string part; std::getline(parts, part, '/');) {
      p += (p.empty() ? "" : "/") + part;
      ::mkdir(path(p).c_str(), 0755);
    }
  }
  // The target is stored as given, so it may be relative or point to nothing. A failed ASSERT
  // returns from this helper only and does not stop the calling test.
  void makeLink(const std::string& target, const std::string& rel) const {
    ASSERT_EQ(::symlink(target.c_str(), path(rel).c_str()), 0);
  }
  // Takes a full path, unlike the helpers above. lstat does not follow links, so a dangling link
  // counts as existing.
  bool exists(const std::string& p) const {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0;
  }

  std::string root_;
  // The tests set TMPDIR as they need; it is as before once they end.
  test::ScopedEnv savedTmpdir_{"TMPDIR", test::getEnv("TMPDIR")};
};

// Returns the mode without the file type bits, so a private directory gives 0700. If lstat fails
// the test is marked as failed and the result is 0.
unsigned permissions(const std::string& p) {
  struct stat st {};
  EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

// Runs `fn` on a thread of its own that has lost the capabilities which
// let root read any directory; capabilities belong to one thread, so the
// rest of the test process keeps them.
void withoutReadOverride(const std::function<void()>& fn) {
  std::thread worker([&] {
    // Process id 0 means the calling thread. Version 3 of this interface spreads each capability
    // set over two 32-bit words, hence the array of two below.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    ASSERT_EQ(::syscall(SYS_capget, &header, data), 0);
    // Both capability numbers are below 32, so their bits are in the first word: 1 and 2 give the
    // mask 6. The effective set is the one the kernel checks, so clearing them there is enough.
    data[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
    // A failed ASSERT leaves the lambda, so fn does not run with the capabilities still in force.
    ASSERT_EQ(::syscall(SYS_capset, &header, data), 0);
    fn();
  });
  // Joining before the return lets fn use the caller's locals by reference and makes its results
  // visible to the caller.
  worker.join();
}

TEST_F(FsTest, TemporaryEntriesAreNewPrivateAndNamedPackTmp) {
  makeDirs("tmp");
  struct Case {
    std::string tmpdir;
    std::string expectedDir;
  };
  // With a trailing slash, tempDirectory returns the value unchanged, but the names made below it
  // must contain a single slash there.
  for (const Case& c : {Case{path("tmp"), path("tmp")}, Case{path("tmp") + "/", path("tmp")}}) {
    ::setenv("TMPDIR", c.tmpdir.c_str(), 1);
    EXPECT_EQ(tempDirectory(), c.tmpdir);
    const std::string pattern = RE2::QuoteMeta(c.expectedDir) + "/pack-tmp[0-9]+";

    auto dir1 = makeTempDir();
    auto dir2 = makeTempDir();
    ASSERT_TRUE(dir1) << dir1.error().message();
    ASSERT_TRUE(dir2) << dir2.error().message();
    EXPECT_TRUE(RE2::FullMatch(*dir1, pattern)) << *dir1;
    EXPECT_NE(*dir1, *dir2);
    EXPECT_EQ(permissions(*dir1), 0700u);
    auto info = statPath(*dir1);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->kind, EntryKind::directory);

    auto file = makeTempFile();
    ASSERT_TRUE(file) << file.error().message();
    EXPECT_TRUE(RE2::FullMatch(*file, pattern)) << *file;
    EXPECT_EQ(permissions(*file), 0600u);
    EXPECT_EQ(readFile(*file), "");
  }

  // A relative TMPDIR is taken from the current directory: the paths go to
  // children that run elsewhere.
  {
    char saved[4096];
    ASSERT_NE(::getcwd(saved, sizeof saved), nullptr);
    ASSERT_EQ(::chdir(path("").c_str()), 0);
    ::setenv("TMPDIR", "tmp", 1);
    auto file = makeTempFile();
    // The directory is put back before the next fatal check, which could otherwise leave later
    // tests in the wrong place.
    EXPECT_EQ(::chdir(saved), 0);
    ASSERT_TRUE(file) << file.error().message();
    EXPECT_TRUE(RE2::FullMatch(*file, RE2::QuoteMeta(cleanPath(path("tmp"))) + "/pack-tmp[0-9]+")) << *file;
  }

  ::setenv("TMPDIR", "", 1);
  // An empty TMPDIR counts as unset.
  EXPECT_EQ(tempDirectory(), "/tmp");
  ::unsetenv("TMPDIR");
  EXPECT_EQ(tempDirectory(), "/tmp");

  ::setenv("TMPDIR", path("missing").c_str(), 1);
  // The missing parent is not created for the caller: the mkdir fails and the error must be
  // recognisable as "not exist".
  auto dir = makeTempDir();
  ASSERT_FALSE(dir);
  EXPECT_TRUE(RE2::FullMatch(dir.error().message(),
                             "mkdir " + RE2::QuoteMeta(path("missing")) + "/pack-tmp[0-9]+: no such file or directory"))
      << dir.error().message();
  EXPECT_TRUE(isNotExist(dir.error()));
  auto file = makeTempFile();
  ASSERT_FALSE(file);
  EXPECT_TRUE(isNotExist(file.error()));
}

TEST_F(FsTest, RemoveAllRemovesTheTreeButNothingALinkPointsTo) {
  makeDirs("outside/keep");
  makeFile("outside/keep/file");
  makeDirs("tree/a/b/c");
  makeFile("tree/a/b/c/deep");
  makeFile("tree/top");
  // One link leads to a directory outside the tree, one to a file outside and one to nothing.
  // Following the first would delete outside/keep/file, which is read again below.
  makeLink(path("outside"), "tree/link-to-dir");
  makeLink(path("outside/keep/file"), "tree/a/link-to-file");
  makeLink("nowhere", "tree/dangling");
  makeDirs("tree/readonly/inner");
  makeFile("tree/readonly/inner/f");
  ::chmod(path("tree/readonly").c_str(), 0555);

  EXPECT_TRUE(removeAll(path("tree")).ok());
  EXPECT_FALSE(exists(path("tree")));
  EXPECT_EQ(readFile(path("outside/keep/file")), "x");

  // A link given as the path itself is removed as a link.
  makeLink(path("outside"), "link");
  EXPECT_TRUE(removeAll(path("link")).ok());
  EXPECT_FALSE(exists(path("link")));
  EXPECT_TRUE(exists(path("outside/keep/file")));

  // Missing paths, also below a missing directory, are success; so is a
  // plain file and a path with a trailing separator.
  EXPECT_TRUE(removeAll(path("never/was")).ok());
  EXPECT_TRUE(removeAll("").ok());
  makeFile("plain");
  EXPECT_TRUE(removeAll(path("plain")).ok());
  EXPECT_FALSE(exists(path("plain")));
  EXPECT_TRUE(removeAll(path("outside") + "/").ok());
  EXPECT_FALSE(exists(path("outside")));
}

// Wide enough to be shared among the removal threads, with links on the
// way that must be removed as links.
TEST_F(FsTest, BackgroundRemovalsAreWholeOnceFinished) {
  makeDirs("outside/keep");
  makeFile("outside/keep/file");
  // Both trees are handed over before anything waits, so their removals may overlap.
  for (int t = 0; t < 2; ++t) {
    const std::string tree = "tree" + std::to_string(t);
    for (int i = 0; i < 60; ++i) {
      const std::string dir = tree + "/src/host/repo/pkg" + std::to_string(i);
      makeDirs(dir + "/sub");
      makeFile(dir + "/f.go");
      makeFile(dir + "/sub/g.go");
    }
    makeLink(path("outside"), tree + "/src/host/repo/link-to-dir");
    makeLink(path("outside/keep/file"), tree + "/src/link-to-file");
    // The tree may still be there when this returns, so its absence is checked only after
    // finishBackgroundRemovals.
    removeAllInBackground(path(tree));
  }
  removeAllInBackground("");
  finishBackgroundRemovals();
  EXPECT_FALSE(exists(path("tree0")));
  EXPECT_FALSE(exists(path("tree1")));
  EXPECT_EQ(readFile(path("outside/keep/file")), "x");
  finishBackgroundRemovals();  // nothing left: returns at once
}

TEST_F(FsTest, RemoveAllReportsWhatItCannotRemove) {
  makeDirs("locked/sub");
  makeFile("locked/sub/f");
  ::chmod(path("locked/sub").c_str(), 0555);
  Status err;
  // Root would remove the file whatever the mode says, so the call runs without the override. err
  // is read only after the thread has been joined.
  withoutReadOverride([&] { err = removeAll(path("locked")); });
  ASSERT_FALSE(err.ok());
  // The message names the entry that could not be unlinked, not the path passed in. What is
  // missing is write permission on its parent, locked/sub.
  EXPECT_EQ(err->message(), "unlinkat " + path("locked/sub/f") + ": permission denied");
  EXPECT_TRUE(exists(path("locked/sub/f")));
}

TEST_F(FsTest, WalkVisitsInLexicalOrderWithoutFollowingLinks) {
  makeDirs("w/a/inner");
  makeFile("w/a/inner/deep", "12345");
  // '-' and '.' both sort before '/', so ordering whole paths would put w/a-b ahead of w/a/inner.
  // The walk orders the names within one directory instead, and finishes all of w/a before it
  // comes to w/a-b.
  makeFile("w/a-b");
  makeFile("w/a.c");
  makeFile("w/B");
  makeDirs("w/empty");
  makeLink(path("w/a"), "w/link");
  makeLink("nowhere", "w/zz-dangling");
  makeDirs("w/locked/hidden");
  ::chmod(path("w/locked").c_str(), 0);

  std::vector<std::string> seen;
  auto record = [&](const WalkEntry& e) {
    // Indexed by the numeric value of EntryKind, so the order here has to match the order of its
    // enumerators.
    static const char* kinds[] = {"file", "dir", "link", "other"};
    std::string line = e.path.substr(root_.size() + 1) + " " + kinds[static_cast<int>(e.kind)];
    // Only regular files have a size that the test controls; that of a directory depends on the
    // file system, and that of a link on the length of its target.
    if (e.kind == EntryKind::regular) line += " " + std::to_string(e.size);
    if (!e.error.ok()) line += " error: " + e.error->message();
    seen.push_back(line);
    return WalkAction::next;
  };
  withoutReadOverride([&] { walkTree(path("w"), record); });
  ::chmod(path("w/locked").c_str(), 0755);

  // w/locked appears once, carrying its error, and its child is absent. The failure does not end
  // the walk, which goes on to w/zz-dangling.
  const std::vector<std::string> expected = {
      "w dir",
      "w/B file 1",
      "w/a dir",
      "w/a/inner dir",
      "w/a/inner/deep file 5",
      "w/a-b file 1",
      "w/a.c file 1",
      "w/empty dir",
      "w/link link",
      "w/locked dir error: open " + path("w/locked") + ": permission denied",
      "w/zz-dangling link",
  };
  EXPECT_EQ(seen, expected);

  // A missing root is visited once, with the error.
  seen.clear();
  walkTree(path("missing"), record);
  EXPECT_EQ(seen, std::vector<std::string>{"missing other error: lstat " + path("missing") +
                                           ": no such file or directory"});
}

TEST_F(FsTest, WalkHonoursSkipDirAndStop) {
  makeDirs("w/a/skipme");
  makeFile("w/a/skipme/hidden");
  makeFile("w/a/z");
  makeDirs("w/b");
  makeFile("w/b/1-skip-rest");
  makeFile("w/b/2-not-seen");
  makeDirs("w/c");
  makeFile("w/c/last");
  makeFile("w/d-after-stop");

  std::vector<std::string> seen;
  walkTree(path("w"), [&](const WalkEntry& e) {
    std::string rel = e.path.substr(root_.size() + 1);
    seen.push_back(rel);
    // On a directory, skipDir leaves out its contents, so hidden is not seen. On a file it leaves
    // out the rest of the directory around it, so 2-not-seen is passed over while w/c is still
    // visited.
    if (rel.ends_with("skipme") || rel.ends_with("1-skip-rest")) return WalkAction::skipDir;
    if (rel.ends_with("last")) return WalkAction::stop;
    return WalkAction::next;
  });
  const std::vector<std::string> expected = {"w", "w/a", "w/a/skipme", "w/a/z", "w/b", "w/b/1-skip-rest", "w/c", "w/c/last"};
  EXPECT_EQ(seen, expected);
}

TEST(Paths, CleanLikeGo) {
  // In abc/def/../../../ghi/jkl/../../../mno the first three ".." remove def and abc and leave one
  // over; the next three remove jkl and ghi and leave a second, which gives ../../mno. In a rooted
  // path the surplus is dropped, so /../abc is /abc.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"abc", "abc"}, {"abc/def", "abc/def"}, {"a/b/c", "a/b/c"}, {".", "."}, {"..", ".."},
      {"../..", "../.."}, {"../../abc", "../../abc"}, {"/abc", "/abc"}, {"/", "/"}, {"", "."},
      {"abc/", "abc"}, {"abc/def/", "abc/def"}, {"a/b/c/", "a/b/c"}, {"./", "."}, {"../", ".."},
      {"../../", "../.."}, {"/abc/", "/abc"}, {"abc//def//ghi", "abc/def/ghi"}, {"//abc", "/abc"},
      {"///abc", "/abc"}, {"//abc//", "/abc"}, {"abc//", "abc"}, {"abc/./def", "abc/def"},
      {"/./abc/def", "/abc/def"}, {"abc/.", "abc"}, {"abc/def/ghi/../jkl", "abc/def/jkl"},
      {"abc/def/../ghi/../jkl", "abc/jkl"}, {"abc/def/..", "abc"}, {"abc/def/../..", "."},
      {"/abc/def/../..", "/"}, {"abc/def/../../..", ".."}, {"/abc/def/../../..", "/"},
      {"abc/def/../../../ghi/jkl/../../../mno", "../../mno"}, {"/../abc", "/abc"},
      {"a/../b:/../../c", "../c"}, {"abc/./../def", "def"}, {"abc//./../def", "def"},
      {"abc/../../././../def", "../../def"}, {"..a/.b", "..a/.b"}, {"a/...", "a/..."},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(cleanPath(in), want) << in;
}

TEST(Paths, JoinLikeGo) {
  struct Case {
    std::string a, b, want;
  };
  // The result is cleaned too, so "a" and "../b" give "b". A leading slash in the second part does
  // not replace the first: "a" and "/b" give "a/b". Two empty parts stay empty, whereas cleanPath
  // turns "" into ".".
  const std::vector<Case> cases = {
      {"", "", ""},     {"a", "b", "a/b"},   {"a", "", "a"},     {"", "b", "b"},     {"/", "a", "/a"},
      {"/", "a/b", "/a/b"}, {"/", "", "/"},  {"/a", "b", "/a/b"}, {"a", "/b", "a/b"}, {"//", "a", "/a"},
      {"a/", "b", "a/b"}, {"a/", "", "a"},   {"", "/b", "/b"},   {"a", "../b", "b"}, {"src", "example.com/x/y", "src/example.com/x/y"},
  };
  for (const auto& c : cases) EXPECT_EQ(joinPath(c.a, c.b), c.want) << c.a << " + " << c.b;
}

TEST_F(FsTest, CopyAllStreamsEveryByteAndCreateTruncates) {
  std::string content;
  // A cycle of 23 letters does not line up with power-of-two block sizes, so a block that is lost,
  // repeated or swapped changes the content.
  for (int i = 0; i < 700001; ++i) content += static_cast<char>('a' + i % 23);
  makeFile("src", content);
  makeFile("dest", std::string(900000, 'z'));  // longer: must be cut

  auto in = openRead(path("src"));
  ASSERT_TRUE(in);
  auto out = createTruncate(path("dest"));
  ASSERT_TRUE(out);
  EXPECT_TRUE(copyAll(in->fd, path("src"), out->fd, path("dest")).ok());
  // Closing returns a status because some write errors surface only then. Afterwards fd is -1, so
  // the old number cannot be used by mistake.
  EXPECT_TRUE(out->close(path("dest")).ok());
  EXPECT_EQ(out->fd, -1);
  EXPECT_EQ(readFile(path("dest")), content);

  auto fresh = createTruncate(path("new"), 0666);
  ASSERT_TRUE(fresh);
  // 0666 without the bits of the umask 022 set in SetUp is 0644.
  EXPECT_EQ(permissions(path("new")), 0644u);  // less the umask
  EXPECT_TRUE(writeAll(fresh->fd, path("new"), "hello").ok());
  // The descriptor is still open here, so the bytes must have reached the file without waiting for
  // a close.
  EXPECT_EQ(readFile(path("new")), "hello");

  // Reading from a descriptor open only for writing names the source.
  UniqueFd writeOnly(::open(path("new").c_str(), O_WRONLY | O_CLOEXEC));
  ASSERT_GE(writeOnly.fd, 0);
  Status err = copyAll(writeOnly.fd, "the source", fresh->fd, "the dest");
  ASSERT_FALSE(err.ok());
  EXPECT_EQ(err->message(), "read the source: bad file descriptor");
}

// A placed file appears whole under its name or not at all: whatever
// fails, the old file (or the file a symbolic link there points to) is as
// it was and no temporary file stays beside it.
TEST_F(FsTest, PlacedFileAppearsWholeOrNotAtAll) {
  makeFile("outside", "not to be touched");
  makeFile("source", "new content");
  struct Case {
    std::string name;
    std::function<void()> before;  ///< what is at "target" beforehand
    // Stored as a call and not as a result, because `before` has to prepare the target first.
    std::function<Status()> place;
    std::string error;   ///< "" for success
    std::string target;  ///< the content of "target" afterwards; "<dir>" for a directory
  };
  // 0640 differs from the 0600 of a new temporary file and from the 0644 that the umask makes of
  // 0666, so the mode check below can tell them apart.
  const Placement target{path("target"), 0640};
  // Copying from root_ fails late: a directory can be opened for reading, but the read itself is
  // refused. This tests a failure after the source is open, while the missing source fails before
  // that.
  const std::vector<Case> cases = {
      {"new file", [] {}, [&] { return placeText(target, "text"); }, "", "text"},
      {"old file replaced", [&] { makeFile("target", "old"); },
       [&] { return placeCopy(path("source"), target); }, "", "new content"},
      {"symbolic link replaced, not written through", [&] { makeLink(path("outside"), "target"); },
       [&] { return placeCopy(path("source"), target); }, "", "new content"},
      {"dangling symbolic link replaced", [&] { makeLink(path("nowhere/x"), "target"); },
       [&] { return placeText(target, "text"); }, "", "text"},
      {"failed copy", [&] { makeFile("target", "old"); },
       [&] { return placeCopy(root_, target); }, "copy: read " + root_ + ": is a directory", "old"},
      {"missing source", [&] { makeFile("target", "old"); },
       [&] { return placeCopy(path("missing"), target); },
       "open: open " + path("missing") + ": no such file or directory", "old"},
      {"directory at the target of a copy", [&] { makeDirs("target"); },
       [&] { return placeCopy(path("source"), target); },
       "create: open " + path("target") + ": is a directory", "<dir>"},
      {"directory at the target of a text", [&] { makeDirs("target"); },
       [&] { return placeText(target, "text"); }, "rename ", "<dir>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears what the previous case left behind; makeLink, for one, fails if the name is taken.
    EXPECT_TRUE(removeAll(path("target")).ok());
    c.before();
    Status err = c.place();
    if (c.error.empty()) {
      EXPECT_TRUE(err.ok()) << err->message();
      EXPECT_EQ(permissions(path("target")), 0640u) << "the mode given, not the temporary file's";
    } else {
      ASSERT_FALSE(err.ok());
      // The rename case gives only the start of its message, so a prefix is compared.
      EXPECT_THAT(err->message(), ::testing::StartsWith(c.error));
    }
    // The false asks about the entry itself, so a symbolic link left in place would not pass for
    // the regular file it points to.
    auto info = statPath(path("target"), false);
    ASSERT_TRUE(info);
    if (c.target == "<dir>") {
      EXPECT_EQ(info->kind, EntryKind::directory);
    } else {
      EXPECT_EQ(info->kind, EntryKind::regular);
      EXPECT_EQ(readFile(path("target")), c.target);
    }
    // A copy written through the link would have changed this file.
    EXPECT_EQ(readFile(path("outside")), "not to be touched");
    // Checked after the failed cases as well, where an abandoned temporary file would be most
    // likely.
    auto names = listDir(root_);
    ASSERT_TRUE(names);
    for (const auto& n : *names) EXPECT_FALSE(n.starts_with("pack-tmp")) << "left beside the target: " << n;
  }
}

TEST_F(FsTest, FailuresReadLikeGoPathErrors) {
  makeFile("file");
  makeDirs("dir/sub");
  struct Case {
    std::string what;
    Status error;
    std::string message;
    bool notExist;
  };
  // Turns a result of any value type into a Status, so that calls returning a value fit in one
  // table with calls returning a Status. A success becomes an empty Status, which the loop below
  // reports as a failed check.
  auto errorOf = [](auto result) -> Status {
    if (result) return {};
    return result.error();
  };
  // The calls run while the table is being built, before the first check. They rely on file being
  // a plain file and on dir still holding sub.
  const std::vector<Case> cases = {
      {"open", errorOf(openRead(path("missing"))), "open " + path("missing") + ": no such file or directory", true},
      {"create", errorOf(createTruncate(path("no/dir/f"))), "open " + path("no/dir/f") + ": no such file or directory", true},
      {"mkdir exists", makeDir(path("dir"), 0755), "mkdir " + path("dir") + ": file exists", false},
      {"mkdir parent", makeDir(path("x/y"), 0755), "mkdir " + path("x/y") + ": no such file or directory", true},
      {"stat", errorOf(statPath(path("missing"))), "stat " + path("missing") + ": no such file or directory", true},
      {"lstat", errorOf(statPath(path("file/x"), false)), "lstat " + path("file/x") + ": not a directory", false},
      {"list file", errorOf(listDir(path("file"))), "open " + path("file") + ": not a directory", false},
      {"remove missing", removeFile(path("missing")), "remove " + path("missing") + ": no such file or directory", true},
      {"remove full dir", removeFile(path("dir")), "remove " + path("dir") + ": directory not empty", false},
  };
  for (const auto& c : cases) {
    ASSERT_FALSE(c.error.ok()) << c.what;
    EXPECT_EQ(c.error->message(), c.message) << c.what;
    // A path below a plain file, such as file/x, fails with "not a directory", and that does not
    // count as "not exist".
    EXPECT_EQ(isNotExist(*c.error), c.notExist) << c.what;
  }
  EXPECT_TRUE(removeFile(path("file")).ok());
  EXPECT_TRUE(removeFile(path("dir/sub")).ok());  // an empty directory goes too
  EXPECT_FALSE(exists(path("file")));
  EXPECT_FALSE(exists(path("dir/sub")));
}

TEST_F(FsTest, ListDirSortsByteWise) {
  makeDirs("d");
  for (const char* n : {"b", "a", "B", "_", "a0", ".hidden", "\xc3\xa9"}) makeFile(std::string("d/") + n);
  auto names = listDir(path("d"));
  ASSERT_TRUE(names);
  // The order follows byte values: '.' is 0x2e, 'B' 0x42, '_' 0x5f and 'a' 0x61. The name starting
  // with 0xc3 comes last, which holds only if bytes compare as unsigned.
  EXPECT_EQ(*names, (std::vector<std::string>{".hidden", "B", "_", "a", "a0", "b", "\xc3\xa9"}));
}

TEST_F(FsTest, CurrentDirKeepsTheLogicalPathFromPwd) {
  makeDirs("real");
  makeLink(path("real"), "via-link");
  char saved[4096];
  ASSERT_NE(::getcwd(saved, sizeof saved), nullptr);
  auto currentDirWithPwd = [](const std::string& pwd) {
    test::ScopedEnv env("PWD", pwd);
    return currentDir();
  };

  // The kernel keeps the directory itself and not the link used to reach it, so the name via-link
  // can come only from PWD.
  ASSERT_EQ(::chdir(path("via-link").c_str()), 0);
  auto logical = currentDirWithPwd(path("via-link"));
  auto physical = currentDirWithPwd("/");  // names another directory: not believed
  ASSERT_EQ(::chdir(saved), 0);
  ASSERT_TRUE(logical);
  ASSERT_TRUE(physical);
  EXPECT_EQ(*logical, path("via-link"));
  char real[4096];
  // Resolved with realpath, as a part of the path above the test directory may itself be a link.
  ASSERT_NE(::realpath(path("real").c_str(), real), nullptr);
  EXPECT_EQ(*physical, real);
}

}  // namespace
}  // namespace quarnel
