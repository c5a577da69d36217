#include "platform/psl.h"

#include <libpsl.h>

namespace quarnel {

namespace {

// The newest list available (the system's data file or the one built into
// libpsl), loaded on first use so that runs which never ask stay fast.
const psl_ctx_t* suffixList() {
  static const psl_ctx_t* ctx = [] {
    const psl_ctx_t* latest = psl_latest(nullptr);
    return latest != nullptr ? latest : psl_builtin();
  }();
  return ctx;
}

std::string lastLabel(std::string_view host) {
  auto dot = host.rfind('.');
  return std::string(dot == std::string_view::npos ? host : host.substr(dot + 1));
}

}  // namespace

std::string publicSuffix(std::string_view host) {
  const psl_ctx_t* ctx = suffixList();
  if (ctx == nullptr || host.empty()) return lastLabel(host);
  std::string h(host);
  // Without a matching rule libpsl applies the implicit "*" rule, which
  // yields the last label, as wanted.
  const char* suffix = psl_unregistrable_domain(ctx, h.c_str());
  return suffix != nullptr ? std::string(suffix) : lastLabel(host);
}

}  // namespace quarnel
