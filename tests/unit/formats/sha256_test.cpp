/*
 * Checks SHA-256 through both interfaces: sha256Hex over the whole data, and a Sha256 object fed
 * by update and read with hexDigest.
 */
#include "formats/sha256.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quarnel {
namespace {

// The published test vectors, and lengths around the padding boundaries
// (55, 56, 63, 64 bytes), fed whole and in uneven pieces.
TEST(Sha256, KnownDigestsWholeAndInPieces) {
  struct Case {
    std::string data;
    std::string digest;
  };
  // Padding adds one byte and an eight-byte length: 55 bytes fill a 64-byte block exactly, while
  // 56 need a second one.
  const std::vector<Case> cases = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
      {std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
      {std::string(63, 'a'), "7d3e74a05d7db15bce4ad9ec0658ea98e3f06eeecf16b4c6fff2da457ddc2f34"},
      {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.data.size());
    EXPECT_EQ(sha256Hex(c.data), c.digest);
    Sha256 pieces;
    size_t at = 0;
    // Steps run 1, 4, 13, 40, 24, 73 and stay within 1 to 97, so the loop always advances. Empty
    // data gets no update at all.
    for (size_t step = 1; at < c.data.size(); step = step * 3 % 97 + 1) {
      pieces.update(std::string_view(c.data).substr(at, step));
      at += step;
    }
    EXPECT_EQ(pieces.hexDigest(), c.digest);
  }
}

}  // namespace
}  // namespace quarnel
