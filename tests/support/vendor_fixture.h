// A program whose dependencies come from the test network's Go module
// proxy, for `pack -vendor`: go.sum made by the real go command.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "testnet.h"

namespace vendorfix {

/// The reference text of data/licenses/<id>.txt with its fields filled.
std::string licenseText(const std::string& id);

/// Serves the program's dependencies on the proxy:
///   example.test/greet v1.2.0                 LICENSE (MIT)
///   example.test/Caps v1.0.0-rc.1             LICENSE (Apache-2.0 without its appendix), NOTICE
///   example.test/pseudo v0.0.0-20210101120000-abcdef123456
///                                             LICENCE (BSD-3-Clause), "NOTICE 50% [a] $b.txt"
///   example.test/nolicense v1.0.0             no licence file
///   example.test/yaml v1.3.0                  LICENSE: an MIT text and the Apache notice
///   example.test/onlyreq v1.1.0               required, no package used
void serveDependencies();

/// Newer versions for overrides, on top of serveDependencies:
///   example.test/greet v1.3.0      Word() "greet-1.3", requires nolicense v1.1.0
///   example.test/greet v1.4.0      Word() "greet-1.4", requires nolicense v1.1.0
///   example.test/nolicense v1.1.0  no licence file
void serveNewerGreet();

/// The program github.com/owner/tool (main package at the root, a test,
/// LICENSE, README.md, a go.work, example.test/local replaced by
/// ./third_party/local),
/// its go.sum made by `go mod tidy` against the proxy, committed at
/// `commitTime` and published on github.com with its GitHub metadata.
/// It prints "tool: hello greet caps pseudo nolicense local yaml".
void publishProgram(testnet::FixtureRepo& repo, int64_t commitTime = 1700000000);

/// The environment quarnel runs with: GOPROXY at the proxy, GOSUMDB off,
/// GOMODCACHE `modCache` (made fresh when empty).
std::vector<std::string> runEnv(const std::string& modCache = "");

/// What the program prints with example.test/greet v1.3.0.
inline constexpr const char* kProgramOutputGreet13 = "tool: hello greet-1.3 caps pseudo nolicense local yaml\n";

/// What the program prints.
inline constexpr const char* kProgramOutput = "tool: hello greet caps pseudo nolicense local yaml\n";

}  // namespace vendorfix
