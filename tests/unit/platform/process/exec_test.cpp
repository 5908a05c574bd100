/*
 * Runs small shell scripts through OLIBCExec, OLIBCExecl and OLIBCExecv and checks the exit code,
 * arguments, error code and output that come back. The tests put their scripts at the one path
 * kTool, so two of them must not run at once over the same /tmp.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

#include <orva/platform/errors.h>
#include <orva/platform/process.h>

#include "base/file.h"
#include "base/guard.h"
#include "base/owned.h"
#include "support/scripted_tool.h"

namespace {

using orva::test::ScriptTool;

constexpr char kTool[] = "/tmp/tool";
constexpr char kArgs[] = "/tmp/tool.args";

struct ExitCase {
  const char* body;
  int code;
};

TEST(Exec, AnswersTheExitCodeOrMinusOneForASignal) {
  // 255 has to stay 255, though -1 cut to a byte looks the same. A plain kill sends SIGTERM.
  const ExitCase cases[] = {{"exit 0", 0}, {"exit 3", 3}, {"exit 255", 255}, {"kill -KILL $$", -1}, {"kill $$", -1}};
  for (const auto& [body, code] : cases) {
    SCOPED_TRACE(body);
    const auto tool = ScriptTool(kTool, body);
    char* const argv[] = {const_cast<char*>(kTool), nullptr};
    EXPECT_EQ(OLIBCExec(kTool, nullptr, nullptr, nullptr, nullptr), code);
    EXPECT_EQ(OLIBCExecl(kTool, OLIBC_EXEC_STORAGE, nullptr), code);
    EXPECT_EQ(OLIBCExecv(kTool, argv), code);
  }
}

TEST(Exec, PassesTheArgumentsAsTheyAre) {
  const auto tool = ScriptTool(kTool, std::string(R"(printf '[%s]' "$@" >)") + kArgs);
  // The null ends the list, so "never" must not reach the program.
  EXPECT_EQ(OLIBCExec(kTool, "a", "b c", nullptr, "never"), 0);
  EXPECT_EQ(orva::ReadFile(kArgs), "[a][b c]");
  // A shell parsing these as a command line would drop the empty argument and expand $HOME, and
  // likewise the * below.
  EXPECT_EQ(OLIBCExecl(kTool, 0, "-x", "", "$HOME", nullptr), 0);
  EXPECT_EQ(orva::ReadFile(kArgs), "[-x][][$HOME]");
  char* const argv[] = {const_cast<char*>("anything"), const_cast<char*>("1"), const_cast<char*>("*"), nullptr};
  EXPECT_EQ(OLIBCExecv(kTool, argv), 0);
  EXPECT_EQ(orva::ReadFile(kArgs), "[1][*]");
}

// clearenv() leaves the environment NULL, not empty; the program still runs, with the C locale. In a child, so that
// this program keeps its own environment.
TEST(Exec, RunsAProgramAfterTheEnvironmentWasCleared) {
  // Differs from 0, from 1 and from the 255 that -1 becomes in _exit, so only a script that saw
  // LC_ALL=C can give it.
  constexpr int kRanInTheCLocale = 5;
  const auto tool = ScriptTool(kTool, "[ \"$LC_ALL\" = C ] && exit " + std::to_string(kRanInTheCLocale) + "; exit 1");
  const pid_t child = ::fork();
  if (child == 0) {
    ::clearenv();
    _exit(OLIBCExec(kTool, nullptr, nullptr, nullptr, nullptr));
  }
  ASSERT_GT(child, 0);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), kRanInTheCLocale);
}

TEST(Exec, AProgramThatCannotRunIsMinusOne) {
  const auto notExecutable = ScriptTool(kTool, "exit 0");
  ASSERT_EQ(::chmod(kTool, 0644), 0);
  for (const char* path : {"/tmp/no-such-tool", kTool, "/tmp"}) {
    SCOPED_TRACE(path);
    // Cleared for each path, or the code left by the previous one could pass for this one's.
    OLIBCErrSetEx(0, nullptr, 0);
    EXPECT_EQ(OLIBCExecl(path, 0, "x", nullptr), -1);
    EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_OPEN);
    EXPECT_EQ(OLIBCExec(path, nullptr, nullptr, nullptr, nullptr), -1);
  }
  EXPECT_EQ(OLIBCExecl(nullptr, 0, nullptr), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_BAD_PARAMETER);
}

// What reaches this process's standard output and error while the call runs.
std::string OurOutputDuring(const std::function<void()>& call) {
  orva::Fd capture(::memfd_create("capture", MFD_CLOEXEC));
  orva::Fd out(::dup(STDOUT_FILENO)), err(::dup(STDERR_FILENO));
  // Text still buffered must leave for the real streams before they are replaced, or it would land
  // in the capture.
  fflush(nullptr);
  ::dup2(capture.Get(), STDOUT_FILENO);
  ::dup2(capture.Get(), STDERR_FILENO);
  {
    orva::Guard restore([&] {
      ::dup2(out.Get(), STDOUT_FILENO);
      ::dup2(err.Get(), STDERR_FILENO);
    });
    call();
  }
  // Opening the descriptor through /proc starts at offset 0, while capture itself stands at the
  // end of what was written. The "?" keeps a failed read apart from silence.
  return orva::ReadFile("/proc/self/fd/" + std::to_string(capture.Get())).value_or("?");
}

TEST(Exec, QuietFlagsSilenceTheirStream) {
  const auto tool = ScriptTool(kTool, "echo out; echo err >&2");
  const std::pair<int, const char*> cases[] = {{0, "out\nerr\n"},
                                               {OLIBC_EXEC_QUIET_STDOUT, "err\n"},
                                               {OLIBC_EXEC_QUIET_STDERR, "out\n"},
                                               {OLIBC_EXEC_STORAGE, ""}};
  for (const auto& [flags, heard] : cases) {
    SCOPED_TRACE(flags);
    int code = -1;
    EXPECT_EQ(OurOutputDuring([&] { code = OLIBCExecl(kTool, flags, nullptr); }), heard);
    // Silence alone proves little: a program that never started is silent too.
    EXPECT_EQ(code, 0);
  }
}

}  // namespace
