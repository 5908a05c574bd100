// Hooks that really run: scripts in the sandbox's own /usr/orva/hooks.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include <orva/platform/errors.h>
#include <orva/platform/hooks.h>

#include "base/file.h"
#include "base/text.h"

namespace {

using orva::Format;

// Programs for the event go here whether a test opens the hook as "space/create" or as plain
// "create" in the category "space".
constexpr const char* kFolder = "/usr/orva/hooks/space/create.d";
constexpr const char* kRecord = "/tmp/hook-record";
// A descriptor that the caller holds open without close-on-exec; no program may find it.
constexpr int kCallersDescriptor = 50;
// Bounds the wait for a detached program, so one that never writes its record fails the test
// instead of hanging it.
constexpr auto kDetachedDeadline = std::chrono::seconds(20);
constexpr auto kPoll = std::chrono::milliseconds(20);

// Each test starts with no hook folder, no record and a cleared error, and talks to its programs
// through files alone: scripts go into kFolder, and what they did is read back from kRecord.
class Hooks : public testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::remove_all("/usr/orva/hooks");
    std::filesystem::remove(kRecord);
    // Tests that expect an error of 0 at the end rely on this, since it shows that none of their
    // calls set one.
    OLIBCErrSetEx(0, nullptr, 0);
  }
  void TearDown() override {
    OLIBPluginExit(handle_);
    std::filesystem::remove_all("/usr/orva/hooks");
    std::filesystem::remove(kRecord);
  }

  // The body gets its interpreter line here. The default mode makes the file executable; passing
  // 0644 installs one that must be passed over.
  static void Program(const std::string& name, const std::string& body, mode_t mode = 0755) {
    std::filesystem::create_directories(kFolder);
    ASSERT_TRUE(orva::ReplaceFile(std::string(kFolder) + "/" + name, "#!/bin/sh\n" + body, mode));
  }
  void Open(const char* event = "space/create") { ASSERT_EQ(OLIBPluginSDKInit("space", event, &handle_), 0); }
  // A missing record reads as empty, so "no program ran" and "not written yet" look the same to
  // the caller.
  static std::string Record() { return orva::ReadFile(kRecord).value_or(""); }

  OLIBPluginHandle handle_ = 0;
};

TEST_F(Hooks, EveryCallSucceedsWhenNoProgramIsInstalled) {
  Open();
  EXPECT_EQ(OLIBPluginHasInit(handle_), 1);
  EXPECT_EQ(OLIBPluginSetArg(handle_, "space_id", "reuse_1"), 0);
  EXPECT_EQ(OLIBPluginSetArgByInt(handle_, "disks", 4), 0);
  for (const int blocking : {1, 0}) {
    EXPECT_EQ(OLIBPluginSetBlocking(handle_, blocking), 0);
    EXPECT_EQ(OLIBPluginActionEx(OLIBPLUGIN_ACTION_PRE, handle_), 0);
    EXPECT_EQ(OLIBPluginActionEx(OLIBPLUGIN_ACTION_POST, handle_), 0);
  }
  // A folder without executables is the same.
  Program("notes.txt", "exit 1\n", 0644);
  // This one is executable but has a leading dot. Both files exit with 1, so if either were run
  // the blocking action below would answer 1 instead of 0.
  Program(".hidden", "exit 1\n");
  EXPECT_EQ(OLIBPluginSetBlocking(handle_, 1), 0);
  EXPECT_EQ(OLIBPluginActionEx(OLIBPLUGIN_ACTION_PRE, handle_), 0);
  EXPECT_EQ(OLIBPluginDisable(handle_), 0);
  EXPECT_EQ(OLIBCErrGet(), 0);
}

TEST_F(Hooks, BlockingProgramsRunInNameOrderWithTheirArgumentsAndNothingElse) {
  // Records the whole environment, then adds a line only if something leaked: LEAKED when the
  // caller's descriptor is open in the program, STDIN when a line can be read from standard input.
  // The final exit 0 is needed because a read that finds nothing fails and would otherwise be the
  // script's status.
  Program("20-env", Format("env | sort >>%s\n", kRecord) +
                        Format("[ -e /proc/$$/fd/%d ] && echo LEAKED >>%s\n", kCallersDescriptor, kRecord) +
                        Format("read line && echo STDIN >>%s\n", kRecord) + "exit 0\n");
  // Installed second but expected first in the record, so the order comes from the names and not
  // from when the files were made.
  Program("10-first", Format("echo first:$ORVA_HOOK_ACTION >>%s\n", kRecord));
  // dup2 leaves close-on-exec off on the copy, so the descriptor would reach the program unless
  // the hook closes it.
  const int held = dup2(STDERR_FILENO, kCallersDescriptor);
  ASSERT_EQ(held, kCallersDescriptor);
  // Has the prefix of the hook's own variables, so it would pass for an argument if the caller's
  // environment were handed on.
  ASSERT_EQ(setenv("ORVA_HOOK_STALE", "from the caller", 1), 0);

  Open();
  ASSERT_EQ(OLIBPluginSetArg(handle_, "space-path", "/dev/vg1 \"quoted\""), 0);
  ASSERT_EQ(OLIBPluginSetArgByInt(handle_, "Disks", 3), 0);
  // "Disks" and "disks" end up as the same variable, ORVA_HOOK_DISKS, and the later value 4
  // replaces 3.
  ASSERT_EQ(OLIBPluginSetArgByInt(handle_, "disks", 4), 0);
  ASSERT_EQ(OLIBPluginSetBlocking(handle_, 1), 0);
  const int answer = OLIBPluginActionEx(OLIBPLUGIN_ACTION_PRE, handle_);
  // Undone before the answer is asserted, so that a failure here does not leave the descriptor or
  // the variable to later tests.
  close(held);
  unsetenv("ORVA_HOOK_STALE");
  ASSERT_EQ(answer, 0);

  // The comparison is exact, so one extra variable fails it. "space-path" arrives as
  // ORVA_HOOK_SPACE_PATH with its space and quotes intact, and PWD shows that the program starts
  // in the caller's directory.
  EXPECT_EQ(Record(),
            "first:pre\n"
            "LC_ALL=C\n"
            "ORVA_HOOK_ACTION=pre\n"
            "ORVA_HOOK_DISKS=4\n"
            "ORVA_HOOK_EVENT=space/create\n"
            "ORVA_HOOK_SPACE_PATH=/dev/vg1 \"quoted\"\n"
            "PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin\n"
            "PWD=" +
                std::filesystem::current_path().string() + "\n");
}

// An exit code of 3 and a death by signal both come out as a plain 1, and neither keeps 30-runs
// from its turn.
TEST_F(Hooks, AFailingProgramGivesOneAndTheOthersStillRun) {
  Program("10-fails", Format("echo fails >>%s\nexit 3\n", kRecord));
  Program("20-killed", "kill -9 $$\n");
  Program("30-runs", Format("echo runs >>%s\n", kRecord));
  Open("create");
  ASSERT_EQ(OLIBPluginSetBlocking(handle_, 1), 0);
  EXPECT_EQ(OLIBPluginActionEx(OLIBPLUGIN_ACTION_POST, handle_), 1);
  EXPECT_EQ(Record(), "fails\nruns\n");
}

// A program that cannot be executed is that program's failure, not the hook's own; a name may hold "=".
TEST_F(Hooks, AProgramThatCannotBeExecutedIsItsFailureAndTheOthersStillRun) {
  Program("10-runs", Format("echo first >>%s\n", kRecord));
  // Written directly because Program would put a working interpreter line first. The file exists
  // and is executable, yet executing it fails for want of its interpreter.
  ASSERT_TRUE(orva::ReplaceFile(std::string(kFolder) + "/20-broken", "#!/no/such/interpreter\n", 0755));
  Program("30-key=value", Format("echo $ORVA_HOOK_ACTION >>%s\n", kRecord));
  Open();
  ASSERT_EQ(OLIBPluginSetBlocking(handle_, 1), 0);
  EXPECT_EQ(OLIBPluginActionEx(OLIBPLUGIN_ACTION_PRE, handle_), 1);
  EXPECT_EQ(OLIBCErrGet(), 0);
  EXPECT_EQ(Record(), "first\npre\n");
}

// A fork that fails is an error of the hook's own, not of its program: in a child of the test, as another user whose
// process limit allows no fork at all.
TEST_F(Hooks, AFailedForkIsAnErrorOfItsOwn) {
  // The process limit is not enforced for root, so the helper has to become an ordinary user for
  // it to count.
  constexpr uid_t kUser = 4242;
  // The limit counts the user's processes and the helper is already one, so its next fork is
  // refused.
  constexpr rlim_t kOnlyItself = 1;
  enum Outcome { kAsExpected, kWrongAnswer, kWrongError, kCannotLimit };
  Program("10-succeeds", "exit 0\n");
  Open();
  for (const int blocking : {1, 0}) {
    SCOPED_TRACE(blocking);
    // Giving up root and lowering a hard limit cannot be taken back, so it happens in a process
    // that ends afterwards.
    const pid_t helper = fork();
    if (helper == 0) {
      const rlimit limit{kOnlyItself, kOnlyItself};
      // The group is changed before the user, because setgid would be refused once root is gone. A
      // failure here has its own exit code, which keeps a broken set-up apart from a wrong answer.
      if (OLIBPluginSetBlocking(handle_, blocking) != 0 || setgid(kUser) != 0 || setuid(kUser) != 0 ||
          setrlimit(RLIMIT_NPROC, &limit) != 0) {
        _exit(kCannotLimit);
      }
      OLIBCErrSetEx(0, nullptr, 0);
      // The answer must be -1 and not 1, the value that stands for a program that ran and failed.
      if (OLIBPluginActionEx(OLIBPLUGIN_ACTION_PRE, handle_) != -1) _exit(kWrongAnswer);
      _exit(OLIBCErrGet() == OLIBC_ERR_CREATE ? kAsExpected : kWrongError);
    }
    ASSERT_GT(helper, 0);
    int status = 0;
    ASSERT_EQ(waitpid(helper, &status, 0), helper);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), kAsExpected);
  }
}

TEST_F(Hooks, NonBlockingProgramsAreLeftRunningAndLeaveNoChild) {
  // The record is written under another name and moved into place, so the polling below sees
  // either nothing or the full line. The exit code 1 has nobody to report to: the action has
  // already answered 0.
  Program("10-slow", Format("sleep 0.3\necho $ORVA_HOOK_ACTION:$ORVA_HOOK_EVENT >%s.new && mv %s.new %s\nexit 1\n",
                            kRecord, kRecord, kRecord));
  Open();
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(OLIBPluginActionEx(OLIBPLUGIN_ACTION_POST, handle_), 0);
  // The program sleeps for 0.3 seconds before anything else, so an answer within 300 ms cannot
  // have waited for it.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(300));
  // ECHILD means that the caller has no child at all, neither running nor waiting to be reaped,
  // although the program is still asleep.
  EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
  while (Record().empty() && std::chrono::steady_clock::now() - started < kDetachedDeadline) {
    std::this_thread::sleep_for(kPoll);
  }
  EXPECT_EQ(Record(), "post:space/create\n");
}

TEST_F(Hooks, ADisabledHookRunsNothing) {
  Program("10-record", Format("echo ran >>%s\n", kRecord));
  Open();
  ASSERT_EQ(OLIBPluginSetBlocking(handle_, 1), 0);
  ASSERT_EQ(OLIBPluginDisable(handle_), 0);
  // Disabled is a success that does nothing: the answer is 0, as it is when no program is
  // installed.
  EXPECT_EQ(OLIBPluginActionEx(OLIBPLUGIN_ACTION_PRE, handle_), 0);
  EXPECT_EQ(Record(), "");
}

TEST_F(Hooks, BadHandlesNamesAndActionsAreRefused) {
  Open();
  OLIBPluginHandle closed = 0;
  ASSERT_EQ(OLIBPluginSDKInit("space", "space/delete", &closed), 0);
  OLIBPluginExit(closed);
  const OLIBPluginHandle madeUp = handle_ + 8;
  // Three ways to be invalid: the zero of an unset handle, one that was real until its close, and
  // a number that was not given out.
  for (const OLIBPluginHandle bad : {OLIBPluginHandle{0}, closed, madeUp}) {
    EXPECT_EQ(OLIBPluginHasInit(bad), 0);
    OLIBCErrSetEx(0, nullptr, 0);
    EXPECT_EQ(OLIBPluginActionEx(OLIBPLUGIN_ACTION_PRE, bad), -1);
    EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_BAD_PARAMETER);
    EXPECT_EQ(OLIBPluginSetArg(bad, "name", "value"), -1);
    EXPECT_EQ(OLIBPluginSetBlocking(bad, 1), -1);
    EXPECT_EQ(OLIBPluginDisable(bad), -1);
  }
  OLIBPluginExit(madeUp);

  EXPECT_EQ(OLIBPluginActionEx(3, handle_), -1);
  // "event" and "ACTION" would overwrite ORVA_HOOK_EVENT and ORVA_HOOK_ACTION, which the hook
  // fills in itself; the case makes no difference because names are upper-cased.
  for (const char* name : {"", "event", "ACTION"}) EXPECT_EQ(OLIBPluginSetArg(handle_, name, "x"), -1) << name;
  EXPECT_EQ(OLIBPluginSetArg(handle_, "name", nullptr), -1);

  OLIBPluginHandle other = 0;
  // Category and event become parts of a folder path, so "..", an empty part and a trailing slash
  // are refused before they can point somewhere else.
  for (const auto& [category, event] : {std::pair{"space", "../../etc/x"}, std::pair{"..", "create"},
                                        std::pair{"space", "space/"}, std::pair{"", "create"}}) {
    OLIBCErrSetEx(0, nullptr, 0);
    EXPECT_EQ(OLIBPluginSDKInit(category, event, &other), -1) << category << " " << event;
    EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_BAD_PARAMETER);
  }
  // A refused open leaves the caller's handle as it was.
  EXPECT_EQ(other, 0u);
}

// A handle is never given twice, so one kept past its hook's close never reaches a hook opened after.
TEST_F(Hooks, AClosedHandleStaysRefusedWhenAnotherHookIsOpened) {
  Program("10-record", Format("echo $ORVA_HOOK_EVENT >>%s\n", kRecord));
  OLIBPluginHandle stale = 0;
  ASSERT_EQ(OLIBPluginSDKInit("space", "space/delete", &stale), 0);
  OLIBPluginExit(stale);
  // Opened right after the close, when a reused number would be most likely to equal the stale
  // one.
  Open();
  EXPECT_NE(handle_, stale);
  EXPECT_EQ(OLIBPluginHasInit(stale), 0);
  OLIBCErrSetEx(0, nullptr, 0);
  EXPECT_EQ(OLIBPluginSetBlocking(stale, 1), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_BAD_PARAMETER);
  OLIBCErrSetEx(0, nullptr, 0);
  EXPECT_EQ(OLIBPluginActionEx(OLIBPLUGIN_ACTION_PRE, stale), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_BAD_PARAMETER);
  EXPECT_EQ(OLIBPluginDisable(stale), -1);
  // Had the stale handle reached the new hook, its program would have written "space/create" here.
  EXPECT_EQ(Record(), "");

  EXPECT_EQ(OLIBPluginHasInit(handle_), 1);
  ASSERT_EQ(OLIBPluginSetBlocking(handle_, 1), 0);
  EXPECT_EQ(OLIBPluginActionEx(OLIBPLUGIN_ACTION_PRE, handle_), 0);
  EXPECT_EQ(Record(), "space/create\n");
}

}  // namespace
