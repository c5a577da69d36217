// Benchmark of `quarnel outdated` against a real HTTPS server (not a test:
// it prints numbers). Debian's nginx, started here on the test network
// with the test certificate, HTTP/2 and keep-alive, serves `dirs`
// repositories as a static host would (info/refs and HEAD), 8 to 15 tags
// each, as github.com. `quarnel outdated -jobs N` checks one package
// directory per repository (up to date, behind, snapshot), and one
// `curl --parallel --parallel-max N` then fetches exactly the URLs quarnel
// asked for. Both runs are timed (median of `rounds`), their connections
// counted from nginx's log, quarnel's peak memory read from rusage.
// Usage: outdated_http_bench [dirs [jobs [rounds]]]   (default: 2000 32 3)
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "testnet_bench.h"

extern char** environ;

namespace {

constexpr const char* kAddress = "127.0.0.50";

std::string repoName(size_t i) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "r%04zu", i);
  return buf;
}

// A fixed, made-up object name for repository `r`, ref `n`.
std::string objectName(size_t r, size_t n) {
  char buf[41];
  std::snprintf(buf, sizeof buf, "%08zx%08zx%024x", r, n, 0xabcdefu);
  return buf;
}

// The static files of every repository below `www`; tags v1.0.0 up to
// v1.<n-1>.0, n from 8 to 15, and a main branch HEAD names.
void writeRepositories(const std::string& www, size_t count) {
  for (size_t r = 0; r < count; ++r) {
    const std::string dir = www + "/quarnel-bench/" + repoName(r);
    std::filesystem::create_directories(dir + "/info");
    const size_t tags = 8 + r % 8;
    std::string refs = objectName(r, 99) + "\trefs/heads/main\n";
    for (size_t t = 0; t < tags; ++t) refs += objectName(r, t) + "\trefs/tags/v1." + std::to_string(t) + ".0\n";
    testnet::writeFile(dir + "/info/refs", refs);
    testnet::writeFile(dir + "/HEAD", "ref: refs/heads/main\n");
  }
}

// One package directory a repository: up to date, a release behind, a snapshot.
std::vector<std::string> writePackages(const std::string& cwd, size_t count) {
  std::vector<std::string> dirs;
  for (size_t r = 0; r < count; ++r) {
    const std::string dir = "p" + std::to_string(r);
    const size_t tags = 8 + r % 8;
    std::string version = "1." + std::to_string(tags - 1) + ".0";
    if (r % 3 == 1) version = "1.3.0";
    if (r % 3 == 2) version = "0.git20260101.0000000\n%define commit_id 0000000";
    std::filesystem::create_directories(cwd + "/" + dir);
    testnet::writeFile(cwd + "/" + dir + "/" + dir + ".spec",
                       "%define go_import_path  github.com/quarnel-bench/" + repoName(r) +
                           "\n\nName:           " + dir + "\nVersion:        " + version +
                           "\nRelease:        %autorelease\n");
    dirs.push_back(dir);
  }
  return dirs;
}

std::string nginxConfig(const std::string& root) {
  // Root in the test's user namespace is the only user there is.
  return "daemon off;\nmaster_process off;\nuser root root;\npid " + root + "/nginx.pid;\nerror_log " + root +
         "/error.log warn;\nevents { worker_connections 4096; }\nhttp {\n"
         "  log_format conns '$connection $request_method $request_uri $status $server_protocol';\n"
         "  access_log " + root + "/access.log conns;\n"
         "  client_body_temp_path " + root + "/tmp/body;\n  proxy_temp_path " + root + "/tmp/proxy;\n"
         "  fastcgi_temp_path " + root + "/tmp/fastcgi;\n  uwsgi_temp_path " + root + "/tmp/uwsgi;\n"
         "  scgi_temp_path " + root + "/tmp/scgi;\n"
         "  keepalive_requests 1000000;\n  keepalive_timeout 120s;\n"
         "  server {\n    listen " + kAddress + ":443 ssl http2;\n"
         "    ssl_certificate " + testnet::serverCertFile() + ";\n"
         "    ssl_certificate_key " + testnet::serverKeyFile() + ";\n"
         "    root " + root + "/www;\n    default_type text/plain;\n  }\n}\n";
}

pid_t startNginx(const std::string& root) {
  std::filesystem::create_directories(root + "/tmp");
  testnet::writeFile(root + "/nginx.conf", nginxConfig(root));
  std::vector<std::string> args = {"nginx", "-p", root, "-c", root + "/nginx.conf", "-e", root + "/error.log"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, "nginx", nullptr, nullptr, argv.data(), environ) != 0) return -1;
  // Up once it accepts a connection.
  for (int i = 0; i < 500; ++i) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(443);
    ::inet_pton(AF_INET, kAddress, &addr.sin_addr);
    bool up = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    if (up) return pid;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  return -1;
}

struct LogLine {
  std::string connection, method, uri, status, protocol;
};

std::vector<LogLine> logLines(const std::string& file) {
  std::vector<LogLine> lines;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    LogLine l;
    fields >> l.connection >> l.method >> l.uri >> l.status >> l.protocol;
    lines.push_back(l);
  }
  return lines;
}

// The connections and protocols of log lines [from, to).
std::string connectionsOf(const std::vector<LogLine>& lines, size_t from, size_t to) {
  std::set<std::string> connections, protocols;
  for (size_t i = from; i < to && i < lines.size(); ++i) {
    connections.insert(lines[i].connection);
    protocols.insert(lines[i].protocol);
  }
  std::string text = std::to_string(to - from) + " requests over " + std::to_string(connections.size()) +
                     " connection(s),";
  for (const auto& p : protocols) text += " " + p;
  return text;
}

double secondsOf(const std::function<void()>& run) {
  auto start = std::chrono::steady_clock::now();
  run();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double childCpuSeconds() {
  struct rusage u {};
  ::getrusage(RUSAGE_CHILDREN, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

long peakChildKilobytes() {
  struct rusage u {};
  ::getrusage(RUSAGE_CHILDREN, &u);
  return u.ru_maxrss;
}

// quarnel, or with QUARNEL_BENCH_WRAP="perf record -g -o /tmp/p.data" the
// program it names with quarnel's command line after its own words.
testnet::RunResult runWrapped(const std::vector<std::string>& args, const std::string& cwd) {
  const char* wrap = std::getenv("QUARNEL_BENCH_WRAP");
  if (wrap == nullptr || *wrap == '\0') return testnet::runQuarnel(args, {.cwd = cwd});
  std::vector<std::string> argv;
  std::istringstream words(wrap);
  for (std::string w; words >> w;) argv.push_back(w);
  argv.push_back(QUARNEL_BINARY);
  argv.insert(argv.end(), args.begin(), args.end());
  return testnet::runProgram(argv, {.cwd = cwd});
}

}  // namespace

int main(int argc, char** argv) {
  if (!bench::startTestnet("outdated_http_bench")) return 1;
  const size_t count = argc > 1 ? std::stoul(argv[1]) : 2000;
  const int jobs = argc > 2 ? std::stoi(argv[2]) : 32;
  const int rounds = argc > 3 ? std::stoi(argv[3]) : 3;
  const std::string root = testnet::makeTempDir(), cwd = testnet::makeTempDir();
  writeRepositories(root + "/www", count);
  const std::vector<std::string> dirs = writePackages(cwd, count);
  const pid_t nginx = startNginx(root);
  if (nginx < 0) {
    std::fprintf(stderr, "outdated_http_bench: nginx did not start:\n%s", testnet::readFile(root + "/error.log").c_str());
    testnet::tearDown();
    return 1;
  }
  testnet::routeHostToAddress("github.com", kAddress);

  std::vector<std::string> args = {"outdated", "-jobs", std::to_string(jobs)};
  args.insert(args.end(), dirs.begin(), dirs.end());
  int status = 0;
  std::vector<double> quarnelTimes, curlTimes, quarnelCpu, curlCpu;
  std::string quarnelConnections, curlConnections;
  long quarnelPeak = 0;
  for (int round = 0; round < rounds && status == 0; ++round) {
    const size_t before = logLines(root + "/access.log").size();
    testnet::RunResult run;
    double cpu = childCpuSeconds();
    quarnelTimes.push_back(secondsOf([&] { run = runWrapped(args, cwd); }));
    quarnelCpu.push_back(childCpuSeconds() - cpu);
    if (round == 0) quarnelPeak = peakChildKilobytes();  // before any curl ran
    auto lines = logLines(root + "/access.log");
    const size_t afterQuarnel = lines.size();
    size_t rows = 0;
    for (char c : run.out) rows += c == '\n';
    if (run.exitStatus != 0 || rows != count + 1) {
      std::fprintf(stderr, "outdated_http_bench: exit %d, %zu rows\n%s", run.exitStatus, rows, run.err.c_str());
      status = 1;
      break;
    }
    quarnelConnections = connectionsOf(lines, before, afterQuarnel);

    // The same URLs, fetched by one curl.
    std::string config;
    for (size_t i = before; i < afterQuarnel; ++i) {
      config += "url = \"https://github.com" + lines[i].uri + "\"\noutput = \"/dev/null\"\n";
    }
    testnet::writeFile(root + "/curl.config", config);
    testnet::RunResult curl;
    cpu = childCpuSeconds();
    curlTimes.push_back(secondsOf([&] {
      curl = testnet::runProgram({"curl", "--parallel", "--parallel-max", std::to_string(jobs), "--http2", "-s",
                                  "--fail", "--cacert", testnet::caFile(), "-K", root + "/curl.config"});
    }));
    curlCpu.push_back(childCpuSeconds() - cpu);
    if (curl.exitStatus != 0) {
      std::fprintf(stderr, "outdated_http_bench: curl exit %d\n%s", curl.exitStatus, curl.err.c_str());
      status = 1;
      break;
    }
    curlConnections = connectionsOf(logLines(root + "/access.log"), afterQuarnel,
                                    logLines(root + "/access.log").size());
  }
  ::kill(nginx, SIGTERM);
  ::waitpid(nginx, nullptr, 0);
  if (status != 0) {
    testnet::tearDown();
    return status;
  }

  const double q = bench::median(quarnelTimes), c = bench::median(curlTimes);
  std::printf("outdated over HTTP: %zu package directories (8-15 tags each), -jobs %d, median of %d\n", count, jobs,
              rounds);
  std::printf("  quarnel outdated: %.3f s (%.3f s CPU), %s, peak RSS %ld KiB\n", q, bench::median(quarnelCpu),
              quarnelConnections.c_str(), quarnelPeak);
  std::printf("  curl --parallel:  %.3f s (%.3f s CPU), %s\n", c, bench::median(curlCpu), curlConnections.c_str());
  std::printf("  ratio: %.2f x (%s 1.5 x)\n", q / c, q / c <= 1.5 ? "within" : "NOT within");
  testnet::tearDown();
  return 0;
}
