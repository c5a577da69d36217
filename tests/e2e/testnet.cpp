// Placeholder until the test network lands.
#include "testnet.h"

namespace testnet {

// Answers the network interface with fixed values: the calls that would script a server, build a
// repository or run a program do nothing or return empty or default results. Since available() is
// false, a test that begins with REQUIRE_TESTNET() is skipped with the text of skipReason() before
// it reaches a fixture. No state is kept between calls.
bool available() { return false; }
const std::string& skipReason() {
  // Static, because callers get a reference that has to outlive the call.
  static const std::string reason = "the test network is not built yet";
  return reason;
}
const std::string& caFile() {
  static const std::string none;
  return none;
}
// The lookup is exact, so the name must be given in lower case, as the keys are. An absent header
// gives "", just like one sent with an empty value.
std::string Request::header(const std::string& lowerName) const {
  auto it = headers.find(lowerName);
  return it == headers.end() ? "" : it->second;
}
void reset() {}
void serve(const std::string&, const std::string&, Response) {}
void serveFunc(const std::string&, const std::string&, Handler) {}
void serveGitRepo(const std::string&, const std::string&, const std::string&) {}
void serveGoImport(const std::string&, const std::string&, const std::string&, const std::string&) {}
void serveGitHubRepo(const GitHubRepoFixture&) {}
std::vector<Request> requests() { return {}; }
FixtureRepo::FixtureRepo() {}
FixtureRepo::~FixtureRepo() {}
void FixtureRepo::write(const std::string&, const std::string&) {}
void FixtureRepo::remove(const std::string&) {}
void FixtureRepo::symlink(const std::string&, const std::string&) {}
std::string FixtureRepo::commit(const std::string&, int64_t) { return ""; }
void FixtureRepo::tag(const std::string&) {}
void FixtureRepo::branch(const std::string&) {}
void FixtureRepo::checkout(const std::string&) {}
std::string FixtureRepo::git(const std::vector<std::string>&) { return ""; }
void FixtureRepo::publish(const std::string&, const std::string&) {}
std::vector<std::string> RunResult::files() const { return {}; }
std::string RunResult::readFile(const std::string&) const { return ""; }
RunResult runQuarnel(const std::vector<std::string>&, const RunOptions&) { return {}; }
std::string maskTimestamps(const std::string& text) { return text; }
std::string makeTempDir() { return "/tmp"; }
std::string readFile(const std::string&) { return ""; }
void writeFile(const std::string&, const std::string&) {}

}  // namespace testnet
