// The one decision of the License line: the forge first, then the licence
// files (logged), then TODO; a failed lookup named only where it leaves TODO.
#include "spec/license_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.h"

namespace quarnel {
namespace {

TEST(ModuleLicense, ForgeThenLicenceFilesThenTodo) {
  struct Case {
    std::string name;
    std::string forge;     ///< ModuleMetadata::license
    std::string failure;   ///< ModuleMetadata::licenseFailure
    std::string detected;  ///< upstream::detectedLicense, found in "LICENSE"
    std::string want;
    std::vector<std::string> log;
  };
  const std::vector<Case> cases = {
      {"the forge's answer wins", "MIT", "", "BSD-3-Clause", "MIT", {}},
      {"no answer: the licence files", "TODO", "", "BSD-3-Clause", "BSD-3-Clause",
       {"Detected license BSD-3-Clause in LICENSE"}},
      {"an empty answer is none", "", "", "ISC", "ISC", {"Detected license ISC in LICENSE"}},
      {"a failure the files make good is not named", "TODO", "response: 500", "ISC", "ISC",
       {"Detected license ISC in LICENSE"}},
      {"a failure that leaves TODO is named", "TODO", "response: 500", "", "TODO",
       {"Could not determine license for \"example.test/m\": response: 500"}},
      {"nothing at all", "TODO", "", "", "TODO", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ModuleMetadata m;
    m.license = c.forge;
    m.licenseFailure = c.failure;
    upstream u;
    u.detectedLicense = c.detected;
    // The file name is set even in cases where no licence was detected, so those cases show that
    // the decision rests on detectedLicense and not on the presence of a file name.
    u.detectedLicenseFiles = "LICENSE";
    // The capture has to start before the call and be finished before the log is compared, since
    // the messages go to stderr.
    test::StderrCapture capture;
    const std::string got = moduleLicense("example.test/m", m, u);
    std::vector<std::string> log = test::logLines(capture.finish());
    EXPECT_EQ(got, c.want);
    EXPECT_EQ(log, c.log);
  }
}

TEST(LicenseLineExpression, BundledModulesJoinWithAnd) {
  const std::vector<BundledModule> bundled = {{"a.test/x", "v1.0.0", "MIT", {"LICENSE"}},
                                              {"a.test/y", "v1.0.0", "", {}}};
  // A null pointer stands for a spec without bundled modules, and the main licence is then the
  // whole expression.
  EXPECT_EQ(licenseLineExpression("Apache-2.0", nullptr), "Apache-2.0");
  EXPECT_EQ(licenseLineExpression("Apache-2.0", &bundled), "Apache-2.0 AND MIT AND TODO");
}

}  // namespace
}  // namespace quarnel
