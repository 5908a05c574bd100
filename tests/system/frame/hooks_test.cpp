// A hook program of the space/create event, run by the platform as the operations run it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include <orva/platform/errors.h>
#include <orva/platform/hooks.h>

#include "base/file.h"
#include "base/guard.h"

namespace {

constexpr const char* kFolder = "/usr/orva/hooks/space/create.d";
// The program appends the action to this path, so the two actions leave separate files,
// /tmp/hook-env.pre and /tmp/hook-env.post.
constexpr const char* kDump = "/tmp/hook-env";

// A missing file reads as an empty string, which lets the wait for the post action poll before the
// program has written anything.
std::string Dump(const std::string& action) { return orva::ReadFile(kDump + ("." + action)).value_or(""); }

// The added newline ties the match to the end of a line: "ORVA_HOOK_DISK_COUNT=4" is not found in
// "ORVA_HOOK_DISK_COUNT=40".
bool Has(const std::string& environment, const std::string& line) {
  return environment.find(line + "\n") != std::string::npos;
}

TEST(Hooks, AProgramReceivesItsArguments) {
  std::filesystem::create_directories(kFolder);
  orva::Guard clean([] { std::filesystem::remove_all("/usr/orva/hooks"); });
  const std::string program = std::string(kFolder) + "/50-dump";
  // The environment goes to a ".new" file that is then renamed. A rename within one folder is
  // atomic, so a reader that polls sees no file or a whole one, not half an environment.
  ASSERT_TRUE(orva::ReplaceFile(program,
                                "#!/bin/sh\n"
                                "env >/tmp/hook-env.$ORVA_HOOK_ACTION.new\n"
                                "mv /tmp/hook-env.$ORVA_HOOK_ACTION.new /tmp/hook-env.$ORVA_HOOK_ACTION\n",
                                0755));

  OLIBPluginHandle handle = 0;
  ASSERT_EQ(OLIBPluginSDKInit("space", "space/create", &handle), 0);
  // Declared after the folder's guard and so run before it: the handle is closed while its
  // programs still exist.
  orva::Guard close([&] { OLIBPluginExit(handle); });
  ASSERT_EQ(OLIBPluginSetArg(handle, "space_path", "/dev/vg1"), 0);
  ASSERT_EQ(OLIBPluginSetArgByInt(handle, "disk_count", 4), 0);
  ASSERT_EQ(OLIBPluginSetBlocking(handle, 1), 0);
  ASSERT_EQ(OLIBPluginActionEx(OLIBPLUGIN_ACTION_PRE, handle), 0);
  const std::string pre = Dump("pre");
  for (const char* line : {"ORVA_HOOK_EVENT=space/create", "ORVA_HOOK_ACTION=pre", "ORVA_HOOK_SPACE_PATH=/dev/vg1",
                           "ORVA_HOOK_DISK_COUNT=4", "LC_ALL=C"}) {
    EXPECT_TRUE(Has(pre, line)) << line << " not in:\n" << pre;
  }

  // Without blocking, the action may return before the program has ended, so its dump is polled
  // for up to 30 seconds instead of read at once.
  ASSERT_EQ(OLIBPluginSetBlocking(handle, 0), 0);
  ASSERT_EQ(OLIBPluginActionEx(OLIBPLUGIN_ACTION_POST, handle), 0);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (Dump("post").empty() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(Has(Dump("post"), "ORVA_HOOK_ACTION=post")) << Dump("post");
  EXPECT_TRUE(Has(Dump("post"), "ORVA_HOOK_SPACE_PATH=/dev/vg1"));

  // A failing program.
  ASSERT_TRUE(orva::ReplaceFile(std::string(kFolder) + "/60-fail", "#!/bin/sh\nexit 2\n", 0755));
  // Blocking again, because the result depends on how the program ends. It is 1, not the program's
  // own exit status 2.
  ASSERT_EQ(OLIBPluginSetBlocking(handle, 1), 0);
  EXPECT_EQ(OLIBPluginActionEx(OLIBPLUGIN_ACTION_PRE, handle), 1);
}

TEST(Hooks, NoProgramGivesZeroAndABogusHandleMinusOne) {
  OLIBPluginHandle handle = 0;
  ASSERT_EQ(OLIBPluginSDKInit("space", "space/delete", &handle), 0);
  EXPECT_EQ(OLIBPluginSetArg(handle, "space_path", "/dev/vg1"), 0);
  EXPECT_EQ(OLIBPluginSetBlocking(handle, 1), 0);
  EXPECT_EQ(OLIBPluginActionEx(OLIBPLUGIN_ACTION_PRE, handle), 0);
  EXPECT_EQ(OLIBPluginActionEx(OLIBPLUGIN_ACTION_POST, handle), 0);
  EXPECT_EQ(OLIBPluginDisable(handle), 0);
  OLIBPluginExit(handle);

  // The handle keeps its old value after the exit and now stands for a closed one. The error is
  // cleared first, so that the code read below comes from this call.
  OLIBCErrSetEx(0, nullptr, 0);
  EXPECT_EQ(OLIBPluginActionEx(OLIBPLUGIN_ACTION_PRE, handle), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_BAD_PARAMETER);
  EXPECT_EQ(OLIBPluginActionEx(OLIBPLUGIN_ACTION_PRE, 0x1234), -1);
}

}  // namespace
