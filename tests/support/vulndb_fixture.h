// A Go vulnerability database made by the tests, in the published layout:
// index/db.json, index/modules.json (built from the entries) and
// ID/<id>.json, served over the test network or written as a directory
// for a file:// URL.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "testnet.h"

namespace vulndbfix {

/// The host the database is served on.
inline constexpr const char* kHost = "vuln.example.test";

/// The database's documents by path ("index/db.json", "ID/GO-2026-0001.json").
using Documents = std::map<std::string, std::string>;

/// The documents of a database holding `entries` (OSV JSON texts), its
/// db.json modified at `modified`; modules.json lists every module of every
/// element, in sorted order, with each entry once.
Documents databaseOf(const std::vector<std::string>& entries, const std::string& modified);

/// Serves `docs` at https://vuln.example.test/ with an ETag (a matching
/// If-None-Match gets 304) and "Cache-Control: no-cache". With `gzip`, a
/// request that accepts gzip gets the body compressed, with
/// "Content-Encoding: gzip". Other paths answer the network's 404.
void serveDatabase(const Documents& docs, bool gzip = false);

/// Writes `docs` below `dir` (made when missing).
void writeDatabase(const Documents& docs, const std::string& dir);

/// The database URL of the served copy.
inline std::string url() { return std::string("https://") + kHost; }

}  // namespace vulndbfix
