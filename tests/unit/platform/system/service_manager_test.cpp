// The service manager: absent as in the guest, and present as a scripted systemctl that notes what it is asked.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <orva/platform/containers.h>
#include <orva/platform/errors.h>
#include <orva/platform/system.h>

#include "base/file.h"
#include "base/owned.h"
#include "support/scripted_tool.h"

namespace {

// This folder exists only while systemd runs as the init system, so making or removing it switches
// the code under test between its two ways.
constexpr const char* kSystemd = "/run/systemd/system";
constexpr const char* kCalls = "/tmp/systemctl.calls";

struct Context {
  int answer;
  int calls = 0;
  std::string seen;  // what systemctl had been asked when the call-back ran
};

// The log is read while the call-back runs, which separates what systemctl was asked before it
// from what it is asked afterwards.
int Callback(void* context) {
  auto& state = *static_cast<Context*>(context);
  ++state.calls;
  state.seen = orva::ReadFile(kCalls).value_or("");
  return state.answer;
}

orva::Owned<OLIBCSzList> Paths(std::initializer_list<const char*> paths) {
  // Each push gets the address of the pointer and may change it, so the list is handed to its
  // owner only after the last push.
  OLIBCSzList* list = OLIBCSzListAlloc(4);
  for (const char* path : paths) OLIBCSzListPush(&list, path);
  return orva::Owned<OLIBCSzList>(list);
}

TEST(ServiceManager, WithoutSystemdNoUnitRunsAndTheCallbackIsCalled) {
  std::filesystem::remove_all(kSystemd);
  // The scripted tool would note any call, so the missing log at the end shows that systemctl was
  // not run.
  const auto systemctl = orva::test::ScriptTool("/bin/systemctl", "echo \"$*\" >>/tmp/systemctl.calls; exit 0");
  EXPECT_EQ(ORVACSystemdActiveStatusGet("orvacachepinfiletool"), 0);
  const auto paths = Paths({"/volume1"});
  // Only the answer 1 counts as success; 0 and -1 both come back as 0.
  for (const int answer : {1, 0, -1}) {
    Context context{.answer = answer};
    EXPECT_EQ(ORVACSystemdVolumeGroupUnmountAction(paths.get(), Callback, &context), answer == 1 ? 1 : 0);
    EXPECT_EQ(context.calls, 1);
  }
  EXPECT_FALSE(orva::Exists(kCalls));
}

TEST(ServiceManager, WithSystemdTheUnitsAreAskedAndKeptMaskedDuringTheCallback) {
  std::filesystem::create_directories(kSystemd);
  std::filesystem::remove(kCalls);
  // The unit is the third word of the status query. systemctl exits with 3 for a unit that is not
  // active, and the script does so for stopped.service alone.
  const auto systemctl = orva::test::ScriptTool(
      "/bin/systemctl", "echo \"$*\" >>/tmp/systemctl.calls; [ \"$3\" != stopped.service ] || exit 3");
  EXPECT_EQ(ORVACSystemdActiveStatusGet("running.service"), 1);
  EXPECT_EQ(ORVACSystemdActiveStatusGet("stopped.service"), 0);
  // The two status queries are dropped from the log, so that it holds just the mask and unmask
  // calls compared below.
  std::filesystem::remove(kCalls);

  const auto paths = Paths({"/volume1", "/volumeUSB1/usbshare1/", "/vol-2"});
  // The call-back fails on purpose: the units must be unmasked even then, or they would stay
  // blocked.
  Context context{.answer = 0};
  EXPECT_EQ(ORVACSystemdVolumeGroupUnmountAction(paths.get(), Callback, &context), 0);
  // Slashes at the ends are dropped, inner ones become "-", and a real "-" becomes "\x2d". So
  // "/volumeUSB1/usbshare1/" gives "volumeUSB1-usbshare1.mount", and "/vol-2" cannot be mistaken
  // for "/vol/2".
  const std::string units = "volume1.mount volumeUSB1-usbshare1.mount vol\\x2d2.mount";
  EXPECT_EQ(context.seen, "--runtime --quiet mask " + units + "\n");
  EXPECT_EQ(orva::ReadFile(kCalls), context.seen + "--runtime --quiet unmask " + units + "\n");
  std::filesystem::remove_all(kSystemd);
}

// systemctl answers 5 for a unit it does not know, 1 for one whose job failed.
TEST(ServiceManager, StopAndStartSucceedForAnAbsentUnitAndWithoutSystemd) {
  std::filesystem::create_directories(kSystemd);
  std::filesystem::remove(kCalls);
  const auto systemctl = orva::test::ScriptTool("/bin/systemctl", R"(echo "$*" >>/tmp/systemctl.calls
case "$2" in absent) exit 5 ;; broken) exit 1 ;; esac)");
  struct Case {
    const char* unit;
    int answer;
  };
  // Exit status 5 is turned into success, since an absent unit has nothing to stop or start;
  // status 1 gives 0.
  for (const Case& c : {Case{"iscsitrg", 1}, Case{"absent", 1}, Case{"broken", 0}}) {
    EXPECT_EQ(ORVACSystemdStop(c.unit), c.answer) << c.unit;
    EXPECT_EQ(ORVACSystemdStart(c.unit), c.answer) << c.unit;
  }
  EXPECT_EQ(orva::ReadFile(kCalls),
            "stop iscsitrg\nstart iscsitrg\nstop absent\nstart absent\nstop broken\nstart broken\n");

  std::filesystem::remove_all(kSystemd);
  std::filesystem::remove(kCalls);
  // The same unit that failed above now succeeds, because without systemd nothing is asked.
  EXPECT_EQ(ORVACSystemdStop("broken"), 1);
  EXPECT_EQ(ORVACSystemdStart("broken"), 1);
  EXPECT_FALSE(orva::Exists(kCalls));
}

TEST(ServiceManager, BadArguments) {
  const auto paths = Paths({"/volume1"});
  Context context{.answer = 1};
  EXPECT_EQ(ORVACSystemdActiveStatusGet(nullptr), -1);
  EXPECT_EQ(ORVACSystemdStop(nullptr), -1);
  EXPECT_EQ(ORVACSystemdStart(nullptr), -1);
  EXPECT_EQ(ORVACSystemdVolumeGroupUnmountAction(nullptr, Callback, &context), -1);
  EXPECT_EQ(ORVACSystemdVolumeGroupUnmountAction(paths.get(), nullptr, &context), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_BAD_PARAMETER);
  // The arguments are checked before the call-back is run, so a refused call has no effect.
  EXPECT_EQ(context.calls, 0);
}

}  // namespace
