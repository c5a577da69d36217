// Benchmark of `quarnel deps -pack` on the hermetic test network (not a
// test: it prints numbers). A layered closure of fixture modules with
// realistic source sizes is published on github.com, most with a release
// (its archive downloaded by pack), every fourth without a tag (a snapshot:
// pack makes a local tar.xz); then
// - each module is packed alone with `quarnel pack <module>`, which gives
//   the single pack times and from them the critical path: the longest
//   chain of single pack times along the requirement edges;
// - the whole closure is packed with `deps -pack -jobs J`, J = min(8,
//   processors), and its wall time compared with the critical path;
// - the peak resident memory of the deps process is sampled (and that of
//   the single pack runs, which bounds each of deps' pack children).
// Usage: deps_bench [modules...]   (default: 24)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "deps_fixture.h"
#include "testnet.h"

namespace {

using depsfixture::ModuleSpec;

const std::string kOwner = "quarnel-bench";

std::string name(size_t i) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "m%03zu", i);
  return buf;
}

std::string importPath(size_t i) { return "github.com/" + kOwner + "/" + name(i); }

// Source sizes of real Go modules, from a small library to a large one.
constexpr size_t kSizes[] = {120 << 10, 400 << 10, 1536 << 10, 250 << 10, 3 << 20, 80 << 10, 700 << 10};

// Layers of widths 1, 3, 6, 9, ... capped at 10; every module imports two
// or three of the next layer, and every module there is imported.
std::vector<ModuleSpec> closure(size_t count, std::map<size_t, std::vector<size_t>>& edges) {
  std::vector<std::vector<size_t>> layers{{0}};
  for (size_t next = 1; next < count;) {
    size_t width = std::min<size_t>({layers.size() * 3, 10, count - next});
    std::vector<size_t> layer;
    for (size_t i = 0; i < width; ++i) layer.push_back(next++);
    layers.push_back(layer);
  }
  for (size_t l = 0; l + 1 < layers.size(); ++l) {
    const auto& below = layers[l + 1];
    for (size_t k = 0; k < layers[l].size(); ++k) {
      size_t m = layers[l][k];
      for (size_t j = 0; j < 2 + m % 2; ++j) edges[m].push_back(below[(k * 3 + j * 5 + m) % below.size()]);
    }
    for (size_t k = 0; k < below.size(); ++k) edges[layers[l][k % layers[l].size()]].push_back(below[k]);
  }
  std::vector<ModuleSpec> specs;
  for (size_t i = 0; i < count; ++i) {
    std::set<size_t> deps(edges[i].begin(), edges[i].end());
    edges[i].assign(deps.begin(), deps.end());
    const bool snapshot = i % 4 == 3;
    ModuleSpec s{kOwner, name(i), snapshot ? "" : "v1." + std::to_string(i) + ".0"};
    s.program = i == 0;
    for (size_t d : deps) {
      s.imports.push_back(importPath(d) + "/pkg");
      if (d % 4 != 3) s.goModRequires.push_back(importPath(d) + " v1." + std::to_string(d) + ".0");
    }
    s.imports.push_back("net/http");
    s.padBytes = kSizes[i % std::size(kSizes)];
    specs.push_back(std::move(s));
  }
  return specs;
}

struct Measured {
  double seconds = 0;
  long peakKiB = 0;
  int status = -1;
  std::string out;
};

// Runs quarnel in a fresh directory under a small shell that samples its
// VmHWM; `env` adds variables (the trace's file).
Measured measure(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
  static const std::string dir = testnet::makeTempDir();
  const std::string wrapper = dir + "/sample.sh";
  const std::string hwm = dir + "/hwm";
  testnet::writeFile(wrapper,
                     "#!/bin/sh\n"
                     "\"$QUARNEL\" \"$@\" &\n"
                     "pid=$!\n"
                     "while [ -r /proc/$pid/status ]; do\n"
                     "  v=$(grep VmHWM /proc/$pid/status) && [ -n \"$v\" ] && echo \"$v\" > " + hwm + "\n"
                     "  sleep 0.01\n"
                     "done\n"
                     "wait $pid\n");
  std::vector<std::string> argv{"/bin/sh", wrapper};
  argv.insert(argv.end(), args.begin(), args.end());
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::string> vars{std::string("QUARNEL=") + QUARNEL_BINARY};
  vars.insert(vars.end(), env.begin(), env.end());
  auto run = testnet::runProgram(argv, {.env = vars});
  Measured m;
  m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  m.status = run.exitStatus;
  m.out = run.out;
  std::string text = testnet::readFile(hwm);
  std::sscanf(text.c_str(), "VmHWM: %ld", &m.peakKiB);
  return m;
}

// The longest chain of single pack times along the requirement edges,
// from the given module down: what no schedule can beat.
double criticalPath(const std::map<size_t, std::vector<size_t>>& edges, const std::vector<double>& t) {
  std::vector<double> longest(t.size(), -1);
  std::function<double(size_t)> chain = [&](size_t m) {
    if (longest[m] >= 0) return longest[m];
    double below = 0;
    if (auto it = edges.find(m); it != edges.end()) {
      for (size_t d : it->second) below = std::max(below, chain(d));
    }
    return longest[m] = t[m] + below;
  };
  return chain(0);
}

// One run's trace (platform/trace.h): per module, the time from each of
// its events to the next, summed over the modules by the name of the step
// that ended ("started" is the wait for a free job, "cloned" the clone, and
// so on), and the walk's span from the first event to the last analysis.
struct Breakdown {
  std::map<std::string, double> bySteps;
  double span = 0;
};

Breakdown readTrace(const std::string& path) {
  std::map<std::string, double> last;  // module -> time of its latest event
  Breakdown b;
  double first = -1, lastAnalysis = 0;
  for (std::string_view rest = testnet::readFile(path); !rest.empty();) {
    size_t nl = rest.find('\n');
    std::string line(rest.substr(0, nl));
    rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
    double t = 0;
    int pid = 0;
    char subject[600], event[600];
    if (std::sscanf(line.c_str(), "%lf %d %599s %599[^\n]", &t, &pid, subject, event) != 4) continue;
    std::string step = event, module = subject;
    if (step.starts_with("pack: ")) continue;  // the children's own steps: inside "packed"
    if (first < 0) first = t;
    if (auto it = last.find(module); it != last.end() && step != "queued") b.bySteps[step] += t - it->second;
    last[module] = t;
    if (step == "analysed") lastAnalysis = std::max(lastAnalysis, t);
  }
  b.span = first < 0 ? 0 : lastAnalysis - first;
  return b;
}

std::string breakdownText(const Breakdown& b) {
  std::string text;
  for (const char* step : {"started", "resolved", "cloned", "versioned", "mains listed", "dependencies listed",
                           "analysed", "packed"}) {
    auto it = b.bySteps.find(step);
    if (it == b.bySteps.end()) continue;
    char part[96];
    std::snprintf(part, sizeof part, "%s%s %.2f s", text.empty() ? "" : ", ", step, it->second);
    text += part;
  }
  return text;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

int bench(size_t count, int jobs) {
  testnet::reset();
  std::map<size_t, std::vector<size_t>> edges;
  auto specs = closure(count, edges);
  size_t bytes = 0;
  for (const auto& s : specs) bytes += s.padBytes;
  auto modules = depsfixture::publishModules(specs);

  measure({"pack", importPath(count - 1)});  // warms the go caches
  std::vector<double> single(count);
  long singlePeak = 0;
  for (size_t i = 0; i < count; ++i) {
    single[i] = 1e18;
    for (int run = 0; run < 2; ++run) {
      Measured m = measure({"pack", importPath(i)});
      if (m.status != 0) {
        std::fprintf(stderr, "pack %s failed with status %d\n", importPath(i).c_str(), m.status);
        return 1;
      }
      single[i] = std::min(single[i], m.seconds);
      singlePeak = std::max(singlePeak, m.peakKiB);
    }
  }
  const double path = criticalPath(edges, single);
  double sum = 0;
  for (double s : single) sum += s;

  // The analyses alone: each module's `deps` with every module provided
  // analyses that one module only; the report of the whole closure is
  // bounded by the longest chain of those.
  const std::string dir = testnet::makeTempDir();
  const std::string providesFile = dir + "/provides.txt";
  std::string provides;
  for (size_t i = 0; i < count; ++i) provides += "go(" + importPath(i) + ") = 1.0\n";
  testnet::writeFile(providesFile, provides);
  std::vector<double> singleAnalysis(count);
  for (size_t i = 0; i < count; ++i) {
    singleAnalysis[i] = 1e18;
    for (int run = 0; run < 2; ++run) {
      Measured m = measure({"deps", "-provides", providesFile, importPath(i)});
      if (m.status != 0) {
        std::fprintf(stderr, "deps %s failed with status %d\n%s", importPath(i).c_str(), m.status, m.out.c_str());
        return 1;
      }
      singleAnalysis[i] = std::min(singleAnalysis[i], m.seconds);
    }
  }
  const double analysisPath = criticalPath(edges, singleAnalysis);
  std::vector<double> reports;
  Breakdown reportTrace;
  for (int i = 0; i < 3; ++i) {
    const std::string trace = dir + "/report-trace-" + std::to_string(i);
    Measured m = measure({"deps", "-jobs", std::to_string(jobs), importPath(0)}, {"QUARNEL_TRACE=" + trace});
    if (m.status != 0) {
      std::fprintf(stderr, "deps failed with status %d\n%s", m.status, m.out.c_str());
      return 1;
    }
    reports.push_back(m.seconds);
    if (i == 0) reportTrace = readTrace(trace);
  }
  const double report = median(reports);

  std::vector<double> walls;
  long peak = 0;
  const std::string jobsText = std::to_string(jobs);
  Breakdown packTrace;
  for (int i = 0; i < 3; ++i) {
    const std::string trace = dir + "/pack-trace-" + std::to_string(i);
    Measured m = measure({"deps", "-pack", "-jobs", jobsText, importPath(0)}, {"QUARNEL_TRACE=" + trace});
    if (i == 0) packTrace = readTrace(trace);
    if (m.status != 0) {
      std::fprintf(stderr, "deps -pack failed with status %d\n%s", m.status, m.out.c_str());
      return 1;
    }
    walls.push_back(m.seconds);
    peak = std::max(peak, m.peakKiB);
  }
  const double wall = median(walls);
  // The single pack times are the better of two runs: so is this figure.
  const double best = *std::min_element(walls.begin(), walls.end());
  // The machine may be shared: its load tells how far -jobs could run side by side.
  const std::string load = testnet::readFile("/proc/loadavg");
  std::printf("%zu modules, %.1f MiB of Go source, -jobs %d: single packs %.2f s in all (%.2f..%.2f s each; "
              "%.2f s over %d jobs); critical path %.2f s; deps -pack wall %.2f s (median of 3) = %.2f x critical "
              "path, best %.2f s = %.2f x; peak RSS of deps %ld KiB, of a single pack %ld KiB; load average %.14s\n",
              count, static_cast<double>(bytes) / (1 << 20), jobs, sum, *std::min_element(single.begin(), single.end()),
              *std::max_element(single.begin(), single.end()), sum / jobs, jobs, path, wall, wall / path, best, best / path, peak,
              singlePeak, load.c_str());
  std::printf("report alone (deps without -pack): %.2f s (median of 3) = %.2f x the longest chain of single "
              "analyses (%.2f s; %.2f..%.2f s each)\n",
              report, report / analysisPath, analysisPath,
              *std::min_element(singleAnalysis.begin(), singleAnalysis.end()),
              *std::max_element(singleAnalysis.begin(), singleAnalysis.end()));
  std::printf("trace of the report, summed over modules: %s; walk %.2f s\n", breakdownText(reportTrace).c_str(),
              reportTrace.span);
  std::printf("trace of deps -pack, summed over modules: %s; walk %.2f s\n", breakdownText(packTrace).c_str(),
              packTrace.span);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  testnet::setUp();  // first, while the process has a single thread
  if (!testnet::available()) {
    std::fprintf(stderr, "deps_bench: the test network cannot be built here: %s\n", testnet::skipReason().c_str());
    return 1;
  }
  std::vector<size_t> counts;
  for (int i = 1; i < argc; ++i) counts.push_back(std::stoul(argv[i]));
  if (counts.empty()) counts = {24};
  const int jobs = static_cast<int>(std::min(8u, std::max(1u, std::thread::hardware_concurrency())));
  int status = 0;
  for (size_t c : counts) status |= bench(c, jobs);
  testnet::tearDown();
  return status;
}
