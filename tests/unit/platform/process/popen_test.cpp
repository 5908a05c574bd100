/*
 * Reads the output of scripts and system tools through OLIBCPopen and OLIBCPopenv, and their end
 * through OLIBCPclose. Most tests repeat their checks for each mode, and expect the same of rE and
 * rB. The tests on ChildEnvironment first give the parent unusual settings, then have a program
 * print what it received.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <set>
#include <string>
#include <thread>

#include <orva/platform/errors.h>
#include <orva/platform/process.h>

#include "base/file.h"
#include "base/owned.h"
#include "base/text.h"
#include "support/scripted_tool.h"
#include "unit/platform/process/children.h"

namespace {

using orva::test::ReadAll;
using orva::test::ScriptTool;

constexpr char kTool[] = "/tmp/tool";
constexpr const char* kModes[] = {"r", "rE", "rB"};

// What a program wrote to a stream in a mode, and how it ended.
struct Result {
  std::string output;
  // The raw wait status, not the exit code: exit 3 is 3 << 8, or 768. It is -1 if the program did
  // not start.
  int status;
};

Result RunIn(const char* mode, const char* path = kTool, const char* argument = nullptr) {
  // A null argument ends the list there, so the program gets none.
  FILE* stream = OLIBCPopen(path, mode, argument, nullptr);
  if (!stream) return {"(not started)", -1};
  // Read to the end before closing, so that a program with much to write is not cut off or left
  // blocked.
  std::string output = ReadAll(stream);
  return {std::move(output), OLIBCPclose(stream)};
}

TEST(Popen, ModeROnlyDeliversStandardOutputTheOthersBoth) {
  const auto tool = ScriptTool(kTool, "echo out; echo err >&2; echo more; exit 3");
  const std::pair<const char*, const char*> cases[] = {
      {"r", "out\nmore\n"}, {"rE", "out\nerr\nmore\n"}, {"rB", "out\nerr\nmore\n"}};
  for (const auto& [mode, output] : cases) {
    SCOPED_TRACE(mode);
    const Result result = RunIn(mode);
    EXPECT_EQ(result.output, output);
    ASSERT_TRUE(WIFEXITED(result.status));
    EXPECT_EQ(WEXITSTATUS(result.status), 3);
  }
}

TEST(Popen, DeliversLongOutputWhole) {
  const auto tool = ScriptTool(kTool, "head -c \"$1\" /dev/zero | tr '\\0' x");
  // 5000 is more than one 4096-byte chunk of ReadAll. 300000 is more than a Linux pipe holds by
  // default (65536), so the program can finish only if its output is taken while it runs.
  for (const char* size : {"5000", "300000"}) {
    for (const char* mode : kModes) {
      SCOPED_TRACE(std::string(mode) + " " + size);
      const Result result = RunIn(mode, kTool, size);
      EXPECT_EQ(result.output, std::string(std::stoul(size), 'x'));
      EXPECT_EQ(result.status, 0);
    }
  }
}

TEST(Popen, CloseAnswersASignalInTheWaitStatus) {
  const auto tool = ScriptTool(kTool, "echo before; kill -KILL $$");
  for (const char* mode : kModes) {
    SCOPED_TRACE(mode);
    const Result result = RunIn(mode);
    EXPECT_EQ(result.output, "before\n");
    ASSERT_TRUE(WIFSIGNALED(result.status));
    EXPECT_EQ(WTERMSIG(result.status), SIGKILL);
  }
}

// A background process that keeps the output open must not hold the reader: mdadm --grow leaves such a monitor.
TEST(Popen, BothStreamsEndWhenTheProgramExitsThoughAProcessItLeftKeepsThemOpen) {
  // The sleep inherits both outputs, so waiting for every writer to close them would take 60 s.
  // Its pid is printed first, for the test to find it.
  const auto tool = ScriptTool(kTool, "sleep 60 & echo $!; echo done >&2; exit 4");
  for (const char* mode : {"rE", "rB"}) {
    SCOPED_TRACE(mode);
    const auto start = std::chrono::steady_clock::now();
    const Result result = RunIn(mode);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    // The text ends in a newline, so the split gives the pid, "done" and an empty last piece.
    const auto lines = orva::Split(result.output, '\n');
    ASSERT_EQ(lines.size(), 3u) << result.output;
    EXPECT_EQ(lines[1], "done");
    EXPECT_EQ(result.status, 4 << 8);
    const auto sleeper = orva::ParseInt(lines[0]);
    ASSERT_TRUE(sleeper.has_value());
    // Also the cleanup: without it the sleep would outlive the test.
    EXPECT_EQ(::kill(static_cast<pid_t>(*sleeper), SIGKILL), 0) << "the background process should still run";
  }
}

// What such a process writes after the program's exit is not in the stream, however late the stream is read.
TEST(Popen, BothStreamsHoldWhatTheProgramWroteUpToItsExitOnly) {
  constexpr char kLateMark[] = "/tmp/late.mark";
  constexpr auto kDeadline = std::chrono::seconds(10);
  // The mark is made after both late lines, so once it exists they have been written. The script
  // itself ends right after "early", about 0.3 s before them.
  const auto tool = ScriptTool(kTool, orva::Format("sh -c 'sleep 0.3; echo late; echo late >&2; : >%s' &\n"
                                                   "echo early\n",
                                                   kLateMark));
  for (const char* mode : {"rE", "rB"}) {
    SCOPED_TRACE(mode);
    ::unlink(kLateMark);
    FILE* stream = OLIBCPopen(kTool, mode, nullptr);
    ASSERT_NE(stream, nullptr);
    const auto start = std::chrono::steady_clock::now();
    // Nothing is read until the late writer is through, so a stream that merely gathers whatever
    // has arrived by the first read would show "late" as well.
    while (!orva::Exists(kLateMark) && std::chrono::steady_clock::now() - start < kDeadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(orva::Exists(kLateMark)) << "the late writer should have written by now";
    EXPECT_EQ(ReadAll(stream), "early\n");
    EXPECT_EQ(OLIBCPclose(stream), 0);
  }
}

TEST(Popen, PassesTheVectorsArguments) {
  const auto tool = ScriptTool(kTool, R"(printf '[%s]' "$@")");
  // "x" takes the place of the program's name, so "$@" starts at "a b". The empty argument must
  // survive as [].
  char* const argv[] = {const_cast<char*>("x"), const_cast<char*>("a b"), const_cast<char*>(""), nullptr};
  for (const char* mode : kModes) {
    FILE* stream = OLIBCPopenv(kTool, mode, argv);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(ReadAll(stream), "[a b][]");
    EXPECT_EQ(OLIBCPclose(stream), 0);
  }
}

TEST(Popen, RefusesABadModeAndAMissingProgram) {
  const auto tool = ScriptTool(kTool, "exit 0");
  // Several of these begin with a valid "r", so a check of the first letter alone would let them
  // through.
  for (const char* mode : {"w", "", "rb", "re", "r+"}) {
    SCOPED_TRACE(mode);
    OLIBCErrSetEx(0, nullptr, 0);
    EXPECT_EQ(OLIBCPopen(kTool, mode, nullptr), nullptr);
    EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_BAD_PARAMETER);
  }
  EXPECT_EQ(OLIBCPopen(kTool, nullptr, nullptr), nullptr);
  for (const char* mode : kModes) {
    SCOPED_TRACE(mode);
    OLIBCErrSetEx(0, nullptr, 0);
    EXPECT_EQ(OLIBCPopen("/tmp/no-such-tool", mode, nullptr), nullptr);
    EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_OPEN);
  }
}

TEST(Popen, CloseRefusesAStreamItDidNotOpen) {
  orva::Stream other(fopen("/dev/null", "r"));
  ASSERT_TRUE(other);
  EXPECT_EQ(OLIBCPclose(other.get()), -1);
  EXPECT_EQ(fgetc(other.get()), EOF) << "the stream stays open";
  EXPECT_EQ(OLIBCPclose(nullptr), -1);
}

// The environment of every child: the C locale, standard input from /dev/null and only the standard descriptors.

// The parent here has a locale of its own, a blocked and an ignored signal.
class ChildEnvironment : public testing::Test {
 protected:
  // Changes the whole test process, not just a child, so TearDown has to undo it for the tests
  // that follow.
  void SetUp() override {
    ASSERT_EQ(::setenv("LC_ALL", "de_DE.UTF-8", 1), 0);
    ASSERT_EQ(::setenv("ORVA_TEST_KEPT", "kept", 1), 0);
    sigset_t usr1;
    sigemptyset(&usr1);
    sigaddset(&usr1, SIGUSR1);
    ASSERT_EQ(::sigprocmask(SIG_BLOCK, &usr1, &mask_), 0);
    struct sigaction ignore{};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(::sigaction(SIGUSR2, &ignore, &usr2_), 0);
  }
  void TearDown() override {
    ::unsetenv("LC_ALL");
    ::unsetenv("ORVA_TEST_KEPT");
    ::sigaction(SIGUSR2, &usr2_, nullptr);
    ::sigprocmask(SIG_SETMASK, &mask_, nullptr);
  }

 private:
  sigset_t mask_;
  struct sigaction usr2_{};
};

TEST_F(ChildEnvironment, StartsWithNoBlockedOrIgnoredSignal) {
  // exec lets grep take over the shell's pid, so $$ names grep itself and the file shows the masks
  // it inherited. Each is a hex bitmap with signal n at bit n - 1: SIGUSR1, number 10 on common
  // platforms, would show as 200 at the end of SigBlk if still blocked.
  const auto tool = ScriptTool(kTool, "exec grep '^Sig[BI]' /proc/$$/status");
  for (const char* mode : kModes) {
    EXPECT_EQ(RunIn(mode).output, "SigBlk:\t0000000000000000\nSigIgn:\t0000000000000000\n") << mode;
  }
}

TEST_F(ChildEnvironment, RunsInTheCLocale) {
  for (const char* mode : kModes) {
    SCOPED_TRACE(mode);
    const auto lines = orva::Split(RunIn(mode, "/usr/bin/env").output, '\n');
    // Checking for the German value as well catches an LC_ALL=C that was added beside the old
    // entry instead of replacing it.
    const std::set<std::string> environment(lines.begin(), lines.end());
    EXPECT_EQ(environment.count("LC_ALL=C"), 1u);
    EXPECT_EQ(environment.count("LC_ALL=de_DE.UTF-8"), 0u);
    EXPECT_EQ(environment.count("ORVA_TEST_KEPT=kept"), 1u);
  }
}

TEST_F(ChildEnvironment, ReadsStandardInputFromDevNull) {
  for (const char* mode : kModes) {
    EXPECT_EQ(RunIn(mode, "/usr/bin/readlink", "/proc/self/fd/0").output, "/dev/null\n") << mode;
  }
}

TEST_F(ChildEnvironment, InheritsNoOtherDescriptor) {
  constexpr int kHigh = 100;
  orva::Fd inherited(::open("/dev/null", O_RDONLY));
  // Neither this descriptor nor the first is close-on-exec, so both would reach the program unless
  // the runner closes them. One sits low and one at 100 or above, which catches closing just the
  // first few.
  orva::Fd high(::fcntl(inherited.Get(), F_DUPFD, kHigh));
  ASSERT_TRUE(inherited && high);
  // ls lists its own descriptor of the directory as 3.
  for (const char* mode : kModes) {
    EXPECT_EQ(RunIn(mode, "/bin/ls", "/proc/self/fd").output, "0\n1\n2\n3\n") << mode;
  }
}

}  // namespace
