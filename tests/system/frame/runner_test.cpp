// Commands run through the runner are in the system log, with their output and errors.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include <orva/storage/support.h>

namespace {

constexpr const char* kSyslog = "/var/log/syslog";

// Whether a line of the system log holds the text, waiting a little for the log daemon.
bool LoggedSoon(const std::string& text) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  do {
    std::ifstream log(kSyslog);
    for (std::string line; std::getline(log, line);) {
      if (line.find(text) != std::string::npos) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  } while (std::chrono::steady_clock::now() < deadline);
  return false;
}

TEST(Runner, ACommandIsInTheSystemLog) {
  const std::string token = "runner-" + std::to_string(getpid());
  EXPECT_EQ(ORVAStgCoreSpaceExecl("/bin/echo", token.c_str(), nullptr), 0);
  EXPECT_TRUE(LoggedSoon("SpaceCommand:command=\"/bin/echo " + token + "\" Error=\"" + token + " \""));
}

TEST(Runner, AFailingToolIsLoggedWithItsErrors) {
  const std::string missing = "/dev/md" + std::to_string(100 + getpid() % 100);
  EXPECT_NE(ORVAStgCoreSpaceExecl("/sbin/mdadm", "-S", missing.c_str(), nullptr), 0);
  EXPECT_TRUE(LoggedSoon("SpaceCommand:command=\"/sbin/mdadm -S " + missing + "\" Error=\"mdadm: "));
}

}  // namespace
