// The scrub and defragmentation jobs of btrfs volumes: the figures they derive, the files they seed, read and
// remove, what they record at their ends, and the processes of a defragmentation, which a cancel ends with the tool.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/btrfs.h>
#include <linux/btrfs_tree.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include <orva/platform/errors.h>
#include <orva/platform/files.h>
#include <orva/platform/fs.h>
#include <orva/platform/share.h>
#include <orva/platform/volume.h>
#include <orva/storage/btrfs.h>
#include <orva/storage/btrfs_jobs.h>
#include <orva/storage/data_scrubbing.h>
#include <orva/storage/space.h>
#include <orva/storage/space_meta.h>

#include "base/file.h"
#include "base/text.h"
#include "fs/btrfs_defrag.h"
#include "fs/btrfs_scrub.h"
#include "unit/util/test_helpers.h"

namespace {

constexpr const char* kVolume = "/volume1";
constexpr const char* kExtVolume = "/volume2";
constexpr const char* kUuid = "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0";
constexpr const char* kDevice = "/dev/vg1/volume_1";
// What the stand-ins for the tool runs leave behind, so that the forked worker's runs are seen too.
constexpr const char* kToolRuns = "/tmp/tool-runs";

// These switches are plain globals, so a forked child gets a copy as of the fork. Set them before
// the call that starts a job; what a child changes in them stays unseen here, which is why tool
// runs go to a file instead.
bool gUuidFails = false;
std::vector<std::string> gShares;
int gShareEnumType = 0;

// How a stand-in scrub run ends: its answer and the status it leaves in the progress file (none: left as it was).
struct ScrubRun {
  int answer = 0;
  // A null status leaves in place whatever the job seeded before the run, as with a tool that ends
  // without marking its end.
  const char* status = nullptr;
};
ScrubRun gScrub;
int gCancelAnswer = 0;

// Per defragmented folder, its answer and error code; the status "finished" is written after the folder named last.
std::map<std::string, std::pair<int, int>> gDefragAnswers;
// Compared with the full folder path, such as "/volume1/photo". Left empty, it matches no folder
// and the status is not touched.
std::string gFinishesAfter;

// Section name and pairs of each write, in the order of the calls, so that a test can check both
// the number of writes and their content.
std::vector<std::pair<std::string, std::map<std::string, std::string>>> gSections;

// The test process and a forked worker both write here. O_APPEND puts each line at the current end
// of the file, whichever process writes it, and the line goes out in a single write. A line that
// cannot be written is dropped, and the comparison with the expected runs then fails.
void AppendRun(const std::string& line) {
  const int fd = ::open(kToolRuns, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  const std::string text = line + "\n";
  if (fd >= 0) {
    [[maybe_unused]] const ssize_t written = ::write(fd, text.data(), text.size());
    ::close(fd);
  }
}

// The jobs' files are kept per volume by ending in its UUID: "/run/btrfs_defrag.pid" becomes
// "/run/btrfs_defrag.pid." followed by kUuid. The base is passed without the closing dot.
std::string File(const char* base) { return orva::Format("%s.%s", base, kUuid); }

// The run is recorded first, so a failing tool shows up as well. The status is written after the
// job has seeded its progress file and before the answer goes back, so the job reads the end state
// as soon as the call returns.
int Scrub(const char* word, const char* path) {
  AppendRun(orva::Format("scrub %s %s", word, path));
  if (gScrub.status) {
    OLIBCFileSetKeyValue(File("/tmp/.btrfs_scrub.progress").c_str(), "status", gScrub.status, nullptr);
  }
  if (gScrub.answer < 0) OLIBCErrSetEx(OLIBC_ERR_REGISTRY, "tool", 1);
  return gScrub.answer;
}

}  // namespace

// The volume's facts, its shares and the tool runs, in place of the platform's and the runner's.
int ORVAGetFSType(const char* path, int mode) {
  // Only a question about the mount point itself gets a real answer. A job that asked in another
  // mode would take both volumes for unknown file systems.
  if (mode != ORVA_GET_FS_TYPE_MOUNT_POINT) return ORVA_FS_UNKNOWN;
  if (std::string(path) == kVolume) return ORVA_FS_BTRFS;
  if (std::string(path) == kExtVolume) return ORVA_FS_EXT4;
  return ORVA_FS_UNKNOWN;
}
int ORVAFSGetBTRFSUuid(const char* path, char* buffer, size_t size) {
  if (gUuidFails || std::string(path) != kVolume) return -1;
  return orva::CopyText(buffer, size, kUuid) ? 0 : -1;
}
int ORVAShareEnumByMntPathAndEnumType(const char*, int enumType, OLIBCSzList* shares) {
  gShareEnumType = enumType;
  for (const std::string& share : gShares) OLIBCSzListPush(&shares, share.c_str());
  return static_cast<int>(gShares.size());
}
int ORVABtrfsScrubbing(const char* path) { return Scrub("start", path); }
int ORVABtrfsScrubbingResume(const char* path) { return Scrub("resume", path); }
int ORVABtrfsScrubbingCancel(const char* path) {
  AppendRun(orva::Format("scrub cancel %s", path));
  return gCancelAnswer;
}
// Writes one line per folder with the excluded names behind it, for example "defrag /volume1/a -b
// @HarborKeeper". The list ends at a null entry and may itself be null, which gives a line without
// "-b".
int BtrfsDefragWithBlackList(const char* path, const char* const* blackList) {
  std::string line = orva::Format("defrag %s", path);
  for (; blackList && *blackList; ++blackList) line += orva::Format(" -b %s", *blackList);
  AppendRun(line);
  // The status is written before the answer is looked up, so a folder can both finish the run and
  // fail.
  if (gFinishesAfter == path) {
    OLIBCFileSetKeyValue(File("/tmp/.btrfs_defrag.progress").c_str(), "status", "finished", nullptr);
  }
  const auto answer = gDefragAnswers.find(path);
  if (answer == gDefragAnswers.end()) return 0;
  // A code of zero leaves the error slot as it was, which stands for a tool that fails without
  // saying why.
  if (answer->second.second) OLIBCErrSetEx(answer->second.second, "tool", 1);
  return answer->second.first;
}
int ORVASpaceDataScrubbingSetSection(const char* section, const OLIBCSzHash* hash) {
  std::map<std::string, std::string> pairs;
  // A key that the caller did not set stays out of the map instead of becoming an empty text. The
  // cancel test compares the whole map and so proves that no timestamp was written.
  for (const char* key : {"scrubbingstatus", "scrubbingtimestamp"}) {
    if (const char* value = OLIBCSzHashGetValue(hash, key)) pairs[key] = value;
  }
  gSections.emplace_back(section, pairs);
  return 0;
}
// The volume's space, as the space model would find it through its device.
int ORVAVolPathToDevPath(const char* volumePath, char* buffer, size_t size) {
  if (std::string(volumePath) != kVolume) return -1;
  return orva::CopyText(buffer, size, kDevice) ? 0 : -1;
}
int ORVASpaceInfoGet(const char* path, SpaceInfo** list) {
  // For another path the answer is an empty list: zero entries, with the caller's pointer left as
  // it was.
  if (std::string(path) != kDevice) return 0;
  // The zeroed memory leaves pNext null, so the loop in ORVASpaceInfoFree stops after this entry.
  // It must come from calloc or malloc because that function gives it back with std::free.
  auto* space = static_cast<SpaceInfo*>(std::calloc(1, sizeof(SpaceInfo)));
  orva::CopyText(space->szPath, kDevice);
  orva::CopyText(space->szReference, kVolume);
  space->type = SPACE_TYPE_VOLUME;
  *list = space;
  return 1;
}
void ORVASpaceInfoFree(SpaceInfo* list) {
  while (list) {
    // The link has to be read before the entry that holds it is freed.
    SpaceInfo* next = list->pNext;
    std::free(list);
    list = next;
  }
}

namespace orva::test {
namespace {

using btrfs::CountFile;
using btrfs::CountFiles;
using btrfs::DefragEnd;
using btrfs::DefragOutcome;
using btrfs::DefragShares;
using btrfs::EndChild;
using btrfs::FileTally;
using btrfs::FSDefragProcessKill;

const std::string kScrubProgress = File("/tmp/.btrfs_scrub.progress");
const std::string kScrubTotal = File("/tmp/.btrfs_scrub_total.progress");
const std::string kDefragProgress = File("/tmp/.btrfs_defrag.progress");
const std::string kDefragTotal = File("/tmp/.btrfs_defrag_total.progress");
const std::string kWorkerPid = File("/run/btrfs_defrag.pid");
const std::string kCounterPid = File("/run/btrfs_defrag_count_total.pid");
constexpr const char* kChecksumFailed = "/tmp/btrfs_cksumfailed_files";
constexpr const char* kEvents = "/var/log/orva/events";
constexpr const char* kNotifications = "/var/log/orva/notifications";

// A failed ASSERT leaves just this helper: the failure is recorded, but the calling test goes on
// with its next line.
void Set(const std::string& file, const char* key, const char* value) {
  ASSERT_EQ(OLIBCFileSetKeyValue(file.c_str(), key, value, nullptr), 1) << file;
}
// A missing file or key gives "(none)", which keeps it apart from a key that is there with an
// empty value.
std::string Key(const std::string& file, const char* key) {
  char value[64] = "";
  return OLIBCFileGetKeyValue(file.c_str(), key, value, sizeof value, 0) == 1 ? value : "(none)";
}
// A missing file and an empty one both give an empty list. That suits comparisons with "no runs",
// but where the difference matters the tests ask Exists or ReadFile instead.
std::vector<std::string> LinesOf(const char* path) {
  const auto text = ReadFile(path);
  std::vector<std::string> lines;
  if (!text) return lines;
  for (std::string& line : Split(*text, '\n')) {
    if (!line.empty()) lines.push_back(std::move(line));
  }
  return lines;
}
int ErrorSlot() { return OLIBCErrGet(); }

class BtrfsJobs : public testing::Test {
 protected:
  void SetUp() override {
    gUuidFails = false;
    gShares.clear();
    gScrub = {};
    gCancelAnswer = 0;
    gDefragAnswers.clear();
    gFinishesAfter.clear();
    gSections.clear();
    // A leftover file would change the next test: a progress file reads as a job under way, a pid
    // file names a process to signal, and the log files are compared line by line. Removing a file
    // that does not exist is no error here.
    for (const std::string& file : {kScrubProgress, kScrubTotal, kDefragProgress, kDefragTotal, kWorkerPid, kCounterPid,
                                    std::string(kChecksumFailed), std::string(kToolRuns), std::string(kEvents),
                                    std::string(kNotifications), std::string(SPACE_META_FILE)}) {
      std::filesystem::remove(file);
    }
    std::filesystem::remove_all(kVolume);
    std::filesystem::create_directories(kVolume);
    // LinesWith counts matching log lines, and the tests expect exact numbers, so each test has to
    // begin with an empty log.
    ClearSyslog();
    OLIBCErrSetEx(OLIBC_ERR_NONE, nullptr, 0);
  }
  void TearDown() override { std::filesystem::remove_all(kVolume); }
};

// --- figures ---

TEST(BtrfsScrubFigures, TotalSumsScrubbedTypesAndCountsDupTwice) {
  constexpr uint64_t kRaid1 = BTRFS_BLOCK_GROUP_RAID1;
  constexpr uint64_t kReserve = BTRFS_SPACE_INFO_GLOBAL_RSV;
  // Each entry holds flags, total bytes and used bytes, and it is the used bytes that count. Data
  // gives 700, the two DUP entries count double with 2 * 16 = 32 and 2 * 200 = 400, the RAID1
  // entry counts once with 5, and the global reserve adds nothing: 1137 in all.
  const std::vector<btrfs_ioctl_space_info> spaces = {
      {BTRFS_BLOCK_GROUP_DATA, 1000, 700},
      {BTRFS_BLOCK_GROUP_SYSTEM | BTRFS_BLOCK_GROUP_DUP, 100, 16},
      {BTRFS_BLOCK_GROUP_METADATA | BTRFS_BLOCK_GROUP_DUP, 500, 200},
      {BTRFS_BLOCK_GROUP_DATA | kRaid1, 1000, 5},
      {kReserve, 300, 300},
  };
  EXPECT_EQ(btrfs::ScrubTotalOf(spaces), 700u + 32u + 400u + 5u);
  EXPECT_EQ(btrfs::ScrubTotalOf({}), 0u);
}

// Up to and including 99 per cent the real total is shown: 990 of 1000 stays at 1000. Beyond that
// the total is drawn from the bytes done, in whole numbers: 2000000 / 99 = 20202, times 100 gives
// 2020200. So 1200 bytes done of 1000 show 1200 / 99 * 100 = 1200, and the shown total does not
// fall below the bytes done.
TEST(BtrfsScrubFigures, ShownTotalFollowsTheBytesPastNinetyNinePerCent) {
  struct Case {
    uint64_t scrubbed, total, shown;
  } const cases[] = {
      {980, 1000, 1000},           {990, 1000, 1000}, {199, 200, 200},
      {2000000, 2010000, 2020200}, {0, 1000, 1000},   {1200, 1000, 1200},
  };
  for (const Case& c : cases) EXPECT_EQ(btrfs::ShownScrubTotal(c.scrubbed, c.total), c.shown) << c.scrubbed;
}

TEST(BtrfsDefragFigures, CountIsDueEachTimeAHundredMiBIsAdded) {
  constexpr uint64_t kMiB = 1024 * 1024;
  FileTally tally;
  struct Step {
    uint64_t bytes;
    // The first two steps stop one byte short of 100 MiB, and the third reaches it exactly, which
    // is enough. The 250 MiB step is due once and its surplus is dropped: were 150 MiB carried
    // over, the 99 MiB step would be due as well.
    bool due;
  } const steps[] = {{60 * kMiB, false}, {40 * kMiB - 1, false}, {1, true},
                     {0, false},         {250 * kMiB, true},     {99 * kMiB, false}};
  for (const Step& step : steps) EXPECT_EQ(CountFile(tally, step.bytes), step.due) << tally.files;
  // Every step counts as a file, the one of zero bytes included. The tally of files keeps running
  // when the bytes start again from zero.
  EXPECT_EQ(tally.files, 6u);
  EXPECT_EQ(tally.bytesSinceWritten, 99 * kMiB);
}

// --- scrub ---

TEST_F(BtrfsJobs, ScrubThatFinishesMarksTheSectionDone) {
  // A list left by an earlier scrub. The new one must begin with an empty list, so the check below
  // expects an existing file without content, not a missing one.
  ASSERT_TRUE(ReplaceFile(kChecksumFailed, "/volume1/share/broken\n"));
  gScrub.status = "finished";
  // Taken before the call, so that the timestamp in the section can be held between this moment
  // and the one of the check.
  const time_t before = std::time(nullptr);
  EXPECT_EQ(ORVAFSDoDataScrubbing(kVolume, 0), 0);

  EXPECT_EQ(LinesOf(kToolRuns), std::vector<std::string>{"scrub start /volume1"});
  EXPECT_EQ(ReadFile(kChecksumFailed), "");
  EXPECT_EQ(Key(kScrubProgress, "total_scrubbed_bytes"), "0");
  EXPECT_EQ(Key(kScrubProgress, "status"), "finished");
  // No btrfs is mounted in the sandbox: its space information cannot be read, and nothing is invented.
  EXPECT_EQ(Key(kScrubTotal, "total_bytes"), "0");
  // An ASSERT, because the next lines index into the list and must not run when it is empty.
  ASSERT_EQ(gSections.size(), 1u);
  EXPECT_EQ(gSections[0].first, "volume1");
  EXPECT_EQ(gSections[0].second.at("scrubbingstatus"), "2");
  const auto stamp = ParseInt(gSections[0].second.at("scrubbingtimestamp"));
  ASSERT_TRUE(stamp);
  EXPECT_GE(*stamp, before);
  EXPECT_LE(*stamp, std::time(nullptr));
  EXPECT_EQ(LinesOf(kEvents),
            (std::vector<std::string>{R"(INFO 0x13000070 "Volume 1")", R"(INFO 0x13000072 "Volume 1")"}));
  EXPECT_EQ(LinesWith("Scrubbing:Start btrfs data scrubbing on /volume1").size(), 1u);
}

TEST_F(BtrfsJobs, ScrubThatEndsUnfinishedLeavesTheSectionAlone) {
  struct Case {
    // Only the value 1 resumes: 2 starts from the beginning, just as 0 does.
    int resume;
    const char* status;
    const char* run;
  } const cases[] = {
      {1, "aborted", "scrub resume /volume1"},
      {2, "running", "scrub start /volume1"},
      {0, nullptr, "scrub start /volume1"},  // the tool never marked its end: the seeded "running" stays
  };
  for (const Case& c : cases) {
    // SetUp runs once per test, not per case, so files to which runs and events are appended must
    // go before the next case.
    std::filesystem::remove(kToolRuns);
    std::filesystem::remove(kEvents);
    gScrub.status = c.status;
    EXPECT_EQ(ORVAFSDoDataScrubbing(kVolume, c.resume), 1) << c.run;
    EXPECT_EQ(LinesOf(kToolRuns), std::vector<std::string>{c.run});
    EXPECT_TRUE(gSections.empty());
    EXPECT_EQ(LinesOf(kEvents), std::vector<std::string>{R"(INFO 0x13000070 "Volume 1")"});
    // Both files outlive an unfinished scrub, unlike one whose tool failed, so its progress can
    // still be read.
    EXPECT_TRUE(Exists(kScrubProgress) && Exists(kScrubTotal));
  }
}

TEST_F(BtrfsJobs, ScrubWhoseToolFailsRemovesItsProgress) {
  gScrub.answer = -1;
  EXPECT_EQ(ORVAFSDoDataScrubbing(kVolume, 1), -1);
  EXPECT_FALSE(Exists(kScrubProgress));
  EXPECT_FALSE(Exists(kScrubTotal));
  EXPECT_EQ(LinesWith("Scrubbing:Failed to resume btrfs scrubbing on [/volume1]...").size(), 1u);
  // Both start at 1, so the zeros below prove that the status call wrote them. Without progress
  // files it answers 0, nothing running, and not an error.
  uint64_t scrubbed = 1, total = 1;
  EXPECT_EQ(ORVAFSDataScrubbingStatus(kVolume, &scrubbed, &total), 0);
  EXPECT_EQ(scrubbed, 0u);
  EXPECT_EQ(total, 0u);
}

TEST_F(BtrfsJobs, JobsRefuseWhatIsNoBtrfsVolumeAndTouchNothing) {
  uint64_t a = 0, b = 0;
  struct Case {
    const char* path;
    int error;
  } const cases[] = {{kExtVolume, OLIBC_ERR_NOT_SUPPORTED}, {nullptr, OLIBC_ERR_BAD_PARAMETER}};
  for (const Case& c : cases) {
    // A braced list is evaluated from left to right, so the six calls have run in this order
    // before the first check. The error slot read after the loop therefore holds what stands there
    // after the last of them.
    const std::vector<std::pair<const char*, int>> answers = {
        {"scrub", ORVAFSDoDataScrubbing(c.path, 0)},
        {"scrub status", ORVAFSDataScrubbingStatus(c.path, &a, &b)},
        {"scrub cancel", ORVAFSCancelDataScrubbing(c.path, 0)},
        {"defrag", ORVAFSDoDefrag(c.path)},
        {"defrag status", ORVAFSDefragStatus(c.path, &a, &b)},
        {"defrag cancel", ORVAFSCancelDefrag(c.path)},
    };
    for (const auto& [what, answer] : answers) EXPECT_EQ(answer, -1) << what;
    EXPECT_EQ(ErrorSlot(), c.error);
  }
  // Checked after both refused paths: the refusal has to come before the job empties the list of
  // broken files or seeds its progress.
  EXPECT_FALSE(Exists(kChecksumFailed));
  EXPECT_FALSE(Exists(kScrubProgress));
  EXPECT_FALSE(Exists(kToolRuns));
  EXPECT_FALSE(Exists(kEvents));
  EXPECT_EQ(ORVAFSDataScrubbingStatus(kVolume, nullptr, &b), -1);
  EXPECT_EQ(ErrorSlot(), OLIBC_ERR_BAD_PARAMETER);
  EXPECT_EQ(ORVAFSDoRangeDefrag(), -1);
  EXPECT_EQ(ErrorSlot(), OLIBC_ERR_NOT_SUPPORTED);

  // The UUID is part of the names of the job files. Without it neither job can find its files, so
  // both fail with a message of their own before a tool runs.
  gUuidFails = true;
  EXPECT_EQ(ORVAFSDoDataScrubbing(kVolume, 0), -1);
  EXPECT_EQ(LinesWith("Scrubbing:Failed to get uuid of /volume1").size(), 1u);
  EXPECT_EQ(ORVAFSDefragStatus(kVolume, &a, &b), -1);
  EXPECT_EQ(LinesWith("Fail to get uuid of /volume1").size(), 1u);
  EXPECT_FALSE(Exists(kToolRuns));
}

// The answer is 1 for a running scrub, 0 for one that is not running, and -1 for figures or a
// status that cannot be used. A missing file is the second kind, with both figures at zero. A
// total of 0, a number with letters in it ("3OO") and an unknown status word are the third.
TEST_F(BtrfsJobs, ScrubStatusReadsBothFiles) {
  struct Case {
    const char* scrubbed;  // nullptr: no progress file
    const char* total;     // nullptr: no total file
    const char* status;
    int answer;
    uint64_t shownScrubbed, shownTotal;
  } const cases[] = {
      {"300", "1000", "running", 1, 300, 1000},
      {"990", "1000", "running", 1, 990, 1000},
      {"2000000", "2010000", "aborted", 0, 2000000, 2020200},
      {"1000", "1000", "finished", 0, 1000, 1000},
      {nullptr, "1000", "running", 0, 0, 0},
      {"300", nullptr, "running", 0, 0, 0},
      {"300", "0", "running", -1, 0, 0},
      {"3OO", "1000", "running", -1, 0, 0},
      {"300", "1000", "paused", -1, 300, 1000},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(kScrubProgress);
    std::filesystem::remove(kScrubTotal);
    if (c.scrubbed) {
      Set(kScrubProgress, "total_scrubbed_bytes", c.scrubbed);
      Set(kScrubProgress, "status", c.status);
    }
    if (c.total) Set(kScrubTotal, "total_bytes", c.total);
    // The 7 occurs in no expected row, so a figure that was not written is noticed.
    uint64_t scrubbed = 7, total = 7;
    EXPECT_EQ(ORVAFSDataScrubbingStatus(kVolume, &scrubbed, &total), c.answer) << c.scrubbed << " " << c.total;
    // After an answer of -1 the figures are not checked, so what those rows list as shown has no
    // effect.
    if (c.answer >= 0) {
      EXPECT_EQ(scrubbed, c.shownScrubbed) << c.scrubbed;
      EXPECT_EQ(total, c.shownTotal) << c.scrubbed;
    }
  }
}

TEST_F(BtrfsJobs, ScrubCancelStopsARunningScrubAndSetsTheSection) {
  struct Case {
    const char* status;
    // Only 1 is kept as 1; any other value, such as 5, writes "0". A scrub that is not running
    // needs no cancel from the tool: with keep 1 nothing happens at all, while keep 0 still sets
    // the section to "0" and records the event.
    int keep;
    bool cancels;
    const char* section;  // nullptr: nothing written
  } const cases[] = {
      {"running", 1, true, "1"},       {"running", 0, true, "0"},   {"running", 5, true, "0"},
      {"finished", 1, false, nullptr}, {"finished", 0, false, "0"}, {"aborted", 1, false, nullptr},
  };
  for (const Case& c : cases) {
    gSections.clear();
    std::filesystem::remove(kToolRuns);
    std::filesystem::remove(kEvents);
    Set(kScrubProgress, "total_scrubbed_bytes", "10");
    Set(kScrubProgress, "status", c.status);
    Set(kScrubTotal, "total_bytes", "100");
    EXPECT_EQ(ORVAFSCancelDataScrubbing(kVolume, c.keep), 0) << c.status << c.keep;
    EXPECT_EQ(LinesOf(kToolRuns),
              c.cancels ? std::vector<std::string>{"scrub cancel /volume1"} : std::vector<std::string>{});
    if (c.section) {
      ASSERT_EQ(gSections.size(), 1u);
      EXPECT_EQ(gSections[0].first, "volume1");
      // The whole map is compared, so a timestamp written along with the status would fail here.
      EXPECT_EQ(gSections[0].second, (std::map<std::string, std::string>{{"scrubbingstatus", c.section}}));
      EXPECT_EQ(LinesOf(kEvents), std::vector<std::string>{R"(INFO 0x13000071 "Volume 1")"});
    } else {
      EXPECT_TRUE(gSections.empty());
      EXPECT_FALSE(Exists(kEvents));
    }
    // The tool marks its own stop.
    EXPECT_EQ(Key(kScrubProgress, "status"), c.status);
  }
}

TEST_F(BtrfsJobs, ScrubCancelFailsWhenTheScrubCannotBeReadOrStopped) {
  Set(kScrubProgress, "total_scrubbed_bytes", "10");
  Set(kScrubProgress, "status", "running");
  // A total of 0 makes the status unreadable, so the cancel gives up before it reaches the tool.
  Set(kScrubTotal, "total_bytes", "0");
  EXPECT_EQ(ORVAFSCancelDataScrubbing(kVolume, 1), -1);
  EXPECT_EQ(LinesWith("Scrubbing:Failed to get filesyetem data dcrubbing status of [/volume1]").size(), 1u);
  EXPECT_FALSE(Exists(kToolRuns));

  // With a usable total the cancel gets as far as the tool, whose own failure must then keep it
  // from writing the section or the event.
  Set(kScrubTotal, "total_bytes", "100");
  gCancelAnswer = -1;
  EXPECT_EQ(ORVAFSCancelDataScrubbing(kVolume, 1), -1);
  EXPECT_EQ(LinesWith("Scrubbing:Failed to cancel btrfs scrubbing on [/volume1]...").size(), 1u);
  EXPECT_TRUE(gSections.empty());
  EXPECT_FALSE(Exists(kEvents));
}

// --- display texts ---

TEST_F(BtrfsJobs, VolumeTextsComeFromTheSpaceAndItsMetaEntry) {
  char name[32] = "";
  char description[64] = "";
  // Without a meta entry the call fails for want of a description, but the name has been filled in
  // by then.
  EXPECT_EQ(ORVAFSGetVolUIInfo(kVolume, name, sizeof name, description, sizeof description), -1);
  EXPECT_STREQ(name, "Volume 1");
  EXPECT_EQ(LinesWith("Get the description of volume fail").size(), 1u);

  SpaceMeta entry{};
  // Two different texts show which field is read: the description comes from szDesc and not from
  // szVolDesc.
  CopyText(entry.szDesc, "Films");
  CopyText(entry.szVolDesc, "not this one");
  // The folder of the meta file may not exist in the sandbox, and the entry is registered in that
  // file.
  std::filesystem::create_directories(DirectoryOf(SPACE_META_FILE));
  ASSERT_EQ(ORVASpaceMetaRegister(kDevice, &entry), 0);
  EXPECT_EQ(ORVAFSGetVolUIInfo(kVolume, name, sizeof name, description, sizeof description), 0);
  EXPECT_STREQ(name, "Volume 1");
  EXPECT_STREQ(description, "Films");

  EXPECT_EQ(ORVAFSGetVolUIInfo(kExtVolume, name, sizeof name, description, sizeof description), -1);
  EXPECT_EQ(LinesWith("Get device path fail on [/volume2]").size(), 1u);
  EXPECT_EQ(ORVAFSGetVolUIInfo(kVolume, name, 0, description, sizeof description), -1);
  EXPECT_EQ(ErrorSlot(), OLIBC_ERR_BAD_PARAMETER);
  EXPECT_EQ(ORVAFSGetVolUIInfo(kVolume, name, sizeof name, nullptr, sizeof description), -1);
  EXPECT_EQ(ErrorSlot(), OLIBC_ERR_BAD_PARAMETER);
}

// --- defragmentation ---

TEST_F(BtrfsJobs, DefragStatusRaisesTheTotalToTheFilesDone) {
  struct Case {
    const char* done;
    const char* total;
    const char* status;
    int answer;
    uint64_t shownDone, shownTotal;
  } const cases[] = {
      {"55", "40", "running", 1, 55, 55},  {"10", "40", "finished", 0, 10, 40}, {"10", "40", "aborted", 0, 10, 40},
      {"10", "40", "stopped", -1, 10, 40}, {nullptr, "40", "running", 0, 0, 0}, {"10", nullptr, "running", 0, 0, 0},
      {"10", "-4", "running", -1, 0, 0},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(kDefragProgress);
    std::filesystem::remove(kDefragTotal);
    if (c.done) {
      Set(kDefragProgress, "total_defragged_files", c.done);
      Set(kDefragProgress, "status", c.status);
    }
    if (c.total) Set(kDefragTotal, "total_files", c.total);
    uint64_t done = 7, total = 7;
    EXPECT_EQ(ORVAFSDefragStatus(kVolume, &done, &total), c.answer) << c.done << " " << c.total << " " << c.status;
    if (c.answer >= 0) {
      EXPECT_EQ(done, c.shownDone) << c.done;
      EXPECT_EQ(total, c.shownTotal) << c.done;
    }
  }
}

TEST_F(BtrfsJobs, SharesAreDefraggedInOrderUntilTheVolumeIsFull) {
  // The second of three shares reports a full volume, so the third must not be tried.
  gDefragAnswers["/volume1/b"] = {-1, OLIBC_ERR_NO_SPACE_LEFT};
  EXPECT_EQ(DefragShares(kVolume, {"a", "b", "c"}), DefragOutcome::kNoSpace);
  EXPECT_EQ(LinesOf(kToolRuns),
            (std::vector<std::string>{"defrag /volume1/a -b @HarborKeeper", "defrag /volume1/b -b @HarborKeeper"}));

  // A failure of another kind goes on with the next share, whatever an earlier failure left in the error slot.
  std::filesystem::remove(kToolRuns);
  gDefragAnswers["/volume1/b"] = {-1, OLIBC_ERR_NONE};
  gDefragAnswers["/volume1/a"] = {-1, OLIBC_ERR_REGISTRY};
  OLIBCErrSetEx(OLIBC_ERR_NO_SPACE_LEFT, "earlier", 1);
  EXPECT_EQ(DefragShares(kVolume, {"a", "b", "c"}), DefragOutcome::kAllTried);
  EXPECT_EQ(LinesOf(kToolRuns).size(), 3u);
  // One line comes from share b in the first pass, and two from a and b in the second. The
  // searched text stops before the share's name, so it matches them all.
  EXPECT_EQ(LinesWith("Fail to start btrfs defrag on [/volume1/").size(), 3u);
  // No shares at all count as all tried, not as a failure.
  EXPECT_EQ(DefragShares(kVolume, {}), DefragOutcome::kAllTried);
}

// A child that sleeps until a signal ends it; its wait status tells what ended it.
pid_t Sleeper() {
  return Spawn([] {
    pause();
    return 0;
  });
}

TEST_F(BtrfsJobs, WorkerEndReportsOnlyAFinishedRunAndClearsEverything) {
  // A status other than "finished" ends silently, even when the outcome is a full volume. The last
  // row is the case without shares: no run has written a status, and the end is still reported as
  // done.
  struct Case {
    const char* status;  // nullptr: no progress file
    DefragOutcome outcome;
    bool noShares;
    const char* notification;  // nullptr: none
    const char* event;
  } const cases[] = {
      {"finished", DefragOutcome::kAllTried, false, "StgMgrFsDefragDone", R"(INFO 0x13000075 "Volume 1")"},
      {"finished", DefragOutcome::kNoSpace, false, "StgMgrFsDefragFailNoSpace",
       R"(ERROR 0x13000103 "Volume 1" "Insufficient free space on the volume.")"},
      {"running", DefragOutcome::kNoSpace, false, nullptr, nullptr},
      {"aborted", DefragOutcome::kAllTried, false, nullptr, nullptr},
      {nullptr, DefragOutcome::kAllTried, true, "StgMgrFsDefragDone", R"(INFO 0x13000075 "Volume 1")"},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(kEvents);
    std::filesystem::remove(kNotifications);
    if (c.status) Set(kDefragProgress, "status", c.status);
    Set(kDefragTotal, "total_files", "3");
    // The pid file names this very process, as it does when a worker ends itself. DefragEnd has to
    // remove the file without signalling the process, or the test would be ended here.
    Set(kWorkerPid, "pid", std::to_string(getpid()).c_str());
    // Each case gets a living counter, so that its wait status can show the SIGTERM.
    const pid_t counter = Sleeper();
    Set(kCounterPid, "pid", std::to_string(counter).c_str());

    DefragEnd(kVolume, kUuid, c.outcome, c.noShares);
    const int status = Reap(counter);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << c.status;
    // The files go in the silent cases too, or the next status call would still see a job.
    for (const std::string& file : {kDefragProgress, kDefragTotal, kWorkerPid, kCounterPid}) {
      EXPECT_FALSE(Exists(file)) << file;
    }
    if (c.notification) {
      const auto sent = LinesOf(kNotifications);
      ASSERT_EQ(sent.size(), 1u);
      // The doubled percent signs are escapes for Format: the line must begin with the tag, then
      // %VOLUME_NAME%="%_VOLUME% 1" and a space. What follows is left unchecked.
      EXPECT_TRUE(StartsWith(sent[0], Format("%s %%VOLUME_NAME%%=\"%%_VOLUME%% 1\" ", c.notification))) << sent[0];
      EXPECT_EQ(LinesOf(kEvents), std::vector<std::string>{c.event});
    } else {
      EXPECT_FALSE(Exists(kNotifications)) << c.status;
      EXPECT_FALSE(Exists(kEvents)) << c.status;
    }
  }
}

// Reads until every holder of the pipe's writing end is gone; false when some still holds it after the wait.
bool AllHoldersGone(int readEnd, int timeoutMs) {
  // When the last writer is gone, poll reports the hang-up even though just POLLIN was asked for,
  // and read then gives 0. A byte still waiting in the pipe makes read give 1 and the answer
  // false.
  pollfd watched{readEnd, POLLIN, 0};
  char byte = 0;
  return poll(&watched, 1, timeoutMs) == 1 && read(readEnd, &byte, 1) == 0;
}

TEST_F(BtrfsJobs, KillEndsTheWholeGroupOfAWorker) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  const Fd readEnd(ends[0]);
  Fd writeEnd(ends[1]);
  // The worker in a group of its own, with a tool below it that holds the pipe as well and says through it that it
  // is there, so that the kill meets both.
  const pid_t worker = Spawn([&] {
    // Set here and again by the parent below. Whichever side runs first, the group exists before
    // either relies on it, and the tool forked next is born into it.
    setpgid(0, 0);
    if (fork() == 0) {
      const char ready = 'r';
      if (write(writeEnd.Get(), &ready, 1) != 1) _exit(1);
      pause();
      _exit(0);
    }
    pause();
    return 0;
  });
  setpgid(worker, worker);
  // The test's own copy of the writing end must be closed, or the pipe would not come to its end
  // even with both processes gone.
  writeEnd.Close();
  char ready = 0;
  // Blocks until the tool has written its byte. It also takes that byte out of the pipe, so that
  // the later read can meet the end.
  ASSERT_EQ(read(readEnd.Get(), &ready, 1), 1);
  Set(kWorkerPid, "pid", std::to_string(worker).c_str());
  FSDefragProcessKill(kWorkerPid, true);
  // Gone by the time the kill answers, so that neither writes a file after it was removed.
  EXPECT_TRUE(AllHoldersGone(readEnd.Get(), 0));
  const int status = Reap(worker);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
  EXPECT_FALSE(Exists(kWorkerPid));

  // A process that leads no group is ended alone.
  const pid_t counter = Sleeper();
  // The sleeper stays in the test's own process group, so a signal to its group would hit the test
  // as well.
  Set(kCounterPid, "pid", std::to_string(counter).c_str());
  FSDefragProcessKill(kCounterPid, true);
  const int counterStatus = Reap(counter);
  EXPECT_TRUE(WIFSIGNALED(counterStatus) && WTERMSIG(counterStatus) == SIGTERM);
}

TEST_F(BtrfsJobs, PidFileWithoutAProcessIdSignalsNothingAndGoes) {
  // To kill(), 0 means the caller's own group and -1 every process it may signal, while 1 is the
  // init process, and its negated value would again mean every process. "12x" must not pass as 12.
  for (const char* value : {"", "abc", "0", "-1", "1", "12x"}) {
    Set(kWorkerPid, "pid", value);
    FSDefragProcessKill(kWorkerPid, true);
    EXPECT_FALSE(Exists(kWorkerPid)) << value;
  }
  ASSERT_TRUE(ReplaceFile(kWorkerPid, "nothing=here\n"));
  FSDefragProcessKill(kWorkerPid, true);
  EXPECT_FALSE(Exists(kWorkerPid));
  // Six bad values and the file without the key make seven messages. The number must stay the same
  // after the call without a file.
  EXPECT_EQ(LinesWith("Fail to get pid of defrag process").size(), 7u);
  FSDefragProcessKill(kWorkerPid, true);  // no file at all: nothing to say
  EXPECT_EQ(LinesWith("Fail to get pid of defrag process").size(), 7u);

  // A cancel with nothing running succeeds and still records its event.
  EXPECT_EQ(ORVAFSCancelDefrag(kVolume), 0);
  EXPECT_EQ(LinesOf(kEvents), std::vector<std::string>{R"(INFO 0x13000074 "Volume 1")"});
}

TEST_F(BtrfsJobs, ChildThatRunsOutOfMemoryStillRunsItsEnding) {
  constexpr const char* kEnded = "/tmp/child-ended";
  for (const bool runsOut : {true, false}) {
    std::filesystem::remove(kEnded);
    const pid_t child = Spawn([&] {
      // Takes the body and the ending to run if the body runs out of memory, then leaves the
      // process with status 0 in both cases. Were it to return, the child would exit with 1 and
      // the check below would fail.
      EndChild(
          [&] {
            if (runsOut) throw std::bad_alloc();
          },
          [&] { ReplaceFile(kEnded, ""); });
      return 1;  // never reached
    });
    const int status = Reap(child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << runsOut;
    // A body that ends by itself has done its own ending.
    EXPECT_EQ(Exists(kEnded), runsOut);
  }
  // Of the two children only the one that threw logs this, so one line is expected for both
  // rounds.
  EXPECT_EQ(LinesWith("Out of memory").size(), 1u);
}

// The counter's pass over real folders: a sparse file makes the 100 MiB, links and folders count for nothing.
TEST_F(BtrfsJobs, CounterWritesTheCountOfEachHundredMiBOfRegularFiles) {
  for (const char* folder : {"/volume1/a/sub", "/volume1/b", "/volume1/c"}) std::filesystem::create_directories(folder);
  for (const char* file : {"/volume1/a/one", "/volume1/a/two", "/volume1/a/sub/three", "/volume1/c/four"}) {
    ASSERT_TRUE(ReplaceFile(file, "data"));
  }
  {
    const Fd big(open("/volume1/b/big", O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
    ASSERT_TRUE(big);
    // Gives the file its size without writing data, so the 100 MiB take next to no space. The
    // count goes by file size, not by the blocks in use.
    ASSERT_EQ(ftruncate(big.Get(), 100 * 1024 * 1024), 0);
  }
  // Followed, either link would count the big file again.
  std::filesystem::create_symlink("/volume1/b/big", "/volume1/a/big-link");
  std::filesystem::create_symlink("/volume1/b", "/volume1/a/b-link");

  struct Case {
    // The counter removes the pid file when it names the counter itself, here the test process. A
    // file that names another process belongs to that one and must stay, since a later cancel
    // needs it to find the process.
    pid_t named;  // 0: no pid file
    bool kept;
  } const cases[] = {{0, false}, {getpid(), false}, {getppid(), true}};
  for (const Case& c : cases) {
    std::filesystem::remove(kDefragTotal);
    if (c.named) Set(kCounterPid, "pid", std::to_string(c.named).c_str());
    // Share a holds three small files of 4 bytes, so the big one in b is the fourth and lifts the
    // sum past 100 MiB. The order of the shares matters: with b first, the count written would be
    // 1.
    CountFiles(kVolume, {"a", "b", "c"}, kUuid);
    // The fourth file reaches 100 MiB; the fifth starts the next 100 MiB, which never completes.
    EXPECT_EQ(Key(kDefragTotal, "total_files"), "4") << c.named;
    EXPECT_EQ(Exists(kCounterPid), c.kept) << c.named;
    if (c.kept) {
      EXPECT_EQ(Key(kCounterPid, "pid"), std::to_string(c.named));
    }
  }
}

void MakeShare(const std::string& name, int files) {
  const std::string folder = PathIn(kVolume, name);
  // Gives each share the folder that the defragmentation excludes by name, next to its files of 4
  // bytes, which stay far below the 100 MiB that would make a count due.
  std::filesystem::create_directories(folder + "/@HarborKeeper");
  for (int i = 0; i < files; ++i) ASSERT_TRUE(ReplaceFile(Format("%s/file%d", folder.c_str(), i), "data"));
}

// The worker's whole run, with its wait before the first share (the one test that waits for it).
TEST_F(BtrfsJobs, DefragRunsTheSharesAndCleansUpAtItsEnd) {
  gShares = {"music", "photo"};
  MakeShare("music", 2);
  MakeShare("photo", 1);
  // The last share in the list, so the run counts as finished only after both folders have been
  // handled.
  gFinishesAfter = "/volume1/photo";
  ASSERT_EQ(ORVAFSDoDefrag(kVolume), 0);
  // The value can be read here because the shares are listed in the calling process, before the
  // worker is forked.
  EXPECT_EQ(gShareEnumType, ORVA_SHARE_ENUM_ALL);

  const auto worker = ParseInt(Key(kWorkerPid, "pid"));
  ASSERT_TRUE(worker);
  // The worker leads its own process group, which is what lets a cancel reach it together with the
  // tool below it.
  EXPECT_EQ(getpgid(static_cast<pid_t>(*worker)), *worker);

  // The counter ends long before the worker begins, and takes its pid file with it.
  int status = 0;
  // Takes whichever child ends first. Both are children of this process, and the worker is still
  // in its wait, so this must be the counter.
  const pid_t first = waitpid(-1, &status, 0);
  EXPECT_NE(first, *worker);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_FALSE(Exists(kCounterPid));
  EXPECT_EQ(Key(kDefragTotal, "total_files"), "0");  // fewer than 100 MiB of files
  EXPECT_EQ(Key(kWorkerPid, "pid"), std::to_string(*worker));
  uint64_t done = 9, total = 9;
  // A total of 0 is accepted here, unlike for a scrub: a job that has just begun reports as
  // running with 0 of 0.
  EXPECT_EQ(ORVAFSDefragStatus(kVolume, &done, &total), 1);
  EXPECT_EQ(done, 0u);
  EXPECT_EQ(total, 0u);

  // The clock starts after the counter has ended, so the time measured is at most the worker's
  // whole wait.
  const auto start = std::chrono::steady_clock::now();
  status = Reap(static_cast<pid_t>(*worker));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_GT(SecondsSince(start), 5.0);
  EXPECT_EQ(LinesOf(kToolRuns), (std::vector<std::string>{"defrag /volume1/music -b @HarborKeeper",
                                                          "defrag /volume1/photo -b @HarborKeeper"}));
  const auto sent = LinesOf(kNotifications);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_TRUE(StartsWith(sent[0], R"(StgMgrFsDefragDone %VOLUME_NAME%="%_VOLUME% 1" )")) << sent[0];
  // The start and the end come from different processes but land in one file, in that order.
  EXPECT_EQ(LinesOf(kEvents),
            (std::vector<std::string>{R"(INFO 0x13000073 "Volume 1")", R"(INFO 0x13000075 "Volume 1")"}));
  for (const std::string& file : {kDefragProgress, kDefragTotal, kWorkerPid, kCounterPid}) {
    EXPECT_FALSE(Exists(file)) << file;
  }
}

TEST_F(BtrfsJobs, DefragCancelEndsTheWorkerBeforeItBegins) {
  gShares = {"music"};
  MakeShare("music", 1);
  ASSERT_EQ(ORVAFSDoDefrag(kVolume), 0);
  const auto worker = ParseInt(Key(kWorkerPid, "pid"));
  ASSERT_TRUE(worker);
  // Sent straight after the start, while the worker is still waiting, so no tool has run yet.
  EXPECT_EQ(ORVAFSCancelDefrag(kVolume), 0);

  const int status = Reap(static_cast<pid_t>(*worker));
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
  int counterStatus = 0;
  // The counter may have finished before the cancel reached it, so its status is not checked. It
  // must still be reaped, because another test that waits for any child would otherwise pick it
  // up.
  EXPECT_GT(waitpid(-1, &counterStatus, 0), 0);  // the counter, ended or done
  for (const std::string& file : {kDefragProgress, kWorkerPid, kCounterPid}) EXPECT_FALSE(Exists(file)) << file;
  EXPECT_FALSE(Exists(kToolRuns));
  EXPECT_FALSE(Exists(kNotifications));
  const auto events = LinesOf(kEvents);
  // Counts single events instead of comparing the whole list: one cancel, and no end reported by
  // the worker that was stopped.
  EXPECT_EQ(std::count(events.begin(), events.end(), R"(INFO 0x13000074 "Volume 1")"), 1);
  EXPECT_EQ(std::count(events.begin(), events.end(), R"(INFO 0x13000075 "Volume 1")"), 0);
}

}  // namespace
}  // namespace orva::test
