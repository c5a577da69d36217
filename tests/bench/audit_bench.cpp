// Benchmark of `quarnel audit` (not a test: it prints numbers). Writes
// `dirs` vendored package directories, each with a vendor archive of 50 to
// 300 modules at realistic sizes (Go source text), and a local database of
// `entries` entries over the modules they bundle; then times `quarnel audit
// -db file://...`: three first runs, each with an empty cache, then three
// later ones that read each archive's modules.txt from the cache. Prints
// wall time and the peak RSS of each run.
//
// The archives are laid out as pack writes them (`layout` "new":
// vendor/modules.txt first, xz's multi-threaded encoder at preset 6 in
// blocks of 8 MiB), so that a first run reads one block of each; "old"
// lays them out as a tar sorted by name did (modules.txt after the module
// trees, one xz stream at preset 6), which a first run decompresses whole.
// With `orig` 1 each directory also has its orig tarball, as upstream's
// hoster serves it (gzip, the members in git's order, go.mod after
// .github/, cmd/ and docs/), whose go.mod audit reads for the module path.
//
// Archives are made `distinct` times and hard-linked to the rest: each
// package directory still has an archive of its own path, which is what
// the cache is keyed by.
//
// QUARNEL_AUDIT_BENCH_KEEP=1 keeps the tree (to profile a run by hand).
// Usage: audit_bench [dirs [entries [jobs [distinct [size% [layout [orig]]]]]]]
//        (default: 2000 4000 8 40 100 new 1)
#include <lzma.h>
#include <zlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

void writeFile(const std::string& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

// One ustar member.
void tarMember(std::string& out, const std::string& name, const std::string& content) {
  char h[512] = {};
  std::snprintf(h, 100, "%s", name.c_str());
  std::snprintf(h + 100, 8, "%07o", 0644);
  std::snprintf(h + 108, 8, "%07o", 0);
  std::snprintf(h + 116, 8, "%07o", 0);
  std::snprintf(h + 124, 12, "%011zo", content.size());
  std::snprintf(h + 136, 12, "%011o", 1700000000);
  h[156] = '0';
  std::memcpy(h + 257, "ustar", 6);
  std::memcpy(h + 263, "00", 2);
  std::memset(h + 148, ' ', 8);
  unsigned sum = 0;
  for (unsigned char c : h) sum += c;
  std::snprintf(h + 148, 8, "%06o", sum);
  out.append(h, 512);
  out += content;
  out.append((512 - content.size() % 512) % 512, '\0');
}

// As pack writes it: the multi-threaded encoder, preset 6, 8 MiB blocks.
std::string xzBlocks(const std::string& data) {
  lzma_mt mt{};
  mt.threads = std::max(1u, std::thread::hardware_concurrency());
  mt.block_size = 8 << 20;
  mt.preset = 6;
  mt.check = LZMA_CHECK_CRC64;
  lzma_stream strm = LZMA_STREAM_INIT;
  if (lzma_stream_encoder_mt(&strm, &mt) != LZMA_OK) std::abort();
  std::string out(lzma_stream_buffer_bound(data.size()), '\0');
  strm.next_in = reinterpret_cast<const uint8_t*>(data.data());
  strm.avail_in = data.size();
  strm.next_out = reinterpret_cast<uint8_t*>(out.data());
  strm.avail_out = out.size();
  while (lzma_code(&strm, LZMA_FINISH) == LZMA_OK) {
  }
  out.resize(out.size() - strm.avail_out);
  lzma_end(&strm);
  return out;
}

// As a tar sorted by name was compressed: one stream, preset 6.
std::string xzWhole(const std::string& data) {
  std::string out(lzma_stream_buffer_bound(data.size()), '\0');
  size_t pos = 0;
  lzma_easy_buffer_encode(6, LZMA_CHECK_CRC64, nullptr, reinterpret_cast<const uint8_t*>(data.data()), data.size(),
                          reinterpret_cast<uint8_t*>(out.data()), &pos, out.size());
  out.resize(pos);
  return out;
}

std::string gzip(const std::string& data) {
  z_stream z{};
  if (deflateInit2(&z, 9, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY) != Z_OK) std::abort();
  std::string out(deflateBound(&z, data.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// Go-like source text: compresses about as real code does.
std::string goSource(std::mt19937& rng, size_t bytes) {
  static const char* words[] = {"func", "return", "err", "if", "nil", "for", "range", "string", "int", "struct",
                                "type", "var", ":=", "{", "}", "(", ")", "ctx", "buf", "len", "append", "make",
                                "Reader", "Writer", "Decode", "Encode", "value", "key", "map", "[]byte"};
  std::string s = "package p\n\n";
  while (s.size() < bytes) {
    int n = 3 + static_cast<int>(rng() % 9);
    s += "\t";
    for (int i = 0; i < n; ++i) s += std::string(words[rng() % 30]) + (i + 1 < n ? " " : "");
    s += (rng() % 7 == 0) ? " // " + std::to_string(rng()) + "\n" : "\n";
  }
  return s;
}

// The modules entries are written for: the first kListed of the pool.
constexpr size_t kListed = 2500;

std::string modulePath(size_t i) { return "github.com/org" + std::to_string(i % 97) + "/mod" + std::to_string(i); }

struct Archive {
  std::string bytes;
  size_t modules = 0, rawBytes = 0;
};

Archive makeArchive(std::mt19937& rng, size_t pool, size_t scalePercent, bool newLayout) {
  const size_t count = 50 + rng() % 251;
  std::string trees, txt;
  std::vector<size_t> chosen;
  while (chosen.size() < count) {
    // A third from the modules the database knows (golang.org/x/..., the
    // popular parsers), the rest from the long tail it has never listed.
    size_t m = rng() % 3 == 0 ? rng() % kListed : kListed + rng() % (pool - kListed);
    if (std::find(chosen.begin(), chosen.end(), m) == chosen.end()) chosen.push_back(m);
  }
  std::sort(chosen.begin(), chosen.end(), [](size_t a, size_t b) { return modulePath(a) < modulePath(b); });
  for (size_t m : chosen) {
    const std::string path = modulePath(m);
    const std::string version = "v1." + std::to_string(rng() % 20) + "." + std::to_string(rng() % 10);
    txt += "# " + path + " " + version + "\n## explicit; go 1.21\n" + path + "\n";
    // Module sizes spread as in real vendor trees (only the packages used,
    // no tests): most small, some large.
    size_t kb = (8 + (rng() % 100 < 85 ? rng() % 80 : 150 + rng() % 650)) * scalePercent / 100 + 1;
    size_t files = 1 + kb / 24;
    if (rng() % 3 == 0) txt += path + "/internal\n";
    for (size_t f = 0; f < files; ++f) {
      tarMember(trees, "vendor/" + path + "/f" + std::to_string(f) + ".go", goSource(rng, kb * 1024 / files));
    }
  }
  std::string tar;
  if (newLayout) tarMember(tar, "vendor/modules.txt", txt);
  tar += trees;
  if (!newLayout) tarMember(tar, "vendor/modules.txt", txt);
  tar.append(1024, '\0');
  return {newLayout ? xzBlocks(tar) : xzWhole(tar), count, tar.size()};
}

// An upstream release archive of about 3 MiB of source: the top directory,
// then git's order, go.mod after the trees that sort before it.
std::string makeOrigTarball(std::mt19937& rng, const std::string& top, const std::string& module) {
  std::string tar;
  auto sources = [&](const std::string& dir, size_t count) {
    for (size_t f = 0; f < count; ++f) tarMember(tar, top + dir + "/f" + std::to_string(f) + ".go", goSource(rng, 24 * 1024));
  };
  tarMember(tar, top + ".github/workflows/ci.yml", "on: push\n");
  tarMember(tar, top + "LICENSE", std::string(1100, 'l'));
  tarMember(tar, top + "README.md", std::string(6000, 'r'));
  sources("cmd/tool", 8);
  sources("docs", 12);
  tarMember(tar, top + "go.mod", "module " + module + "\n\ngo 1.21\n\nrequire example.test/dep v1.0.0\n");
  tarMember(tar, top + "go.sum", std::string(9000, 's'));
  sources("internal/core", 40);
  sources("pkg/api", 60);
  tar.append(1024, '\0');
  return gzip(tar);
}

std::string entryJson(std::mt19937& rng, size_t n, size_t pool) {
  char id[32];
  std::snprintf(id, sizeof id, "GO-%04zu-%04zu", 2020 + n % 7, n);
  const std::string module = modulePath(rng() % std::min(pool, kListed));
  // Most advisories were fixed long before the versions bundled today.
  const unsigned minor = rng() % 100 < 70 ? rng() % 4 : rng() % 20;
  const std::string fixed = "1." + std::to_string(minor) + "." + std::to_string(rng() % 10);
  std::string imports = rng() % 5 == 0 ? ", \"ecosystem_specific\": {\"imports\": [{\"path\": \"" + module +
                                             "/internal\", \"symbols\": [\"Parse\"]}]}"
                                       : "";
  std::string details(800 + rng() % 2500, 'd');
  return std::string("{\"schema_version\": \"1.3.1\", \"id\": \"") + id +
         "\", \"modified\": \"2026-07-01T00:00:00Z\", \"aliases\": [\"CVE-2026-" + std::to_string(n) +
         "\"], \"summary\": \"A flaw\", \"details\": \"" + details + "\", \"affected\": [{\"package\": {\"name\": \"" +
         module + "\", \"ecosystem\": \"Go\"}, \"ranges\": [{\"type\": \"SEMVER\", \"events\": [{\"introduced\": \"0\"}, "
         "{\"fixed\": \"" + fixed + "\"}]}]" + imports + "}], \"database_specific\": {\"url\": \"https://x/" + id + "\"}}";
}

void writeDatabase(const std::string& dir, size_t entries, size_t pool, std::mt19937& rng) {
  fs::create_directories(dir + "/index");
  fs::create_directories(dir + "/ID");
  std::vector<std::vector<std::string>> byModule(pool);
  for (size_t n = 0; n < entries; ++n) {
    std::mt19937 one(static_cast<unsigned>(n));
    std::string json = entryJson(one, n, pool);
    std::string id = json.substr(json.find("\"id\": \"") + 7);
    id = id.substr(0, id.find('"'));
    writeFile(dir + "/ID/" + id + ".json", json);
    std::string module = json.substr(json.find("\"name\": \"") + 9);
    module = module.substr(0, module.find('"'));
    size_t m = std::stoul(module.substr(module.rfind("mod") + 3));
    byModule[m].push_back(id);
  }
  std::string index = "[";
  for (size_t m = 0; m < pool; ++m) {
    if (byModule[m].empty()) continue;
    if (index.size() > 1) index += ",";
    index += "{\"path\": \"" + modulePath(m) + "\", \"vulns\": [";
    for (size_t i = 0; i < byModule[m].size(); ++i) {
      index += (i ? "," : "") + std::string("{\"id\": \"") + byModule[m][i] + "\", \"modified\": \"2026-07-01T00:00:00Z\"}";
    }
    index += "]}";
  }
  writeFile(dir + "/index/modules.json", index + "]");
  writeFile(dir + "/index/db.json", "{\"modified\": \"2026-07-01T00:00:00Z\"}");
  (void)rng;
}

struct RunFigures {
  double seconds = 0;
  long maxRssKb = 0;
  int status = -1;
  size_t outBytes = 0;
};

RunFigures runAudit(const std::vector<std::string>& args, const std::string& cwd, const std::string& cacheHome) {
  const std::string outFile = cwd + "/../audit.out";
  auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(cwd.c_str()) != 0) _exit(127);
    setenv("XDG_CACHE_HOME", cacheHome.c_str(), 1);
    FILE* out = std::fopen(outFile.c_str(), "w");
    if (out == nullptr) _exit(127);
    dup2(fileno(out), 1);
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  struct rusage usage {};
  wait4(pid, &status, 0, &usage);
  RunFigures f;
  f.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  f.maxRssKb = usage.ru_maxrss;
  f.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  f.outBytes = fs::file_size(outFile);
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const size_t dirs = argc > 1 ? std::stoul(argv[1]) : 2000;
  const size_t entries = argc > 2 ? std::stoul(argv[2]) : 4000;
  const int jobs = argc > 3 ? std::stoi(argv[3]) : 8;
  const size_t distinct = argc > 4 ? std::stoul(argv[4]) : 40;
  const size_t scale = argc > 5 ? std::stoul(argv[5]) : 100;
  const bool newLayout = argc > 6 ? std::string(argv[6]) != "old" : true;
  const bool withOrig = argc > 7 ? std::string(argv[7]) != "0" : true;
  const size_t pool = 20000;
  const std::string root = fs::temp_directory_path() / ("quarnel-audit-bench-" + std::to_string(getpid()));
  const std::string cwd = root + "/pkgs";
  fs::create_directories(cwd);
  std::mt19937 rng(42);

  auto made = std::chrono::steady_clock::now();
  std::vector<std::string> archives;
  size_t totalModules = 0, rawBytes = 0, xzBytes = 0;
  for (size_t a = 0; a < distinct; ++a) {
    Archive archive = makeArchive(rng, pool, scale, newLayout);
    archives.push_back(root + "/archive" + std::to_string(a) + ".tar.xz");
    writeFile(archives.back(), archive.bytes);
    if (withOrig) {
      writeFile(root + "/orig" + std::to_string(a) + ".tar.gz",
                makeOrigTarball(rng, "tool-1.0.0/", "github.com/bench/tool" + std::to_string(a)));
    }
    totalModules += archive.modules;
    rawBytes += archive.rawBytes;
    xzBytes += archive.bytes.size();
  }
  std::vector<std::string> args = {QUARNEL_BINARY, "audit", "-jobs", std::to_string(jobs), "-db",
                                   "file://" + root + "/db"};
  for (size_t d = 0; d < dirs; ++d) {
    const std::string name = "p" + std::to_string(d);
    fs::create_directories(cwd + "/" + name);
    writeFile(cwd + "/" + name + "/" + name + ".spec",
              "%define go_import_path  github.com/bench/" + name + "\n\nName:           " + name +
                  "\nVersion:        1.0.0\nRelease:        %autorelease\n"
                  "Source1:        %{name}_%{version}.vendor.tar.xz\n");
    fs::create_hard_link(archives[d % distinct], cwd + "/" + name + "_1.0.0.vendor.tar.xz");
    if (withOrig) {
      fs::create_hard_link(root + "/orig" + std::to_string(d % distinct) + ".tar.gz",
                           cwd + "/" + name + "_1.0.0.orig.tar.gz");
    }
    args.push_back(name);
  }
  writeDatabase(root + "/db", entries, pool, rng);
  std::printf("setup: %zu package directories, %zu distinct archives in the %s layout (%.0f modules each on "
              "average, %.1f MiB of tar and %.1f MiB of xz each on average), %s, %zu entries; %.1f s\n",
              dirs, distinct, newLayout ? "new" : "old", double(totalModules) / distinct,
              rawBytes / 1048576.0 / distinct, xzBytes / 1048576.0 / distinct,
              withOrig ? "orig tarballs (gzip, go.mod after 20 source files)" : "no orig tarballs", entries,
              std::chrono::duration<double>(std::chrono::steady_clock::now() - made).count());

  const std::string cache = root + "/cache";
  // Three first runs, the cache emptied before each: on a busy machine one
  // alone says little.
  for (int i = 0; i < 3; ++i) {
    fs::remove_all(cache);
    RunFigures first = runAudit(args, cwd, cache);
    std::printf("first run (empty cache): %.2f s, peak RSS %.1f MiB, exit %d, %zu bytes of output\n", first.seconds,
                first.maxRssKb / 1024.0, first.status, first.outBytes);
  }
  for (int i = 0; i < 3; ++i) {
    RunFigures later = runAudit(args, cwd, cache);
    std::printf("later run (cache kept):  %.2f s, peak RSS %.1f MiB, exit %d, %zu bytes of output\n", later.seconds,
                later.maxRssKb / 1024.0, later.status, later.outBytes);
  }
  if (const char* keep = std::getenv("QUARNEL_AUDIT_BENCH_KEEP"); keep != nullptr && keep[0] == '1') {
    std::printf("kept: %s (run from %s)\n", root.c_str(), cwd.c_str());
  } else {
    fs::remove_all(root);
  }
  return 0;
}
