// Error values and results: fallible functions return one of these, never throw.
#pragma once

#include <fmt/format.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace quarnel {

/// An error: this layer's text, an optional wrapped cause, and for named
/// errors an identity that survives copying.
struct Error {
  std::string text;
  std::shared_ptr<const Error> cause;
  const void* identity = nullptr;  ///< set only on named errors
  int sysErrno = 0;                ///< errno of a failed system call, or 0

  /// The whole chain as the tool prints it: "context: cause: ...".
  std::string message() const;
};

/// Success, or an error. A status must be looked at: `ok()` tells which,
/// and `error()`, `*` and `->` reach the error of a failed one (never call
/// them on a success). A caller that drops a failure on purpose (clean-up
/// on a path that already fails) says so with `ignore()`.
///
///   if (auto err = renamePath(from, to); !err.ok()) return wrap("place", *err);
class [[nodiscard]] Status {
 public:
  Status() = default;
  Status(Error error) : error_(std::move(error)) {}

  bool ok() const { return !error_.has_value(); }

  const Error& error() const& { return *error_; }
  Error&& error() && { return std::move(*error_); }
  const Error& operator*() const& { return *error_; }
  const Error* operator->() const { return &*error_; }

  /// Drops the status on purpose.
  void ignore() const {}

 private:
  std::optional<Error> error_;
};

/// An error with the given text.
Error makeError(std::string text);

/// "context: <cause's message>", keeping the cause reachable for identity tests.
Error wrap(std::string_view context, Error cause);

/// A named error value: every copy compares equal to it under isError.
Error namedError(std::string text, const void* identity);

/// Whether `err` or one of its causes carries the identity of `target`.
bool isError(const Error& err, const Error& target);

/// Whether the error chain holds a system error "no such file or directory".
bool isNotExist(const Error& err);

/// A system error in Go's path-error form: "<op> <path>: <reason>".
Error pathError(std::string_view op, std::string_view path, int errnum);

/// A failed system call without a path: "<op>: <reason>", sysErrno set.
Error sysError(std::string_view op, int errnum);

/// The bare reason of a failed system call ("permission denied"), sysErrno
/// set: the cause under a context that names what was tried.
Error errnoError(int errnum);

/// The system's reason text for errno, in lower case as Go prints it.
std::string errnoText(int errnum);

/// A value or an error.
template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::move(value)) {}
  Result(Error error) : v_(std::move(error)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  const Error& error() const { return std::get<1>(v_); }

 private:
  std::variant<T, Error> v_;
};

}  // namespace quarnel

template <>
struct fmt::formatter<quarnel::Error> : fmt::formatter<std::string_view> {
  auto format(const quarnel::Error& e, fmt::format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(e.message(), ctx);
  }
};
