/*
 * Collects what a spec needs, renders it as text and writes it to disk. specInputsOf gathers and
 * converts the values without any I/O of its own, while writeSpec looks up the metadata that it
 * needs. The file is opened first, so a directory that cannot be written to ends the call before
 * the lookup.
 */
#include "pack/spec_file.h"

#include "metadata.h"
#include "platform/fs.h"
#include "platform/log.h"

namespace quarnel {

SpecInputs specInputsOf(const PackageNames& names, packageType pkgType, const upstream& u,
                        const ModuleMetadata& m) {
  SpecInputs in;
  in.names = names;
  in.pkgType = pkgType;
  in.version = u.version;
  in.deps = convertDependenciesToRPM(u.repoDeps);
  in.summary = m.summary;
  in.longdesc = convertLongDescriptionForRPM(m.longDescription);
  in.license = m.license;
  in.source = sourceLines(
      SourceFacts{m.forge, m.owner, m.repo, u.tag, u.version, u.isRelease, u.hasRelease, u.compression});
  return in;
}

Status writeSpec(const std::string& dir, const PackageNames& names, packageType pkgType, const upstream& u) {
  std::string path = joinPath(dir, names.fennacreSrc + ".spec");
  // Truncates, so an existing spec of this name is already empty during the metadata lookup.
  auto file = createTruncate(path, 0666);
  if (!file) return file.error();

  auto metadata = lookUpMetadata(names.gopkg, u);
  if (!metadata) return metadata.error();
  std::string text = specText(specInputsOf(names, pkgType, u, *metadata));
  // Only a message: the spec is still written for a program package.
  if (pkgType == packageType::program) logf("Nothing to do for program package.\n");

  if (Status err = writeAll(file->fd, path, text)) return err;
  // Closed by hand because the destructor would drop an error that shows up only at close.
  return file->close(path);
}

}  // namespace quarnel
