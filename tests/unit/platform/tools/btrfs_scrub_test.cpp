// The appliance's foreground scrub over a scripted stock btrfs: the exit codes and the status of the progress file
// after each ending, a resume with nothing to resume, and a cancel told from a refusal. The kernel's byte count is
// proved in the guest; the sandbox has no btrfs.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>

#include <orva/platform/files.h>
#include <orva/platform/process.h>

#include "base/file.h"
#include "scrub_job.h"
#include "support/scripted_tool.h"

namespace orva::platform::scrub {
namespace {

constexpr const char* kFsid = "0e3c5a1f-2b4d-4c6e-8f70-91a2b3c4d5e6";
constexpr const char* kPath = "/tmp";
constexpr const char* kArgs = "/tmp/btrfs.args";
const Argv kOptions{"-B", "-c3", "-n7"};

// Stock btrfs as a script: each run is recorded; "scrub <verb>" exits with the code in /tmp/scrub.<verb> (0 without
// one). A start or resume waits for a cancel while /tmp/scrub.hold exists, and exits 1 as stock does once cancelled.
constexpr const char* kStock = R"(echo "$@" >>/tmp/btrfs.args
if [ "$2" = cancel ]; then touch /tmp/scrub.cancelled; fi
if [ "$2" != cancel ] && [ -e /tmp/scrub.hold ]; then
  while [ ! -e /tmp/scrub.cancelled ]; do sleep 0.05; done
  exit 1
fi
exit $(cat /tmp/scrub.$2 2>/dev/null || echo 0))";

class ScrubJob : public ::testing::Test {
 protected:
  void SetUp() override { Reset(); }

  void Reset() {
    for (const char* file : {kArgs, "/tmp/scrub.hold", "/tmp/scrub.cancelled", "/tmp/scrub.start", "/tmp/scrub.resume",
                             "/tmp/scrub.cancel"}) {
      std::filesystem::remove(file);
    }
    std::filesystem::remove(progress_);
    Record("status", kStatusRunning);
  }

  static void ExitWith(const std::string& verb, int code) {
    ASSERT_TRUE(ReplaceFile("/tmp/scrub." + verb, std::to_string(code)));
  }
  void Record(const char* key, std::string_view value) {
    ASSERT_EQ(OLIBCFileSetKeyValue(progress_.c_str(), key, std::string(value).c_str(), nullptr), 1);
  }
  std::string Recorded(const char* key) const {
    char value[64] = "";
    return OLIBCFileGetKeyValue(progress_.c_str(), key, value, sizeof value, 0) == 1 ? value : "<none>";
  }
  static std::string Runs() { return ReadFile(kArgs).value_or(""); }

  const std::string progress_ = ProgressFile(kFsid);
  const test::ScriptedTool stock_ = test::ScriptTool(kStockBtrfs, kStock);
};

TEST(ScrubEnding, StockCodesBecomeTheAppliances) {
  const struct {
    Verb verb;
    int stock;
    std::string_view recorded;
    int exitCode;
    std::optional<std::string_view> status;
    bool startAnew;
  } cases[] = {
      {Verb::kStart, kFinished, kStatusRunning, kFinished, kStatusFinished, false},
      {Verb::kResume, kUncorrectable, kStatusRunning, kUncorrectable, kStatusFinished, false},  // ran to its end
      {Verb::kStart, kFailed, kStatusAborted, kCancelled, std::nullopt, false},                 // the cancel marked it
      {Verb::kResume, kFailed, kStatusAborted, kCancelled, std::nullopt, false},
      {Verb::kStart, kFailed, kStatusRunning, kFailed, std::nullopt, false},  // refused
      {Verb::kStart, kFailed, "", kFailed, std::nullopt, false},              // refused, no file
      {Verb::kResume, kNothingToResume, kStatusRunning, kFailed, std::nullopt, true},
      {Verb::kStart, kNothingToResume, kStatusRunning, kNothingToResume, std::nullopt, false},
      {Verb::kStart, -1, kStatusAborted, kFailed, std::nullopt, false},  // killed or not run
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.stock) + " " + std::string(c.recorded));
    const Ending ending = EndOf(c.verb, c.stock, c.recorded);
    EXPECT_EQ(ending.exitCode, c.exitCode);
    EXPECT_EQ(ending.status, c.status);
    EXPECT_EQ(ending.startAnew, c.startAnew);
  }
}

TEST_F(ScrubJob, AScrubThatRunsToItsEndIsFinished) {
  for (const int code : {kFinished, kUncorrectable}) {
    SCOPED_TRACE(code);
    Record("status", kStatusRunning);
    Record("resume_from_bytes", "4096");
    ExitWith("start", code);
    EXPECT_EQ(Scrub(Verb::kStart, kOptions, kPath, kFsid), code);
    EXPECT_EQ(Recorded("status"), kStatusFinished);
    EXPECT_EQ(Recorded("resume_from_bytes"), "<none>");
  }
  EXPECT_EQ(Runs(), "scrub start -B -c3 -n7 /tmp\nscrub start -B -c3 -n7 /tmp\n");
}

// A second start while one runs is refused by stock btrfs with the same exit 1 as a cancel: the first one's status
// stays.
TEST_F(ScrubJob, ARefusalLeavesTheStatusAlone) {
  ExitWith("start", kFailed);
  EXPECT_EQ(Scrub(Verb::kStart, kOptions, kPath, kFsid), kFailed);
  EXPECT_EQ(Recorded("status"), kStatusRunning);
  EXPECT_EQ(Recorded("resume_from_bytes"), "<none>");
}

TEST_F(ScrubJob, AResumeWithNothingToResumeStartsAnew) {
  ExitWith("resume", kNothingToResume);
  EXPECT_EQ(Scrub(Verb::kResume, kOptions, kPath, kFsid), kFinished);
  EXPECT_EQ(Runs(), "scrub resume -B -c3 -n7 /tmp\nscrub start -B -c3 -n7 /tmp\n");
  EXPECT_EQ(Recorded("status"), kStatusFinished);
}

TEST_F(ScrubJob, ACancelledScrubEndsAbortedWithTheAppliancesCode) {
  for (const Verb verb : {Verb::kStart, Verb::kResume}) {
    Reset();
    ASSERT_TRUE(ReplaceFile("/tmp/scrub.hold", ""));
    int code = -1;
    std::thread scrub([&] { code = Scrub(verb, kOptions, kPath, kFsid); });
    EXPECT_EQ(Cancel(kPath, kFsid), 0);
    scrub.join();
    EXPECT_EQ(code, kCancelled);
    EXPECT_EQ(Recorded("status"), kStatusAborted);
    EXPECT_EQ(Recorded("resume_from_bytes"), "0");
  }
}

// A cancel that stock btrfs refuses (nothing runs: exit 2) puts back the status it found; one of a scrub that is not
// running changes nothing.
TEST_F(ScrubJob, AFailedCancelChangesNothing) {
  ExitWith("cancel", kNothingToResume);
  for (const std::string_view status : {kStatusRunning, kStatusFinished}) {
    Record("status", status);
    EXPECT_EQ(Cancel(kPath, kFsid), kNothingToResume);
    EXPECT_EQ(Recorded("status"), status);
  }
  EXPECT_EQ(Runs(), "scrub cancel /tmp\nscrub cancel /tmp\n");
}

// The helper where the adapter table sends the appliance's command lines refuses a path that holds no btrfs before
// stock btrfs runs.
TEST_F(ScrubJob, TheHelperRefusesWhatItCannotScrub) {
  std::filesystem::create_directories(ORVA_LIBEXECDIR);
  std::filesystem::copy_file(BTRFS_SCRUB_BUILD, ORVA_LIBEXECDIR "/btrfs-scrub",
                             std::filesystem::copy_options::overwrite_existing);
  EXPECT_EQ(OLIBCExecl("/sbin/btrfs", OLIBC_EXEC_STORAGE, "scrub", "start", "-B", "-c3", "-n7", kPath, nullptr),
            kFailed);
  EXPECT_EQ(OLIBCExecl("/sbin/btrfs", OLIBC_EXEC_STORAGE, "scrub", "cancel", kPath, nullptr), kFailed);
  EXPECT_EQ(Runs(), "");
  EXPECT_EQ(Recorded("status"), kStatusRunning);
}

}  // namespace
}  // namespace orva::platform::scrub
