#include "source/vendor_archive.h"

#include "platform/fs.h"
#include "platform/process.h"
#include "source/tar_xz.h"

namespace quarnel {

namespace {

constexpr std::string_view kModulesTxt = "vendor/modules.txt";

// Appends `rel` (unless it is `skipped`) and, for a directory, everything
// below it, depth first.
Status addTree(const std::string& dir, const std::string& rel, std::string_view skipped,
               std::vector<std::string>& out) {
  auto info = statPath(dir + "/" + rel, false);
  if (!info) return info.error();
  if (rel != skipped) out.push_back(rel);
  if (info->kind != EntryKind::directory) return {};
  auto names = listDir(dir + "/" + rel);
  if (!names) return names.error();
  for (const std::string& name : *names) {
    if (auto err = addTree(dir, rel + "/" + name, skipped, out); !err.ok()) return err;
  }
  return {};
}

}  // namespace

Result<std::vector<std::string>> vendorArchiveMembers(const std::string& dir, const std::vector<std::string>& roots) {
  std::vector<std::string> out;
  // Anything but a file keeps its place among the others.
  auto modulesTxt = statPath(dir + "/" + std::string(kModulesTxt), false);
  const bool first = modulesTxt && modulesTxt->kind == EntryKind::regular;
  if (first) out.emplace_back(kModulesTxt);
  for (const std::string& root : roots) {
    if (auto err = addTree(dir, root, first ? kModulesTxt : "", out); !err.ok()) return *err;
  }
  return out;
}

Status writeVendorArchive(const std::string& dir, const std::vector<std::string>& roots, int64_t mtime,
                          const std::string& listFile, const std::string& output) {
  auto members = vendorArchiveMembers(dir, roots);
  if (!members) return members.error();
  std::string list;
  for (const std::string& m : *members) list += m + '\0';
  {
    auto f = createTruncate(listFile, 0600);
    if (!f) return f.error();
    if (auto err = writeAll(f->fd, listFile, list); !err.ok()) return err;
    if (auto err = f->close(listFile); !err.ok()) return err;
  }
  // Names taken from the list as they are: NUL-terminated, never an
  // option, never unquoted; no directory is walked by tar itself.
  Command tar;
  tar.program = "tar";
  tar.args = {"--mtime=@" + std::to_string(mtime), "--owner=0", "--group=0", "--numeric-owner", "--mode=u=rwX,go=rX",
              "--no-recursion", "--null", "--verbatim-files-from", "--no-unquote", "-T", listFile, "-cf", "-"};
  tar.dir = dir;
  tar.env = environmentWithout({"TAR_OPTIONS"});
  tar.stderrMode = StderrMode::inherit;
  Status written = writeTarXz(tar, output, XzSettings::fixed, "tar");
  removeFile(listFile).ignore();
  return written;
}

}  // namespace quarnel
