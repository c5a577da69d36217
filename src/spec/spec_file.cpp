/*
 * Turns the facts of one upstream source into a finished spec file on disk. writeSpec drives the
 * run: it opens the target, looks up the metadata, has specInputsOf merge both into one
 * SpecInputs, and writes the text that specText renders from it. A vendored upstream fills
 * in.vendor, a plain one the licence and README lists, and specText branches on in.vendor.
 */
#include "spec/spec_file.h"

#include "formats/rpm_names.h"
#include "metadata/lookup.h"
#include "spec/license_line.h"
#include "platform/format.h"
#include "platform/fs.h"
#include "platform/log.h"
#include "formats/module_path.h"

namespace quarnel {

namespace {

// Where Source0 unpacks: a hoster's archive of the tag into
// "<repository>-<tag without v>", the local tarball into the import path's
// last element.
std::string sourceTopDir(const upstream& u, const ModuleMetadata& m, std::string_view gopkg) {
  if (u.compression != TarballCompression::gz) return std::string(lastPathElement(gopkg));
  std::string repo = m.forge.kind == ForgeKind::none ? m.repo : std::string(lastPathElement(m.forge.path));
  std::string_view tag = u.tag;
  // Strips a single leading "v": repository foo with tag v1.2.3 gives foo-1.2.3, while release-1.2
  // gives foo-release-1.2.
  if (tag.starts_with("v")) tag.remove_prefix(1);
  return repo + "-" + std::string(tag);
}

}  // namespace

SpecInputs specInputsOf(const PackageNames& names, packageType pkgType, const upstream& u,
                        const ModuleMetadata& m) {
  SpecInputs in;
  in.names = names;
  in.pkgType = pkgType;
  in.version = u.version;
  // Paths are cut to their module-like prefix, lowercased and deduplicated: github.com/A/b/c and
  // github.com/A/b/d both become go(github.com/a/b).
  in.deps = convertDependenciesToRPM(u.repoDeps);
  in.summary = m.summary;
  in.longdesc = convertLongDescriptionForRPM(m.longDescription);
  in.license = moduleLicense(names.gopkg, m, u);
  in.source = sourceLines(
      SourceFacts{m.forge, m.owner, m.repo, u.tag, u.version, u.isRelease, u.hasRelease, u.compression});
  if (u.vendored) {
    const VendoredDependencies& v = *u.vendored;
    in.vendor = VendoredSpec{v.modules, v.licenseFiles, v.readmeFiles, sourceTopDir(u, m, names.gopkg),
                             v.programDir, v.overrides, v.commands, v.buildComments, v.leftOut, v.cgo};
  } else {
    // Unset when every matching name is inert, and the %files section then keeps the LICENSE*
    // glob; otherwise the inert names are listed one by one.
    in.licenseFiles = docFilesByName(u.rootDocNames, "LICENSE");
    in.readmeFiles = docFilesByName(u.rootDocNames, "README");
  }
  return in;
}

void warnOfUnnamedDocFiles(const upstream& u, std::string_view gopkg) {
  if (u.vendored) return;  // vendoring warned of its own
  for (const auto& name : u.rootDocNames) {
    if (!rpmInertFileName(name)) {
      logf("WARNING: {} in {} cannot be named in a spec file and is left out", quote(name), gopkg);
    }
  }
}

Status writeSpec(const std::string& dir, const PackageNames& names, packageType pkgType, const upstream& u) {
  std::string path = joinPath(dir, names.fennacreSrc + ".spec");
  auto file = createTruncate(path, 0666);
  if (!file) return file.error();

  auto metadata = lookUpMetadata(names.gopkg, lookupInputsOf(u));
  if (!metadata) return metadata.error();
  warnOfUnnamedDocFiles(u, names.gopkg);
  std::string text = specText(specInputsOf(names, pkgType, u, *metadata));
  if (pkgType == packageType::program && !u.vendored) logf("Nothing to do for program package.\n");

  // The text is complete before the first byte is written, so a failed lookup never leaves a
  // half-written spec.
  if (Status err = writeAll(file->fd, path, text); !err.ok()) return err;
  return file->close(path);
}

LookupInputs lookupInputsOf(const upstream& u) {
  // rr may be null; the lookup then starts from empty inputs.
  if (!u.rr) return {};
  return {u.rr->repo, u.rr->root, u.rr->discoveryPage};
}

}  // namespace quarnel
