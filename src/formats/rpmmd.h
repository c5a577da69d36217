// rpm-md repository metadata: the repomd.xml index and the primary metadata
// it names, read with a streaming XML parser (expat) over the streaming
// decoders, so that a primary file of any size is never held whole. Hostile
// metadata is bounded: no document type declarations (so no entities and
// nothing fetched), markup tokens and element texts of bounded size, and
// metadata paths that stay inside the repository.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"

namespace quarnel {

/// One <data> record of repomd.xml.
struct RepomdRecord {
  std::string type{};          ///< "primary", "filelists", ...
  std::string href{};          ///< location href, relative to the repository directory
  std::string checksumType{};  ///< "sha256", ...
  std::string checksum{};      ///< of the file as stored (compressed), lower-case hex
  bool hasBase = false;      ///< the location names another base (xml:base)
};

/// The records of a repomd.xml document. Errors: "repomd.xml: <reason>".
Result<std::vector<RepomdRecord>> parseRepomd(std::string_view xml);

/// The primary record, checked: a clean relative path inside the repository
/// (checkRepositoryPath), no other base, a sha256 checksum.
/// Errors: "repomd.xml: <reason>".
Result<RepomdRecord> primaryRecord(const std::vector<RepomdRecord>& records);

/// Whether a metadata path may be used below a repository directory or URL:
/// relative, no "." or ".." elements, no empty elements, only the characters
/// A-Z a-z 0-9 - . _ ~ + / (so that it needs no escaping in a URL either).
Status checkRepositoryPath(std::string_view path);

/// One dependency entry (<rpm:entry>) of a package.
struct RpmEntry {
  std::string name{};   ///< "go(github.com/a/b)"
  std::string flags{};  ///< "EQ", "GE", ...; "" when unversioned
  std::string epoch{};
  std::string ver{};
  std::string rel{};
};

/// A package of the primary metadata, with the provides kept.
struct RpmPackage {
  std::string name{};
  std::string arch{};
  std::string epoch{};
  std::string version{};
  std::string release{};
  std::vector<RpmEntry> provides{};
};

struct PrimaryReadOptions {
  std::string sha256{};          ///< expected digest of the file as stored, lower-case hex
  std::string providesPrefix{};  ///< only provides whose name starts with this are kept
};

/// Streams the primary metadata in `fd` (gzip, xz, zstd or plain XML, told by
/// its first bytes), calling `onPackage` for each package as it ends. The
/// digest is known only at the end: a mismatch is reported after every
/// package has been seen, so the caller keeps what it got until success.
/// At most 4 GiB of XML are read.
/// Errors: "<name>: <reason>" for the XML, the decoder or the digest
/// ("checksum mismatch: sha256 <got>, repomd.xml says <want>"), or the
/// callback's own error.
Status readPrimary(int fd, const std::string& name, const PrimaryReadOptions& options,
                   const std::function<Status(const RpmPackage&)>& onPackage);

}  // namespace quarnel
