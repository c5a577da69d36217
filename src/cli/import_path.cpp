/*
 * Works on the text of an import path alone: one function removes a leading scheme, the other
 * recognises a "path@version" argument and words the advice for it.
 */
#include "cli/import_path.h"

#include "platform/format.h"
#include "vcs/vcs.h"

namespace quarnel {

namespace {

bool plainRevisionChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view("._+~^-").find(c) != std::string_view::npos;
}

}  // namespace

std::string versionSuffixHint(std::string_view gopkg) {
  const size_t at = gopkg.find('@');
  // Without "@", or with nothing before it as in "@v1", there is no path to advise on.
  if (at == std::string_view::npos || at == 0) return "";
  const std::string_view path = gopkg.substr(0, at);
  const std::string_view version = gopkg.substr(at + 1);
  // A host first, as in every module path: "user@host/x" is no version.
  if (!invalidImportPathReason(path).empty() || path.substr(0, path.find('/')).find('.') == std::string_view::npos) {
    return "";
  }
  // The version is offered as the value of -git_revision, so an empty one or one that looks like
  // an option gets no hint.
  if (version.empty() || version[0] == '-') return "";
  for (char c : version) {
    if (!plainRevisionChar(c)) return "";
  }
  // Go's version queries that name no revision.
  if (version == "latest" || version == "upgrade" || version == "patch") {
    return fmt::format(" To package the version found from the tags, leave out \"@{}\": {}", version, path);
  }
  return fmt::format(" To package version {0}, use -git_revision={0} {1}", version, path);
}

std::string stripScheme(std::string_view gopkg) {
  for (std::string_view scheme : {"https://", "http://", "git://"}) {
    if (gopkg.starts_with(scheme)) gopkg.remove_prefix(scheme.size());
  }
  return std::string(gopkg);
}

}  // namespace quarnel
