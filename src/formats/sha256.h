// SHA-256 over data that arrives in pieces, for checking downloaded and
// local metadata against the digests a repository publishes.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace quarnel {

/// An incremental SHA-256: update() any number of times, then hexDigest().
struct Sha256 {
  std::array<uint32_t, 8> state{0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  std::array<unsigned char, 64> block{};
  size_t blockUsed = 0;
  uint64_t totalBytes = 0;

  void update(std::string_view data);
  /// The digest in lower-case hex; the object is spent afterwards.
  std::string hexDigest();
};

/// The SHA-256 of `data` in lower-case hex.
std::string sha256Hex(std::string_view data);

}  // namespace quarnel
