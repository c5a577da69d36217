/*
 * Reads a tar archive as a state machine over 512-byte blocks. feed() consumes, in this order of
 * precedence, the current member's data, its padding, then the next header block; all state lives
 * in the reader, so input may be cut anywhere. header() decides whether the data is gathered, and
 * memberEnd() either stores it as a name for the next member or hands it to the callback. Two zero
 * blocks in a row, a false from the callback or an error set done_, after which input is ignored.
 */
#include "formats/tar.h"

#include <algorithm>

#include "platform/format.h"

namespace quarnel {

namespace {

constexpr size_t kBlock = 512;
constexpr size_t kMaxHeaderMemberBytes = size_t{1} << 20;

// A NUL-terminated field of a header.
std::string_view field(std::string_view block, size_t at, size_t length) {
  // A field filled to its full width has no NUL and is returned whole.
  std::string_view f = block.substr(at, length);
  size_t nul = f.find('\0');
  return nul == std::string_view::npos ? f : f.substr(0, nul);
}

// The size field: octal digits (blanks and NULs around them), or GNU's
// base-256 form with the high bit of the first byte set.
Result<uint64_t> sizeField(std::string_view block) {
  std::string_view f = block.substr(124, 12);
  if (static_cast<unsigned char>(f[0]) & 0x80) {
    uint64_t n = 0;
    for (size_t i = 1; i < f.size(); ++i) {
      // Tested before the shift, which would push the top byte out of the 64 bits.
      if (n >> 56) return makeError("tar: member size out of range");
      n = (n << 8) | static_cast<unsigned char>(f[i]);
    }
    return n;
  }
  uint64_t n = 0;
  bool digits = false;
  for (char c : f) {
    if (c >= '0' && c <= '7') {
      if (n >> 60) return makeError("tar: member size out of range");
      n = n * 8 + static_cast<uint64_t>(c - '0');
      digits = true;
    } else if (c == ' ' || c == '\0') {
      // Blanks before the digits are skipped, and the first one after them ends the number:
      // "00000001274 " gives 700. A field of blanks alone gives 0.
      if (digits) break;
    } else {
      return makeError(fmt::format("tar: invalid size field {}", quote(f)));
    }
  }
  return n;
}

// The "path" record of a pax extended header, "" when it has none.
std::string paxPath(std::string_view records) {
  // Each record is "<length> <key>=<value>\n", and the length counts the whole record, its own
  // digits included. For "16 path=a/b.txt\n" the space is at 2, so 13 bytes follow it and the path
  // is "a/b.txt". A malformed record ends the scan with the path found so far; of several path
  // records the last wins.
  std::string path;
  while (!records.empty()) {
    size_t space = records.find(' ');
    if (space == std::string_view::npos) break;
    size_t length = 0;
    for (char c : records.substr(0, space)) {
      if (c < '0' || c > '9') return path;
      length = length * 10 + static_cast<size_t>(c - '0');
      // Inside the loop, so that a long row of digits cannot overflow `length`.
      if (length > records.size()) return path;
    }
    if (length <= space + 1) return path;
    std::string_view record = records.substr(space + 1, length - space - 1);
    if (!record.empty() && record.back() == '\n') record.remove_suffix(1);
    if (record.substr(0, 5) == "path=") path = std::string(record.substr(5));
    records.remove_prefix(length);
  }
  return path;
}

bool isZeroBlock(std::string_view block) {
  return std::all_of(block.begin(), block.end(), [](char c) { return c == '\0'; });
}

}  // namespace

TarReader::TarReader(TarWanted wanted, TarMember member, size_t maxMemberBytes)
    : wanted_(std::move(wanted)), member_(std::move(member)), maxMemberBytes_(maxMemberBytes) {}

std::string TarReader::currentPath() const { return longName_.empty() ? name_ : longName_; }

Status TarReader::header() {
  if (isZeroBlock(block_)) {
    if (++zeroBlocks_ == 2) done_ = true;
    return {};
  }
  zeroBlocks_ = 0;
  auto size = sizeField(block_);
  if (!size) return size.error();
  type_ = block_[156];
  name_ = std::string(field(block_, 0, 100));
  if (block_.substr(257, 5) == "ustar") {
    std::string_view prefix = field(block_, 345, 155);
    if (!prefix.empty()) name_ = std::string(prefix) + "/" + name_;
  }
  remaining_ = *size;
  // Data is filled up to a whole block: 700 bytes need 324 more, and the outer modulo turns 512
  // into 0 when the size is already a multiple.
  padding_ = (kBlock - *size % kBlock) % kBlock;
  data_.clear();
  if (type_ == 'L' || type_ == 'x') {
    if (*size > kMaxHeaderMemberBytes) return makeError("tar: extended header larger than 1 MiB");
    keep_ = true;
  } else if (type_ == '0' || type_ == '\0' || type_ == '7') {
    // The caller is asked before the size is checked, so a huge member nobody wants is skipped
    // without an error.
    keep_ = wanted_(currentPath());
    if (keep_ && *size > maxMemberBytes_) {
      return makeError(fmt::format("{}: larger than {} bytes", currentPath(), maxMemberBytes_));
    }
  } else {
    keep_ = false;
  }
  // feed() calls memberEnd() only after consuming data, so an empty member has to be finished
  // here.
  if (remaining_ == 0) return memberEnd();
  return {};
}

Status TarReader::memberEnd() {
  if (type_ == 'L') {
    longName_ = std::string(field(data_, 0, data_.size()));
  } else if (type_ == 'x') {
    longName_ = paxPath(data_);
  } else if (type_ == 'g') {
    // A global header changes no name here.
  } else {
    if (keep_ && !member_(currentPath(), data_)) done_ = true;
    // A long name holds for one member, so it is dropped even when that member was not wanted.
    longName_.clear();
  }
  data_.clear();
  keep_ = false;
  return {};
}

Status TarReader::feed(std::string_view data) {
  while (!data.empty() && !done_) {
    if (remaining_ > 0) {
      size_t take = static_cast<size_t>(std::min<uint64_t>(remaining_, data.size()));
      if (keep_) data_.append(data.substr(0, take));
      remaining_ -= take;
      data.remove_prefix(take);
      if (remaining_ == 0) {
        if (auto err = memberEnd(); !err.ok()) {
          done_ = true;
          return err;
        }
      }
    } else if (padding_ > 0) {
      size_t take = static_cast<size_t>(std::min<uint64_t>(padding_, data.size()));
      padding_ -= take;
      data.remove_prefix(take);
    } else {
      size_t take = std::min(kBlock - block_.size(), data.size());
      block_.append(data.substr(0, take));
      data.remove_prefix(take);
      // The header is still incomplete and the input used up; block_ keeps the part for the next
      // call.
      if (block_.size() < kBlock) break;
      Status err = header();
      // Cleared only after header(), which reads its fields from block_.
      block_.clear();
      if (!err.ok()) {
        done_ = true;
        return err;
      }
    }
  }
  return {};
}

}  // namespace quarnel
