// Benchmark of the HTTPS client's connection reuse (not a test: it prints
// numbers): the cost of a run's API lookups, four requests to one host, as
// one process makes them on the hermetic test network, and how many
// connections they took.
// Usage: connections_bench [rounds]   (default: 250)
#include <chrono>
#include <cstdio>
#include <set>
#include <string>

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
  testnet::serve("api.github.com", "/repos/o/r", {.body = "{}"});
  auto start = std::chrono::steady_clock::now();
  for (int round = 0; round < rounds; ++round) {
    for (int lookup = 0; lookup < 4; ++lookup) {
      auto got = quarnel::httpGet({.url = "https://api.github.com/repos/o/r"});
      if (!got.ok()) {
        std::fprintf(stderr, "connections_bench: %s\n", got.error().message().c_str());
        return 1;
      }
    }
  }
  double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  std::set<int> ports;
  for (const auto& r : testnet::requests()) {
    if (r.host == "api.github.com") ports.insert(r.remotePort);
  }
  std::printf("%d requests, %zu connections, %.3f ms per four lookups\n", rounds * 4, ports.size(), ms / rounds);
  testnet::tearDown();
  return 0;
}
