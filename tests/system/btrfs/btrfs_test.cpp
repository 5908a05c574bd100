// btrfs volumes on real devices, made and used as the appliance's programs do through the examples: subvolumes and
// snapshots made, listed and deleted, the snapshot count kept in step and its limit enforced; subvolumes moved aside
// and cleaned up beside one whose name only looks alike, and the record of a subvolume deleted on another's behalf;
// a scrub that runs to its end with rising progress and one paused and resumed; a defragmentation that finishes and
// one that is cancelled, each leaving no process and no file behind; a volume made without the free-space tree
// switched to it and mounted back; and what stock btrfs cannot do refused with a clear error and no invented figure.
// The user's files are checked after every step that touches the file system.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <orva/platform/containers.h>
#include <orva/platform/errors.h>
#include <orva/platform/files.h>
#include <orva/platform/fs.h>
#include <orva/platform/model.h>
#include <orva/platform/volume.h>
#include <orva/storage/btrfs.h>
#include <orva/storage/btrfs_free_space.h>
#include <orva/storage/btrfs_jobs.h>
#include <orva/storage/btrfs_snapshot.h>
#include <orva/storage/data_scrubbing.h>
#include <orva/storage/volume.h>

#include "base/file.h"
#include "base/guard.h"
#include "base/owned.h"
#include "base/text.h"
#include "btrfs_example.h"
#include "storage_example.h"
#include "system/block_devices/devices.h"
#include "system/reshape/support.h"
#include "util/sz_list.h"

namespace {

using blockdev::Output;
using blockdev::Shell;
using orva::test::Await;

constexpr const char* kVolume = "/volume1";
constexpr const char* kTreeVolume = "/volume2";
constexpr const char* kVolumeDisk = "DISK0";
constexpr const char* kTreeVolumeDisk = "DISK1";
constexpr const char* kScrubSection = "volume1";
constexpr const char* kData = "/volume1/data";
constexpr const char* kSnapshots = "/volume1/@sharesnap";
constexpr const char* kDeletedFolder = "/volume1/@deleted_subvol";
constexpr const char* kRecord = "/volume1/@eaDir/btrfs_deleted_subvol.info";
constexpr const char* kShare = "/volume1/share";
constexpr const char* kLeftOut = "/volume1/share/@HarborKeeper";
constexpr const char* kNotifications = "/var/log/orva/notifications";
constexpr const char* kMaxSnapshotsKey = "max_btrfs_snapshots";
constexpr std::size_t kXattrSize = 1024;
constexpr std::size_t kTextSize = 1024;
// Within the 1 GiB that the member of its pool is held to.
constexpr uint64_t kVolumeMiB = 768;

// Enough data that a scrub held to a few MiB a second runs for seconds, on a volume of 1 GiB.
constexpr int kScrubDataMiB = 96;
constexpr uint64_t kScrubBytesPerSecond = 8ULL * 1024 * 1024;
constexpr auto kPoll = std::chrono::milliseconds(250);
constexpr unsigned kJobSeconds = 300;
constexpr unsigned kReapSeconds = 30;
constexpr unsigned kConversionSeconds = 300;
// The pieces of a fragmented file: two files written in turn, each piece flushed.
constexpr int kPieces = 48;
constexpr int kPieceKiB = 64;
constexpr int kScrubFinished = 0;
constexpr int kScrubUnfinished = 1;
constexpr int kJobRunning = 1;

// The user's files of the first volume, written once it is made.
std::optional<reshape::Files> gFiles;

[[maybe_unused]] testing::Environment* const kMachine =
    testing::AddGlobalTestEnvironment(new reshape::Machine(reshape::Syncs::kSlow));

std::string Trimmed(const std::string& text) { return std::string(orva::TrimLine(text)); }

// Makes a btrfs volume at the reference in a pool of its own on one disk, as the appliance does; answers its device.
std::string MakeVolume(const char* serial, const char* reference) {
  const std::string disk = blockdev::DevOf(reshape::Disk(serial));
  const char* disks[] = {disk.c_str()};
  OrvaExampleCreateArgs args{};
  args.disks = disks;
  args.diskCount = std::size(disks);
  args.volumePath = reference;
  args.sizeMiB = kVolumeMiB;
  args.fsType = ORVA_FS_BTRFS;
  args.waitBuild = 1;
  OrvaExampleCreated created{};
  EXPECT_EQ(OrvaExampleCreate(&args, &created, stdout), 0) << OrvaExampleError() << "\n" << reshape::SyslogTail();
  return created.volumeSpace;
}

bool IsSubvolume(const std::string& path) { return ORVABtrfsIsSubVol(path.c_str()) == 1; }

bool Exists(const std::string& path) {
  std::error_code error;
  return std::filesystem::exists(path, error);
}

std::vector<std::string> Subvolumes(const char* filter = nullptr, int mask = BTRFS_LIST_SUBVOL_ALL) {
  orva::Owned<OLIBCSzList> list(OLIBCSzListAlloc(8));
  EXPECT_EQ(ORVABtrfsListSubvolEx(kVolume, filter, mask, list.get()), 0);
  return orva::ItemsOf(list.get());
}

bool Listed(const std::vector<std::string>& list, const std::string& path) {
  return std::ranges::find(list, path) != list.end();
}

// The snapshot count that the volume keeps in its attribute; "" when it keeps none.
std::string StoredCount(const char* volume) {
  char value[kXattrSize + 1] = "";
  const ssize_t size = getxattr(volume, "user.snapcount", value, kXattrSize);
  return size < 0 ? "" : Trimmed(std::string(value));
}

int Count(const char* volume, int flag) {
  int count = -1;
  EXPECT_GE(ORVABtrfsVolSnapCountGet(volume, &count, flag), 0) << volume;
  return count;
}

// "UUID:" of `btrfs subvolume show`, as the tool itself reads the subvolume.
std::string ToolUuidOf(const std::string& path) {
  return Trimmed(Output("btrfs subvolume show '" + path + "' | sed -n 's/^[[:space:]]*UUID:[[:space:]]*//p'"));
}

// The exclusive bytes of a subvolume's quota group as the tool shows them; "0" while quotas are off.
std::string ToolExclusiveOf(const std::string& path) {
  Shell("sync");
  const std::string bytes =
      Trimmed(Output("btrfs qgroup show --raw -f '" + path + "' 2>/dev/null | awk 'NR > 2 { print $3 }'"));
  return bytes.empty() ? "0" : bytes;
}

std::string UuidOf(const std::string& path) {
  char uuid[64] = "";
  EXPECT_EQ(ORVABtrfsSubvolUuidGet(path.c_str(), uuid, sizeof uuid), 0) << path;
  return uuid;
}

std::string FsUuidOf(const char* volume) {
  char uuid[kTextSize] = "";
  EXPECT_EQ(ORVAFSGetBTRFSUuid(volume, uuid, sizeof uuid), 0) << volume;
  return uuid;
}

std::string KeyOf(const std::string& file, const char* key) {
  char value[kTextSize] = "";
  if (OLIBCFileGetKeyValue(file.c_str(), key, value, sizeof value, 0) != 1) return "";
  return value;
}

// The files that a job of the volume keeps under its file-system UUID.
std::vector<std::string> JobFiles(const char* volume, const std::vector<std::string>& bases) {
  std::vector<std::string> present;
  const std::string uuid = FsUuidOf(volume);
  for (const auto& base : bases) {
    if (Exists(base + "." + uuid)) present.push_back(base + "." + uuid);
  }
  return present;
}

const std::vector<std::string> kDefragFiles = {"/run/btrfs_defrag.pid", "/run/btrfs_defrag_count_total.pid",
                                               "/tmp/.btrfs_defrag.progress", "/tmp/.btrfs_defrag_total.progress"};

// The command lines of the processes, other than this one, that hold the text.
std::vector<std::string> ProcessesWith(const std::string& text) {
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (!std::all_of(name.begin(), name.end(), ::isdigit) || std::stoi(name) == getpid()) continue;
    std::string line = orva::ReadFile(entry.path() / "cmdline").value_or("");
    std::ranges::replace(line, '\0', ' ');
    if (line.find(text) != std::string::npos) found.push_back(name + ": " + line);
  }
  return found;
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += line + "\n";
  return text;
}

int NotificationsOf(const std::string& tag) {
  const std::string text = orva::ReadFile(kNotifications).value_or("");
  int count = 0;
  for (auto at = text.find(tag); at != std::string::npos; at = text.find(tag, at + 1)) ++count;
  return count;
}

// How full a volume is, to explain a write that failed.
std::string Room(const char* volume) {
  return Output(std::string("df -m ") + volume + "; btrfs filesystem usage -m " + volume + " 2>&1");
}

// A file of many small pieces that lie apart on the disk: two files written in turn, each piece flushed.
void WriteFragmented(const std::string& first, const std::string& second) {
  std::filesystem::create_directories(std::filesystem::path(first).parent_path());
  std::filesystem::create_directories(std::filesystem::path(second).parent_path());
  const std::string piece =
      " bs=" + std::to_string(kPieceKiB) + "K count=1 oflag=append conv=notrunc,fsync status=none";
  ASSERT_EQ(Shell("for i in $(seq " + std::to_string(kPieces) + "); do dd if=/dev/urandom of='" + first + "'" + piece +
                  " && dd if=/dev/urandom of='" + second + "'" + piece + " || exit 1; done"),
            0)
      << Room(kVolume);
}

int ExtentsOf(const std::string& path) {
  Shell("sync");
  const std::string text = Output("filefrag '" + path + "' | sed -n 's/.*: \\([0-9]*\\) extents\\? found/\\1/p'");
  return Trimmed(text).empty() ? -1 : std::stoi(Trimmed(text));
}

std::string Sum(const std::string& path) { return Trimmed(Output("sha256sum '" + path + "' | cut -d' ' -f1")); }

// Holds every scrub of the volume's devices to a speed, or lets them run free (0).
void LimitScrub(const char* volume, uint64_t bytesPerSecond) {
  const std::string folder = "/sys/fs/btrfs/" + FsUuidOf(volume) + "/devinfo";
  int limited = 0;
  for (const auto& device : std::filesystem::directory_iterator(folder)) {
    const std::string limit = (device.path() / "scrub_speed_max").string();
    ASSERT_EQ(Shell("echo " + std::to_string(bytesPerSecond) + " >" + limit), 0) << limit;
    ++limited;
  }
  ASSERT_GT(limited, 0) << folder;
}

// A scrub of the volume in a child process, as the scrubbing unit runs it; answers the child.
pid_t ScrubInChild(const char* volume, int resume) {
  const pid_t child = fork();
  if (child == 0) _exit(OrvaExampleScrub(volume, resume, nullptr) & 0xFF);
  return child;
}

struct ScrubSeen {
  std::vector<uint64_t> scrubbed;  // while it ran
  int exit = -1;
};

// Follows a scrub until its process ends, or until cancel (when given) has been called once progress showed.
ScrubSeen Follow(pid_t child, const char* volume, bool cancelMidway = false) {
  ScrubSeen seen;
  bool cancelled = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kJobSeconds);
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    if (waitpid(child, &status, WNOHANG) == child) {
      seen.exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      return seen;
    }
    uint64_t scrubbed = 0;
    uint64_t total = 0;
    if (ORVAFSDataScrubbingStatus(volume, &scrubbed, &total) == kJobRunning) {
      seen.scrubbed.push_back(scrubbed);
      if (cancelMidway && !cancelled && scrubbed > 0) {
        EXPECT_EQ(OrvaExampleScrubCancel(volume, 1, stdout), 0) << OrvaExampleError();
        cancelled = true;
      }
    }
    std::this_thread::sleep_for(kPoll);
  }
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  ADD_FAILURE() << "the scrub did not end within " << kJobSeconds << " s";
  return seen;
}

std::string ScrubStatusWord(const char* volume) {
  return KeyOf("/tmp/.btrfs_scrub.progress." + FsUuidOf(volume), "status");
}

std::string ScrubSectionStatus() {
  char value[64] = "";
  if (ORVASpaceDataScrubbingGetSectionValue(kScrubSection, "scrubbingstatus", value, sizeof value) < 0) return "";
  return value;
}

// ---------------------------------------------------------------------------------------------------------------

TEST(Btrfs, SubvolumesAreMadeListedAndDeleted) {
  ASSERT_FALSE(MakeVolume(kVolumeDisk, kVolume).empty());
  gFiles.emplace(kVolume);

  ASSERT_EQ(ORVABtrfsCreateSubVol(kData), 0) << reshape::SyslogTail();
  EXPECT_TRUE(IsSubvolume(kData));
  EXPECT_EQ(ORVABtrfsIsSubVol(kShare), -1) << "nothing there yet";
  std::filesystem::create_directories(kShare);
  EXPECT_EQ(ORVABtrfsIsSubVol(kShare), 0) << "a plain folder";
  ASSERT_EQ(Shell(std::string("dd if=/dev/urandom of=") + kData + "/inside.bin bs=1M count=2 status=none"), 0);
  const std::string inside = Sum(std::string(kData) + "/inside.bin");

  const std::string copy = std::string(kVolume) + "/data-copy";
  ASSERT_EQ(ORVABtrfsSnapshotTake(kData, copy.c_str()), 0);
  EXPECT_TRUE(IsSubvolume(copy));
  EXPECT_EQ(Sum(copy + "/inside.bin"), inside);
  int readOnly = -1;
  EXPECT_EQ(ORVABtrfsSubvolReadOnlyAttrGet(copy.c_str(), &readOnly), 0);
  EXPECT_EQ(readOnly, 0);

  // Paths under the volume, whatever the tool shows above "@orva"; a filter keeps what holds its text.
  const auto all = Subvolumes();
  EXPECT_TRUE(Listed(all, kData)) << Joined(all);
  EXPECT_TRUE(Listed(all, copy)) << Joined(all);
  EXPECT_EQ(Subvolumes("data-copy"), std::vector<std::string>{copy});

  // The UUID as the tool reads it, also through the information hash; the size is the exclusive bytes of its quota
  // group, as the tool shows them, or 0 while quotas are off.
  EXPECT_EQ(UuidOf(copy), ToolUuidOf(copy));
  EXPECT_NE(UuidOf(copy), UuidOf(kData));
  orva::Owned<OLIBCSzHash> info(OLIBCSzHashAlloc(4));
  EXPECT_EQ(ORVASnapFillSubvolInfoWithPath(copy.c_str(), info.get()), -1) << "never received";
  const char* uuid = OLIBCSzHashGetValue(info.get(), "uuid");
  EXPECT_EQ(uuid ? uuid : "", ToolUuidOf(copy));
  const char* hide = OLIBCSzHashGetValue(info.get(), "hide");
  EXPECT_STREQ(hide ? hide : "", "false");
  const char* size = OLIBCSzHashGetValue(info.get(), "snap_size");
  EXPECT_EQ(size ? size : "", ToolExclusiveOf(copy));

  ASSERT_EQ(ORVABtrfsDeleteSubVol(copy.c_str()), 0);
  EXPECT_FALSE(Exists(copy));
  EXPECT_FALSE(Listed(Subvolumes(), copy));
  OLIBCErrSetEx(0, nullptr, 0);
  EXPECT_EQ(ORVABtrfsDeleteSubVol(kShare), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_NOT_SUPPORTED) << "a folder is no subvolume";
  EXPECT_EQ(Sum(std::string(kData) + "/inside.bin"), inside);
  gFiles->ExpectIntact();
}

TEST(Btrfs, TheSnapshotCountIsKeptAndItsLimitRefusesTheNext) {
  ASSERT_TRUE(IsSubvolume(kData));
  EXPECT_EQ(Count(kVolume, 1), 0) << "no snapshot folder yet";

  char first[kTextSize] = "";
  char second[kTextSize] = "";
  ASSERT_EQ(OrvaExampleSnapshotTake(kVolume, kData, "first", first, sizeof first, stdout), 0) << OrvaExampleError();
  ASSERT_EQ(OrvaExampleSnapshotTake(kVolume, kData, "second", second, sizeof second, stdout), 0) << OrvaExampleError();
  int readOnly = 0;
  EXPECT_EQ(ORVABtrfsSubvolReadOnlyAttrGet(first, &readOnly), 0);
  EXPECT_EQ(readOnly, 1);
  EXPECT_EQ(StoredCount(kVolume), "2");
  EXPECT_EQ(Count(kVolume, 0), 2);
  EXPECT_EQ(ORVABtrfsSnapCountGet(), 2);
  const auto readOnlySnapshots = Subvolumes(kSnapshots, BTRFS_LIST_SUBVOL_SNAPSHOT | BTRFS_LIST_SUBVOL_READ_ONLY);
  EXPECT_EQ(readOnlySnapshots.size(), 2u) << Joined(readOnlySnapshots);

  // A writable snapshot in the folder is not counted, by the stored count or a recount.
  const std::string writable = std::string(kSnapshots) + "/writable";
  ASSERT_EQ(ORVABtrfsSnapshotTake(kData, writable.c_str()), 0);
  EXPECT_EQ(ORVABtrfsVolSnapCountSync(kVolume), 2);
  EXPECT_EQ(StoredCount(kVolume), "2");

  {
    // At the limit the next read-only snapshot is refused with its own code, and nothing is made.
    const std::string defaults = orva::ReadFile(ORVA_MODEL_DEFAULTS_FILE).value_or("");
    const orva::Guard restore([&] { orva::ReplaceFile(ORVA_MODEL_DEFAULTS_FILE, defaults); });
    ASSERT_TRUE(orva::ReplaceFile(ORVA_MODEL_DEFAULTS_FILE, defaults + kMaxSnapshotsKey + "=\"2\"\n"));
    EXPECT_EQ(ORVABtrfsSnapCountMaximumGet(), 2u);
    OLIBCErrSetEx(0, nullptr, 0);
    EXPECT_EQ(ORVABtrfsSnapCountReachMaxCheck(), -2);
    EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_SNAPSHOT_LIMIT);
    EXPECT_EQ(OrvaExampleSnapshotTake(kVolume, kData, "third", nullptr, 0, stdout), -1);
    EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_SNAPSHOT_LIMIT) << OrvaExampleError();
    EXPECT_FALSE(Exists(std::string(kSnapshots) + "/third"));
    EXPECT_EQ(StoredCount(kVolume), "2");
  }
  EXPECT_EQ(ORVABtrfsSnapCountReachMaxCheck(), 0);

  // Deletes keep the count in step: one by one, and a list in one command.
  ASSERT_EQ(ORVABtrfsDeleteSubVol(first), 0);
  EXPECT_EQ(StoredCount(kVolume), "1");
  const auto names = orva::ListOf({"second", "writable", "none-such"});
  EXPECT_EQ(ORVABtrfsDeleteSubvolListFaultTolerant(kSnapshots, names.get()), 0);
  EXPECT_FALSE(Exists(second));
  EXPECT_FALSE(Exists(writable));
  EXPECT_EQ(StoredCount(kVolume), "0");
  EXPECT_EQ(ORVABtrfsSnapCountSync(), 0);
  gFiles->ExpectIntact();
}

TEST(Btrfs, SubvolumesMovedAsideAreCleanedAndALookAlikeSurvives) {
  // Its path begins with the folder's path, but it lies beside the folder, not in it.
  const std::string lookAlike = std::string(kDeletedFolder) + "_kept";
  ASSERT_EQ(ORVABtrfsCreateSubVol(lookAlike.c_str()), 0);
  const std::string doomed = std::string(kVolume) + "/doomed";
  ASSERT_EQ(ORVABtrfsCreateSubVol(doomed.c_str()), 0);

  char aside[kTextSize] = "";
  ASSERT_EQ(ORVABtrfsMarkSubvolDeleted(doomed.c_str(), aside, sizeof aside), 0);
  EXPECT_FALSE(Exists(doomed));
  EXPECT_TRUE(std::string(aside).starts_with(std::string(kDeletedFolder) + "/")) << aside;
  EXPECT_TRUE(IsSubvolume(aside));
  OLIBCErrSetEx(0, nullptr, 0);
  EXPECT_EQ(ORVABtrfsMarkSubvolDeleted(aside, nullptr, 0), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_INVALID_PATH) << "already aside";
  EXPECT_TRUE(IsSubvolume(aside));

  // A read-only snapshot moves aside too, and leaves the count.
  char snapshot[kTextSize] = "";
  ASSERT_EQ(OrvaExampleSnapshotTake(kVolume, kData, "aside", snapshot, sizeof snapshot, stdout), 0)
      << OrvaExampleError();
  EXPECT_EQ(StoredCount(kVolume), "1");
  char snapshotAside[kTextSize] = "";
  EXPECT_EQ(ORVABtrfsMarkSubvolDeleted(snapshot, snapshotAside, sizeof snapshotAside), 0) << reshape::SyslogTail();
  EXPECT_FALSE(Exists(snapshot));
  EXPECT_EQ(StoredCount(kVolume), "0");

  ORVABtrfsDeletedSubvolClean();
  EXPECT_FALSE(Exists(aside));
  EXPECT_FALSE(*snapshotAside && Exists(snapshotAside));
  EXPECT_TRUE(IsSubvolume(lookAlike)) << "a subvolume outside the folder was deleted";
  EXPECT_TRUE(IsSubvolume(kData));
  EXPECT_EQ(ORVABtrfsVolSnapCountSync(kVolume), 0);

  // The record of a subvolume deleted on behalf of another lists it until btrfs has cleaned it.
  const std::string clone = std::string(kVolume) + "/data-clone";
  ASSERT_EQ(ORVABtrfsSnapshotTake(kData, clone.c_str()), 0);
  const std::string source = UuidOf(kData);
  const std::string deleted = UuidOf(clone);
  ASSERT_EQ(OrvaExampleDeleteOnBehalfOf(kVolume, kData, clone.c_str(), stdout), 0) << OrvaExampleError();
  EXPECT_FALSE(Exists(clone));
  orva::Owned<OLIBCSzHash> recorded;
  ASSERT_EQ(OLIBCFileGetSection(kRecord, source.c_str(), orva::Out(recorded)), 1)
      << orva::ReadFile(kRecord).value_or("");
  const char* path = OLIBCSzHashGetValue(recorded.get(), deleted.c_str());
  EXPECT_EQ(path ? path : "", clone);

  ASSERT_EQ(Shell(std::string("btrfs subvolume sync ") + kVolume), 0);
  orva::Owned<OLIBCSzHash> pending(OLIBCSzHashAlloc(4));
  EXPECT_EQ(ORVABtrfsDeletedSubvolGet(kData, pending.get()), 0);
  EXPECT_EQ(OLIBCSzHashCount(pending.get()), 0);
  EXPECT_FALSE(Exists(kRecord)) << "nothing is pending any more";

  EXPECT_EQ(ORVABtrfsDeleteSubvolFaultTolerant(lookAlike.c_str()), 0);
  EXPECT_FALSE(Exists(lookAlike));
  gFiles->ExpectIntact();
}

TEST(Btrfs, AScrubRunsToItsEndWithRisingProgress) {
  ASSERT_EQ(Shell(std::string("dd if=/dev/urandom of=") + kVolume +
                  "/scrub.bin bs=1M count=" + std::to_string(kScrubDataMiB) + " conv=fsync status=none"),
            0)
      << Room(kVolume);
  const std::string scrubData = Sum(std::string(kVolume) + "/scrub.bin");
  ASSERT_NO_FATAL_FAILURE(LimitScrub(kVolume, kScrubBytesPerSecond));
  const orva::Guard unlimit([] { LimitScrub(kVolume, 0); });

  const ScrubSeen seen = Follow(ScrubInChild(kVolume, 0), kVolume);
  EXPECT_EQ(seen.exit, kScrubFinished) << reshape::SyslogTail();
  ASSERT_GE(seen.scrubbed.size(), 2u) << "the scrub was never seen running";
  EXPECT_TRUE(std::ranges::is_sorted(seen.scrubbed));
  EXPECT_GT(seen.scrubbed.back(), seen.scrubbed.front()) << "the progress never rose";

  uint64_t scrubbed = 0;
  uint64_t total = 0;
  EXPECT_EQ(ORVAFSDataScrubbingStatus(kVolume, &scrubbed, &total), 0);
  EXPECT_EQ(ScrubStatusWord(kVolume), "finished");
  EXPECT_GE(scrubbed, static_cast<uint64_t>(kScrubDataMiB) * blockdev::kMiB);
  EXPECT_GE(total, scrubbed);
  EXPECT_EQ(ScrubSectionStatus(), "2");
  EXPECT_EQ(Sum(std::string(kVolume) + "/scrub.bin"), scrubData);
  gFiles->ExpectIntact();
}

TEST(Btrfs, AScrubIsCancelledFromElsewhereAndResumed) {
  ASSERT_NO_FATAL_FAILURE(LimitScrub(kVolume, kScrubBytesPerSecond));
  const orva::Guard unlimit([] { LimitScrub(kVolume, 0); });

  const ScrubSeen seen = Follow(ScrubInChild(kVolume, 0), kVolume, true);
  EXPECT_EQ(seen.exit, kScrubUnfinished) << reshape::SyslogTail();
  uint64_t scrubbed = 0;
  uint64_t total = 0;
  EXPECT_EQ(ORVAFSDataScrubbingStatus(kVolume, &scrubbed, &total), 0) << "no longer running";
  EXPECT_EQ(ScrubStatusWord(kVolume), "aborted");
  EXPECT_EQ(ScrubSectionStatus(), "1") << "paused, to be resumed";
  EXPECT_EQ(OrvaExampleScrubCancel(kVolume, 1, stdout), -1) << "nothing runs to cancel";

  LimitScrub(kVolume, 0);
  EXPECT_EQ(OrvaExampleScrub(kVolume, 1, stdout), kScrubFinished) << OrvaExampleError() << reshape::SyslogTail();
  EXPECT_EQ(ScrubStatusWord(kVolume), "finished");
  EXPECT_EQ(ScrubSectionStatus(), "2");
  EXPECT_TRUE(ProcessesWith("scrub").empty()) << Joined(ProcessesWith("scrub"));
  gFiles->ExpectIntact();
}

TEST(Btrfs, ADefragmentationFinishesAndLeavesTheBlackListedFolderAlone) {
  const std::string fragmented = std::string(kShare) + "/fragmented.bin";
  const std::string leftOut = std::string(kLeftOut) + "/fragmented.bin";
  ASSERT_NO_FATAL_FAILURE(WriteFragmented(fragmented, leftOut));
  const int before = ExtentsOf(fragmented);
  const int leftOutBefore = ExtentsOf(leftOut);
  ASSERT_GT(before, kPieces / 2) << "the file is not fragmented to begin with";
  const std::string sum = Sum(fragmented);
  const std::string leftOutSum = Sum(leftOut);
  const int done = NotificationsOf("StgMgrFsDefragDone");

  OrvaExampleDefrag job{};
  ASSERT_EQ(OrvaExampleDefragStart(kVolume, &job, stdout), 0) << OrvaExampleError();
  uint64_t defragged = 0;
  uint64_t total = 0;
  EXPECT_TRUE(Await([&] { return ORVAFSDefragStatus(kVolume, &defragged, &total) == kJobRunning; }));
  OrvaExampleDefrag second{};
  EXPECT_EQ(OrvaExampleDefragStart(kVolume, &second, nullptr), -1) << "a second start while it runs";
  ASSERT_EQ(OrvaExampleDefragWait(&job, kJobSeconds, stdout), 0) << OrvaExampleError() << reshape::SyslogTail();

  EXPECT_EQ(ORVAFSDefragStatus(kVolume, &defragged, &total), 0);
  EXPECT_EQ(defragged + total, 0u);
  EXPECT_TRUE(JobFiles(kVolume, kDefragFiles).empty()) << Joined(JobFiles(kVolume, kDefragFiles));
  EXPECT_TRUE(ProcessesWith("defrag").empty()) << Joined(ProcessesWith("defrag"));
  EXPECT_EQ(NotificationsOf("StgMgrFsDefragDone"), done + 1) << orva::ReadFile(kNotifications).value_or("");
  EXPECT_LT(ExtentsOf(fragmented), before) << "the share's file was not defragmented";
  EXPECT_EQ(ExtentsOf(leftOut), leftOutBefore) << "the black-listed folder was defragmented";
  EXPECT_EQ(Sum(fragmented), sum);
  EXPECT_EQ(Sum(leftOut), leftOutSum);
  gFiles->ExpectIntact();
}

TEST(Btrfs, ACancelledDefragmentationLeavesNoProcessAndNoFile) {
  const int done = NotificationsOf("StgMgrFsDefragDone");
  OrvaExampleDefrag job{};
  ASSERT_EQ(OrvaExampleDefragStart(kVolume, &job, stdout), 0) << OrvaExampleError();
  uint64_t defragged = 0;
  uint64_t total = 0;
  EXPECT_TRUE(Await([&] { return ORVAFSDefragStatus(kVolume, &defragged, &total) == kJobRunning; }));
  EXPECT_EQ(OrvaExampleDefragCancel(kVolume, &job, kReapSeconds, stdout), 0) << OrvaExampleError();

  EXPECT_EQ(ORVAFSDefragStatus(kVolume, &defragged, &total), 0);
  EXPECT_TRUE(JobFiles(kVolume, kDefragFiles).empty()) << Joined(JobFiles(kVolume, kDefragFiles));
  EXPECT_TRUE(Await([] { return ProcessesWith("defrag").empty(); })) << Joined(ProcessesWith("defrag"));
  EXPECT_EQ(NotificationsOf("StgMgrFsDefragDone"), done) << "a cancelled defragmentation tells nobody it is done";
  gFiles->ExpectIntact();
}

TEST(Btrfs, WhatStockBtrfsCannotDoFailsAndInventsNoFigure) {
  char snapshot[kTextSize] = "";
  ASSERT_EQ(OrvaExampleSnapshotTake(kVolume, kData, "figures", snapshot, sizeof snapshot, stdout), 0)
      << OrvaExampleError();
  const orva::Guard drop([&] { ORVABtrfsDeleteSubVol(snapshot); });

  const auto paths = orva::ListOf({snapshot});
  constexpr unsigned long kUntouched = 12345;
  unsigned long exclusive = kUntouched;
  OLIBCErrSetEx(0, nullptr, 0);
  EXPECT_EQ(ORVABtrfsReadOnlySubvolUsageCal(paths.get(), &exclusive), -1);
  EXPECT_EQ(exclusive, kUntouched);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_REGISTRY);

  orva::Owned<BtrfsTreeInfo> tree(ORVABtrfsTreeInfoAlloc());
  ASSERT_TRUE(tree);
  EXPECT_EQ(ORVABtrfsFillTreeInfoWithSubvolPath(kData, tree.get()), -1);
  EXPECT_EQ(tree->root_id + tree->bytes_used + tree->level, 0u);

  const std::string quotaSnapshot = std::string(kVolume) + "/quota-snapshot";
  OLIBCErrSetEx(0, nullptr, 0);
  EXPECT_EQ(ORVABtrfsSnapshotTakeWithUsrQuotaLimit("/tmp/quota.options", kData, quotaSnapshot.c_str()), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_REGISTRY);
  EXPECT_FALSE(Exists(quotaSnapshot)) << "a snapshot without its quota limit";

  OLIBCErrSetEx(0, nullptr, 0);
  EXPECT_EQ(ORVABtrfsSubvolHideAttrSet(kData, 1), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_REGISTRY);
  int hidden = -1;
  EXPECT_EQ(ORVABtrfsSubvolHideAttrGet(kData, &hidden), 0);
  EXPECT_EQ(hidden, 0);

  struct Unsupported {
    const char* what;
    int (*call)();
  };
  const Unsupported unsupported[] = {{"compression ratio", ORVABtrfsSubvolCmprRatioAttrGet},
                                     {"range defragmentation", ORVAFSDoRangeDefrag},
                                     {"free-space analysis", ORVABtrfsFreeSpaceAnalyze}};
  for (const auto& [what, call] : unsupported) {
    OLIBCErrSetEx(0, nullptr, 0);
    EXPECT_EQ(call(), -1) << what;
    EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_NOT_SUPPORTED) << what;
  }
  gFiles->ExpectIntact();
}

TEST(Btrfs, AVolumeWithoutTheFreeSpaceTreeGetsItAndComesBackMounted) {
  const std::string device = MakeVolume(kTreeVolumeDisk, kTreeVolume);
  ASSERT_FALSE(device.empty());

  // The file system made again as the system makes it, but without the tree, and mounted back the system's way. It
  // keeps its UUID, under which the volume's id is registered.
  const std::string uuid = Trimmed(Output("blkid -p -o value -s UUID " + device));
  ASSERT_FALSE(uuid.empty());
  ASSERT_EQ(VolumeUnmount(kTreeVolume), 0) << reshape::SyslogTail();
  const std::string folder = "/mnt/remake";
  const std::string remake = "wipefs -q -a " + device + " && mkfs.btrfs -q -f --nodiscard -U " + uuid +
                             " -R '^free-space-tree' " + device + " && mkdir -p " + folder + " && mount " + device +
                             " " + folder + " && btrfs subvolume create " + folder +
                             "/@orva && btrfs subvolume set-default $(btrfs subvolume show " + folder +
                             "/@orva | sed -n 's/.*Subvolume ID:[[:space:]]*//p') " + folder + " && umount " + folder;
  ASSERT_EQ(Shell(remake), 0) << Output("(" + remake + ") 2>&1");
  ASSERT_EQ(VolumeMount(device.c_str(), kTreeVolume), 0) << reshape::SyslogTail();
  const reshape::Files files(kTreeVolume);

  int enabled = -1;
  EXPECT_EQ(ORVABtrfsFreeSpaceTreeFeatureStatusGet(device.c_str(), &enabled), 0);
  EXPECT_EQ(enabled, 0);
  uint32_t processed = 0;
  uint32_t groups = 0;
  uint32_t state = 0;
  EXPECT_EQ(ORVABtrfsFreeSpaceTreeProgressGet(device.c_str(), &processed, &groups, &state), 0);
  EXPECT_EQ(state, static_cast<uint32_t>(BTRFS_FREE_SPACE_TREE_ABSENT));

  enabled = -1;
  ASSERT_EQ(OrvaExampleFreeSpaceTreeEnable(kTreeVolume, kConversionSeconds, &enabled, stdout), 0)
      << OrvaExampleError() << "\n"
      << reshape::SyslogTail();
  EXPECT_EQ(enabled, 1);
  EXPECT_EQ(ORVAFSHasMountPoint(kTreeVolume), 1);
  EXPECT_NE(
      Output("btrfs inspect-internal dump-super " + device + " | grep compat_ro_flags -A2").find("FREE_SPACE_TREE"),
      std::string::npos)
      << Output("btrfs inspect-internal dump-super " + device);
  EXPECT_EQ(ORVABtrfsFreeSpaceTreeProgressGet(device.c_str(), &processed, &groups, &state), 0);
  EXPECT_EQ(state, static_cast<uint32_t>(BTRFS_FREE_SPACE_TREE_ENABLED));
  files.ExpectIntact();

  // The record of an outside analysis lives on the volume; a fragmented one tells the user and notes when.
  constexpr uint8_t kDegree = 7;
  constexpr int32_t kNotFragmented = 3;
  int fragmented = -1;
  ASSERT_EQ(OrvaExampleFreeSpaceAnalysisRecord(kTreeVolume, FRAG_ANALYSIS_FRAGMENTED, kDegree, &fragmented, stdout), 0)
      << OrvaExampleError();
  EXPECT_EQ(fragmented, 1);
  FragAnalysis stored{};
  ASSERT_EQ(ORVABtrfsFreeSpaceAnalysisLoad(kTreeVolume, &stored), 0);
  EXPECT_EQ(std::string(stored.uuid), FsUuidOf(kTreeVolume));
  EXPECT_EQ(static_cast<int>(stored.frag_degree), kDegree);
  EXPECT_GT(stored.last_analyzing_time, 0);
  EXPECT_GE(stored.last_notifying_time, stored.last_analyzing_time);
  EXPECT_GT(NotificationsOf("volume_free_space_frag_notification"), 0);
  ASSERT_EQ(OrvaExampleFreeSpaceAnalysisRecord(kTreeVolume, kNotFragmented, 1, &fragmented, stdout), 0)
      << OrvaExampleError();
  EXPECT_EQ(fragmented, 0);
  files.ExpectIntact();
}

TEST(Btrfs, NothingIsLeftBehind) {
  EXPECT_TRUE(ProcessesWith("defrag").empty()) << Joined(ProcessesWith("defrag"));
  EXPECT_TRUE(ProcessesWith("scrub").empty()) << Joined(ProcessesWith("scrub"));
  EXPECT_TRUE(JobFiles(kVolume, kDefragFiles).empty()) << Joined(JobFiles(kVolume, kDefragFiles));
  for (const char* volume : {kVolume, kTreeVolume}) {
    const std::string disk = blockdev::DevOf(reshape::Disk(volume == kVolume ? kVolumeDisk : kTreeVolumeDisk));
    reshape::DeleteVolume(volume, {disk});
    EXPECT_NE(ORVAFSHasMountPoint(volume), 1) << volume;
  }
  EXPECT_EQ(Shell("grep -q ' btrfs ' /proc/mounts"), 1) << Output("cat /proc/mounts");
}

}  // namespace
