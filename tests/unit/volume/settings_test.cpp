// Volume settings in their two section files: defaults, the field mask, the value rules, removal, the lock, and
// what a file that cannot be read or written does.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>

#include <orva/platform/containers.h>
#include <orva/platform/errors.h>
#include <orva/platform/fs.h>
#include <orva/platform/locks.h>
#include <orva/storage/volume_conf.h>

#include "base/file.h"
#include "base/owned.h"
#include "base/text.h"
#include "unit/util/test_helpers.h"

namespace {

// The file system on each device, in place of the platform's reading of the disk.
std::map<std::string, std::string> gUuids;

}  // namespace

// An unlisted device fails with an open error, as does, without an error set here, a UUID that
// CopyText cannot place in the caller's buffer. Erasing an entry from gUuids makes a device
// disappear for the code under test.
int ORVAFSUuidGetFromDisk(const char* device, char* buffer, size_t size) {
  const auto found = gUuids.find(device);
  if (found == gUuids.end()) {
    OLIBCErrSetEx(OLIBC_ERR_OPEN, "stand-in", 0);
    return -1;
  }
  return orva::CopyText(buffer, size, found->second) ? 0 : -1;
}

namespace orva::test {
namespace {

namespace fs = std::filesystem;

// SetUp deletes these absolute paths, so the tests must run where they hold nothing worth keeping.
constexpr char kConf[] = "/usr/orva/etc/volume.conf";
constexpr char kState[] = "/var/lib/space/volume_state";
constexpr char kLock[] = "/run/lock/orva_vol_conf.lock";
constexpr char kDevice[] = "/dev/md2";
constexpr char kUuid[] = "1f2e3d4c-5b6a-4978-8697-a5b4c3d2e1f0";
constexpr char kOtherDevice[] = "/dev/vg1/volume_2";
constexpr char kOtherUuid[] = "aaaabbbb-cccc-4ddd-8eee-ffff00001111";
// The fields are split over the two files: both access-time fields and the metadata cache live in
// volume.conf, the read-only flag and the read-write count in volume_state.
constexpr uint32_t kAllFields = VOLUME_CONF_ATIME_OPT | VOLUME_CONF_ATIME_CHECKED | VOLUME_CONF_READ_ONLY |
                                VOLUME_CONF_TRANS_RW_COUNT | VOLUME_CONF_METADATA_CACHE;

// The numbers follow the order checked, read-only, count, metadata cache, which is not the order
// of the files. The name must fit atime_opt, since the result of the copy is not looked at.
VolumeConf Conf(const char* atime, int32_t checked, int32_t readOnly, int32_t count, int32_t metadata) {
  VolumeConf conf{};
  CopyText(conf.atime_opt, atime);
  conf.atime_checked = checked;
  conf.read_only = readOnly;
  conf.trans_rw_count = count;
  conf.metadata_cache = metadata;
  return conf;
}

// Compares field by field, so a mismatch names its field and bytes behind the end of the string do
// not matter.
void ExpectConf(const VolumeConf& conf, const VolumeConf& wanted) {
  EXPECT_STREQ(conf.atime_opt, wanted.atime_opt);
  EXPECT_EQ(conf.atime_checked, wanted.atime_checked);
  EXPECT_EQ(conf.read_only, wanted.read_only);
  EXPECT_EQ(conf.trans_rw_count, wanted.trans_rw_count);
  EXPECT_EQ(conf.metadata_cache, wanted.metadata_cache);
}

// What missing keys read as; a missing access_type counts as "rw", so read_only is 0.
const VolumeConf kDefaults = Conf("relatime", 0, 0, 0, 0);

// The lines that end with the message, nothing appended to it.
std::size_t WholeLines(const std::string& message) {
  std::size_t count = 0;
  for (const auto& line : LinesWith(message)) count += line.text == message ? 1 : 0;
  return count;
}

// The tests look at the settings from two sides: File gives the raw text on disk, Read the record
// the library makes of it.
class VolumeSettings : public testing::Test {
 protected:
  // One test also calls this between its rows. remove_all is needed because several tests put a
  // directory where a file or the lock belongs.
  void SetUp() override {
    fs::remove_all(kConf);
    fs::remove_all(kLock);
    fs::remove_all("/var/lib/space");
    // The callers make both folders before any setting is written.
    ASSERT_TRUE(MakeDirectory("/var/lib/space", 0755));
    gUuids = {{kDevice, kUuid}, {kOtherDevice, kOtherUuid}};
    OLIBCErrSetEx(0, nullptr, 0);
    ClearSyslog();
  }
  // The word for an unreadable file keeps it apart from an empty one, which is what removing the
  // last section leaves.
  static std::string File(const char* path) { return ReadFile(path).value_or("(none)"); }
  static VolumeConf Read(const char* device = kDevice, int wanted = 1) {
    // Filled with values no test writes together, so that a field the call forgets to set shows up
    // in the comparison.
    VolumeConf conf = Conf("garbage", 7, 7, 7, 7);
    // 1 means that a section was found, 0 that the defaults stand for a volume without one, -1
    // that reading failed.
    EXPECT_EQ(ORVAVolumeConfGet(device, &conf), wanted);
    return conf;
  }
};

TEST_F(VolumeSettings, AVolumeWithoutSectionsReadsTheDefaults) {
  ExpectConf(Read(kDevice, 0), kDefaults);
  // Files that hold only another volume count as well.
  ASSERT_EQ(ORVAVolumeConfSet(kOtherDevice, &kDefaults, kAllFields), 0);
  ExpectConf(Read(kDevice, 0), kDefaults);
}

TEST_F(VolumeSettings, WritesEveryFieldInItsFileAndReadsItBack) {
  const VolumeConf conf = Conf("monthly", 1, 1, 3, 1);
  // Under this mask a file created with 0644 would end up as 0600, so the mode check below proves
  // that the mode does not depend on the caller's mask.
  const mode_t before = ::umask(077);
  EXPECT_EQ(ORVAVolumeConfSet(kDevice, &conf, kAllFields), 0);
  ::umask(before);
  EXPECT_EQ(File(kConf),
            std::string("[") + kUuid + "]\natime_opt=\"monthly\"\natime_checked=\"true\"\nmetadata_cache=\"true\"\n");
  // The read-only flag is stored as the word "ro" under access_type, not as "true" like the flags
  // of the other file.
  EXPECT_EQ(File(kState), std::string("[") + kUuid + "]\naccess_type=\"ro\"\ntrans_rw_count=\"3\"\n");
  struct stat status{};
  ASSERT_EQ(::stat(kConf, &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0644u);
  ExpectConf(Read(), conf);

  // Cleared flags are written as words too, and the other volume's sections are its own.
  const VolumeConf cleared = Conf("noatime", 0, 0, 0, 0);
  EXPECT_EQ(ORVAVolumeConfSet(kDevice, &cleared, kAllFields), 0);
  EXPECT_EQ(ORVAVolumeConfSet(kOtherDevice, &conf, kAllFields), 0);
  // Read after the other volume was written, which shows that the second write left this section
  // alone.
  ExpectConf(Read(), cleared);
  ExpectConf(Read(kOtherDevice), conf);
  EXPECT_NE(File(kState).find("access_type=\"rw\""), std::string::npos);
}

TEST_F(VolumeSettings, WritesOnlyTheFieldsOfTheMask) {
  const VolumeConf first = Conf("monthly", 1, 1, 5, 1);
  // One field of volume.conf writes no volume_state section at all.
  EXPECT_EQ(ORVAVolumeConfSet(kDevice, &first, VOLUME_CONF_ATIME_OPT), 0);
  // Creating the file would already be a change: Set touches a file only when the mask names one
  // of its fields.
  EXPECT_FALSE(Exists(kState));
  ExpectConf(Read(), Conf("monthly", 0, 0, 0, 0));

  // One field from each file, so both are written in one call, and the atime_opt stored before has
  // to survive.
  EXPECT_EQ(ORVAVolumeConfSet(kDevice, &first, VOLUME_CONF_TRANS_RW_COUNT | VOLUME_CONF_METADATA_CACHE), 0);
  ExpectConf(Read(), Conf("monthly", 0, 0, 5, 1));

  // Fields left out of the mask keep what the files hold, whatever the record says.
  const VolumeConf second = Conf("strictatime", 0, 1, 9, 0);
  // The record also carries strictatime, a count of 9 and a cleared cache flag; none of them is in
  // the mask, so none may reach the files.
  EXPECT_EQ(ORVAVolumeConfSet(kDevice, &second, VOLUME_CONF_READ_ONLY | VOLUME_CONF_ATIME_CHECKED), 0);
  ExpectConf(Read(), Conf("monthly", 0, 1, 5, 1));
  // A key already present keeps its place and a new one goes to the end, so access_type stands
  // second here, though a write of all fields puts it first.
  EXPECT_EQ(File(kState), std::string("[") + kUuid + "]\ntrans_rw_count=\"5\"\naccess_type=\"ro\"\n");
}

TEST_F(VolumeSettings, OnlyTheExactWordsCountAndABadValueKeepsTheDefault) {
  struct Case {
    const char* conf;   // lines of the volume.conf section
    const char* state;  // lines of the volume_state section
    VolumeConf wanted;
    const char* logged;  // a line that must be logged, or ""
  };
  // The count is a signed 32-bit number, so -2 is accepted. 4294967296 is 2 to the 32nd: cut to 32
  // bits it would be 0, the same as the default, so only the logged line tells a refusal from a
  // silent wrap.
  const Case cases[] = {
      {"atime_checked=\"True\"\nmetadata_cache=\"yes\"\n", "access_type=\"RO\"\n", kDefaults, ""},
      {"atime_checked=\"true\"\nmetadata_cache=\"true\"\n", "access_type=\"ro\"\ntrans_rw_count=\"-2\"\n",
       Conf("relatime", 1, 1, -2, 1), ""},
      {"", "trans_rw_count=\"two\"\n", kDefaults, "Failed to read trans_rw_count two"},
      {"", "trans_rw_count=\"4294967296\"\n", kDefaults, "Failed to read trans_rw_count 4294967296"},
      {"atime_opt=\"much-too-long-option\"\n", "", kDefaults, "Failed to read atime_opt much-too-long-option"},
      // A section without keys is a section: the volume has settings, all of them the defaults.
      {"", "", kDefaults, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.conf) + c.state);
    ClearSyslog();
    ASSERT_TRUE(ReplaceFile(kConf, std::string("[") + kUuid + "]\n" + c.conf));
    ASSERT_TRUE(ReplaceFile(kState, std::string("[") + kUuid + "]\n" + c.state));
    // Read expects 1 in each row: a bad value costs its own field, not the section.
    ExpectConf(Read(), c.wanted);
    if (*c.logged) {
      EXPECT_EQ(LinesWith(c.logged).size(), 1u);
    }
  }
}

TEST_F(VolumeSettings, TheSectionReadersSetOnlyTheirOwnFieldsAndOnlyWhenTheSectionExists) {
  ASSERT_TRUE(ReplaceFile(kConf, std::string("[") + kUuid + "]\natime_checked=\"true\"\n"));
  // Differs from the defaults in all fields but atime_checked, so that it shows which ones a
  // reader touches: monthly becomes relatime and the cache flag 0, while read-only 1 and the count
  // 4 stay.
  VolumeConf conf = Conf("monthly", 0, 1, 4, 1);
  EXPECT_EQ(VolumeConfSectionRead(kUuid, &conf), 1);
  // The keys the section lacks read as their defaults.
  ExpectConf(conf, Conf("relatime", 1, 1, 4, 0));
  // There is no state file yet; that counts as a missing section, not as a failure.
  EXPECT_EQ(VolumeStateSectionRead(kUuid, &conf), 0);
  EXPECT_EQ(VolumeConfSectionRead(kOtherUuid, &conf), 0);
  ExpectConf(conf, Conf("relatime", 1, 1, 4, 0));
  EXPECT_EQ(VolumeConfSectionRead(nullptr, &conf), -1);
  EXPECT_EQ(VolumeStateSectionRead(kUuid, nullptr), -1);
}

TEST_F(VolumeSettings, ValueGetCopiesTheValueOrTheDefault) {
  Owned<OLIBCSzHash> hash(OLIBCSzHashAlloc(0));
  OLIBCSzHash* raw = hash.get();
  ASSERT_EQ(OLIBCSzHashSetValue(&raw, "atime_opt", "noatime"), 0);
  // Eight bytes hold "noatime" with its terminator exactly, while "relatime" needs nine.
  char buffer[8] = "";
  // The default passed here would not fit, but the key exists and so the default is never copied.
  EXPECT_EQ(VolumeConfValueGet(raw, "atime_opt", buffer, sizeof buffer, "relatime"), 0);
  EXPECT_STREQ(buffer, "noatime");
  EXPECT_EQ(VolumeConfValueGet(raw, "missing", buffer, sizeof buffer, "rw"), 0);
  EXPECT_STREQ(buffer, "rw");
  // What does not fit leaves the buffer as it was.
  EXPECT_EQ(VolumeConfValueGet(raw, "missing", buffer, sizeof buffer, "relatime"), -1);
  EXPECT_STREQ(buffer, "rw");
  EXPECT_EQ(VolumeConfValueGet(raw, nullptr, buffer, sizeof buffer, "rw"), -1);
  EXPECT_EQ(VolumeConfValueGet(raw, "atime_opt", nullptr, 0, "rw"), -1);
}

TEST_F(VolumeSettings, RemovesTheVolumesSectionsFromBothFiles) {
  const VolumeConf conf = Conf("monthly", 1, 1, 2, 1);
  for (const char* device : {kDevice, kOtherDevice}) ASSERT_EQ(ORVAVolumeConfSet(device, &conf, kAllFields), 0);

  // Without a UUID the device is asked for it, so this way works only while the device can be
  // read.
  EXPECT_EQ(ORVAVolumeConfRemove(kDevice, nullptr), 0);
  ExpectConf(Read(kDevice, 0), kDefaults);
  ExpectConf(Read(kOtherDevice), conf);
  // By its UUID, when the device is gone; removing what is not there is no failure.
  gUuids.erase(kOtherDevice);
  EXPECT_EQ(ORVAVolumeConfRemove(nullptr, kOtherUuid), 0);
  // The emptied files stay in place; a deleted one would read as "(none)".
  EXPECT_EQ(File(kConf), "");
  EXPECT_EQ(File(kState), "");
  EXPECT_EQ(ORVAVolumeConfRemove(kDevice, kUuid), 0);
}

TEST_F(VolumeSettings, RefusesMissingArgumentsAndUnknownDevices) {
  VolumeConf conf = kDefaults;
  struct Call {
    const char* what;
    std::function<int()> call;
  };
  // Each row leaves out or spoils one argument. The UUID in the last row has 40 characters, where
  // a normal one has 36.
  const Call calls[] = {
      {"get without device", [&] { return ORVAVolumeConfGet(nullptr, &conf); }},
      {"get without record", [&] { return ORVAVolumeConfGet(kDevice, nullptr); }},
      {"set without device", [&] { return ORVAVolumeConfSet(nullptr, &conf, kAllFields); }},
      {"set without record", [&] { return ORVAVolumeConfSet(kDevice, nullptr, kAllFields); }},
      {"set without mask", [&] { return ORVAVolumeConfSet(kDevice, &conf, 0); }},
      {"remove without either", [&] { return ORVAVolumeConfRemove(nullptr, nullptr); }},
      {"remove with a UUID too long",
       [&] { return ORVAVolumeConfRemove(kDevice, "0123456789012345678901234567890123456789"); }},
  };
  for (const Call& c : calls) {
    SCOPED_TRACE(c.what);
    // Reset for each row, or the error of the row before would pass for this one's.
    OLIBCErrSetEx(OLIBC_ERR_NONE, nullptr, 0);
    EXPECT_EQ(c.call(), -1);
    EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_BAD_PARAMETER);
  }

  const char* unknown = "/dev/sdz5";
  EXPECT_EQ(ORVAVolumeConfGet(unknown, &conf), -1);
  EXPECT_EQ(ORVAVolumeConfSet(unknown, &conf, kAllFields), -1);
  EXPECT_EQ(ORVAVolumeConfRemove(unknown, nullptr), -1);
  // One line from each of the three calls, with no error code appended to it.
  EXPECT_EQ(WholeLines("Failed to get UUID of volume /dev/sdz5"), 3u);
  EXPECT_FALSE(Exists(kConf));
  EXPECT_FALSE(Exists(kState));
}

TEST_F(VolumeSettings, AStateFileThatCannotBeWrittenLeavesTheSettingsAlone) {
  // A directory under the file's name can be neither read nor replaced as a file.
  ASSERT_TRUE(fs::create_directory(kState));
  VolumeConf conf = Conf("monthly", 1, 1, 2, 1);
  EXPECT_EQ(ORVAVolumeConfSet(kDevice, &conf, kAllFields), -1);
  EXPECT_EQ(LinesWith("Failed to get section 1f2e3d4c-5b6a-4978-8697-a5b4c3d2e1f0 from volume_state").size(), 1u);
  EXPECT_EQ(LinesWith("Failed to set config : /var/lib/space/volume_state").size(), 1u);
  // Set writes the state first, so its failure comes before volume.conf is created.
  EXPECT_FALSE(Exists(kConf));
  // A mask that leaves the state file alone still writes.
  EXPECT_EQ(ORVAVolumeConfSet(kDevice, &conf, VOLUME_CONF_ATIME_OPT), 0);
  EXPECT_EQ(File(kConf), std::string("[") + kUuid + "]\natime_opt=\"monthly\"\n");
  // Get needs both files: the settings section just written is readable, yet the call fails on the
  // state.
  EXPECT_EQ(ORVAVolumeConfGet(kDevice, &conf), -1);
  EXPECT_EQ(ORVAVolumeConfRemove(kDevice, nullptr), -1);
  EXPECT_EQ(WholeLines("Failed to remove volume_state of /dev/md2"), 1u);
}

// A section that cannot be written names its file's section and the volume; a settings file untouched by a failing
// state file.
TEST_F(VolumeSettings, ASectionThatCannotBeWrittenIsNamedWithTheVolume) {
  const VolumeConf conf = Conf("monthly", 1, 1, 2, 1);
  const VolumeConf other = Conf("daily", 0, 0, 5, 0);
  // Both files, each with the section still to be added and already there, because the two ways
  // log different messages.
  const struct {
    const char* file;
    bool existing;
    const char* logged;
  } cases[] = {
      {kState, false, "Failed to add volume_state section"},
      {kState, true, "Failed to update volume_sstate section"},
      {kConf, false, "Failed to add volume config section"},
      {kConf, true, "Failed to update volume config section"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.logged);
    // Starts each row from empty files and an empty log, or the sections of the row before would
    // turn an add into an update.
    SetUp();
    if (c.existing) {
      ASSERT_EQ(ORVAVolumeConfSet(kDevice, &conf, kAllFields), 0);
    }
    const std::string before = File(kConf);
    // The file's new content cannot be put in place beside it.
    ASSERT_TRUE(fs::create_directories(std::string(c.file) + ".tmp/busy"));
    // The new record differs from the stored one in all five fields, so a write that got through
    // would be seen in the file.
    EXPECT_EQ(ORVAVolumeConfSet(kDevice, &other, kAllFields), -1);
    // For volume.conf this is the only cleanup, as SetUp removes the file itself but not the
    // directory beside it.
    fs::remove_all(std::string(c.file) + ".tmp");
    // The match ends where the error code begins, so the code itself is not pinned.
    EXPECT_EQ(LinesWith(std::string(c.logged) + "(" + kUuid + "), volume path /dev/md2 [0x").size(), 1u);
    EXPECT_EQ(LinesWith(std::string("Failed to set config : ") + c.file).size(), 1u);
    // Compares addresses, which works because the rows hold the constants themselves.
    if (c.file == kState) {
      EXPECT_EQ(File(kConf), before);
    }
  }
}

TEST_F(VolumeSettings, ASettingsFileThatCannotBeReadFailsEveryCall) {
  ASSERT_TRUE(ReplaceFile(kState, std::string("[") + kUuid + "]\naccess_type=\"ro\"\n"));
  ASSERT_TRUE(fs::create_directory(kConf));
  VolumeConf conf = kDefaults;
  EXPECT_EQ(ORVAVolumeConfGet(kDevice, &conf), -1);
  EXPECT_EQ(LinesWith("Failed to get section 1f2e3d4c-5b6a-4978-8697-a5b4c3d2e1f0 from config").size(), 1u);
  // The state file says "ro", but the call failed before that value reached the record.
  EXPECT_EQ(conf.read_only, 0);
  EXPECT_EQ(ORVAVolumeConfSet(kDevice, &conf, VOLUME_CONF_ATIME_OPT), -1);
  EXPECT_EQ(LinesWith("Failed to set config : /usr/orva/etc/volume.conf").size(), 1u);
  // The settings go first: the state of a volume whose settings cannot be removed stays.
  EXPECT_EQ(ORVAVolumeConfRemove(kDevice, nullptr), -1);
  EXPECT_EQ(WholeLines("Failed to remove volume conf of /dev/md2"), 1u);
  EXPECT_EQ(File(kState), std::string("[") + kUuid + "]\naccess_type=\"ro\"\n");
}

TEST_F(VolumeSettings, ALockThatCannotBeTakenFailsWithTheLockError) {
  // The lock file cannot be opened for writing when a directory has its name.
  ASSERT_TRUE(fs::create_directory(kLock));
  VolumeConf conf = kDefaults;
  EXPECT_EQ(ORVAVolumeConfGet(kDevice, &conf), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_LOCK);
  // Cleared between the calls, so that each has to set the lock error itself.
  OLIBCErrSetEx(0, nullptr, 0);
  EXPECT_EQ(ORVAVolumeConfSet(kDevice, &conf, kAllFields), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_LOCK);
  OLIBCErrSetEx(0, nullptr, 0);
  EXPECT_EQ(ORVAVolumeConfRemove(kDevice, kUuid), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_LOCK);
  // The refused write must not have touched the settings without the lock.
  EXPECT_FALSE(Exists(kConf));
}

TEST_F(VolumeSettings, ReadersWaitForAWriterAndShareTheLock) {
  // The bounds of 0.3 seconds leave 100 ms for the time between the child taking the lock and the
  // clock starting here.
  constexpr auto kHeld = std::chrono::milliseconds(400);
  // Takes the lock in a child process and returns once it is held, which the child reports through
  // the pipe. The child never unlocks: its exit closes the file and so ends the lock, about 400 ms
  // later.
  auto holdLock = [&](bool exclusive) {
    int ready[2];
    EXPECT_EQ(pipe(ready), 0);
    const Fd reader(ready[0]), writer(ready[1]);
    const pid_t child = Spawn([&] {
      const int fd = OLIBCFileLockByFile(kLock, exclusive);
      // A failure is reported as well, because the parent keeps the writing end open and would
      // wait forever for a child that stayed silent.
      const char held = fd >= 0 ? 'y' : 'n';
      if (write(writer.Get(), &held, 1) != 1) return 1;
      std::this_thread::sleep_for(kHeld);
      return 0;
    });
    char held = 0;
    EXPECT_EQ(read(reader.Get(), &held, 1), 1);
    EXPECT_EQ(held, 'y');
    return child;
  };
  VolumeConf conf = kDefaults;

  pid_t child = holdLock(true);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(ORVAVolumeConfGet(kDevice, &conf), 0);
  EXPECT_GE(SecondsSince(start), 0.3);
  Reap(child);

  child = holdLock(false);
  start = std::chrono::steady_clock::now();
  EXPECT_EQ(ORVAVolumeConfGet(kDevice, &conf), 0);
  // Both calls are measured from the same start, so the reader has to be checked before the writer
  // begins to wait. The reader passes a shared lock at once; the writer gets through only after
  // the child has ended.
  EXPECT_LT(SecondsSince(start), 0.3);
  EXPECT_EQ(ORVAVolumeConfSet(kDevice, &conf, VOLUME_CONF_ATIME_OPT), 0);
  EXPECT_GE(SecondsSince(start), 0.3);
  Reap(child);
}

}  // namespace
}  // namespace orva::test
