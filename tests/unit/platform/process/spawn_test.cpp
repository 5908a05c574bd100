// The runner beneath every other: the child's environment, and how a program that cannot be executed is told apart.
#include "process/spawn.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cerrno>
#include <string>

#include "base/file.h"
#include "base/owned.h"
#include "base/syscall.h"
#include "support/scripted_tool.h"
#include "support/temp_dir.h"

namespace {

using orva::platform::Spawn;

constexpr char kEnv[] = "/usr/bin/env";

// What /usr/bin/env prints when Spawn starts it with the given environment, if one is given.
template <class... Given>
std::string EnvironmentOfChild(const Given&... environment) {
  const orva::test::TempDir directory("spawn");
  const std::string path = directory.PathOf("env");
  orva::Fd out(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
  EXPECT_TRUE(out);
  const pid_t pid = Spawn({kEnv}, {.out = out.Get()}, environment...);
  EXPECT_GT(pid, 0);
  const int status = orva::WaitStatus(pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  return orva::ReadFile(path).value_or("<unreadable>");
}

TEST(Spawn, AGivenEnvironmentIsTheWholeOneWithTheCLocaleEnforced) {
  ASSERT_EQ(setenv("ORVA_SPAWN_PARENT", "parent", 1), 0);
  const orva::platform::Environment given{"A=1", "LC_ALL=de_DE.UTF-8", "B=two words", "LC_ALL=fr_FR"};
  EXPECT_EQ(EnvironmentOfChild(given), "A=1\nB=two words\nLC_ALL=C\n");
  EXPECT_EQ(EnvironmentOfChild(orva::platform::Environment{}), "LC_ALL=C\n");
  unsetenv("ORVA_SPAWN_PARENT");
}

TEST(Spawn, WithoutOneTheChildGetsTheParentsWithTheCLocale) {
  ASSERT_EQ(setenv("ORVA_SPAWN_PARENT", "parent", 1), 0);
  ASSERT_EQ(setenv("LC_ALL", "de_DE.UTF-8", 1), 0);
  const std::string seen = EnvironmentOfChild();
  unsetenv("ORVA_SPAWN_PARENT");
  unsetenv("LC_ALL");
  EXPECT_NE(seen.find("ORVA_SPAWN_PARENT=parent\n"), std::string::npos) << seen;
  EXPECT_NE(seen.find("LC_ALL=C\n"), std::string::npos) << seen;
  EXPECT_EQ(seen.find("de_DE"), std::string::npos) << seen;
}

// A program that cannot be executed is reported apart from a failure of the runner, with the cause of the exec.
TEST(Spawn, AProgramThatCannotBeExecutedIsNotExecutedWithItsCause) {
  constexpr char kTool[] = "/tmp/spawn-tool";
  const auto tool = orva::test::ScriptTool(kTool, "exit 0");
  ASSERT_EQ(::chmod(kTool, 0644), 0);
  const std::pair<const char*, int> cases[] = {{"/tmp/no-such-program", ENOENT}, {kTool, EACCES}, {"/tmp", EACCES}};
  for (const auto& [path, cause] : cases) {
    SCOPED_TRACE(path);
    errno = 0;
    EXPECT_EQ(Spawn({path}, {}), orva::platform::kNotExecuted);
    EXPECT_EQ(errno, cause);
  }
}

}  // namespace
