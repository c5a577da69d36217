// Benchmark of the HTTPS client's connection reuse (not a test: it prints
// numbers): the cost of a run's API lookups, four requests to one host, as
// one process makes them on the hermetic test network, and how many
// connections they took.
// With `threads` above 1, that many threads make the rounds at once (as
// audit's and outdated's workers do): the connections stay at most one a
// thread, each reused.
// Usage: connections_bench [rounds [threads]]   (default: 250 1)
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/http.h"
#include "testnet.h"

int main(int argc, char** argv) {
  testnet::setUp();  // first, while the process has a single thread
  if (!testnet::available()) {
    std::fprintf(stderr, "connections_bench: the test network cannot be built here: %s\n",
                 testnet::skipReason().c_str());
    return 1;
  }
  const int rounds = argc > 1 ? std::stoi(argv[1]) : 250;
  const int threads = argc > 2 ? std::max(1, std::stoi(argv[2])) : 1;
  testnet::serve("api.github.com", "/repos/o/r", {.body = "{}"});
  std::atomic<int> failures{0};
  auto lookups = [&] {
    for (int round = 0; round < rounds; ++round) {
      for (int lookup = 0; lookup < 4; ++lookup) {
        auto got = quarnel::httpGet({.url = "https://api.github.com/repos/o/r"});
        if (!got.ok() && failures++ == 0) std::fprintf(stderr, "connections_bench: %s\n", got.error().message().c_str());
      }
    }
  };
  auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> pool;
  for (int t = 1; t < threads; ++t) pool.emplace_back(lookups);
  lookups();
  for (auto& t : pool) t.join();
  double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  if (failures > 0) return 1;
  std::set<int> ports;
  for (const auto& r : testnet::requests()) {
    if (r.host == "api.github.com") ports.insert(r.remotePort);
  }
  std::printf("%d requests on %d thread(s), %zu connections, %.3f ms per four lookups of a thread, %.1f ms in all\n",
              rounds * 4 * threads, threads, ports.size(), ms / rounds, ms);
  testnet::tearDown();
  return 0;
}
