/*
 * Builds real RPM repositories for tests and keeps them for the life of the process, handing out
 * their directories. A request goes to makeRpmRepo, which looks in its cache, has buildRpms
 * produce the packages, copies them into a new directory and indexes that. For the "zst" and
 * "none" forms, recompressPrimary then swaps the primary file, reading its record from repomd.xml
 * and writing the changed one back. Both caches rely on the one mutex in makeRpmRepo. serveRpmRepo
 * afterwards registers the repodata files of such a directory, or of a copy, with the test
 * network.
 */
#include "rpmrepo_fixture.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <regex>

#include "testnet.h"

namespace rpmrepo {
namespace {

namespace fs = std::filesystem;

// The %files section stays although it lists nothing: without it rpmbuild writes no binary
// package.
std::string specFile(const RpmFixturePackage& p) {
  std::string spec = "Name: " + p.name + "\nVersion: " + p.version + "\nRelease: " + p.release + "\n";
  if (!p.epoch.empty()) spec += "Epoch: " + p.epoch + "\n";
  spec += "Summary: Fixture package " + p.name + "\nLicense: MIT\nBuildArch: noarch\n";
  for (const auto& provide : p.provides) spec += "Provides: " + provide + "\n";
  spec += "\n%description\nFixture package.\n\n%files\n";
  return spec;
}

// The control characters keep neighbouring fields from running together, and an empty epoch still
// leaves its separator. Name "a", version "1", release "2" gives a, 1f, 1f, 1, 1f, 2, 1e. Order
// counts: the same packages listed differently make another key.
std::string packagesKey(const std::vector<RpmFixturePackage>& packages) {
  std::string key;
  for (const auto& p : packages) {
    key += p.name + '\x1f' + p.epoch + '\x1f' + p.version + '\x1f' + p.release;
    for (const auto& provide : p.provides) key += '\x1f' + provide;
    key += '\x1e';
  }
  return key;
}

bool run(const std::vector<std::string>& argv) {
  testnet::RunResult r = testnet::runProgram(argv);
  if (r.exitStatus != 0) {
    ADD_FAILURE() << argv[0] << " failed (" << r.exitStatus << "): " << r.err;
    return false;
  }
  return true;
}

// The .rpm files of the packages, built once per process.
std::string buildRpms(const std::vector<RpmFixturePackage>& packages) {
  static std::map<std::string, std::string> built;
  // A map reference survives later inserts, so the result can be stored through it below. An empty
  // value means not built, so a failed build is tried again on the next call. There is no lock
  // here: the caller must hold one.
  std::string& dir = built[packagesKey(packages)];
  if (!dir.empty()) return dir;
  std::string top = testnet::makeTempDir();
  std::vector<std::string> argv = {"rpmbuild", "--quiet", "--define", "_topdir " + top, "--define",
                                   "_rpmdir " + top + "/RPMS", "-bb"};
  fs::create_directories(top + "/SPECS");
  for (size_t i = 0; i < packages.size(); ++i) {
    // Numbered rather than named after the package, so two versions of one package don't overwrite
    // each other's spec.
    std::string spec = top + "/SPECS/p" + std::to_string(i) + ".spec";
    testnet::writeFile(spec, specFile(packages[i]));
    argv.push_back(spec);
  }
  // An empty list gives rpmbuild nothing to do, so it is skipped and the directory made below
  // stays empty.
  if (!packages.empty() && !run(argv)) return "";
  dir = top + "/RPMS";
  fs::create_directories(dir);
  return dir;
}

std::string hexOf(const unsigned char* digest, unsigned length) {
  static const char* digits = "0123456789abcdef";
  std::string hex;
  for (unsigned i = 0; i < length; ++i) {
    // High half first: byte 0xa7 gives digits[10] and digits[7], "a7".
    hex += digits[digest[i] >> 4];
    hex += digits[digest[i] & 15];
  }
  return hex;
}

// The createrepo_c here writes gz, bz2 and xz only: the other forms are its
// gz primary decompressed (and recompressed with zstd), renamed as it names
// files, with the repomd.xml record pointing at the new file.
bool recompressPrimary(const std::string& repoDir, const std::string& compression) {
  PrimaryRecord record = readPrimaryRecord(repoDir);
  std::string gzPath = repoDir + "/" + record.href;
  testnet::RunResult plain = testnet::runProgram({"gzip", "-dc", gzPath});
  if (plain.exitStatus != 0) {
    ADD_FAILURE() << "gzip -dc " << gzPath << ": " << plain.err;
    return false;
  }
  std::string tmp = repoDir + "/repodata/primary.xml";
  testnet::writeFile(tmp, plain.out);
  std::string suffix = ".xml";
  if (compression == "zst") {
    // --rm deletes the plain primary.xml, which would otherwise stay in repodata and be served
    // too.
    if (!run({"zstd", "-q", "-f", "--rm", tmp, "-o", tmp + ".zst"})) return false;
    tmp += ".zst";
    suffix += ".zst";
  }
  // Taken after any compression, because the record's checksum and the file name describe the
  // bytes as stored. The open-checksum covers the unpacked XML, which hasn't changed, so it is
  // left alone.
  std::string sum = sha256File(tmp);
  std::string name = "repodata/" + sum + "-primary" + suffix;
  fs::rename(tmp, repoDir + "/" + name);
  fs::remove(gzPath);
  writePrimaryRecord(repoDir, {name, sum, std::to_string(fs::file_size(repoDir + "/" + name))});
  return true;
}

}  // namespace

std::string makeRpmRepo(const std::vector<RpmFixturePackage>& packages, const std::string& compression) {
  static std::mutex mutex;
  static std::map<std::string, std::string> repos;
  // Held through the whole build: a second thread asking for the same repository waits, then finds
  // it finished.
  std::lock_guard<std::mutex> lock(mutex);
  std::string& repo = repos[compression + '\x1d' + packagesKey(packages)];
  if (!repo.empty()) return repo;
  if (compression != "gz" && compression != "xz" && compression != "zst" && compression != "none") {
    ADD_FAILURE() << "makeRpmRepo: unknown compression " << compression;
    return "";
  }
  std::string rpms = buildRpms(packages);
  if (rpms.empty()) return "";
  std::string dir = testnet::makeTempDir();
  for (const auto& entry : fs::recursive_directory_iterator(rpms)) {
    // rpmbuild sorts packages into architecture subdirectories; here they are flattened next to
    // repodata.
    if (entry.is_regular_file()) fs::copy_file(entry.path(), dir + "/" + entry.path().filename().string());
  }
  // "zst" and "none" start as gz too, since recompressPrimary unpacks with gzip.
  std::string createType = compression == "xz" ? "xz" : "gz";
  if (!run({"createrepo_c", "--quiet", "--no-database", "--general-compress-type=" + createType, dir})) return "";
  if ((compression == "zst" || compression == "none") && !recompressPrimary(dir, compression)) return "";
  // Stored only after the last step succeeds, so a half-made directory is never handed out later.
  repo = dir;
  return repo;
}

std::string copyRpmRepo(const std::string& repoDir) {
  std::string dir = testnet::makeTempDir();
  fs::copy(repoDir, dir, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  return dir;
}

namespace {

// [\s\S] also matches line breaks, which a dot would not, and the lazy *? stops at this record's
// own end tag.
const std::regex kPrimaryData(R"(<data type="primary">[\s\S]*?</data>)");
const std::regex kChecksum(R"((<checksum type="sha256">)([0-9a-f]*)(</checksum>))");
const std::regex kHref(R"((<location href=")([^"]*)("))");
const std::regex kSize(R"((<size>)([0-9]*)(</size>))");

// The first match's second group replaced by `value` (regex_replace would read
// "$1" followed by digits as another group).
std::string replaceField(const std::string& block, const std::regex& re, const std::string& value) {
  std::smatch m;
  if (!std::regex_search(block, m, re)) {
    ADD_FAILURE() << "primary record without the field to replace: " << block;
    return block;
  }
  // For <size>12</size> and "345", group 2 starts at 6 with length 2, so the result is the first 6
  // characters, "345", and the rest from 8.
  return block.substr(0, m.position(2)) + value + block.substr(m.position(2) + m.length(2));
}

// A missing field reads as "" without failing the test, unlike in replaceField.
std::string field(const std::string& block, const std::regex& re) {
  std::smatch m;
  return std::regex_search(block, m, re) ? m[2].str() : "";
}

}  // namespace

PrimaryRecord readPrimaryRecord(const std::string& repoDir) {
  std::string repomd = testnet::readFile(repoDir + "/repodata/repomd.xml");
  std::smatch m;
  if (!std::regex_search(repomd, m, kPrimaryData)) {
    ADD_FAILURE() << "no primary record in " << repoDir;
    return {};
  }
  std::string block = m[0].str();
  return {field(block, kHref), field(block, kChecksum), field(block, kSize)};
}

void writePrimaryRecord(const std::string& repoDir, const PrimaryRecord& record) {
  std::string path = repoDir + "/repodata/repomd.xml";
  std::string repomd = testnet::readFile(path);
  std::smatch m;
  if (!std::regex_search(repomd, m, kPrimaryData)) {
    ADD_FAILURE() << "no primary record in " << repoDir;
    return;
  }
  std::string block = m[0].str();
  block = replaceField(block, kChecksum, record.checksum);  // not the open-checksum after it
  block = replaceField(block, kHref, record.href);
  block = replaceField(block, kSize, record.size);
  // The match points into repomd, so edits go to the copy in block and repomd must stay unchanged
  // until here.
  testnet::writeFile(path, repomd.substr(0, m.position(0)) + block + repomd.substr(m.position(0) + m.length(0)));
}

void serveRpmRepo(const std::string& repoDir, const std::string& host, const std::string& pathPrefix) {
  for (const auto& entry : fs::directory_iterator(repoDir + "/repodata")) {
    std::string name = entry.path().filename().string();
    // Only the last suffix counts: repomd.xml is sent as XML, but a name ending in .xml.gz as
    // plain bytes.
    std::string type = name.ends_with(".xml") ? "application/xml" : "application/octet-stream";
    testnet::serve(host, pathPrefix + "/repodata/" + name, {.contentType = type, .bodyFile = entry.path().string()});
  }
}

std::string sha256File(const std::string& path) {
  std::string data = testnet::readFile(path);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned length = 0;
  // EVP_Digest returns 1 on success and sets length to 32 for SHA-256, giving 64 hex digits.
  if (EVP_Digest(data.data(), data.size(), digest, &length, EVP_sha256(), nullptr) != 1) {
    ADD_FAILURE() << "sha256 of " << path << " failed";
    return "";
  }
  return hexOf(digest, length);
}

}  // namespace rpmrepo
