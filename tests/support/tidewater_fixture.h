// The bundled tidewater module (tests/support/fixtures/tidewater) as a fixture
// repository on the test network: a program with a library package, a
// vendor directory, test-only imports, a LICENSE and a Markdown README.
#pragma once

#include <cstdint>
#include <string>

#include "testnet.h"

namespace tidewater {

constexpr int64_t kFirstCommit = 1767225600;  // 2026-01-01 00:00:00 UTC
constexpr int64_t kSecondCommit = kFirstCommit + 86400 + 3600;
inline const std::string kGopkg = "github.com/quarnel-demo/tidewater";

/// Copies the module into the work tree, renamed to the module `modulePath`.
void addFiles(testnet::FixtureRepo& repo, const std::string& modulePath = kGopkg);

/// Its GitHub description, licence and README on api.github.com.
void serveMetadata(testnet::FixtureRepo& repo);

/// Serves the release archive of `tag` at https://host/path the way the
/// hoster makes it (one top-level directory `prefix`).
void serveArchive(testnet::FixtureRepo& repo, const std::string& host, const std::string& path,
                  const std::string& tag, const std::string& prefix);

/// The module with the tags v1.0.0 and v1.1.0 (HEAD), published on
/// github.com with its metadata and the archive of v1.1.0.
struct Published {
  testnet::FixtureRepo repo;
  std::string head;
  Published();
};

/// The log of `quarnel pack` of the Published module (as e2e::normalize
/// leaves it) up to the line that starts the download of its archive.
std::string packLogUpToDownload();

}  // namespace tidewater
