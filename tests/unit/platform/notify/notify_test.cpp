// Notifications and the event log, as the lines that readers of /var/log/orva find.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <orva/platform/containers.h>
#include <orva/platform/errors.h>
#include <orva/platform/notify.h>

#include "base/file.h"
#include "base/text.h"
#include "support/syslog_capture.h"

namespace {

// Sends notifications and event log entries through the C functions and compares the resulting
// files with the exact text expected. The fixture empties the log folder, the error slot and the
// captured syslog before each test, so a test can compare a whole file. Key and value pairs
// collect in one table that the fixture owns and frees. The last test forks several writers onto
// one file to show that lines stay whole.
constexpr const char* kFolder = "/var/log/orva";
constexpr const char* kNotifications = "/var/log/orva/notifications";
constexpr const char* kEvents = "/var/log/orva/events";
// Keeps the setuid, setgid and sticky bits besides the usual nine, so a stray one fails the mode
// checks; the file type bits drop out.
constexpr mode_t kPermissions = 07777;

class Notify : public testing::Test {
 protected:
  void SetUp() override {
    // Pins the mask so that the modes checked do not depend on the environment that starts the
    // test.
    umask(022);
    std::filesystem::remove_all(kFolder);
    OLIBCErrSetEx(0, nullptr, 0);
    orva::test::ClearSyslog();
  }
  void TearDown() override {
    OLIBCSzHashFree(pairs_);
    std::filesystem::remove_all(kFolder);
  }
  // Passes the pointer's address, since the table starts as null and the first call has to create
  // it.
  void Set(const char* key, const char* value) { ASSERT_EQ(OLIBCSzHashSetValue(&pairs_, key, value), 0); }
  // A missing file reads as a marker text, which keeps it apart from an empty one.
  static std::string Content(const char* path) { return orva::ReadFile(path).value_or("<none>"); }
  static mode_t Mode(const char* path) {
    struct stat status{};
    EXPECT_EQ(stat(path, &status), 0) << path;
    return status.st_mode & kPermissions;
  }

  OLIBCSzHash* pairs_ = nullptr;
};

TEST_F(Notify, OneLinePerNotificationWithQuotedValuesInTheOrderSet) {
  // Setting spaceId again changes its value but keeps its first place. The quote, backslash and
  // newline must come out escaped, or one notification would span two lines.
  Set("spaceId", "reuse_1");
  Set("path", "C:\\new \"disk\"\nline two");
  Set("empty", "");
  Set("spaceId", "reuse_2");
  ASSERT_EQ(ORVASysNotifySendNotifiction("SpaceCreated", pairs_), 0);
  ASSERT_EQ(ORVASysNotifySendNotifiction("DiskFull", nullptr), 0);
  EXPECT_EQ(Content(kNotifications),
            "SpaceCreated spaceId=\"reuse_2\" path=\"C:\\\\new \\\"disk\\\"\\nline two\" empty=\"\"\n"
            "DiskFull\n");
  EXPECT_EQ(Mode(kFolder), 0755u);
  EXPECT_EQ(Mode(kNotifications), 0644u);

  const auto lines = orva::test::SyslogLines();
  // In syslog, 14 is facility 1 times 8 plus severity 6: a user-level informational message.
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& line) {
                            return orva::StartsWith(line, "<14>") && line.find("SpaceCreated spaceId=") != line.npos;
                          }),
            1);
}

TEST_F(Notify, BadTagsAndKeysWriteNothing) {
  for (const char* tag : {"", "two words", "quo\"te", "line\nend"}) {
    // Reset per tag, so that an error left by the previous tag cannot satisfy the check.
    OLIBCErrSetEx(0, nullptr, 0);
    EXPECT_EQ(ORVASysNotifySendNotifiction(tag, nullptr), -1) << tag;
    EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_BAD_PARAMETER) << tag;
  }
  EXPECT_EQ(ORVASysNotifySendNotifiction(nullptr, nullptr), -1);
  Set("good", "1");
  // A valid pair precedes the bad one, yet the file must not even exist afterwards: the pairs have
  // to be checked before writing starts.
  Set("bad key", "2");
  EXPECT_EQ(ORVASysNotifySendNotifiction("Tag", pairs_), -1);
  EXPECT_FALSE(orva::Exists(kNotifications));
}

TEST_F(Notify, EventLogEntriesWithLevelCodeAndTexts) {
  // Null texts are left out while an empty one prints as a pair of quotes. Codes are padded to
  // eight digits, 0xABC to 0x00000ABC.
  ASSERT_EQ(ORVALogSet1(1, ORVA_LOG_INFO, 0x11100011u, "Space [reuse_1]", "created", nullptr, nullptr), 0);
  ASSERT_EQ(ORVALogSet1(1, ORVA_LOG_WARN, 0xABCu, nullptr, nullptr, nullptr, nullptr), 0);
  ASSERT_EQ(ORVALogSet1(1, ORVA_LOG_ERROR, 0xFFFFFFFFu, "a", "", "say \"no\"", "d"), 0);
  EXPECT_EQ(Content(kEvents),
            "INFO 0x11100011 \"Space [reuse_1]\" \"created\"\n"
            "WARN 0x00000ABC\n"
            "ERROR 0xFFFFFFFF \"a\" \"\" \"say \\\"no\\\"\" \"d\"\n");

  EXPECT_EQ(ORVALogSet1(2, ORVA_LOG_INFO, 1, "x", nullptr, nullptr, nullptr), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_BAD_PARAMETER);
  EXPECT_EQ(ORVALogSet1(1, 0, 1, "x", nullptr, nullptr, nullptr), -1);
  EXPECT_EQ(ORVALogSet1(1, 4, 1, "x", nullptr, nullptr, nullptr), -1);
}

TEST_F(Notify, ConcurrentWritersInterleaveWholeLines) {
  constexpr int kWriters = 6;
  constexpr int kLinesEach = 100;
  constexpr std::size_t kValueSize = 3000;
  std::vector<pid_t> children;
  for (int writer = 0; writer < kWriters; ++writer) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      OLIBCSzHash* pairs = nullptr;
      OLIBCSzHashSetValue(&pairs, "fill", std::string(kValueSize, static_cast<char>('a' + writer)).c_str());
      int failures = 0;
      for (int line = 0; line < kLinesEach; ++line) failures += ORVASysNotifySendNotifiction("Fill", pairs) != 0;
      // Leaves without running the fixture's TearDown, which would delete the folder under the
      // other writers. At most 100 failures fit the 8-bit exit status.
      _exit(failures);
    }
    children.push_back(child);
  }
  for (const pid_t child : children) {
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  const auto lines = orva::Split(Content(kNotifications), '\n');
  // The text ends in a newline, so splitting gives one empty piece more: 6 * 100 + 1 = 601. The
  // loop below stops before it.
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(kWriters * kLinesEach + 1));
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
    const std::string& line = lines[i];
    const std::string prefix = "Fill fill=\"";
    ASSERT_TRUE(orva::StartsWith(line, prefix)) << i;
    ASSERT_EQ(line.size(), prefix.size() + kValueSize + 1) << i;
    const char letter = line[prefix.size()];
    // Each writer fills with its own letter, so the first other character must be the closing
    // quote, at index 11 + 3000 = 3011. A line mixed from two writers would stop earlier.
    ASSERT_EQ(line.find_first_not_of(letter, prefix.size()), line.size() - 1) << i;
  }
}

}  // namespace
