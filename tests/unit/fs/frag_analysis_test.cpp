// The record of free-space fragmentation on a volume: load and update in the section of the volume's UUID, the
// stored times that an update of 0 keeps, the fragmented test, the notification and its time, and the lock.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>

#include <orva/platform/errors.h>
#include <orva/platform/files.h>
#include <orva/platform/fs.h>
#include <orva/platform/locks.h>
#include <orva/storage/btrfs_free_space.h>

#include "base/file.h"
#include "base/text.h"
#include "unit/util/test_helpers.h"

namespace {

// Ties the record, its lock and the fake lookup together through one UUID. The library asks
// ORVAFSGetBTRFSUuid below for the UUID of a volume path, and that UUID names both the section in
// the record file and the lock file. Most tests write a record file or call the update, then load
// it back and compare field by field. kOtherUuid marks a section of another file system, which
// must be neither read nor changed.
constexpr const char* kUuid = "0f1e2d3c-4b5a-4968-8776-a5b4c3d2e1f0";
constexpr const char* kOtherUuid = "11111111-2222-4333-8444-555555555555";
// Volume path to UUID, the only source of the lookup below. SetUp lists kVolume alone; a test that
// clears the map makes the lookup fail for whatever path it is given.
std::map<std::string, std::string> gUuids;

}  // namespace

// The platform's btrfs UUID of a volume path, in place of a real btrfs.
int ORVAFSGetBTRFSUuid(const char* path, char* buffer, size_t size) {
  // The search builds a std::string from path, so path must not be null. The load with a null path
  // further down therefore relies on the library refusing it before it asks for the UUID.
  const auto found = gUuids.find(path);
  if (found == gUuids.end()) {
    OLIBCErrSetEx(OLIBC_ERR_NOT_SUPPORTED, "uuid", 1);
    return -1;
  }
  // snprintf cuts the UUID to the caller's size and still ends it with a null byte.
  std::snprintf(buffer, size, "%s", found->second.c_str());
  return 0;
}

namespace orva::test {
namespace {

constexpr const char* kVolume = "/volume3";
constexpr const char* kRecord = "/volume3/@eaDir/frag_analysis";
// Lies outside the volume, so emptying kVolume does not remove it; SetUp has to do that
// separately.
constexpr const char* kLockFolder = "/run/lock/frag_analysis";

// Gives each field its own value, so that a field lost or swapped on the way through the file
// shows up. total_frag_size is the largest 64-bit number, total_cont_size and frag_count do not
// fit in 32 bits, and a degree of 200 would turn negative in a signed byte. The times are not
// zero, because an update of 0 would keep the stored time instead.
FragAnalysis Sample() {
  FragAnalysis record{};
  std::snprintf(record.uuid, sizeof record.uuid, "%s", kUuid);
  record.status = FRAG_ANALYSIS_FRAGMENTED;
  record.frag_degree = 200;
  record.total_cont_size = 1ULL << 40;
  record.total_frag_size = 18446744073709551615ULL;
  record.cont_count = 7;
  record.frag_count = 123456789012ULL;
  record.last_checking_time = 1700000001;
  record.last_analyzing_time = 1700000002;
  record.last_notifying_time = 1700000003;
  return record;
}

// Compares field by field rather than by memory, because bytes behind the UUID's terminator and
// any padding may differ: Loaded starts from a record filled with 0x5a. EXPECT lets one run report
// every field that differs.
void ExpectSame(const FragAnalysis& a, const FragAnalysis& b, const char* what) {
  EXPECT_STREQ(a.uuid, b.uuid) << what;
  EXPECT_EQ(a.status, b.status) << what;
  EXPECT_EQ(a.frag_degree, b.frag_degree) << what;
  EXPECT_EQ(a.total_cont_size, b.total_cont_size) << what;
  EXPECT_EQ(a.total_frag_size, b.total_frag_size) << what;
  EXPECT_EQ(a.cont_count, b.cont_count) << what;
  EXPECT_EQ(a.frag_count, b.frag_count) << what;
  EXPECT_EQ(a.last_checking_time, b.last_checking_time) << what;
  EXPECT_EQ(a.last_analyzing_time, b.last_analyzing_time) << what;
  EXPECT_EQ(a.last_notifying_time, b.last_notifying_time) << what;
}

class FragRecord : public testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::remove_all(kVolume);
    // Tests check both that a load makes this folder and that refused calls do not, so a folder
    // left by an earlier test would spoil either check.
    std::filesystem::remove_all(kLockFolder);
    std::filesystem::create_directory(kVolume);
    gUuids = {{kVolume, kUuid}};
    ClearSyslog();
    // Clears the last error, so that a code left by an earlier test cannot satisfy a check in this
    // one.
    OLIBCErrSetEx(OLIBC_ERR_NONE, nullptr, 0);
  }
  // A record file written as an outside program would, with sections of this UUID or others.
  static void Record(const std::string& text) {
    std::filesystem::create_directories(std::string(kVolume) + "/@eaDir");
    // A failed ASSERT in a helper returns from the helper only; the calling test goes on and is
    // marked as failed.
    ASSERT_TRUE(ReplaceFile(kRecord, text));
  }
  // Builds a whole section with small values that all differ from those of Sample, so a test can
  // tell a stored value from an updated one. The status is text, so that a word can be stored
  // where a number belongs.
  static std::string Section(const char* uuid, const char* status, const char* checked = "10") {
    return Format(
        "[%s]\nstatus=%s\nfrag_degree=3\ncont_count=4\nfrag_count=5\ntotal_cont_size=6\ntotal_frag_size=7\n"
        "last_checking_time=%s\nlast_analyzing_time=11\nlast_notifying_time=12\n",
        uuid, status, checked);
  }
  static FragAnalysis Loaded(int expected = 0) {
    FragAnalysis record;
    // Filled with a pattern instead of zeros, so that a field the load never writes cannot pass
    // for a loaded zero.
    std::memset(&record, 0x5a, sizeof record);
    // The record is returned after a failed load too, because tests check what was read before the
    // failure. ASSERT cannot stand here, since it needs a function that returns void.
    EXPECT_EQ(ORVABtrfsFreeSpaceAnalysisLoad(kVolume, &record), expected);
    return record;
  }
};

TEST_F(FragRecord, AVolumeWithoutRecordLoadsZerosAndItsUuid) {
  FragAnalysis expected{};
  std::snprintf(expected.uuid, sizeof expected.uuid, "%s", kUuid);
  ExpectSame(Loaded(), expected, "no record");
  // Even a load that finds nothing makes the lock folder, but it must leave the volume itself
  // untouched. The mask 07777 drops the file type and keeps the special bits beside the
  // permissions.
  struct stat folder{};
  ASSERT_EQ(stat(kLockFolder, &folder), 0);
  EXPECT_EQ(folder.st_mode & 07777, 0755u);
  EXPECT_FALSE(Exists(std::string(kVolume) + "/@eaDir"));
}

TEST_F(FragRecord, AnUpdateMakesTheFolderAndTheLoadReadsEveryField) {
  Record(Section(kOtherUuid, "2"));
  // remove_all returns how many entries it removed, so the assertion also proves that the folder
  // was there. The update below then has to make both the folder and the file.
  ASSERT_TRUE(std::filesystem::remove_all(std::string(kVolume) + "/@eaDir"));
  Loaded();
  const FragAnalysis written = Sample();
  ASSERT_EQ(ORVABtrfsFreeSpaceAnalysisUpdate(kVolume, &written), 0);
  ExpectSame(Loaded(), written, "written");
  struct stat file{};
  ASSERT_EQ(stat(kRecord, &file), 0);
  EXPECT_EQ(file.st_mode & 07777, 0644u);

  // Beside a section of another file system, which stays as it was.
  Record(Section(kOtherUuid, "2"));
  // This time the file exists but holds no section of this UUID, so the update has to add one
  // without rewriting its neighbour.
  ASSERT_EQ(ORVABtrfsFreeSpaceAnalysisUpdate(kVolume, &written), 0);
  ExpectSame(Loaded(), written, "beside another");
  char status[16] = {};
  EXPECT_EQ(OLIBCFileGetSectionValue(kRecord, kOtherUuid, "status", status, sizeof status), 1);
  EXPECT_STREQ(status, "2");
}

TEST_F(FragRecord, ATimeOfZeroKeepsTheStoredOne) {
  // Pointers to members let one loop zero each time in turn. They stand in the same order as
  // stored, whose 10, 11 and 12 are the times that Section writes. With zero = 1 the update
  // carries last_analyzing_time 0, so 11 must survive, while the other two become 1700000001 and
  // 1700000003.
  long FragAnalysis::* const times[] = {&FragAnalysis::last_checking_time, &FragAnalysis::last_analyzing_time,
                                        &FragAnalysis::last_notifying_time};
  const long stored[] = {10, 11, 12};
  for (int zero = 0; zero < 3; ++zero) {
    Record(Section(kUuid, "1"));
    FragAnalysis update = Sample();
    update.*times[zero] = 0;
    ASSERT_EQ(ORVABtrfsFreeSpaceAnalysisUpdate(kVolume, &update), 0);
    FragAnalysis expected = Sample();
    expected.*times[zero] = stored[zero];
    ExpectSame(Loaded(), expected, std::to_string(zero).c_str());
  }
  // With nothing stored, 0 is what there is.
  ASSERT_TRUE(std::filesystem::remove_all(std::string(kVolume) + "/@eaDir"));
  FragAnalysis fresh = Sample();
  fresh.last_checking_time = 0;
  ASSERT_EQ(ORVABtrfsFreeSpaceAnalysisUpdate(kVolume, &fresh), 0);
  ExpectSame(Loaded(), fresh, "fresh");
}

// The load clears the record, fills in the UUID and reads the keys in order until one fails, so
// fields before the failure keep their values. In the second case status 4 and degree 1 are read
// before cont_count is found missing. A degree of 256 is one more than a byte holds; by then
// status 4 has already been stored.
TEST_F(FragRecord, ARecordThatCannotBeReadFailsTheLoad) {
  struct Case {
    const char* name;
    std::string text;
    const char* logged;
    int32_t status;  // what the load kept of the fields read before the failure
  } const cases[] = {
      {"no section of this file system", Section(kOtherUuid, "4"), "Failed to get section: ", 0},
      {"a key missing", Format("[%s]\nstatus=4\nfrag_degree=1\n", kUuid), "Failed to get value. key: cont_count", 4},
      {"a value that is no number", Format("[%s]\nstatus=x4\n", kUuid), "Failed to sscanf. key: status", 0},
      {"a degree out of range", Format("[%s]\nstatus=4\nfrag_degree=256\n", kUuid),
       "Failed to sscanf. key: frag_degree", 4},
  };
  for (const Case& c : cases) {
    ClearSyslog();
    Record(c.text);
    const FragAnalysis record = Loaded(-1);
    EXPECT_STREQ(record.uuid, kUuid) << c.name;
    EXPECT_EQ(record.status, c.status) << c.name;
    // Zero here, and not the 0x5a pattern of Loaded, shows that the record was cleared before
    // reading began.
    EXPECT_EQ(record.cont_count, 0u) << c.name;
    EXPECT_EQ(LinesWith(c.logged).size(), 1u) << c.name;
  }
}

TEST_F(FragRecord, OnlyAStoredFourIsFragmented) {
  struct Case {
    const char* name;
    const char* text;  // nullptr: no record file
    int answer;
    int flag;
  } const cases[] = {
      {"4", "4", 0, 1}, {"3", "3", 0, 0}, {"5", "5", 0, 0}, {"no file", nullptr, 0, 0}, {"no number", "four", -1, 0},
  };
  for (const Case& c : cases) {
    std::filesystem::remove_all(std::string(kVolume) + "/@eaDir");
    if (c.text) Record(Section(kUuid, c.text));
    // Starts at a value that is never an answer, so a 0 afterwards proves that the function wrote
    // the flag, on failure too.
    int flag = 7;
    EXPECT_EQ(ORVABtrfsIsFreeSpaceFragmented(kVolume, &flag), c.answer) << c.name;
    EXPECT_EQ(flag, c.flag) << c.name;
  }
  // A record file without this volume's section is an error, unlike a missing file, which answers
  // 0 above. The fragmented status of the other section must not leak into the flag.
  Record(Section(kOtherUuid, "4"));
  int flag = 7;
  EXPECT_EQ(ORVABtrfsIsFreeSpaceFragmented(kVolume, &flag), -1);
  EXPECT_EQ(flag, 0);
}

TEST_F(FragRecord, TheNotificationTimeGoesIntoAnExistingSectionOnly) {
  Loaded();
  // Fails without creating the record. The single log line below comes from this call, since the
  // load before it accepts a missing file silently.
  EXPECT_EQ(ORVABtrfsFreeSpaceAnalysisUpdateNotificationTime(kVolume, 1800000000), -1);
  EXPECT_FALSE(Exists(kRecord));
  EXPECT_EQ(LinesWith("Failed to get section: ").size(), 1u);

  // The volume's own section comes second, so an update that simply changed the first matching key
  // in the file would hit the wrong one and fail the checks below.
  Record(Section(kOtherUuid, "4") + Section(kUuid, "3"));
  EXPECT_EQ(ORVABtrfsFreeSpaceAnalysisUpdateNotificationTime(kVolume, 1800000000), 0);
  const FragAnalysis record = Loaded();
  EXPECT_EQ(record.last_notifying_time, 1800000000);
  EXPECT_EQ(record.last_checking_time, 10);
  EXPECT_EQ(record.status, 3);
  char other[32] = {};
  EXPECT_EQ(OLIBCFileGetSectionValue(kRecord, kOtherUuid, "last_notifying_time", other, sizeof other), 1);
  EXPECT_STREQ(other, "12");
}

TEST_F(FragRecord, AVolumeWithoutBtrfsUuidHasNoRecord) {
  gUuids.clear();
  FragAnalysis record = Sample();
  int flag = 7;
  EXPECT_EQ(ORVABtrfsFreeSpaceAnalysisLoad(kVolume, &record), -1);
  EXPECT_EQ(ORVABtrfsFreeSpaceAnalysisUpdateNotificationTime(kVolume, 1), -1);
  EXPECT_EQ(ORVABtrfsIsFreeSpaceFragmented(kVolume, &flag), -1);
  EXPECT_EQ(flag, 0);
  // One line for each of the three calls above.
  EXPECT_EQ(LinesWith("Failed to get btrfs UUID of /volume3").size(), 3u);

  // A UUID field that is empty, or runs past its room without a terminator, names no section.
  for (const char fill : {'\0', 'a'}) {
    // Zeros give an empty UUID; all 'a' leaves no terminator inside the field, where an unbounded
    // string function would read on into the fields behind it. The update takes its section name
    // from the record, so it has to check this itself.
    std::memset(record.uuid, fill, sizeof record.uuid);
    OLIBCErrSetEx(OLIBC_ERR_NONE, nullptr, 0);
    EXPECT_EQ(ORVABtrfsFreeSpaceAnalysisUpdate(kVolume, &record), -1) << fill;
    EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_BAD_PARAMETER) << fill;
  }
  // None of the refused calls got as far as making the lock folder.
  EXPECT_FALSE(Exists(kLockFolder));
  EXPECT_EQ(ORVABtrfsFreeSpaceAnalysisLoad(nullptr, &record), -1);
  EXPECT_EQ(ORVABtrfsFreeSpaceAnalysisLoad(kVolume, nullptr), -1);
  EXPECT_FALSE(Exists(std::string(kVolume) + "/@eaDir"));
}

TEST_F(FragRecord, AWriterHoldingTheLockMakesReadersGiveUpInFiveSeconds) {
  // The load makes the lock folder, which must exist before the holder can create its lock file
  // there.
  Loaded();
  const std::string lockFile = Format("%s/vol_%s.lock", kLockFolder, kUuid);
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const Fd reader(ready[0]), writer(ready[1]);
  const pid_t holder = Spawn([&] {
    const char held = OLIBCFileLockByFile(lockFile.c_str(), 1) >= 0 ? 'y' : 'n';
    if (write(writer.Get(), &held, 1) != 1) return 1;
    // Longer than the 6.5 seconds allowed below, so the load cannot succeed or finish in time
    // merely because the holder let go.
    sleep(7);
    return 0;
  });
  char held = 0;
  // Blocks until the holder has reported its lock, so the clock starts only when the lock is
  // really taken.
  ASSERT_EQ(read(reader.Get(), &held, 1), 1);
  ASSERT_EQ(held, 'y');

  const auto start = std::chrono::steady_clock::now();
  FragAnalysis record{};
  EXPECT_EQ(ORVABtrfsFreeSpaceAnalysisLoad(kVolume, &record), -1);
  const double waited = SecondsSince(start);
  // Leaves room around the five-second limit for a slow machine.
  EXPECT_GE(waited, 4.5);
  EXPECT_LT(waited, 6.5);
  EXPECT_EQ(LinesWith("Failed to lock file: " + lockFile).size(), 1u);
  Reap(holder);
}

TEST_F(FragRecord, TheNotificationNamesTheVolume) {
  const std::string events = "/var/log/orva/events", notifications = "/var/log/orva/notifications";
  std::filesystem::remove(events);
  std::filesystem::remove(notifications);
  EXPECT_EQ(ORVABtrfsFreeSpaceAnalysisNotify(kVolume), 0);
  // A missing file becomes an empty text, so the searches below fail with a message instead of
  // reading an empty optional.
  const std::string sent = ReadFile(notifications).value_or("");
  EXPECT_NE(sent.find("volume_free_space_frag_notification"), std::string::npos) << sent;
  EXPECT_NE(sent.find("%VOLUME_ID%=\"3\""), std::string::npos) << sent;
  EXPECT_NE(sent.find("MAIL_TYPE=\"html\""), std::string::npos) << sent;
  const std::string logged = ReadFile(events).value_or("");
  EXPECT_NE(logged.find("0x13000130"), std::string::npos) << logged;
  EXPECT_NE(logged.find("\"3\""), std::string::npos) << logged;

  std::filesystem::remove(events);
  std::filesystem::remove(notifications);
  // No number follows "/volume", so no ID can be parsed, and neither the notification nor the
  // event may be written.
  EXPECT_EQ(ORVABtrfsFreeSpaceAnalysisNotify("/volumeUSB1"), -1);
  EXPECT_EQ(LinesWith("Failed to parse volume ID. path: /volumeUSB1").size(), 1u);
  EXPECT_FALSE(Exists(notifications));
  EXPECT_FALSE(Exists(events));

  // A folder in place of the file makes writing the notification fail.
  std::filesystem::create_directory(notifications);
  EXPECT_EQ(ORVABtrfsFreeSpaceAnalysisNotify(kVolume), -1);
  EXPECT_EQ(LinesWith("Failed to send a notification. path: /volume3").size(), 1u);
  std::filesystem::remove(notifications);
}

TEST_F(FragRecord, TheAnalysisIsNotSupported) {
  EXPECT_EQ(ORVABtrfsFreeSpaceAnalyze(), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_NOT_SUPPORTED);
}

}  // namespace
}  // namespace orva::test
