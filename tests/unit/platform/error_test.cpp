/*
 * Checks that wrapped errors read from the outermost context inwards, and that a named error is
 * still recognised after copying and wrapping.
 */
#include "platform/error.h"

#include <gtest/gtest.h>

namespace quarnel {
namespace {

TEST(Error, ChainsContextFromTheOutsideIn) {
  Error inner = makeError("response: 404 Not Found");
  Error outer = wrap("tar", wrap("tarball from hoster", inner));
  EXPECT_EQ(outer.message(), "tar: tarball from hoster: response: 404 Not Found");
}

TEST(Error, NamedErrorsAreRecognisedByIdentityNotText) {
  // Static, so its address outlives the errors made with it.
  static const int tag = 0;
  Error named = namedError("unsupported hoster", &tag);
  Error copy = named;
  EXPECT_TRUE(isError(copy, named));
  EXPECT_TRUE(isError(wrap("x", copy), named));
  EXPECT_FALSE(isError(makeError("unsupported hoster"), named));
}

}  // namespace
}  // namespace quarnel
