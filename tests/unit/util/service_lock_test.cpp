#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>

#include <orva/platform/errors.h>
#include <orva/storage/lock.h>

#include "base/file.h"
#include "support/syslog_capture.h"
#include "unit/util/test_helpers.h"

namespace orva::test {
namespace {

constexpr const char* kServiceAction = "/run/space/lock/service_action";
constexpr const char* kTemporary = "/run/space/lock/service_action.tmp";

std::string ServiceActionFile(const char* status, const std::string& pids) {
  return std::string("[ALL]\nstatus=") + status + " \npid_list=" + pids + " \n\n";
}

std::string ServiceActionNow() { return ReadFile(kServiceAction).value_or("(missing)"); }

bool ServiceLockIsFree() {
  SpaceLockInfo info{};
  return ORVASpaceLockGet(ORVALockFileGet(SPACE_LOCK_SERVICE), &info) == 0 && info.value == 1;
}

// A process of its own that asks for the services to be stopped or started, one step at a time, and stays alive
// in between.
class Caller {
 public:
  Caller() {
    int toChild[2];
    int toParent[2];
    EXPECT_EQ(pipe(toChild), 0);
    EXPECT_EQ(pipe(toParent), 0);
    pid_ = Spawn([&] {
      close(toChild[1]);
      close(toParent[0]);
      Serve(toChild[0], toParent[1]);
      return 0;
    });
    close(toChild[0]);
    close(toParent[1]);
    commands_ = toChild[1];
    answers_ = toParent[0];
  }
  ~Caller() {
    close(commands_);
    close(answers_);
    Reap(pid_);
  }
  // The decision, or -1.
  int Lock(int action) { return Ask(action); }
  void Unlock() { EXPECT_EQ(Ask(kUnlock), 0); }
  std::string Pid() const { return std::to_string(pid_); }

 private:
  static constexpr int kUnlock = 0;

  static void Serve(int commands, int answers) {
    int handle = -1;
    int held = 0;
    for (int command; read(commands, &command, sizeof command) == sizeof command;) {
      int answer = 0;
      if (command == kUnlock) {
        ORVASpaceServiceUnLock(handle, held);
      } else {
        int decision = 0;
        handle = ORVASpaceLockService(command, &decision);
        held = command;
        answer = handle >= 0 ? decision : -1;
      }
      if (write(answers, &answer, sizeof answer) != sizeof answer) return;
    }
  }

  int Ask(int command) {
    int answer = -2;
    EXPECT_EQ(write(commands_, &command, sizeof command), static_cast<ssize_t>(sizeof command));
    EXPECT_EQ(read(answers_, &answer, sizeof answer), static_cast<ssize_t>(sizeof answer));
    return answer;
  }

  pid_t pid_ = 0;
  int commands_ = -1;
  int answers_ = -1;
};

class ServiceLock : public testing::Test {
 protected:
  // The lock directory made (by taking lock 2 once), a fresh lock 2 and no record.
  void SetUp() override {
    const int handle = ORVASpaceLock(SPACE_LOCK_SERVICE, SPACE_LOCK_WAIT_SERVICE);
    ASSERT_GE(handle, 0);
    ORVASpaceUnLock(handle);
    ASSERT_GE(ORVASpaceLockDel(ORVALockFileGet(SPACE_LOCK_SERVICE)), 0);
    std::remove(kServiceAction);
    std::remove(kTemporary);
    ClearSyslog();
  }
};

TEST_F(ServiceLock, TwoStoppersAndTheirStarts) {
  Caller first;
  Caller second;

  EXPECT_EQ(first.Lock(SPACE_SERVICE_STOP), SPACE_SERVICE_DO_IT);
  EXPECT_EQ(ServiceActionNow(), ServiceActionFile("stopping", first.Pid()));
  EXPECT_FALSE(ServiceLockIsFree());
  first.Unlock();
  EXPECT_EQ(ServiceActionNow(), ServiceActionFile("stopped", first.Pid()));
  EXPECT_TRUE(ServiceLockIsFree());

  EXPECT_EQ(second.Lock(SPACE_SERVICE_STOP), SPACE_SERVICE_NOTHING_TO_DO);
  second.Unlock();
  EXPECT_EQ(ServiceActionNow(), ServiceActionFile("stopped", first.Pid() + "," + second.Pid()));

  EXPECT_EQ(first.Lock(SPACE_SERVICE_START), SPACE_SERVICE_NOTHING_TO_DO);
  EXPECT_EQ(ServiceActionNow(), ServiceActionFile("stopped", first.Pid() + "," + second.Pid()));
  first.Unlock();
  EXPECT_EQ(ServiceActionNow(), ServiceActionFile("stopped", second.Pid()));

  EXPECT_EQ(second.Lock(SPACE_SERVICE_START), SPACE_SERVICE_DO_IT);
  EXPECT_EQ(ServiceActionNow(), ServiceActionFile("starting", second.Pid()));
  second.Unlock();
  EXPECT_EQ(ServiceActionNow(), ServiceActionFile("started", ""));
  EXPECT_TRUE(ServiceLockIsFree());
  EXPECT_TRUE(LinesWith("Bug!!").empty());
  EXPECT_FALSE(Exists(kTemporary));
}

// Nothing restarts the services of a stopper that died: its start is refused and the record stays as it was.
TEST_F(ServiceLock, AStartAfterTheStopperDiedIsRefused) {
  std::string stopper;
  {
    Caller caller;
    EXPECT_EQ(caller.Lock(SPACE_SERVICE_STOP), SPACE_SERVICE_DO_IT);
    caller.Unlock();
    stopper = caller.Pid();
  }
  const std::string before = ServiceActionNow();
  EXPECT_EQ(before, ServiceActionFile("stopped", stopper));
  int decision = 0;
  EXPECT_EQ(ORVASpaceLockService(SPACE_SERVICE_START, &decision), -1);
  EXPECT_EQ(decision, 0);
  EXPECT_EQ(LinesWith("Bug!! all services should not be status '0'").size(), 1u);
  EXPECT_EQ(LinesWith("failed to decide service action: -1").size(), 1u);
  EXPECT_EQ(ServiceActionNow(), before);
  EXPECT_TRUE(ServiceLockIsFree());
}

TEST_F(ServiceLock, AStartWithoutARecordIsRefused) {
  EXPECT_EQ(ORVASpaceLockService(SPACE_SERVICE_START, nullptr), -1);
  EXPECT_EQ(LinesWith("Bug!! all services should not be status '0'").size(), 1u);
  EXPECT_FALSE(Exists(kServiceAction));
  EXPECT_TRUE(ServiceLockIsFree());
}

// A stop that is not on record is not granted: a later start could never find it.
TEST_F(ServiceLock, AStopThatCannotBeRecordedIsRefused) {
  const std::string inside = std::string(kTemporary) + "/kept";
  ASSERT_EQ(mkdir(kTemporary, 0755), 0);
  ASSERT_EQ(mkdir(inside.c_str(), 0755), 0);
  int decision = 0;
  EXPECT_EQ(ORVASpaceLockService(SPACE_SERVICE_STOP, &decision), -1);
  EXPECT_EQ(decision, 0);
  EXPECT_FALSE(Exists(kServiceAction));
  EXPECT_TRUE(ServiceLockIsFree());
  ASSERT_EQ(rmdir(inside.c_str()), 0);
  ASSERT_EQ(rmdir(kTemporary), 0);
}

// A start that is not on record is not granted either: the record would go on showing the stop.
TEST_F(ServiceLock, AStartThatCannotBeRecordedIsRefused) {
  const std::string record = ServiceActionFile("stopped", std::to_string(getpid()));
  ASSERT_TRUE(ReplaceFile(kServiceAction, record));
  const std::string inside = std::string(kTemporary) + "/kept";
  ASSERT_EQ(mkdir(kTemporary, 0755), 0);
  ASSERT_EQ(mkdir(inside.c_str(), 0755), 0);
  int decision = 0;
  const int handle = ORVASpaceLockService(SPACE_SERVICE_START, &decision);
  EXPECT_EQ(handle, -1);
  if (handle >= 0) ORVASpaceUnLock(handle);
  EXPECT_EQ(decision, 0);
  EXPECT_EQ(LinesWith(std::string("Fail to rename [") + kTemporary + "] to [" + kServiceAction + "]").size(), 1u);
  EXPECT_EQ(LinesWith("failed to decide service action: -1").size(), 1u);
  EXPECT_EQ(ServiceActionNow(), record);
  EXPECT_TRUE(ServiceLockIsFree());
  ASSERT_EQ(rmdir(inside.c_str()), 0);
  ASSERT_EQ(rmdir(kTemporary), 0);
}

// An empty directory left at the temporary name would otherwise refuse every stop from then on.
TEST_F(ServiceLock, AnEmptyDirectoryAtTheTemporaryNameIsCleared) {
  ASSERT_EQ(mkdir(kTemporary, 0755), 0);
  const int handle = ORVASpaceLockService(SPACE_SERVICE_STOP, nullptr);
  ASSERT_GE(handle, 0);
  EXPECT_EQ(ServiceActionNow(), ServiceActionFile("stopping", std::to_string(getpid())));
  EXPECT_FALSE(Exists(kTemporary, false));
  ORVASpaceServiceUnLock(handle, SPACE_SERVICE_STOP);
  EXPECT_EQ(ServiceActionNow(), ServiceActionFile("stopped", std::to_string(getpid())));
}

// What another user can plant in the open lock directory. Each holds, if it were believed, a stop by this live
// process, so that a stop would change nothing.
struct PlantCase {
  const char* name;
  std::function<bool(const std::string& record)> plant;
  const char* warning;
};

void PrintTo(const PlantCase& c, std::ostream* out) { *out << c.name; }

constexpr uid_t kOtherUser = 65534;
constexpr const char* kElsewhere = "/tmp/elsewhere";

class ServiceLockPlanted : public ServiceLock, public testing::WithParamInterface<PlantCase> {};

TEST_P(ServiceLockPlanted, IsIgnoredAndReplacedByTheNextStop) {
  const PlantCase& c = GetParam();
  const std::string me = std::to_string(getpid());
  if (!c.plant(ServiceActionFile("stopped", me))) GTEST_SKIP() << "cannot plant " << c.name << ": " << strerror(errno);
  int decision = 0;
  const int handle = ORVASpaceLockService(SPACE_SERVICE_STOP, &decision);
  ASSERT_GE(handle, 0);
  EXPECT_EQ(decision, SPACE_SERVICE_DO_IT);
  struct stat status{};
  ASSERT_EQ(lstat(kServiceAction, &status), 0);
  EXPECT_TRUE(S_ISREG(status.st_mode));
  EXPECT_EQ(status.st_uid, geteuid());
  EXPECT_EQ(ServiceActionNow(), ServiceActionFile("stopping", me));
  const auto warnings = LinesWith(std::string("ignoring ") + kServiceAction + ": " + c.warning);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].priority, "<12>");
  ORVASpaceServiceUnLock(handle, SPACE_SERVICE_STOP);
  EXPECT_TRUE(ServiceLockIsFree());
  std::remove(kElsewhere);
}

INSTANTIATE_TEST_SUITE_P(Plants, ServiceLockPlanted,
                         testing::Values(PlantCase{"Fifo",
                                                   [](const std::string&) { return mkfifo(kServiceAction, 0666) == 0; },
                                                   "it is not a regular file"},
                                         PlantCase{"OtherUsersFile",
                                                   [](const std::string& record) {
                                                     return ReplaceFile(kServiceAction, record, 0666) &&
                                                            chown(kServiceAction, kOtherUser, kOtherUser) == 0;
                                                   },
                                                   "it belongs to user 65534"},
                                         PlantCase{"LinkToAnOwnFile",
                                                   [](const std::string& record) {
                                                     return ReplaceFile(kElsewhere, record) &&
                                                            symlink(kElsewhere, kServiceAction) == 0;
                                                   },
                                                   "it is a symbolic link"}),
                         [](const auto& testCase) { return testCase.param.name; });

// A record that no rename can replace is a failure to read, not a missing record.
TEST_F(ServiceLock, AnUnreadableRecordRefusesTheStop) {
  ASSERT_EQ(mkdir(kServiceAction, 0755), 0);
  int decision = 0;
  EXPECT_EQ(ORVASpaceLockService(SPACE_SERVICE_STOP, &decision), -1);
  EXPECT_EQ(decision, 0);
  EXPECT_EQ(LinesWith("failed to get service action").size(), 1u);
  EXPECT_TRUE(ServiceLockIsFree());
  ASSERT_EQ(rmdir(kServiceAction), 0);
}

// A record of pids under a passing status cannot come from this library; the stop goes ahead.
TEST_F(ServiceLock, PidsUnderAPassingStatusAreReported) {
  for (const char* status : {"starting", "stopping"}) {
    SCOPED_TRACE(status);
    ClearSyslog();
    ASSERT_TRUE(ReplaceFile(kServiceAction, ServiceActionFile(status, std::to_string(getpid()))));
    int decision = 0;
    const int handle = ORVASpaceLockService(SPACE_SERVICE_STOP, &decision);
    ASSERT_GE(handle, 0);
    EXPECT_EQ(decision, SPACE_SERVICE_DO_IT);
    EXPECT_EQ(LinesWith("Bug!! the service status is impossible!").size(), 1u);
    ORVASpaceUnLock(handle);
  }
}

// Ending a stop or a start that the record does not show is reported; the lock is given back whatever the type.
TEST_F(ServiceLock, UnlocksThatTheRecordDoesNotShowAreReported) {
  const struct {
    int type;
    const char* logged;
  } cases[] = {
      {SPACE_SERVICE_STOP, "Bug!! It's impossible to start service 'ALL' when status is '0'"},
      {SPACE_SERVICE_START, "Bug!! It's impossible to start all service when status is '0'"},
      {7, "unknown action type: 7"},
  };
  const std::string record = ServiceActionFile("started", "");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.logged);
    ClearSyslog();
    ASSERT_TRUE(ReplaceFile(kServiceAction, record));
    const int handle = ORVASpaceLock(SPACE_LOCK_SERVICE, SPACE_LOCK_WAIT_SERVICE);
    ASSERT_GE(handle, 0);
    ORVASpaceServiceUnLock(handle, c.type);
    EXPECT_EQ(LinesWith(c.logged).size(), 1u);
    EXPECT_EQ(ServiceActionNow(), record);
    EXPECT_TRUE(ServiceLockIsFree());
  }
}

TEST_F(ServiceLock, NeverWritesThroughALinkAtTheTemporaryName) {
  std::remove("/tmp/planted");
  ASSERT_EQ(symlink("/tmp/planted", kTemporary), 0);
  const int handle = ORVASpaceLockService(SPACE_SERVICE_STOP, nullptr);
  ASSERT_GE(handle, 0);
  EXPECT_FALSE(Exists("/tmp/planted", false));
  EXPECT_FALSE(Exists(kTemporary, false));
  EXPECT_EQ(ServiceActionNow(), ServiceActionFile("stopping", std::to_string(getpid())));
  ORVASpaceServiceUnLock(handle, SPACE_SERVICE_STOP);
  EXPECT_EQ(ORVASpaceLockService(SPACE_SERVICE_START, nullptr), handle);
  ORVASpaceServiceUnLock(handle, SPACE_SERVICE_START);
  EXPECT_EQ(ServiceActionNow(), ServiceActionFile("started", ""));
}

TEST_F(ServiceLock, RefusesNoHandleAndUnknownActions) {
  const std::string record = ServiceActionFile("stopping", std::to_string(getpid()));
  ASSERT_TRUE(ReplaceFile(kServiceAction, record));
  OLIBCErrSetEx(OLIBC_ERR_NONE, nullptr, 0);
  ORVASpaceServiceUnLock(-1, SPACE_SERVICE_STOP);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_BAD_PARAMETER);
  EXPECT_EQ(ServiceActionNow(), record);

  EXPECT_EQ(ORVASpaceLockService(5, nullptr), -1);
  EXPECT_EQ(LinesWith("unknown action type: 5").size(), 1u);
  EXPECT_TRUE(ServiceLockIsFree());
}

}  // namespace
}  // namespace orva::test
