/*
 * Reads one tar member by feeding the output of decompressStream to a TarReader, and ends the
 * decompression early with a marker error that feedArchive then turns back into success.
 */
#include "formats/archive_member.h"

#include "formats/decompress.h"
#include "platform/fs.h"

namespace quarnel {

namespace {

// Stops the decompression once the member is read.
const Error& stopReading() {
  static const int identity = 0;
  static const Error stop = namedError("member read", &identity);
  return stop;
}

}  // namespace

Status feedArchive(int fd, const std::string& path, TarReader& reader) {
  Status status = decompressStream(
      fd, path, [](std::string_view) -> Status { return {}; },
      [&reader](std::string_view data) -> Status {
        if (auto err = reader.feed(data); !err.ok()) return err;
        // Checked after each piece, so at most the rest of the current piece is decoded
        // needlessly.
        if (reader.done()) return stopReading();
        return {};
      });
  if (status.ok() || isError(*status, stopReading())) return {};
  // Read errors name the file already; the format's own do not.
  if (status->message().find(path) == std::string::npos) return wrap(path, *status);
  return status;
}

Result<ArchiveMemberRead> readMemberOfArchive(const std::string& path, const TarWanted& wanted, size_t maxBytes) {
  auto fd = openRead(path);
  if (!fd) return fd.error();
  ArchiveMemberRead out;
  TarReader reader(
      wanted,
      [&out](std::string_view, std::string_view content) {
        out.found = true;
        // Copied, because the result outlives the view passed to the callback.
        out.content = std::string(content);
        return false;
      },
      maxBytes);
  // An archive that ends without a match is no error; `found` stays false.
  if (auto err = feedArchive(fd->fd, path, reader); !err.ok()) return *err;
  return out;
}

}  // namespace quarnel
