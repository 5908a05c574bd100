#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <orva/platform/process.h>

#include "base/file.h"
#include "support/scripted_tool.h"

namespace {

constexpr int kMaxPids = 64;

TEST(ProcAlive, AZombieCountsAsDead) {
  EXPECT_EQ(OLIBCProcAlive(getpid()), 1);
  EXPECT_EQ(OLIBCProcAlive(0), 0);
  EXPECT_EQ(OLIBCProcAlive(-1), 0);

  const pid_t child = fork();
  if (child == 0) {
    pause();
    _exit(0);
  }
  ASSERT_GT(child, 0);
  EXPECT_EQ(OLIBCProcAlive(child), 1);
  ASSERT_EQ(kill(child, SIGKILL), 0);
  siginfo_t info{};
  // Waits until it has ended but leaves it unreaped.
  ASSERT_EQ(waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT), 0);
  EXPECT_EQ(OLIBCProcAlive(child), 0);
  ASSERT_EQ(waitpid(child, nullptr, 0), child);
  EXPECT_EQ(OLIBCProcAlive(child), 0);
}

// A child that runs a program (a copy of sleep), killed and reaped when the owner goes.
class Sleeper {
 public:
  explicit Sleeper(const char* program) : pid_(fork()) {
    if (pid_ == 0) {
      execl(program, program, "60", nullptr);
      _exit(127);
    }
  }
  ~Sleeper() {
    if (pid_ > 0 && kill(pid_, SIGKILL) == 0) waitpid(pid_, nullptr, 0);
  }
  pid_t Pid() const { return pid_; }

 private:
  pid_t pid_;
};

std::vector<pid_t> Ps(const char* path) {
  pid_t pids[kMaxPids];
  const int found = OLIBCPs(path, pids, kMaxPids);
  return found < 0 ? std::vector<pid_t>{-1} : std::vector<pid_t>(pids, pids + found);
}

bool Lists(const std::vector<pid_t>& pids, pid_t pid) { return std::ranges::find(pids, pid) != pids.end(); }

// Right after the fork the child still runs this test program; exec follows soon.
bool FoundWithin(const char* path, pid_t pid) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!Lists(Ps(path), pid)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

TEST(Ps, FindsTheProcessesOfAProgramByItsPathAndTheLinksToIt) {
  const Sleeper sleeper("/bin/sleep");
  ASSERT_GT(sleeper.Pid(), 0);
  ASSERT_TRUE(FoundWithin("/bin/sleep", sleeper.Pid()));
  EXPECT_TRUE(Lists(Ps("/usr/bin/sleep"), sleeper.Pid()));
  EXPECT_EQ(OLIBCIsProcAlive("/bin/sleep"), 1);
  EXPECT_FALSE(Lists(Ps("/bin/true"), sleeper.Pid()));
  EXPECT_EQ(OLIBCIsProcAlive("/tmp/no-such-program"), 0);

  pid_t none[1];
  EXPECT_EQ(OLIBCPs("/bin/sleep", none, 0), 0);
  EXPECT_EQ(OLIBCPs("/bin/sleep", nullptr, 1), -1);
}

// The appliance's path of a program is looked up where this system keeps it: a copy of sleep at /bin/btrfs (in the
// sandbox's overlay, put back as it was when the scripted tool goes) runs as "/sbin/btrfs".
TEST(Ps, LooksUpAnAppliancePathThroughTheAdapterTable) {
  const auto placeholder = orva::test::ScriptTool("/bin/btrfs", "exit 1");
  const auto sleep = orva::ReadFile("/bin/sleep");
  ASSERT_TRUE(sleep && orva::ReplaceFile("/bin/btrfs", *sleep, 0755));

  const Sleeper sleeper("/bin/btrfs");
  ASSERT_GT(sleeper.Pid(), 0);
  ASSERT_TRUE(FoundWithin("/sbin/btrfs", sleeper.Pid()));
  EXPECT_EQ(OLIBCIsProcAlive("/sbin/btrfs"), 1);
}

TEST(ReadPidFile, AnswersThePidOrZeroOrMinusOne) {
  constexpr char kPidFile[] = "/tmp/daemon.pid";
  const std::pair<const char*, pid_t> cases[] = {{"1234\n", 1234}, {" 42 \nnext\n", 42}, {"7", 7},   {"abc\n", 0},
                                                 {"", 0},          {"-5\n", 0},          {"0\n", 0}, {"12x\n", 0}};
  for (const auto& [content, pid] : cases) {
    SCOPED_TRACE(content);
    ASSERT_TRUE(orva::ReplaceFile(kPidFile, content));
    EXPECT_EQ(OLIBCReadPidFile(kPidFile), pid);
  }
  EXPECT_EQ(OLIBCReadPidFile("/tmp/no-such.pid"), -1);
}

// In a child with a mount namespace of its own, where /proc and /sys/module are fresh: one module that /proc/modules
// lists and one built in, which only /sys/module shows.
TEST(ModuleIsLoad, KnowsTheKernelsModulesWhateverTheirNameUses) {
  constexpr int kAllAnswered = 0, kCannotSetUp = 255;
  constexpr char kListing[] = "orva_listed 16384 0 - Live 0x0000000000000000\nother 4096 1 orva_listed, Live 0x0\n";
  struct Case {
    const char* name;
    int loaded;
  };
  const Case cases[] = {{"orva_listed", 1},
                        {"orva-listed", 1},
                        {"orva_built_in", 1},
                        {"orva-built-in", 1},
                        {"orva", 0},
                        {"Live", 0},
                        {"orva_absent", 0},
                        {"", 0},
                        {"../module/orva_built_in", 0},
                        {nullptr, 0}};
  const pid_t child = fork();
  if (child == 0) {
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", "/proc", "tmpfs", 0, nullptr) != 0 || !orva::ReplaceFile("/proc/modules", kListing) ||
        mount("tmpfs", "/sys/module", "tmpfs", 0, nullptr) != 0 || mkdir("/sys/module/orva_built_in", 0755) != 0) {
      _exit(kCannotSetUp);
    }
    for (std::size_t i = 0; i < std::size(cases); ++i) {
      if (OLIBCModuleIsLoad(cases[i].name) != cases[i].loaded) _exit(static_cast<int>(i) + 1);
    }
    _exit(kAllAnswered);
  }
  ASSERT_GT(child, 0);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  const int code = WEXITSTATUS(status);
  ASSERT_NE(code, kCannotSetUp) << "the child could not lay out its /proc and /sys/module";
  const bool named = code > 0 && code <= static_cast<int>(std::size(cases)) && cases[code - 1].name;
  EXPECT_EQ(code, kAllAnswered) << "wrong answer for " << (named ? cases[code - 1].name : "a case without a name");
}

}  // namespace
