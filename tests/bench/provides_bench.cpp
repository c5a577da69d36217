// Benchmark of the provides index on a distribution-sized primary file: real
// packages built with rpmbuild and indexed with createrepo_c, their primary
// metadata replicated under new names to the size of a whole distribution,
// then read in each compression by a fresh process that reports its wall
// time and peak memory.
//
//   provides_bench [packages [copies [go-every]]]   build, replicate, measure
//     (defaults 100, 600, 20: 60000 packages, one in 20 a Go library)
//   provides_bench measure <source>...              one measurement (used by the above)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "distribution/provides.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "formats/sha256.h"

namespace {

namespace fs = std::filesystem;
using namespace quarnel;

// Ends the process at once through std::exit, so destructors of the callers' locals don't run. As
// it never returns, callers can go on as if the check had passed.
[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "provides_bench: %s\n", what.c_str());
  std::exit(1);
}

// Hands back the program's standard output. An error from the runner ends the whole benchmark,
// with the captured standard error in the message, so callers need no check of their own.
std::string run(const std::string& program, const std::vector<std::string>& args) {
  Command command;
  command.program = program;
  command.args = args;
  command.stderrMode = StderrMode::capture;
  ProcessResult r = runCommand(command);
  if (!r.error.ok()) die(program + ": " + r.error->message() + "\n" + r.stderrText);
  return r.stdoutText;
}

// The peak resident size of this process image (VmHWM): unlike
// getrusage's, it does not carry over what the parent had when spawning.
long peakRssKiB() {
  std::string status = readFileUpTo("/proc/self/status", 1 << 20).value();
  // The 6 skips the label "VmHWM:"; atol then passes over the blanks and stops at the unit after
  // the number. A status without that line gives -1.
  size_t at = status.find("VmHWM:");
  return at == std::string::npos ? -1 : std::atol(status.c_str() + at + 6);
}

int measure(const std::vector<std::string>& sources) {
  // Taken before the index exists, so the printed line shows how much of the peak the process had
  // already reached without reading any source.
  long before = peakRssKiB();
  auto start = std::chrono::steady_clock::now();
  ProvidesIndex index;
  for (const auto& source : sources) {
    if (Status s = addProvidesSource(index, source); !s.ok()) die(s->message());
  }
  // The clock stops before the entries are counted, so the loop below is not part of the reported
  // time.
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  size_t entries = 0;
  for (const auto& [path, provides] : index.byImportPath) entries += provides.size();
  std::printf("%8.3f s  %7ld KiB peak (%ld KiB at start)  %zu import paths, %zu provides\n", seconds, peakRssKiB(),
              before, index.byImportPath.size(), entries);
  return 0;
}

// Package i: one in `goEvery` is a Go library with a dozen go(...)
// provides, the others provide what C and Perl libraries do.
std::string specOf(int i, int goEvery) {
  // replicate() finds the names to change by the word "owner", so each name and provide that must
  // differ between copies has to contain it.
  std::string owner = "owner" + std::to_string(i);
  // Package 0 is a Go library for any goEvery, which must not be zero. With 100 packages and 20,
  // the Go ones are 0, 20, 40, 60 and 80.
  bool go = i % goEvery == 0;
  std::string spec = "Name: " + (go ? "golang-github-" + owner + "-project-devel" : "lib" + owner + "-tools") +
                     "\nVersion: 1." + std::to_string(i % 50) + ".0\nRelease: 1.fc41\nSummary: Library " +
                     std::to_string(i) + " for the benchmark\nLicense: MIT AND BSD-3-Clause\nBuildArch: noarch\n";
  // For a Go package, p = 0 provides the module root and the others /pkg1 to /pkg11. Otherwise odd
  // p gives a Perl module and even p a shared library: package 1 starts with
  // libowner1-0.so.1()(64bit), then perl(Bench::owner1::M1).
  for (int p = 0; p < 12; ++p) {
    std::string n = std::to_string(p);
    if (go) {
      spec += "Provides: go(github.com/" + owner + "/project" + (p ? "/pkg" + n : "") + ") = 1." +
              std::to_string(i % 50) + ".0\n";
    } else {
      spec += "Provides: " + (p % 2 ? "perl(Bench::" + owner + "::M" + n + ")" : "lib" + owner + "-" + n + ".so.1()(64bit)") +
              "\n";
    }
  }
  // Packages of both kinds require a go(...) name, so the metadata also holds such names outside
  // the provides.
  spec += "Requires: go(golang.org/x/sys/unix)\n\n%description\n";
  for (int l = 0; l < 6; ++l) spec += "A realistic paragraph of description text, wrapped like rpm descriptions are.\n";
  spec += "\n%files\n";
  return spec;
}

// The primary XML with every package block repeated `copies` times under
// new names (owner<i> becomes c<k>owner<i>).
std::string replicate(const std::string& xml, int copies, int packages) {
  // Splits the XML into head, package blocks and closing tag; only the blocks are repeated, so the
  // result stays one well-formed document.
  size_t first = xml.find("<package ");
  size_t end = xml.rfind("</metadata>");
  if (first == std::string::npos || end == std::string::npos) die("unexpected primary layout");
  std::string head = xml.substr(0, first);
  std::string body = xml.substr(first, end - first);
  // The head states the number of packages, which has to grow with the body: 100 packages in 600
  // copies become 60000. A head without this attribute is left as it is.
  std::string countAttr = "packages=\"" + std::to_string(packages) + "\"";
  size_t at = head.find(countAttr);
  if (at != std::string::npos) {
    head.replace(at, countAttr.size(), "packages=\"" + std::to_string(packages * copies) + "\"");
  }
  std::string out = head;
  for (int k = 0; k < copies; ++k) {
    std::string copy = body;
    std::string tag = "c" + std::to_string(k);
    // The step passes the inserted tag and the 5 letters of "owner"; a shorter one would find the
    // same word again and never end. For k = 3, "owner7" becomes "c3owner7" and the search resumes
    // at the 7.
    for (size_t pos = 0; (pos = copy.find("owner", pos)) != std::string::npos; pos += tag.size() + 5) {
      copy.insert(pos, tag);
    }
    out += copy;
  }
  return out + xml.substr(end);
}

// Changes the first match at or after `from`. repomd.xml has the same elements in the record of
// each metadata file, so the offset is what selects the right record.
void replaceBetween(std::string& text, const std::string& open, const std::string& close, const std::string& value,
                    size_t from) {
  size_t a = text.find(open, from);
  if (a == std::string::npos) die("repomd.xml without " + open);
  a += open.size();
  size_t b = text.find(close, a);
  text.replace(a, b - a, value);
}

int buildAndMeasure(const std::string& self, int packages, int copies, int goEvery) {
  Result<std::string> work = makeTempDir();
  if (!work) die(work.error().message());
  std::string top = *work + "/rpmbuild";
  std::string repo = *work + "/repo";
  fs::create_directories(top + "/SPECS");
  fs::create_directories(repo);
  // The name format has no architecture directory, so the packages land directly in the repository
  // directory. One rpmbuild call gets all the specs.
  std::vector<std::string> args = {"--quiet", "--define", "_topdir " + top, "--define", "_rpmdir " + repo,
                                   "--define", "_build_name_fmt %{NAME}.rpm", "-bb"};
  for (int i = 0; i < packages; ++i) {
    std::string spec = top + "/SPECS/p" + std::to_string(i) + ".spec";
    UniqueFd fd = std::move(createTruncate(spec).value());
    if (Status s = writeAll(fd.fd, spec, specOf(i, goEvery)); !s.ok()) die(s->message());
    args.push_back(spec);
  }
  auto t0 = std::chrono::steady_clock::now();
  run("rpmbuild", args);
  // gzip is asked for because the primary file is unpacked with gzip below.
  run("createrepo_c", {"--quiet", "--no-database", "--general-compress-type=gz", repo});
  std::printf("built %d packages and their repository in %.1f s\n", packages,
              std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());

  std::string repomdPath = repo + "/repodata/repomd.xml";
  std::string repomd = readFileUpTo(repomdPath, 1 << 20).value();
  // This offset also serves the copies of repomd edited in the loop: the edits come after it and
  // don't shift it.
  size_t primaryAt = repomd.find("<data type=\"primary\">");
  size_t hrefAt = repomd.find("href=\"", primaryAt) + 6;
  std::string gzHref = repomd.substr(hrefAt, repomd.find('"', hrefAt) - hrefAt);
  std::string xml = replicate(run("gzip", {"-dc", repo + "/" + gzHref}), copies, packages);
  fs::remove(repo + "/" + gzHref);
  std::string plain = repo + "/repodata/big-primary.xml";
  {
    UniqueFd fd = std::move(createTruncate(plain).value());
    if (Status s = writeAll(fd.fd, plain, xml); !s.ok()) die(s->message());
  }
  std::printf("primary: %d packages, %.1f MiB uncompressed\n", packages * copies, xml.size() / 1048576.0);
  // clear() alone may keep the buffer; the big text is on disk by now and not needed while the
  // compressors and measurements run.
  xml.clear();
  xml.shrink_to_fit();

  struct Form {
    std::string name;
    std::string program;
    std::vector<std::string> args;
    std::string suffix;
  };
  // -k keeps the plain file, which each later form needs again. The last form has no program and
  // no suffix, so it measures the plain file itself.
  const std::vector<Form> forms = {{"zstd", "zstd", {"-q", "-f", "-k", "-19", "-T0"}, ".zst"},
                                   {"xz", "xz", {"-f", "-k", "-T0"}, ".xz"},
                                   {"gzip", "gzip", {"-f", "-k"}, ".gz"},
                                   {"uncompressed", "", {}, ""}};
  std::printf("baseline (no source):   ");
  // The child's output is captured and printed only when it ends, so the flush shows the label
  // while it runs.
  std::fflush(stdout);
  std::fputs(run(self, {"measure"}).c_str(), stdout);
  for (const Form& form : forms) {
    std::string file = plain + form.suffix;
    if (!form.program.empty()) {
      std::vector<std::string> a = form.args;
      a.push_back(plain);
      run(form.program, a);
    }
    Sha256 sha;
    // The cast comes before the shift because 4 << 30 does not fit in an int.
    std::string data = readFileUpTo(file, size_t(4) << 30).value();
    sha.update(data);
    std::string href = "repodata/big-primary.xml" + form.suffix;
    // Starts from the original repomd each round, then points its primary record at this form's
    // file and checksum before the child reads the repository.
    std::string text = repomd;
    replaceBetween(text, "<checksum type=\"sha256\">", "</checksum>", sha.hexDigest(), primaryAt);
    replaceBetween(text, "href=\"", "\"", href, primaryAt);
    UniqueFd fd = std::move(createTruncate(repomdPath).value());
    if (Status s = writeAll(fd.fd, repomdPath, text); !s.ok()) die(s->message());
    std::printf("%-12s %7.1f MiB: ", form.name.c_str(), data.size() / 1048576.0);
    std::fflush(stdout);
    std::fputs(run(self, {"measure", repo}).c_str(), stdout);
  }
  // Only the variable's presence counts, even with an empty value. The kept repomd.xml describes
  // the last form, the uncompressed one.
  if (std::getenv("QUARNEL_BENCH_KEEP")) {
    std::printf("kept %s\n", repo.c_str());
  } else {
    if (auto err = removeAll(*work); !err.ok()) std::fprintf(stderr, "%s\n", err->message().c_str());
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  // Tested before the numbers are parsed, as stoi would throw on this word. With no sources after
  // it, the run gives the baseline.
  if (!args.empty() && args[0] == "measure") return measure({args.begin() + 1, args.end()});
  int packages = args.size() > 0 ? std::stoi(args[0]) : 100;
  int copies = args.size() > 1 ? std::stoi(args[1]) : 600;
  int goEvery = args.size() > 2 ? std::stoi(args[2]) : 20;
  // Resolved to a real path here, because in another process /proc/self/exe names that process's
  // own program.
  return buildAndMeasure(fs::canonical("/proc/self/exe").string(), packages, copies, goEvery);
}
