// The three forms of a git server's ref list, read as git reads them, and
// refused where they are malformed or over their bounds.
#include "formats/git_refs.h"

#include <gtest/gtest.h>

namespace quarnel {
namespace {

// Stand for SHA-1 object names: 40 lower-case hexadecimal digits, told apart by their letter.
const std::string kA(40, 'a'), kB(40, 'b'), kC(40, 'c');
// The refs a reader is asked to keep: those under refs/tags/, and HEAD. Others in a list are
// passed over.
const std::vector<std::string> kTagsAndHead = {"refs/tags/", "HEAD"};

// Length 0000 marks the end of a section and carries no data, unlike the empty packet 0004.
std::string flush() { return "0000"; }

TEST(GitRefs, AdvertisementsOfEveryVersion) {
  struct Case {
    std::string name, body;
    int version;
    bool lsRefs;
    std::string objectFormat;
    std::vector<GitRef> refs;
  };
  // The service line has a flush of its own, so a reader must go on after it; the list proper
  // follows and ends with a second flush.
  const std::string service = pktLine("# service=git-upload-pack\n") + flush();
  // Version 2 announces capabilities and no refs, so refs stays empty and lsRefs says whether they
  // can be asked for; its object format is sha1 even when the server does not name one. Versions 0
  // and 1 carry the refs themselves. A peeled entry, ending in ^{}, is dropped, and a last line
  // without a line end is accepted. An empty repository sends a placeholder with an all-zero name,
  // which must not become a ref.
  const std::vector<Case> cases = {
      {"v2 after the service line",
       service + pktLine("version 2\n") + pktLine("agent=git/2.39\n") + pktLine("ls-refs=unborn\n") +
           pktLine("fetch=shallow\n") + pktLine("object-format=sha1\n") + flush(),
       2, true, "sha1", {}},
      {"v2 without the service line, no ls-refs", pktLine("version 2\n") + pktLine("fetch\n") + flush(), 2, false,
       "sha1", {}},
      {"v0: capabilities after a NUL on the first ref, peeled and other refs passed over",
       service + pktLine(kA + " HEAD\0multi_ack symref=HEAD:refs/heads/main agent=git/2.39\n") +
           pktLine(kA + " refs/heads/main\n") + pktLine(kA + " refs/pull/1/head\n") +
           pktLine(kB + " refs/tags/v1.0.0\n") + pktLine(kC + " refs/tags/v1.0.0^{}\n") +
           pktLine(kC + " refs/tags/v1.1.0") + flush(),
       0, false, "", {{kA, "HEAD"}, {kB, "refs/tags/v1.0.0"}, {kC, "refs/tags/v1.1.0"}}},
      {"v1", service + pktLine("version 1\n") + pktLine(kB + " refs/tags/v2\0caps\n") + flush(), 1, false, "",
       {{kB, "refs/tags/v2"}}},
      {"an empty repository",
       service + pktLine(std::string(40, '0') + " capabilities^{}\0multi_ack\n") + flush(), 0, false, "", {}},
      {"names git refuses are passed over",
       pktLine(kA + " refs/tags/a..b\0caps") + pktLine(kA + " refs/tags/x y\n") +
           pktLine(kA + " refs/tags/.hidden\n") + pktLine(kA + " refs/tags/v1.lock\n") +
           pktLine(kA + " refs/tags/\x1b[31m\n") + pktLine(kA + " refs/tags/a@{1}\n") +
           pktLine(kA + " refs/tags/ok\n") + flush(),
       0, false, "", {{kA, "refs/tags/ok"}}},
  };
  for (const auto& c : cases) {
    auto ad = readGitAdvertisement(c.body, kTagsAndHead);
    ASSERT_TRUE(ad.ok()) << c.name << ": " << ad.error().message();
    EXPECT_EQ(ad->version, c.version) << c.name;
    EXPECT_EQ(ad->lsRefs, c.lsRefs) << c.name;
    EXPECT_EQ(ad->objectFormat, c.objectFormat) << c.name;
    EXPECT_EQ(ad->refs, c.refs) << c.name;
  }
}

TEST(GitRefs, LsRefsAnswersAndStaticLists) {
  // Attributes after the name are not part of it: v1.0.0 keeps its own object kB, not the peeled
  // kC. The server may send more than was asked for, so refs/heads/main is filtered out here too.
  auto answer = readLsRefsAnswer(pktLine(kA + " HEAD symref-target:refs/heads/main\n") +
                                     pktLine(kB + " refs/tags/v1.0.0 peeled:" + kC + "\n") +
                                     pktLine(kC + " refs/heads/main\n") + flush(),
                                 kTagsAndHead);
  ASSERT_TRUE(answer.ok()) << answer.error().message();
  EXPECT_EQ(*answer, (std::vector<GitRef>{{kA, "HEAD"}, {kB, "refs/tags/v1.0.0"}}));

  // This form separates name and object by a tab and has no flush, so the end of the text ends the
  // list. Blank lines are skipped, and the last line needs no line end.
  auto dumb = readDumbRefs(kA + "\trefs/heads/main\n" + kB + "\trefs/tags/v1.0.0\n" + kC +
                               "\trefs/tags/v1.0.0^{}\n\n" + kC + "\trefs/tags/v2",
                           {"refs/tags/"});
  ASSERT_TRUE(dumb.ok()) << dumb.error().message();
  EXPECT_EQ(*dumb, (std::vector<GitRef>{{kB, "refs/tags/v1.0.0"}, {kC, "refs/tags/v2"}}));
  EXPECT_EQ(*readDumbRefs("", {"refs/tags/"}), std::vector<GitRef>{});

  // A symbolic HEAD gives the ref's name and an empty object name; a detached one gives the object
  // name under the name HEAD.
  EXPECT_EQ(*readDumbHead("ref: refs/heads/main\n"), (GitRef{"", "refs/heads/main"}));
  EXPECT_EQ(*readDumbHead(kA + "\n"), (GitRef{kA, "HEAD"}));
  EXPECT_EQ(readDumbHead("ref: refs/heads/../x\n").error().message(), "invalid HEAD: names no valid ref");
  EXPECT_EQ(readDumbHead("<html>").error().message(), "invalid HEAD: neither a ref nor an object name");
}

TEST(GitRefs, MalformedListsAreErrors) {
  struct Case {
    std::string name, body, error;
  };
  // A packet length counts its own four digits, so 3 is impossible, and 0050 promises 76 bytes of
  // data where 40 follow. fff1 is 65521, one over the bound; the long body behind it makes sure
  // that the bound is reported and not a cut-off packet. A list without its flush is refused even
  // when its lines are whole, since it may have been cut short.
  const std::vector<Case> cases = {
      {"no flush", pktLine(kA + " refs/tags/v1\n"), "invalid ref list: it ends before its flush packet"},
      {"cut-off length", "00", "invalid ref list: a cut-off packet length"},
      {"length not hex", "00zz", "invalid ref list: a packet length that is not hexadecimal"},
      {"length 3", "0003", "invalid ref list: a packet length of 3"},
      {"over the packet bound", "fff1" + std::string(65600, 'a'), "invalid ref list: a packet over 65520 bytes"},
      {"cut-off packet", "0050" + kA, "invalid ref list: a cut-off packet"},
      {"upper-case hash", pktLine(std::string(40, 'A') + " refs/tags/v1\n") + flush(),
       "invalid ref list: an object name that is not one: \"" + std::string(40, 'A') + "\""},
      {"short hash with a control character", pktLine("abc\x1b refs/tags/v1\n") + flush(),
       "invalid ref list: an object name that is not one: \"abc\""},
      {"no blank", pktLine(kA + "\n") + flush(), "invalid ref list: a ref line without a blank"},
      {"delimiter among the refs", pktLine(kA + " refs/tags/v1\0caps\n") + "0001" + flush(),
       "invalid ref list: a delimiter among the refs"},
      {"the server's error", pktLine("ERR access denied\x1b[2J\n"), "remote error: access denied[2J"},
  };
  for (const auto& c : cases) {
    auto ad = readGitAdvertisement(c.body, kTagsAndHead);
    ASSERT_FALSE(ad.ok()) << c.name;
    EXPECT_EQ(ad.error().message(), c.error) << c.name;
  }
  EXPECT_EQ(readDumbRefs(kA + " refs/tags/v1\n", {"refs/tags/"}).error().message(),
            "invalid ref list: a line without a tab");
}

TEST(GitRefs, KeptRefsAreBounded) {
  std::string many, manyOther;
  // Runs up to and including the bound, which makes one ref too many: 100001 lines against 100000.
  for (size_t i = 0; i <= kMaxListedRefs; ++i) {
    many += kA + "\trefs/tags/v" + std::to_string(i) + "\n";
    manyOther += kA + "\trefs/pull/" + std::to_string(i) + "/head\n";
  }
  EXPECT_EQ(readDumbRefs(many, {"refs/tags/"}).error().message(), "invalid ref list: more than 100000 refs");
  // Refs not asked for do not count.
  EXPECT_EQ(readDumbRefs(manyOther, {"refs/tags/"})->size(), 0u);
}

TEST(GitRefs, PktLines) {
  EXPECT_EQ(pktLine("done\n"), "0009done\n");
  EXPECT_EQ(pktLine(""), "0004");
  // The largest packet: 65516 bytes of data and the 4 of the length make 65520, which is fff0.
  EXPECT_EQ(pktLine(std::string(0xfff0 - 4, 'x')).substr(0, 4), "fff0");
}

}  // namespace
}  // namespace quarnel
