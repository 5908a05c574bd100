// The main of every unit test program: it enters the sandbox first and runs no test when it cannot.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "support/sandbox.h"
#include "support/syslog_capture.h"

namespace {

// What ctest and the developer see when the machine does not allow the sandbox: not a test failure but a refusal.
constexpr int kNoSandbox = 2;

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  std::string why;
  if (!orva::test::EnterSandbox(&why) || !orva::test::StartSyslogCapture(&why)) {
    std::fprintf(stderr, "%s: cannot enter the test sandbox, so no test runs: %s\n", argv[0], why.c_str());
    return kNoSandbox;
  }
  return RUN_ALL_TESTS();
}
