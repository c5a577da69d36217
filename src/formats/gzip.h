// Checks that a stream of bytes is complete gzip data (zlib) while it goes
// by, keeping nothing of it: a download is checked as it is written, and
// memory stays flat whatever the size.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/error.h"

namespace quarnel {

/// Feed every piece of the data in order, then ask finish() for the
/// verdict: the data is whole when every member ends with matching
/// checksum and length (bytes after the last member are ignored, as gzip -t
/// ignores them). The verdict does not depend on how the data is cut into
/// pieces. Errors of finish(): "not gzip data: the file is empty", "not
/// gzip data: it begins with %q" (its first 32 bytes), "gzip data cut short
/// after N bytes", "corrupt gzip data: <zlib's reason>". Once the verdict
/// is known, later pieces are only counted. One object per stream, used by
/// one thread at a time.
class GzipCheck {
 public:
  GzipCheck();
  ~GzipCheck();
  GzipCheck(const GzipCheck&) = delete;
  GzipCheck& operator=(const GzipCheck&) = delete;

  void feed(std::string_view data);
  Status finish();

 private:
  struct Inflater;
  void feedMembers(const unsigned char* p, size_t n);
  size_t inflateMember(const unsigned char* p, size_t n);
  void settle(Status result);

  std::unique_ptr<Inflater> inflater_;
  std::string head_;          // the first bytes, until there are enough to judge them
  bool started_ = false;      // the head has been judged and passed on
  bool inMember_ = false;     // a member has begun and not yet ended
  bool pendingMagic_ = false;  // a member ended, then 0x1f: the next byte decides
  bool settled_ = false;      // the verdict is known
  Status result_;
  uint64_t total_ = 0;
};

/// The data of gzip `data` (one or more members) in memory, refused once it
/// would pass `maxBytes`: "gzip data larger than <maxBytes> bytes",
/// "corrupt gzip data: <zlib's reason>", "gzip data cut short".
Result<std::string> gunzipBounded(std::string_view data, size_t maxBytes);

}  // namespace quarnel
