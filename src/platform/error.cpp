/*
 * Builds error values and searches them. Each wrap adds a layer whose cause points to the error
 * below, so a chain runs from the outermost context to the first failure. message() joins the
 * texts in that order, while isError and isNotExist walk the same chain looking for an identity or
 * an errno.
 */
#include "platform/error.h"

#include <cctype>
#include <cerrno>
#include <cstring>

namespace quarnel {

std::string Error::message() const {
  if (!cause) return text;
  return text + ": " + cause->message();
}

Error makeError(std::string text) { return Error{std::move(text), nullptr, nullptr, 0}; }

// The new layer has no identity and no errno of its own; both are found only by walking the
// causes.
Error wrap(std::string_view context, Error cause) {
  Error e;
  e.text = std::string(context);
  e.cause = std::make_shared<const Error>(std::move(cause));
  return e;
}

Error namedError(std::string text, const void* identity) {
  Error e = makeError(std::move(text));
  e.identity = identity;
  return e;
}

bool isError(const Error& err, const Error& target) {
  // Unnamed errors all have a null identity, so without this test any two of them would match.
  if (target.identity == nullptr) return false;
  for (const Error* e = &err; e != nullptr; e = e->cause.get()) {
    if (e->identity == target.identity) return true;
  }
  return false;
}

bool isNotExist(const Error& err) {
  for (const Error* e = &err; e != nullptr; e = e->cause.get()) {
    if (e->sysErrno == ENOENT) return true;
  }
  return false;
}

std::string errnoText(int errnum) {
  // Null for a number the C library does not know, which then becomes "errno N".
  const char* desc = strerrordesc_np(errnum);  // thread-safe, unlike strerror
  std::string s = desc != nullptr ? desc : fmt::format("errno {}", errnum);
  // Only the first letter changes: "No such file or directory" becomes "no such file or
  // directory".
  if (!s.empty()) s[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(s[0])));
  return s;
}

Error errnoError(int errnum) {
  Error e = makeError(errnoText(errnum));
  e.sysErrno = errnum;
  return e;
}

// Path and reason share one layer, so sysErrno sits on the returned error itself and there is no
// cause.
Error pathError(std::string_view op, std::string_view path, int errnum) {
  Error e = errnoError(errnum);
  e.text = fmt::format("{} {}: {}", op, path, e.text);
  return e;
}

Error sysError(std::string_view op, int errnum) {
  Error e = errnoError(errnum);
  e.text = fmt::format("{}: {}", op, e.text);
  return e;
}

}  // namespace quarnel
