#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <orva/platform/errors.h>
#include <orva/storage/support.h>

#include "base/file.h"
#include "support/scripted_tool.h"
#include "support/syslog_capture.h"
#include "unit/util/test_helpers.h"

namespace orva::test {
namespace {

constexpr const char* kLogInfo = "<14>";
constexpr const char* kSpaceCommand = "SpaceCommand:";

// The one SpaceCommand line logged since the last ClearSyslog(), without its "SpaceCommand:".
std::string OnlyCommandLine() {
  const auto lines = LinesWith(kSpaceCommand);
  EXPECT_EQ(lines.size(), 1u);
  if (lines.size() != 1) return "";
  EXPECT_EQ(lines[0].priority, kLogInfo);
  return lines[0].text.substr(std::strlen(kSpaceCommand));
}

struct RunCase {
  const char* name;
  const char* script;
  int expectedCode;
  std::string expectedText;
};

class Runner : public testing::TestWithParam<RunCase> {};

TEST_P(Runner, LogsOneLineAndAnswersTheExitCode) {
  const RunCase& c = GetParam();
  const auto mdadm = ScriptTool("/sbin/mdadm", c.script);
  ClearSyslog();
  EXPECT_EQ(ORVAStgCoreSpaceExecl("/sbin/mdadm", "-S", "/dev/md2", nullptr), c.expectedCode);
  EXPECT_EQ(OnlyCommandLine(), c.expectedText);
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, Runner,
    testing::Values(RunCase{"OutputAndErrors", R"(echo "mdadm: stopped $2"; echo "to errors" >&2; exit 1)", 1,
                            R"(command="/sbin/mdadm -S /dev/md2" Error="mdadm: stopped /dev/md2 to errors ")"},
                    RunCase{"LinesBecomeOne", R"(printf 'one\ntwo\nthree\n')", 0,
                            R"(command="/sbin/mdadm -S /dev/md2" Error="one two three ")"},
                    RunCase{"NoOutput", "exit 0", 0, R"(command="/sbin/mdadm -S /dev/md2" Error="")"},
                    RunCase{"KilledBySignal", "echo going; kill -KILL $$", -1,
                            R"(command="/sbin/mdadm -S /dev/md2" Error="going ")"}),
    [](const auto& testCase) { return testCase.param.name; });

TEST(Runner, KeepsTheStartOfALongOutputAndLetsTheProgramFinish) {
  const auto tool = ScriptTool("/usr/bin/chatty", "head -c 5000 /dev/zero | tr '\\0' x; touch /tmp/chatty.done");
  ClearSyslog();
  EXPECT_EQ(ORVAStgCoreSpaceExecl("/usr/bin/chatty", nullptr), 0);
  const std::string text = OnlyCommandLine();
  const std::string head = R"(command="/usr/bin/chatty" Error=")";
  ASSERT_EQ(text.size(), static_cast<size_t>(ORVA_COMMAND_LOG_TEXT_MAX));
  EXPECT_EQ(text, head + std::string(ORVA_COMMAND_LOG_TEXT_MAX - head.size(), 'x'));
  EXPECT_TRUE(Exists("/tmp/chatty.done"));
}

TEST(Runner, CutsALongCommandLineInTheLogButPassesEveryArgument) {
  const auto tool = ScriptTool("/usr/bin/count", R"(echo "$#" >/tmp/count.args; printf '%s' "$@" >>/tmp/count.args)");
  const std::string argument(100, 'a');
  std::vector<const char*> args(20, argument.c_str());
  ClearSyslog();
  EXPECT_EQ(ORVAStgCoreSpaceExecl("/usr/bin/count", args[0], args[1], args[2], args[3], args[4], args[5], args[6],
                                  args[7], args[8], args[9], args[10], args[11], args[12], args[13], args[14], args[15],
                                  args[16], args[17], args[18], args[19], nullptr),
            0);
  std::string full = "/usr/bin/count";
  for (const char* arg : args) full += std::string(" ") + arg;
  EXPECT_EQ(OnlyCommandLine(), "command=\"" + full.substr(0, ORVA_COMMAND_LINE_LOG_MAX) + "\" Error=\"\"");
  std::string received = "20\n";
  for (int i = 0; i < 20; ++i) received += argument;
  EXPECT_EQ(ReadFile("/tmp/count.args").value_or(""), received);
}

TEST(Runner, RefusesAMissingPathAndFailsAProgramThatCannotStart) {
  ClearSyslog();
  OLIBCErrSetEx(OLIBC_ERR_NONE, nullptr, 0);
  EXPECT_EQ(ORVAStgCoreSpaceExecl(nullptr, nullptr), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_BAD_PARAMETER);
  EXPECT_EQ(ORVAStgCoreSpaceExecl("/sbin/no-such-tool", "-x", nullptr), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_OPEN);
  EXPECT_TRUE(LinesWith(kSpaceCommand).empty());
}

TEST(CommandLog, LogsAStreamWithoutACommandAndRefusesNoStream) {
  char output[] = "first\nsecond";
  FILE* stream = fmemopen(output, std::strlen(output), "r");
  ASSERT_NE(stream, nullptr);
  ClearSyslog();
  EXPECT_EQ(ORVAStgCoreSpaceErrorLog(stream, nullptr), 0);
  fclose(stream);
  EXPECT_EQ(OnlyCommandLine(), R"(command="" Error="first second")");

  EXPECT_EQ(ORVAStgCoreSpaceErrorLog(nullptr, "x"), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_BAD_PARAMETER);
  EXPECT_EQ(LinesWith(kSpaceCommand).size(), 1u);
}

TEST(DeviceSize, FailsForWhatIsNoBlockDevice) {
  ASSERT_TRUE(ReplaceFile("/tmp/not-a-device", "data"));
  uint64_t bytes = 7;
  ClearSyslog();
  EXPECT_EQ(ORVASpaceDevSizeGet("/tmp/not-a-device", &bytes), -1);
  EXPECT_EQ(bytes, 7u);
  EXPECT_EQ(LinesWith("Failed to get size of device : /tmp/not-a-device , errno = ").size(), 1u);

  EXPECT_EQ(ORVASpaceDevSizeGet("/dev/no-such-disk", &bytes), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_OPEN);
  EXPECT_EQ(ORVASpaceDevSizeGet(nullptr, &bytes), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_BAD_PARAMETER);
  EXPECT_EQ(LinesWith("Bad parameters").size(), 1u);
}

struct JoinCase {
  const char* prefix;
  const char* path;
  size_t size;
  int expected;
  const char* name;  // what the buffer holds afterwards
  int error;
};

TEST(FilePathGen, JoinsThePiecesOfAPath) {
  const JoinCase cases[] = {
      {"/run/x/f", "/dev/md2", 64, 0, "/run/x/f.md2", OLIBC_ERR_NONE},
      {"P", "/dev/vg1/lv", 64, 0, "P.vg1.lv", OLIBC_ERR_NONE},
      {"P", "/volume1", 64, 0, "P.volume1", OLIBC_ERR_NONE},
      {"P", "/devices/x", 64, 0, "P.x", OLIBC_ERR_NONE},
      {"/run/x/f", "/dev/md2", 13, 0, "/run/x/f.md2", OLIBC_ERR_NONE},
      {"/run/x/f", "/dev/md2", 12, -1, "untouched", OLIBC_ERR_NONE},
      {"P", "///", 64, -1, "untouched", OLIBC_ERR_BAD_PARAMETER},
      {nullptr, "/dev/md2", 64, -1, "untouched", OLIBC_ERR_BAD_PARAMETER},
  };
  for (const JoinCase& c : cases) {
    SCOPED_TRACE(std::string(c.prefix ? c.prefix : "(null)") + " " + c.path + " " + std::to_string(c.size));
    char buffer[64] = "untouched";
    OLIBCErrSetEx(OLIBC_ERR_NONE, nullptr, 0);
    EXPECT_EQ(ORVASpaceFilePathGen(c.prefix, c.path, buffer, c.size), c.expected);
    EXPECT_STREQ(buffer, c.name);
    EXPECT_EQ(OLIBCErrGet(), c.error);
  }
}

struct HtmlCase {
  const char* before;
  const char* input;
  int blank;
  int max;
  int expected;
  const char* after;
};

TEST(HtmlEncode, EncodesAndStopsBeforeTheMaximum) {
  const HtmlCase cases[] = {
      {"", "a <b>", 1, 100, 0, "a&nbsp;&lt;b&gt;"},
      {"", "a <b>", 0, 100, 0, "a &lt;b&gt;"},
      {"", "a <b>", 1, 5, -1, "a"},
      {"", "x&\"'", 0, 100, 0, "x&amp;\"'"},
      {"pre", "&", 0, 5, 0, "pre&amp;"},
      {"pre", "", 1, 0, 0, "pre"},
  };
  for (const HtmlCase& c : cases) {
    SCOPED_TRACE(std::string(c.input) + " max " + std::to_string(c.max));
    char buffer[64];
    std::strcpy(buffer, c.before);
    ClearSyslog();
    EXPECT_EQ(ORVASpaceHtmlEncode(c.input, buffer, c.max, c.blank), c.expected);
    EXPECT_STREQ(buffer, c.after);
    EXPECT_EQ(LinesWith("Exceed the size of the output array").size(), c.expected < 0 ? 1u : 0u);
  }
}

TEST(DlOpen, OpensOncePerHandle) {
  void* handle = nullptr;
  ClearSyslog();
  EXPECT_EQ(ORVAStgCoreDlOpen(&handle, "libnot-there.so", "f"), nullptr);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_OPEN);
  EXPECT_EQ(handle, nullptr);
  EXPECT_EQ(LinesWith("Failed to dlopen [libnot-there.so], errno=").size(), 1u);

  EXPECT_EQ(ORVAStgCoreDlOpen(&handle, "libm.so.6", "no_such_symbol"), nullptr);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_STORAGE);
  EXPECT_EQ(handle, nullptr);

  ASSERT_NE(ORVAStgCoreDlOpen(&handle, "libm.so.6", "cos"), nullptr);
  ASSERT_NE(handle, nullptr);
  void* const held = handle;
  // With a handle no library is opened: a missing path would be refused if it were.
  EXPECT_NE(ORVAStgCoreDlOpen(&handle, nullptr, "sin"), nullptr);
  EXPECT_EQ(ORVAStgCoreDlOpen(&handle, nullptr, "no_such_symbol"), nullptr);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_STORAGE);
  EXPECT_EQ(handle, held);
  EXPECT_EQ(LinesWith("Failed to dlsym, errno=").size(), 2u);
  EXPECT_EQ(ORVAStgCoreDlClose(handle), 0);

  EXPECT_EQ(ORVAStgCoreDlOpen(nullptr, "libm.so.6", "cos"), nullptr);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_BAD_PARAMETER);
  handle = nullptr;
  EXPECT_EQ(ORVAStgCoreDlOpen(&handle, nullptr, "cos"), nullptr);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_BAD_PARAMETER);
  EXPECT_EQ(ORVAStgCoreDlClose(nullptr), 0);
}

struct SyncCase {
  const char* name;
  const char* script;
  bool fileExists;
  const char* runs;
  const char* failedLine;  // nullptr: none
};

TEST(FileSync, SyncsAnExistingFileAndThenItsDirectory) {
  const SyncCase cases[] = {
      {"both", R"(echo "$@" >>/tmp/sync.args)", true, "/tmp/data/file\n/tmp/data\n", nullptr},
      {"first fails", R"(echo "$@" >>/tmp/sync.args; exit 1)", true, "/tmp/data/file\n",
       "Failed to sync /tmp/data/file"},
      {"directory fails", R"(echo "$@" >>/tmp/sync.args; [ -d "$1" ] && exit 1; exit 0)", true,
       "/tmp/data/file\n/tmp/data\n", "Failed to sync /tmp/data"},
      {"missing file", R"(echo "$@" >>/tmp/sync.args)", false, "", nullptr},
  };
  ASSERT_EQ(mkdir("/tmp/data", 0755) == 0 || errno == EEXIST, true);
  for (const SyncCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto sync = ScriptTool("/bin/sync", c.script);
    std::remove("/tmp/sync.args");
    std::remove("/tmp/data/file");
    if (c.fileExists) {
      ASSERT_TRUE(ReplaceFile("/tmp/data/file", "x"));
    }
    ClearSyslog();
    ORVAStgCoreFileSync("/tmp/data/file");
    EXPECT_EQ(ReadFile("/tmp/sync.args").value_or(""), c.runs);
    const auto failed = LinesWith("Failed to sync");
    if (c.failedLine) {
      ASSERT_EQ(failed.size(), 1u);
      EXPECT_EQ(failed[0].text, c.failedLine);
    } else {
      EXPECT_TRUE(failed.empty());
    }
  }
  ORVAStgCoreFileSync(nullptr);
}

}  // namespace
}  // namespace orva::test
