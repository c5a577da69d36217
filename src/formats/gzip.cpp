#include "formats/gzip.h"

#include <zlib.h>

#include <algorithm>
#include <vector>

#include "platform/format.h"

namespace quarnel {
namespace {

// Output room for one inflate call; what it holds is thrown away.
constexpr size_t kOutputBytes = 256 * 1024;
// How much of data that is not gzip its error message shows.
constexpr size_t kShownBytes = 32;
// The most input handed to one inflate call (its counts are 32 bits).
constexpr size_t kMaxInflateInput = size_t{1} << 30;

constexpr unsigned char kMagic0 = 0x1f;
constexpr unsigned char kMagic1 = 0x8b;

bool hasGzipMagic(std::string_view data) {
  return data.size() >= 2 && static_cast<unsigned char>(data[0]) == kMagic0 &&
         static_cast<unsigned char>(data[1]) == kMagic1;
}

}  // namespace

// The inflate state, ended with the check.
struct GzipCheck::Inflater {
  z_stream z{};
  bool ready = false;
  std::vector<unsigned char> out = std::vector<unsigned char>(kOutputBytes);
  Inflater() { ready = inflateInit2(&z, 16 + MAX_WBITS) == Z_OK; }  // 16: gzip wrapper only
  ~Inflater() {
    if (ready) inflateEnd(&z);
  }
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;
};

GzipCheck::GzipCheck() : inflater_(std::make_unique<Inflater>()) {
  if (!inflater_->ready) settle(makeError("corrupt gzip data: cannot start zlib"));
}

GzipCheck::~GzipCheck() = default;

void GzipCheck::settle(Status result) {
  settled_ = true;
  result_ = std::move(result);
}

void GzipCheck::feed(std::string_view data) {
  total_ += data.size();
  if (settled_ || data.empty()) return;
  if (!started_) {
    // The head is judged once there is enough of it to show.
    const size_t taken = std::min(data.size(), kShownBytes - head_.size());
    head_.append(data.substr(0, taken));
    if (head_.size() < kShownBytes) return;
    started_ = true;
    if (!hasGzipMagic(head_)) {
      settle(makeError("not gzip data: it begins with " + quote(head_)));
      return;
    }
    feedMembers(reinterpret_cast<const unsigned char*>(head_.data()), head_.size());
    data.remove_prefix(taken);
  }
  feedMembers(reinterpret_cast<const unsigned char*>(data.data()), data.size());
}

// Inflates from `p` until the input is used up, the member ends or the data
// proves corrupt; returns how many bytes were used.
size_t GzipCheck::inflateMember(const unsigned char* p, size_t n) {
  z_stream& z = inflater_->z;
  z.next_in = const_cast<unsigned char*>(p);
  z.avail_in = static_cast<uInt>(std::min(n, kMaxInflateInput));
  const size_t given = z.avail_in;
  while (z.avail_in > 0) {
    z.next_out = inflater_->out.data();
    z.avail_out = static_cast<uInt>(inflater_->out.size());
    int rc = inflate(&z, Z_NO_FLUSH);
    if (rc == Z_STREAM_END) {
      inMember_ = false;
      inflateReset(&z);
      break;
    }
    if (rc != Z_OK && rc != Z_BUF_ERROR) {
      settle(makeError(std::string("corrupt gzip data: ") + (z.msg ? z.msg : "inflate failed")));
      break;
    }
  }
  return given - z.avail_in;
}

void GzipCheck::feedMembers(const unsigned char* p, size_t n) {
  while (n > 0 && !settled_) {
    if (!inMember_) {
      // What follows a complete member is another member or ignored: the
      // two magic bytes decide, even when a piece ends between them.
      if (pendingMagic_) {
        pendingMagic_ = false;
        if (p[0] != kMagic1) {
          settle(Status());
          return;
        }
        inMember_ = true;
        inflateMember(&kMagic0, 1);
      } else if (p[0] != kMagic0) {
        settle(Status());
        return;
      } else if (n == 1) {
        pendingMagic_ = true;
        return;
      } else if (p[1] != kMagic1) {
        settle(Status());
        return;
      } else {
        inMember_ = true;
      }
    }
    const size_t used = inflateMember(p, n);
    p += used;
    n -= used;
  }
}

Status GzipCheck::finish() {
  if (!started_ && !settled_) {
    if (total_ == 0) return makeError("not gzip data: the file is empty");
    started_ = true;
    if (!hasGzipMagic(head_)) return makeError("not gzip data: it begins with " + quote(head_));
    feedMembers(reinterpret_cast<const unsigned char*>(head_.data()), head_.size());
  }
  if (settled_) return result_;
  // A member begun, or the first magic byte of one, with nothing after it.
  if (inMember_ || pendingMagic_) return makeError("gzip data cut short after " + std::to_string(total_) + " bytes");
  return {};
}

Result<std::string> gunzipBounded(std::string_view data, size_t maxBytes) {
  z_stream z{};
  if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) return makeError("corrupt gzip data: cannot start zlib");
  std::string out;
  std::vector<unsigned char> room(kOutputBytes);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(std::min(data.size(), kMaxInflateInput));
  Status result;
  while (true) {
    z.next_out = room.data();
    z.avail_out = static_cast<uInt>(room.size());
    int rc = inflate(&z, Z_NO_FLUSH);
    out.append(reinterpret_cast<const char*>(room.data()), room.size() - z.avail_out);
    if (out.size() > maxBytes) {
      result = makeError(fmt::format("gzip data larger than {} bytes", maxBytes));
      break;
    }
    if (rc == Z_STREAM_END) {
      // Another member may follow, as gzip writes them when concatenated.
      if (z.avail_in == 0 || !hasGzipMagic(std::string_view(reinterpret_cast<const char*>(z.next_in), z.avail_in))) break;
      inflateReset(&z);
      continue;
    }
    if (rc == Z_BUF_ERROR && (z.avail_in == 0 || z.avail_out == room.size())) {
      result = makeError("gzip data cut short");
      break;
    }
    if (rc != Z_OK && rc != Z_BUF_ERROR) {
      result = makeError(fmt::format("corrupt gzip data: {}", z.msg != nullptr ? z.msg : "inflate failed"));
      break;
    }
  }
  inflateEnd(&z);
  if (!result.ok()) return *result;
  return out;
}

}  // namespace quarnel
