// The btrfs tool runner: the command line of every operation code, the paths each needs, and what each exit status
// means; and the resize and its trial, which name the path as given.
#include "fs/btrfs_command.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <orva/platform/errors.h>
#include <orva/storage/btrfs.h>

#include "base/text.h"
#include "unit/fs/tool_answers.h"
#include "unit/util/test_helpers.h"

namespace orva::test {
namespace {

using btrfs::BtrfsCmdExec;
using btrfs::BtrfsCmdPathExec;

// The tool is addressed by its full path, and the recorded runs begin with it.
constexpr const char* kBtrfs = "/sbin/btrfs";

// The scripted tool, the captured log and the error slot are shared by the whole process, so each
// test starts by emptying all three.
class BtrfsCommand : public testing::Test {
 protected:
  void SetUp() override {
    ResetTools();
    ClearSyslog();
    Clear();
  }
  // Also called between the runs of one test, so that an error left by one run is not taken for
  // the result of the next.
  static void Clear() { OLIBCErrSetEx(OLIBC_ERR_NONE, nullptr, 0); }
};

TEST_F(BtrfsCommand, EveryCodeHasItsWords) {
  // An empty answer means no output and exit status 0, so each code succeeds and only its words
  // are in question.
  AnswerTool(kBtrfs, ToolAnswer{});
  struct Case {
    int op;
    std::vector<std::string> paths;
    // The list may carry more than paths: for code 9 its first entry is the option -b, which lands
    // right behind the fixed words. Codes 1 and 99 share one command line.
    const char* line;
  } const cases[] = {
      {1, {"/volume1/share"}, "subvolume create /volume1/share"},
      {99, {"/volume1/share"}, "subvolume create /volume1/share"},
      {2, {"/volume1/share"}, "subvolume delete /volume1/share"},
      {3, {"/volume1/share"}, "subvolume show /volume1/share"},
      {4, {"/volume1/a", "/volume1/b"}, "subvolume snapshot /volume1/a /volume1/b"},
      {5, {"/volume1"}, "filesystem resize max /volume1"},
      {6, {"/volume1"}, "filesystem resize +?128M /volume1"},
      {7, {"/volume1"}, "scrub start -B -c3 -n7 /volume1"},
      {8, {"/volume1"}, "scrub cancel /volume1"},
      {9, {"-b", "/volume1/@eaDir", "/volume1"}, "filesystem defragment -r -E -b /volume1/@eaDir /volume1"},
      {10, {"/volume1/a", "/volume1/b"}, "subvolume snapshot -r /volume1/a /volume1/b"},
      {11, {"/volume1/a", "/volume1/b"}, "subvolume size /volume1/a /volume1/b"},
      {12, {"/volume1"}, "scrub resume -B -c3 -n7 /volume1"},
      {13, {"/q.conf", "/volume1/a", "/volume1/b"}, "subvolume snapshot -u /q.conf /volume1/a /volume1/b"},
  };
  std::vector<std::string> expected;
  for (const Case& c : cases) {
    // The list is held in a variable because the call only gets its raw pointer.
    const auto list = ListOf(c.paths);
    EXPECT_EQ(BtrfsCmdExec(c.op, list.get(), nullptr), 0) << c.line;
    expected.push_back(std::string(kBtrfs) + " " + c.line);
  }
  // Comparing the whole record at the end also shows that each call ran the tool exactly once and
  // in order.
  EXPECT_EQ(ToolRuns(), expected);
}

TEST_F(BtrfsCommand, TooFewPathsRunNothing) {
  AnswerTool(kBtrfs, ToolAnswer{});
  // Each row is one path short: code 5 needs one, codes 4 and 10 need two, and code 13 needs
  // three.
  struct Case {
    int op;
    std::vector<std::string> paths;
  } const cases[] = {
      {5, {}},
      {4, {"/volume1/a"}},
      {10, {"/volume1/a"}},
      {13, {"/volume1/a", "/volume1/b"}},
  };
  for (const Case& c : cases) {
    Clear();
    const auto list = ListOf(c.paths);
    EXPECT_EQ(BtrfsCmdExec(c.op, list.get(), nullptr), -1) << c.op;
    EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_BAD_PARAMETER) << c.op;
  }
  Clear();
  // A null list is treated like one with no paths.
  EXPECT_EQ(BtrfsCmdExec(5, nullptr, nullptr), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_BAD_PARAMETER);
  // The form that takes single paths is held to the same count: a snapshot with its second path
  // null is refused.
  EXPECT_EQ(BtrfsCmdPathExec(4, "/volume1/a", nullptr, nullptr), -1);
  // The tool would have answered with success, so the empty record shows that the check comes
  // before the run. A refused call is not logged either.
  EXPECT_TRUE(ToolRuns().empty());
  EXPECT_TRUE(SyslogLines().empty());
}

// The same exit status can mean different things by code. 27 fails both resizes, but only code 5
// sets an error for it; 3 and 125 count as success for codes 7 and 12, not for the cancel of code
// 8; 28 becomes "no space left" for code 9 alone, while code 2 reports it as a general failure.
TEST_F(BtrfsCommand, ExitStatusMeansWhatTheCodeSays) {
  struct Case {
    int op;
    int exitCode;
    int answer;
    int error;  // the slot after the run, OLIBC_ERR_NONE when untouched
  } const cases[] = {
      {6, 27, -1, OLIBC_ERR_NONE},     {5, 27, -1, OLIBC_ERR_REGISTRY}, {7, 3, 0, OLIBC_ERR_NONE},
      {7, 125, 0, OLIBC_ERR_NONE},     {12, 3, 0, OLIBC_ERR_NONE},      {12, 125, 0, OLIBC_ERR_NONE},
      {7, 1, -1, OLIBC_ERR_REGISTRY},  {8, 3, -1, OLIBC_ERR_REGISTRY},  {9, 28, -1, OLIBC_ERR_NO_SPACE_LEFT},
      {2, 28, -1, OLIBC_ERR_REGISTRY},
  };
  for (const Case& c : cases) {
    // The output has two lines so that the log check below can show that only the first one is
    // quoted.
    AnswerTool(kBtrfs, ToolAnswer{"ERROR: it went wrong\nmore\n", c.exitCode});
    Clear();
    ClearSyslog();
    EXPECT_EQ(BtrfsCmdPathExec(c.op, "/volume1"), c.answer) << c.op << " " << c.exitCode;
    EXPECT_EQ(OLIBCErrGet(), c.error) << c.op << " " << c.exitCode;
    const auto logged = LinesWith("Failed to run\"");
    // The general error and the log line go together: an exit status that has a meaning of its own
    // is not logged.
    if (c.error == OLIBC_ERR_REGISTRY) {
      ASSERT_EQ(logged.size(), 1u) << c.op;
      // A syslog priority is the facility times eight plus the severity: 15 is 1 * 8 + 7, a user
      // message at debug level.
      EXPECT_EQ(logged[0].priority, "<15>");
      EXPECT_EQ(logged[0].text, Format("Failed to run\"/sbin/btrfs %s /volume1\". Output=\"ERROR: it went wrong\". "
                                       "ret=\"%d\"",
                                       c.op == 5   ? "filesystem resize max"
                                       : c.op == 7 ? "scrub start -B -c3 -n7"
                                       : c.op == 8 ? "scrub cancel"
                                                   : "subvolume delete",
                                       c.exitCode));
    } else {
      EXPECT_TRUE(logged.empty()) << c.op;
    }
  }
}

TEST_F(BtrfsCommand, FirstLineIsHandedOutOnSuccess) {
  AnswerTool(kBtrfs, ToolAnswer{"exclusive 4096 bytes\nsecond line\n"});
  const auto list = ListOf({"/volume1/a"});
  std::string first = "old";
  EXPECT_EQ(BtrfsCmdExec(11, list.get(), &first), 0);
  EXPECT_EQ(first, "exclusive 4096 bytes");
  // A single line of 3000 characters without a newline comes back cut to 1023, which with its NUL
  // makes 1024 bytes.
  AnswerTool(kBtrfs, ToolAnswer{std::string(3000, 'x')});
  EXPECT_EQ(BtrfsCmdExec(11, list.get(), &first), 0);
  EXPECT_EQ(first, std::string(1023, 'x'));
  AnswerTool(kBtrfs, ToolAnswer{});
  // A run without output succeeds and empties the string, so text from an earlier run cannot pass
  // for this one's.
  EXPECT_EQ(BtrfsCmdExec(11, list.get(), &first), 0);
  EXPECT_EQ(first, "");
  AnswerTool(kBtrfs, ToolAnswer{"exclusive 1 bytes\n", 1});
  // When the run fails, the string is left as it was, although the tool did print a line.
  first = "kept";
  EXPECT_EQ(BtrfsCmdExec(11, list.get(), &first), -1);
  EXPECT_EQ(first, "kept");
}

TEST_F(BtrfsCommand, ToolThatIsMissingCannotStartOrIsKilled) {
  // A tool that is not there gives -1 but leaves the error slot empty, unlike one that ran and
  // failed.
  HideTool(kBtrfs);
  EXPECT_EQ(BtrfsCmdPathExec(5, "/volume1"), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_NONE);
  ResetTools();

  AnswerTool(kBtrfs, ToolAnswer{.cannotStart = true});
  EXPECT_EQ(BtrfsCmdPathExec(5, "/volume1"), -1);
  const auto warned = LinesWith("Faild to open pipe, errno:[");
  ASSERT_EQ(warned.size(), 1u);
  // 12 is 1 * 8 + 4, a user message at warning level, so a failed start is logged more urgently
  // than a failed run.
  EXPECT_EQ(warned[0].priority, "<12>");
  EXPECT_NE(warned[0].text.find("cmd:[/sbin/btrfs filesystem resize max /volume1] [0x0900 "), std::string::npos);

  // A killed tool has no exit status to interpret, so it gets the general error.
  AnswerTool(kBtrfs, ToolAnswer{.killed = true});
  Clear();
  EXPECT_EQ(BtrfsCmdPathExec(5, "/volume1"), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_REGISTRY);
  // The two runs are the one that could not start and the one that was killed.
  EXPECT_EQ(ToolRuns().size(), 2u);
}

TEST_F(BtrfsCommand, ResizeAndItsTrialNameTheDeviceOrPathAsGiven) {
  // The answer depends on the words: argv[0] to argv[2] are the tool, "filesystem" and "resize",
  // argv[3] is the size and argv[4] the path. Only the trial on volume_2 gets 27.
  AnswerTool(kBtrfs, [](const std::vector<std::string>& argv) {
    return ToolAnswer{"", argv[3] == "+?128M" && argv[4] == "/dev/vg1/volume_2" ? 27 : 0};
  });
  EXPECT_EQ(ORVABtrfsResize("/dev/md2"), 0);
  EXPECT_EQ(ORVABtrfsResize("/volume3"), 0);
  EXPECT_EQ(ORVABtrfsResizeQuery("/dev/md2"), 0);
  EXPECT_EQ(ORVABtrfsResizeQuery("/dev/vg1/volume_2"), -1);
  // The trial that said no leaves the error slot empty, so a caller can tell that answer from a
  // real error.
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_NONE);
  EXPECT_EQ(ORVABtrfsResize(nullptr), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_BAD_PARAMETER);
  // Five calls were made but four runs are recorded, as the null path was refused before the tool
  // was started. A device is passed on as it is and not turned into its mount point.
  EXPECT_EQ(ToolRuns(), (std::vector<std::string>{
                            "/sbin/btrfs filesystem resize max /dev/md2",
                            "/sbin/btrfs filesystem resize max /volume3",
                            "/sbin/btrfs filesystem resize +?128M /dev/md2",
                            "/sbin/btrfs filesystem resize +?128M /dev/vg1/volume_2",
                        }));
}

}  // namespace
}  // namespace orva::test
