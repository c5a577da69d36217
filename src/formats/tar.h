// A streaming reader of tar archives (ustar, GNU long names, pax paths):
// fed the archive's bytes in pieces of any size, it hands over the content
// of the regular files a caller asks for. Memory stays bounded by the
// members kept. One reader belongs to one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/error.h"

namespace quarnel {

/// Decides from a member's path whether its content is wanted.
using TarWanted = std::function<bool(std::string_view path)>;

/// Receives a wanted member whole; returning false stops the reading.
using TarMember = std::function<bool(std::string_view path, std::string_view content)>;

class TarReader {
 public:
  /// Members longer than `maxMemberBytes` that are wanted are an error
  /// ("<path>: larger than <n> bytes"); so are long names or pax headers
  /// over 1 MiB.
  TarReader(TarWanted wanted, TarMember member, size_t maxMemberBytes);

  /// Reads on. Errors: "tar: <reason>" for a damaged header. After an
  /// error, the end of the archive or a stop, further data is ignored.
  Status feed(std::string_view data);

  /// Whether reading has stopped (the member callback said so, or the
  /// archive's end blocks came).
  bool done() const { return done_; }

 private:
  Status header();
  Status memberEnd();
  std::string currentPath() const;

  TarWanted wanted_;
  TarMember member_;
  size_t maxMemberBytes_;
  std::string block_;        ///< the header being gathered
  uint64_t remaining_ = 0;   ///< data bytes left of the current member
  uint64_t padding_ = 0;     ///< bytes up to the next block after the data
  char type_ = 0;
  bool keep_ = false;        ///< gather the current member's data
  std::string data_;         ///< the gathered data
  std::string name_;         ///< the header's name (prefix joined)
  std::string longName_;     ///< from a GNU 'L' or pax 'x' member, for the next one
  int zeroBlocks_ = 0;
  bool done_ = false;
};

}  // namespace quarnel
