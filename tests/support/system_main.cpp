// The main of every system test. System tests wipe disks, tear down arrays and rewrite /etc, so they run only as root
// in the throw-away machine that tests/support/guest boots, whose kernel command line carries the mark below.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace {

constexpr const char* kGuestMark = "orva.guest=1";
constexpr int kRefused = 2;

bool BootedAsGuest() {
  std::ifstream cmdline("/proc/cmdline");
  for (std::string word; cmdline >> word;) {
    if (word == kGuestMark) return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (!BootedAsGuest()) {
    std::fprintf(stderr,
                 "%s: refusing to run: this machine was not booted as a guest (no %s in /proc/cmdline); "
                 "run it with tests/support/guest\n",
                 argv[0], kGuestMark);
    return kRefused;
  }
  if (geteuid() != 0) {
    std::fprintf(stderr, "%s: refusing to run: system tests need root\n", argv[0]);
    return kRefused;
  }
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
