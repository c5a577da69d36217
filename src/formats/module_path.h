// Module and import paths as Go reads them: the last element, the
// major-version suffix ("/v2", and gopkg.in's ".v2"), the name go install
// gives a command. Beside them the spec file's %{_name} rule, which reads
// version elements differently on purpose (upstreamNameOf). Pure
// functions, safe from any thread.
#pragma once

#include <string>
#include <string_view>

namespace quarnel {

/// The text after the last "/" (all of it when there is none).
std::string_view lastPathElement(std::string_view path);

/// Go's major-version element: "v" and a number of at least 2 without a
/// leading zero ("v2", "v17"; not "v0", "v1", "v02", "v2x").
bool isMajorVersionElement(std::string_view element);

/// The major version a module path names: N of a final "/vN" element
/// (isMajorVersionElement), or of gopkg.in's final ".vN" (N without a
/// leading zero, any N); 0 when it names none or N is out of range.
int importPathMajor(std::string_view modulePath);

/// Whether go.mod's `modulePath` is `importPath` itself or it with a major
/// version element after it ("<importPath>/vN").
bool modulePathMatches(std::string_view modulePath, std::string_view importPath);

/// The file name go install gives the command of `importPath`: its last
/// element, or the one before when the last is a major-version element
/// ("example.com/tool/v2" -> "tool"; a path of one element stays).
std::string installedName(std::string_view importPath);

/// The spec file's %{_name}: the last element of `gopkg`, or the one
/// before when the last is "v" and digits only (any: "v0", "v1", "v02" as
/// well as "v2"). Not Go's rule (installedName): this one names the
/// upstream project in spec files that packagers already have, and the
/// spec files it wrote stay as they are.
std::string upstreamNameOf(std::string_view gopkg);

}  // namespace quarnel
