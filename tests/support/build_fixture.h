// A vendored program for `quarnel build`: three commands named by
// upstream's release configuration, one bundled module from the test
// network's Go module proxy, a test that go runs in %check. Used by the
// end-to-end tests of build and by the demo.
#pragma once

#include <string>

#include "testnet.h"

namespace buildfix {

/// The program's import path.
inline constexpr const char* kTrioGopkg = "github.com/owner/trio";

/// Publishes github.com/owner/trio v1.0.0 (git repository, release archive,
/// GitHub metadata) and serves its dependency example.test/greet v1.2.0
/// (and what vendorfix::serveDependencies serves). The commands trio,
/// trioctl and triod (cmd/trio, cmd/ctl, cmd/daemon, built as the release
/// configuration names them) print "<name> <version> greet" with
/// `--version`, their version stamped by the configuration's ldflags.
void publishTrio(testnet::FixtureRepo& repo);

/// What `<command> --version` prints for the packaged release.
std::string trioVersionLine(const std::string& command);

}  // namespace buildfix
