#include "platform/psl.h"

#include <libpsl.h>  // types only: the functions come from dlopen

#include "platform/log.h"
#include "platform/shared_library.h"

namespace quarnel {

namespace {

// libpsl is opened on first use, not linked: with the libraries it links
// (idn2, unistring) it costs about a millisecond of every start, and only
// a run with an unknown hoster asks for a public suffix.
constexpr const char* kPslLibrary = "libpsl.so.5";

struct PslApi {
  decltype(&::psl_latest) latest = nullptr;
  decltype(&::psl_builtin) builtin = nullptr;
  decltype(&::psl_unregistrable_domain) unregistrableDomain = nullptr;
};

struct SuffixList {
  PslApi api;
  const psl_ctx_t* ctx = nullptr;  // null: no list, every suffix is the last label
};

// The newest list available (the system's data file or the one built into
// libpsl). A library that cannot be loaded is said once, in the log.
SuffixList loadSuffixList() {
  SuffixList list;
  std::string error;
  void* library = openSharedLibrary(kPslLibrary, error);
  PslApi& a = list.api;
  if (library == nullptr || !bindSymbol(library, "psl_latest", a.latest, error) ||
      !bindSymbol(library, "psl_builtin", a.builtin, error) ||
      !bindSymbol(library, "psl_unregistrable_domain", a.unregistrableDomain, error)) {
    logLine("cannot load " + std::string(kPslLibrary) + ": " + error +
            "; public suffixes are taken to be the last label");
    return list;
  }
  const psl_ctx_t* latest = a.latest(nullptr);
  list.ctx = latest != nullptr ? latest : a.builtin();
  return list;
}

// Loaded on the first call, from whichever thread.
const SuffixList& suffixList() {
  static const SuffixList list = loadSuffixList();
  return list;
}

std::string lastLabel(std::string_view host) {
  auto dot = host.rfind('.');
  return std::string(dot == std::string_view::npos ? host : host.substr(dot + 1));
}

}  // namespace

std::string publicSuffix(std::string_view host) {
  const SuffixList& list = suffixList();
  if (list.ctx == nullptr || host.empty()) return lastLabel(host);
  std::string h(host);
  // Without a matching rule libpsl applies the implicit "*" rule, which
  // yields the last label, as wanted.
  const char* suffix = list.api.unregistrableDomain(list.ctx, h.c_str());
  return suffix != nullptr ? std::string(suffix) : lastLabel(host);
}

}  // namespace quarnel
