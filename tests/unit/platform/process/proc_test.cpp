#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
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

// A module that this kernel has, as /sys/module lists it (this kernel may have /proc/modules or not).
std::string SomeModuleWithAnUnderscore() {
  const std::unique_ptr<DIR, int (*)(DIR*)> modules(opendir("/sys/module"), &closedir);
  while (const dirent* entry = modules ? readdir(modules.get()) : nullptr) {
    if (std::string name = entry->d_name; name.find('_') != std::string::npos) return name;
  }
  return {};
}

TEST(ModuleIsLoad, KnowsTheKernelsModulesWhateverTheirNameUses) {
  const std::string module = SomeModuleWithAnUnderscore();
  if (module.empty()) GTEST_SKIP() << "this kernel lists no module";
  std::string dashed = module;
  std::ranges::replace(dashed, '_', '-');
  EXPECT_EQ(OLIBCModuleIsLoad(module.c_str()), 1);
  EXPECT_EQ(OLIBCModuleIsLoad(dashed.c_str()), 1);
  for (const char* name : {"orva_no_such_module", "", "../module"}) EXPECT_EQ(OLIBCModuleIsLoad(name), 0);
  EXPECT_EQ(OLIBCModuleIsLoad(nullptr), 0);
}

}  // namespace
