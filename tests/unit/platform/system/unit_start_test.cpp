// A unit started without waiting: its name escaped as systemd escapes it, through systemctl where systemd runs, and
// otherwise its unit file's program started detached, in a session of its own, with the instance put in.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <orva/platform/errors.h>
#include <orva/platform/system.h>

#include "base/file.h"
#include "base/text.h"
#include "support/await.h"
#include "support/scripted_tool.h"
#include "system/unit_name.h"

namespace orva::platform {
namespace {

namespace fs = std::filesystem;

constexpr const char* kSystemd = "/run/systemd/system";
// The name ends in "@", which makes it a template: one file serves every instance, and the text
// after the "@" is put in at the start.
constexpr const char* kUnitFile = "/etc/systemd/system/data-scrubbing@.service";
constexpr const char* kStarted = "/tmp/unit.started";

TEST(UnitNames, AreEscapedAsSystemdEscapeWritesThem) {
  struct Case {
    const char* text;
    const char* escaped;
  };
  // Unlike the names of mount units, the leading slash is kept as "-". A dot is escaped only at
  // the start, as in ".hidden/a.b", and text outside ASCII is escaped byte by byte, so one letter
  // of two bytes gives two escapes.
  for (const Case& c :
       {Case{"/dev/vg1", "-dev-vg1"}, Case{"/dev/md2", "-dev-md2"}, Case{"/volume1", "-volume1"},
        Case{"vg-1", "vg\\x2d1"}, Case{"a b", "a\\x20b"}, Case{".hidden/a.b", "\\x2ehidden-a.b"},
        Case{"back\\slash", "back\\x5cslash"}, Case{"\xc3\xbc", "\\xc3\\xbc"}, Case{"x:_1", "x:_1"}, Case{"", ""}}) {
    EXPECT_EQ(EscapeUnitText(c.text), c.escaped) << c.text;
  }

  // The name is split at the "@": the full name carries the escaped instance, the file name leaves
  // it out, and the instance keeps its plain text for "%I".
  const auto instance = UnitNameOf("data-scrubbing@/dev/vg1");
  EXPECT_EQ(instance.full, "data-scrubbing@-dev-vg1.service");
  EXPECT_EQ(instance.file, "data-scrubbing@.service");
  EXPECT_EQ(instance.instance, "/dev/vg1");
  EXPECT_TRUE(instance.templated);
  const auto plain = UnitNameOf("iscsitrg");
  EXPECT_EQ(plain.full, "iscsitrg.service");
  EXPECT_EQ(plain.file, "iscsitrg.service");
  EXPECT_FALSE(plain.templated);
  // An ending that is there already is neither doubled nor taken into the instance.
  EXPECT_EQ(UnitNameOf("data-scrubbing@/volume1.service").full, "data-scrubbing@-volume1.service");
}

TEST(UnitFiles, TheOneExecStartOfTheServiceIsSplitWithTheInstancePutIn) {
  const auto unit = UnitNameOf("data-scrubbing@/dev/vg1");
  using Words = std::vector<std::string>;
  struct Case {
    const char* file;
    std::optional<Words> command;
  };
  // The ExecStart under [Unit] is a decoy: only the one under [Service] counts. Every case's text
  // is appended below the [Service] line.
  const std::string head = "[Unit]\nDescription=Scrubbing of %I\nExecStart=/bin/false\n[Service]\nType=simple\n";
  // "%I" gives the plain instance and "%i" the escaped one, while "%%" and "$$" give a single
  // sign. A leading ":" turns the dollar handling off, so "$HOME" and "$$" stay as written. An
  // empty ExecStart= drops the commands before it. Whatever cannot be carried out exactly, such as
  // a variable, "%h", a second command, a relative program or an open quote, gives no command at
  // all.
  for (const Case& c : {
           Case{"ExecStart=/usr/bin/orvaraidtool --method=scrubbing-unit %I\n",
                Words{"/usr/bin/orvaraidtool", "--method=scrubbing-unit", "/dev/vg1"}},
           Case{"ExecStart = -/bin/echo '%i  %I' \"a \\\"b\\\"\" 100%% %n %N %p\n",
                Words{"/bin/echo", "-dev-vg1  /dev/vg1", "a \"b\"", "100%", "data-scrubbing@-dev-vg1.service",
                      "data-scrubbing@-dev-vg1", "data-scrubbing"}},
           Case{"ExecStart=/bin/sh -c 'echo $$1' %I\n", Words{"/bin/sh", "-c", "echo $1", "/dev/vg1"}},
           Case{"ExecStart=:/bin/echo %I $HOME $$\n", Words{"/bin/echo", "/dev/vg1", "$HOME", "$$"}},
           Case{"ExecStart=/bin/echo $HOME\n", std::nullopt},
           Case{"ExecStart=/bin/echo ${HOME}\n", std::nullopt},
           Case{"ExecStart=/bin/a\nExecStart=\nExecStart=/bin/b %I\n", Words{"/bin/b", "/dev/vg1"}},
           Case{"# ExecStart=/bin/a\n", std::nullopt},
           Case{"ExecStart=/bin/a\nExecStart=/bin/b\n", std::nullopt},
           Case{"ExecStart=/bin/echo %h\n", std::nullopt},
           Case{"ExecStart=@/bin/echo echo\n", std::nullopt},
           Case{"ExecStart=orvaraidtool %I\n", std::nullopt},
           Case{"ExecStart=/bin/echo 'open\n", std::nullopt},
           Case{"ExecStart=/bin/echo \\\n  more\n", std::nullopt},
       }) {
    EXPECT_EQ(ExecStartOf(head + c.file, unit), c.command) << c.file;
  }
}

class StartWithoutWaiting : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::remove_all(kSystemd);
    // A file left by an earlier run would end the wait at once and be read as this run's notes.
    fs::remove(kStarted);
    fs::create_directories("/etc/systemd/system");
  }
  // The next test may count on there being no unit file and no sign of systemd.
  void TearDown() override {
    fs::remove_all(kSystemd);
    fs::remove(kUnitFile);
  }
};

TEST_F(StartWithoutWaiting, WithoutSystemdTheUnitsProgramRunsDetachedWithTheInstance) {
  // The program notes its arguments, its session, its standard input and whether its parent waited for it.
  ASSERT_TRUE(ReplaceFile(kUnitFile, R"unit([Service]
ExecStart=/bin/sh -c 'sleep 1; echo "$$0 $$1" "$$(cut -d" " -f6 /proc/$$$$/stat)" "$$(readlink /proc/$$$$/fd/0)" >/tmp/unit.started.new; mv /tmp/unit.started.new /tmp/unit.started' %I %i
)unit"));
  // The program sleeps for one second first, so a call that returns sooner, with the file still
  // missing, did not wait for it.
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(ORVACSystemdStartNoBlock("data-scrubbing@/dev/vg1"), 1);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  EXPECT_FALSE(Exists(kStarted));
  // The program writes under another name and moves the finished file into place, so once the file
  // exists it is complete.
  ASSERT_TRUE(orva::test::Await([] { return Exists(kStarted); }));
  // The words after a "sh -c" script become its $0 and $1, here "%I" and "%i". The third field is
  // the sixth of /proc/<pid>/stat, the session id; the fourth is where standard input points.
  const auto fields = Fields(ReadFile(kStarted).value_or(""));
  ASSERT_EQ(fields.size(), 4u);
  EXPECT_EQ(fields[0], "/dev/vg1");
  EXPECT_EQ(fields[1], "-dev-vg1");
  // A session of its own keeps the program from being hung up along with the caller's terminal.
  EXPECT_NE(fields[2], std::to_string(::getsid(0)));
  EXPECT_EQ(fields[3], "/dev/null");
}

TEST_F(StartWithoutWaiting, WithoutSystemdAUnitThatCannotBeRunIsNotStarted) {
  EXPECT_EQ(ORVACSystemdStartNoBlock("data-scrubbing@/dev/vg1"), 0);  // no unit file
  // The first file has no ExecStart, the second names a program that does not exist. The second
  // must be reported too, although the start is detached.
  for (const char* file : {"[Service]\nType=oneshot\n", "[Service]\nExecStart=/usr/bin/no-such-program %I\n"}) {
    ASSERT_TRUE(ReplaceFile(kUnitFile, file));
    EXPECT_EQ(ORVACSystemdStartNoBlock("data-scrubbing@/dev/vg1"), 0) << file;
  }
  // A missing name is a wrong call and gives -1 with an error, while a unit that cannot be run
  // gives 0.
  EXPECT_EQ(ORVACSystemdStartNoBlock(nullptr), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_BAD_PARAMETER);
}

TEST_F(StartWithoutWaiting, WithSystemdTheEscapedUnitIsStartedWithoutBlocking) {
  fs::create_directories(kSystemd);
  fs::remove("/tmp/systemctl.calls");
  // The unit is the third word after "start --no-block". The script fails for the md2 instance
  // only, so both answers are seen, and its comparison also depends on the name arriving escaped.
  const auto systemctl = orva::test::ScriptTool(
      "/bin/systemctl", R"(echo "$*" >>/tmp/systemctl.calls; [ "$3" != "data-scrubbing@-dev-md2.service" ] || exit 1)");
  EXPECT_EQ(ORVACSystemdStartNoBlock("data-scrubbing@/dev/vg1"), 1);
  EXPECT_EQ(ORVACSystemdStartNoBlock("data-scrubbing@/dev/md2"), 0);
  EXPECT_EQ(ReadFile("/tmp/systemctl.calls"),
            "start --no-block data-scrubbing@-dev-vg1.service\nstart --no-block data-scrubbing@-dev-md2.service\n");
}

}  // namespace
}  // namespace orva::platform
