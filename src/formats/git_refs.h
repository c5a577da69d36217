// The ref lists a git server sends over HTTP, in each of their three forms:
// the smart protocol's first answer (a version 2 capability list, or a
// version 0/1 advertisement of every ref), the answer to a version 2
// ls-refs command, and the plain "<hash>\t<ref>" lines of static hosting.
//
// A ref list is outside input. Bounds: a pkt-line is at most 65520 bytes,
// at most kMaxListedRefs refs are kept. Hashes must be 40 (SHA-1) or 64
// (SHA-256) lower-case hex digits, or the list is an error; a ref whose
// name git itself would refuse (control characters, blanks, "..", "~^:?*[\",
// "@{", a component beginning with "." or ending with ".lock") is passed
// over, as git passes it over. Only the refs a caller asks for by prefix
// are kept; peeled "^{}" entries are never kept.
//
// Errors read "invalid ref list: <what>" (or "remote error: <text>" for the
// server's own ERR line, control characters removed).
//
// Threads: pure functions, safe from any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"

namespace quarnel {

/// The most refs one list may keep after filtering by prefix.
constexpr size_t kMaxListedRefs = 100000;

/// One ref as the server listed it.
struct GitRef {
  std::string hash;  ///< the object name (for an annotated tag: the tag object's)
  std::string name;  ///< the full name: "refs/tags/v1.2.0", "HEAD"
  bool operator==(const GitRef&) const = default;
};

/// What the first smart answer says.
struct GitAdvertisement {
  int version = 0;            ///< 2, 1 or 0
  bool lsRefs = false;        ///< version 2: the server offers ls-refs
  std::string objectFormat;   ///< version 2: "sha1" unless it names another
  std::vector<GitRef> refs;   ///< version 0/1: the refs kept
};

/// Whether `name` is one git would accept as a ref name ("HEAD" included).
bool isValidRefName(std::string_view name);

/// Whether `hash` is 40 or 64 lower-case hex digits.
bool isValidObjectName(std::string_view hash);

/// Reads the body of `GET <repo>/info/refs?service=git-upload-pack` from a
/// smart server: an optional "# service=git-upload-pack" packet and flush,
/// then either "version 2" and its capabilities up to a flush, or (version
/// 0, or "version 1" first) the refs, capabilities after a NUL on the first
/// only, up to a flush. An empty repository's "<zero id> capabilities^{}"
/// lists nothing. Keeps the refs whose names begin with one of `prefixes`.
Result<GitAdvertisement> readGitAdvertisement(std::string_view body, const std::vector<std::string>& prefixes);

/// Reads the answer to a version 2 ls-refs command: "<hash> <name>" lines
/// with optional attributes after a blank, up to a flush. Keeps the refs
/// whose names begin with one of `prefixes` (the server was asked for them
/// only, but need not obey).
Result<std::vector<GitRef>> readLsRefsAnswer(std::string_view body, const std::vector<std::string>& prefixes);

/// Reads a static host's info/refs file: "<hash>\t<name>" lines. Keeps the
/// refs whose names begin with one of `prefixes`.
Result<std::vector<GitRef>> readDumbRefs(std::string_view body, const std::vector<std::string>& prefixes);

/// The target of a static host's HEAD file: "ref: <name>" gives the name,
/// a bare hash gives itself; an error for anything else.
Result<GitRef> readDumbHead(std::string_view body);

/// One pkt-line holding `payload` ("0009done\n" for "done\n"); the payload
/// must be at most 65516 bytes. The flush packet is "0000", the delimiter
/// "0001".
std::string pktLine(std::string_view payload);

}  // namespace quarnel
