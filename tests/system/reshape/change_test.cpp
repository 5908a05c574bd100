// Changes to spaces that hold files, through the caller's roads of the examples and the library's own calls: a mirror
// member replaced by hot replacement, hybrid volumes converted into pools with and without new disks, volumes and a
// pool paused around a callback, and an unused RAID deployed as a volume and turned back. After each the files read
// back unchanged, the space lists as normal, and its size is what the size estimate foretold. Disks that are too
// small, or belong to another space or to an SSD cache, are refused with the stated error and stay byte for byte as
// they were. The cases share one machine and run in order.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <orva/platform/errors.h>
#include <orva/platform/fs.h>
#include <orva/platform/volume.h>
#include <orva/storage/raid.h>
#include <orva/storage/raid_array.h>
#include <orva/storage/resource.h>
#include <orva/storage/space.h>
#include <orva/storage/space_add_disk.h>
#include <orva/storage/space_map.h>
#include <orva/storage/space_migrate.h>
#include <orva/storage/space_pause.h>
#include <orva/storage/space_replace.h>
#include <orva/storage/space_unused.h>
#include <orva/storage/virtual_space.h>
#include <orva/storage/volume.h>

#include "base/owned.h"
#include "change_example.h"
#include "system/block_devices/devices.h"
#include "system/reshape/support.h"
#include "system/space_model/spaces.h"

namespace {

using blockdev::DevOf;
using blockdev::Output;
using blockdev::Shell;
using reshape::ArrayBytes;
using reshape::Disk;
using reshape::ExpectNormal;
using reshape::Listed;
using reshape::Paths;
using reshape::Shapes;
using reshape::SyslogTail;

// The disks in the order tests/system/CMakeLists.txt gives them. The small ones leave a data partition of 256 MiB past
// the system partitions; the large ones 1.5 GiB, of which the members take the 1 GiB cap.
constexpr const char* kMirror[] = {"DISK0", "DISK1", "DISK2"};       // small
constexpr const char* kHybridAlone[] = {"DISK3", "DISK4"};           // large
constexpr const char* kHybridGrown[] = {"DISK5", "DISK6", "DISK7"};  // large
constexpr const char* kUnused[] = {"DISK8", "DISK9"};                // small
constexpr const char* kTooSmall = "DISK10";                          // small
constexpr const char* kCacheSsds[] = {"DISK11", "DISK12"};           // small SSDs

constexpr const char* kCacheMd = "/dev/md90";
constexpr uint64_t kHybridLvMiB = 512;

[[maybe_unused]] testing::Environment* const kMachine =
    testing::AddGlobalTestEnvironment(new reshape::Machine(reshape::Syncs::kSlow));

bool Mounted(const std::string& path) {
  std::ifstream mounts("/proc/mounts");
  for (std::string device, point, rest; mounts >> device >> point && std::getline(mounts, rest);) {
    if (point == path) return true;
  }
  return false;
}

// The volumes made by the cases, for the cases that follow.
reshape::Volume gMirror;
reshape::Volume gPool;
std::string gPoolPath;

TEST(Change, ReplacesAMirrorMemberByHotReplacement) {
  reshape::VolumeRequest request;
  request.level = RAID_LEVEL_RAID1;
  request.disks = Paths({kMirror[0], kMirror[1]});
  request.reference = "/volume1";
  gMirror = reshape::MakeVolume(request);
  ASSERT_FALSE(gMirror.space.empty());

  const std::string old = DevOf(Disk(kMirror[1]));
  const std::string fresh = DevOf(Disk(kMirror[2]));
  const char* disks[] = {fresh.c_str()};
  OrvaExampleChangeArgs args{};
  args.spacePath = gMirror.space.c_str();
  args.disks = disks;
  args.diskCount = 1;
  args.replacedDisk = old.c_str();
  uint64_t foretold = 0;
  ASSERT_EQ(OrvaExampleReplace(&args, &foretold, stdout), 0) << OrvaExampleChangeError() << "\n" << SyslogTail();

  gMirror.files.ExpectIntact();
  ExpectNormal(gMirror.space);
  EXPECT_EQ(Shapes(gMirror.space), std::vector<std::string>{"raid1:2"});
  std::map<std::string, std::string> members;
  auto space = Listed(gMirror.space);
  ASSERT_TRUE(space && space->pRaidList && space->pRaidList->pInfo);
  for (const auto& [member, state] : blockdev::MemberStates(space->pRaidList->pInfo->szPath)) members[member] = state;
  EXPECT_EQ(members, (std::map<std::string, std::string>{{Disk(kMirror[0]) + "3", "in_sync"},
                                                         {Disk(kMirror[2]) + "3", "in_sync"}}));
  EXPECT_EQ(foretold, ArrayBytes(gMirror.space));
}

// The callback of a pause: how often it ran and whether the volume was mounted meanwhile.
struct PauseRecord {
  std::string mountPoint;
  int calls = 0;
  bool mountedInside = false;
};

int RecordPause(void* arg) {
  auto* record = static_cast<PauseRecord*>(arg);
  ++record->calls;
  record->mountedInside = record->mountedInside || Mounted(record->mountPoint);
  return 0;
}

TEST(Change, PausesAVolumeAroundOneCallback) {
  ASSERT_FALSE(gMirror.space.empty());
  ASSERT_TRUE(Mounted(gMirror.reference));
  PauseRecord record{gMirror.reference};
  const SpaceVolumePauseIn input{RecordPause, &record, SPACE_TASK_RAID1_TO_RAID5};
  auto space = Listed(gMirror.space);
  ASSERT_TRUE(space);
  EXPECT_EQ(ORVASpaceVolumePause(space.get(), &input), 0) << SyslogTail();
  EXPECT_EQ(record.calls, 1);
  EXPECT_FALSE(record.mountedInside);
  EXPECT_TRUE(Mounted(gMirror.reference));
  gMirror.files.ExpectIntact();
  ExpectNormal(gMirror.space);
}

reshape::Volume HybridVolume(const std::vector<const char*>& serials, const char* reference) {
  reshape::VolumeRequest request;
  request.devType = SPACE_DEVICE_JVX;
  request.redundancy = 1;
  request.lvMiB = kHybridLvMiB;
  request.disks = Paths(serials);
  request.reference = reference;
  return reshape::MakeVolume(request);
}

// Converts, and checks what every conversion leaves: the pool with one volume at the same mount point, the files.
std::string Convert(reshape::Volume& volume, const std::vector<std::string>& disks, uint64_t* foretold) {
  const std::vector<const char*> names = reshape::Names(disks);
  OrvaExampleChangeArgs args{};
  args.spacePath = volume.space.c_str();
  args.disks = names.data();
  args.diskCount = names.size();
  char pool[ORVA_EXAMPLE_CHANGE_PATH_SIZE] = "";
  char poolVolume[ORVA_EXAMPLE_CHANGE_PATH_SIZE] = "";
  EXPECT_EQ(OrvaExampleConvertToPool(&args, foretold, pool, poolVolume, stdout), 0) << OrvaExampleChangeError() << "\n"
                                                                                    << SyslogTail();
  auto listedPool = Listed(pool);
  EXPECT_TRUE(listedPool) << pool;
  if (listedPool) {
    EXPECT_EQ(listedPool->type, SPACE_TYPE_POOL);
  }
  auto listedVolume = Listed(poolVolume);
  EXPECT_TRUE(listedVolume) << poolVolume;
  if (listedVolume) {
    EXPECT_EQ(listedVolume->type, SPACE_TYPE_VOLUME);
    EXPECT_STREQ(listedVolume->szReference, volume.reference.c_str());
    EXPECT_STREQ(listedVolume->szParent, pool);
  }
  EXPECT_TRUE(Mounted(volume.reference));
  volume.space = poolVolume;
  volume.files.ExpectIntact();
  ExpectNormal(pool);
  return pool;
}

TEST(Change, ConvertsAHybridVolumeIntoAPoolWithoutNewDisks) {
  auto volume = HybridVolume({kHybridAlone[0], kHybridAlone[1]}, "/volume2");
  ASSERT_FALSE(volume.space.empty());
  const uint64_t before = ArrayBytes(volume.space);
  uint64_t foretold = 0;
  const std::string pool = Convert(volume, {}, &foretold);
  ASSERT_FALSE(pool.empty());
  EXPECT_EQ(ArrayBytes(pool), before);
  EXPECT_EQ(foretold, Listed(pool)->ullSize);
}

TEST(Change, ConvertsAHybridVolumeIntoAPoolGrownByANewDisk) {
  gPool = HybridVolume({kHybridGrown[0], kHybridGrown[1]}, "/volume3");
  ASSERT_FALSE(gPool.space.empty());
  const uint64_t before = ArrayBytes(gPool.space);
  uint64_t foretold = 0;
  gPoolPath = Convert(gPool, Paths({kHybridGrown[2]}), &foretold);
  ASSERT_FALSE(gPoolPath.empty());
  EXPECT_GT(ArrayBytes(gPoolPath), before);
  EXPECT_EQ(foretold, ArrayBytes(gPoolPath));
}

TEST(Change, PausesEveryVolumeOfAPoolAroundOneCallback) {
  ASSERT_FALSE(gPoolPath.empty());
  PauseRecord record{gPool.reference};
  const SpaceVolumePauseIn input{RecordPause, &record, SPACE_TASK_CONVERT_JVX_TO_POOL};
  auto pool = Listed(gPoolPath);
  ASSERT_TRUE(pool);
  EXPECT_EQ(ORVASpaceVolumePause(pool.get(), &input), 0) << SyslogTail();
  EXPECT_EQ(record.calls, 1);
  EXPECT_FALSE(record.mountedInside);
  EXPECT_TRUE(Mounted(gPool.reference));
  gPool.files.ExpectIntact();
}

TEST(Change, DeploysAnUnusedRaidAsAVolumeAndTurnsItBack) {
  reshape::VolumeRequest request;
  request.spaceType = SPACE_TYPE_UNUSED;
  request.level = RAID_LEVEL_RAID1;
  request.disks = Paths({kUnused[0], kUnused[1]});
  const std::string md = reshape::CreateSpace(request);
  ASSERT_FALSE(md.empty());
  ASSERT_EQ(Listed(md)->type, SPACE_TYPE_UNUSED);
  const std::string uuid = blockdev::Detail(md)["MD_UUID"];

  const std::string reference = "/volume5";
  SpaceUnusedRAIDDeployIn deploy{md.c_str(), reference.c_str(), nullptr, SPACE_TYPE_VOLUME, ORVA_FS_EXT4};
  char top[VSPACE_DEVICE_SIZE] = "";
  ASSERT_EQ(ORVASpaceUnusedRAIDDeploy(&deploy, top, sizeof top), 0) << SyslogTail();
  auto space = Listed(md);
  ASSERT_TRUE(space);
  EXPECT_EQ(space->type, SPACE_TYPE_VOLUME);
  EXPECT_STREQ(space->szReference, reference.c_str());
  ASSERT_EQ(ORVAVolumeCreate(space.get(), ORVA_FS_EXT4), 0) << SyslogTail();
  const reshape::Volume volume{md, reference, reshape::Files(reference)};
  volume.files.ExpectIntact();
  ExpectNormal(md);

  // The caller unmounts and gives the volume id back; the array stays as it was.
  ASSERT_EQ(VolumeUnmount(reference.c_str()), 0);
  EXPECT_EQ(ORVAStgCoreResourceReleaseVolume(reference.c_str(), md.c_str()), 0);
  const SpaceUnusedRAIDDeployIn undeploy{md.c_str(), nullptr, nullptr, 0, 0};
  char out[VSPACE_DEVICE_SIZE] = "";
  ASSERT_EQ(ORVASpaceUnusedRAIDUnDeploy(&undeploy, out, sizeof out), 0) << SyslogTail();
  space = Listed(md);
  ASSERT_TRUE(space);
  EXPECT_EQ(space->type, SPACE_TYPE_UNUSED);
  EXPECT_STREQ(space->szReference, SPACE_MAP_REFERENCE_UNUSED);
  EXPECT_FALSE(Mounted(reference));
  EXPECT_EQ(blockdev::Detail(md)["MD_UUID"], uuid);
  ExpectNormal(md);
}

// An SSD cache as the model knows it: a mirror over two SSDs whose space blocks name the space it serves.
void MakeSsdCache(const std::string& servedUuid) {
  const std::vector<std::string> serials(std::begin(kCacheSsds), std::end(kCacheSsds));
  const auto members = spacemodel::MembersOf(serials);
  const auto list = blockdev::ListOf(members);
  const std::string md = kCacheMd;
  auto args = blockdev::CreateArgs(md, RAID_LEVEL_RAID1, list.get(), static_cast<int>(members.size()), 0, 0);
  ASSERT_EQ(RAIDCreate(&args), 0) << SyslogTail();
  const spacemodel::SpacePlan plan{{kCacheMd, RAID_LEVEL_RAID1, serials},
                                   SPACE_TYPE_SSD_CACHE,
                                   std::string(SPACE_MAP_REFERENCE_SSD_CACHE) + servedUuid,
                                   ""};
  ASSERT_NO_FATAL_FAILURE(spacemodel::WriteBlock(plan, ""));
  ASSERT_GE(ORVASpaceMapFileDump(), 0);
}

// A refused request: the operation, the disk by serial, and what it must say.
struct Refusal {
  const char* name;
  bool migrate;  // else a replacement
  const char* serial;
  const char* replaced;  // the target's member that a replacement names
  int error;             // 0: whatever the slot holds
  const char* line;
};

int RunRefused(const Refusal& refusal, const std::string& space, const std::string& disk) {
  auto record = Listed(space);
  EXPECT_TRUE(record) << space;
  if (!record) return 0;
  const auto disks = blockdev::ListOf({DevOf(disk)});
  AddDiskInput input{};
  input.pSpace = record.get();
  input.pslDisks = disks.get();
  input.pTargetRAID = record->pRaidList ? record->pRaidList->pInfo : nullptr;
  OLIBCErrSetEx(0, nullptr, 0);
  if (refusal.migrate) return ORVASpaceMigrate(&input, SPACE_TASK_ADD_MIRROR);
  const std::string replaced = DevOf(Disk(refusal.replaced));
  input.szReplacedDisk = replaced.c_str();
  return ORVASpaceDiskReplace(&input);
}

int CountLines(const std::string& line) {
  std::ifstream log("/var/log/syslog");
  int count = 0;
  for (std::string text; std::getline(log, text);) count += text.find(line) != std::string::npos ? 1 : 0;
  return count;
}

TEST(Change, RefusesDisksTooSmallInUseOrInAnSsdCache) {
  ASSERT_FALSE(gMirror.space.empty());
  ASSERT_FALSE(gPoolPath.empty());
  ASSERT_NO_FATAL_FAILURE(MakeSsdCache(Listed(gMirror.space)->szUUID));
  ASSERT_TRUE(Listed(kCacheMd)) << SyslogTail();

  // The mirror's members are 256 MiB; the small disk offers as much, which the pool's 1 GiB members exceed.
  const Refusal refusals[] = {
      {"too small", false, kTooSmall, kHybridGrown[0], 0, "disk size is not enough."},
      {"in another space", false, kHybridGrown[2], kMirror[0], OLIBC_ERR_DISK_IN_USE, "is in used."},
      {"in an SSD cache", false, kCacheSsds[0], kMirror[0], OLIBC_ERR_DISK_IN_USE, "is in used."},
      {"in another space, migrating", true, kHybridGrown[2], nullptr, OLIBC_ERR_BAD_PARAMETER,
       "stop migrating space, because 1 of disk is in used."},
  };
  for (const Refusal& refusal : refusals) {
    SCOPED_TRACE(refusal.name);
    // The too small disk is offered to the pool; the others to the mirror.
    const std::string target = refusal.serial == kTooSmall ? gPoolPath : gMirror.space;
    const std::string disk = Disk(refusal.serial);
    const std::string print = reshape::Fingerprint(disk);
    const auto shapes = Shapes(target);
    const int lines = CountLines(refusal.line);
    EXPECT_EQ(RunRefused(refusal, target, disk), -1);
    if (refusal.error) {
      EXPECT_EQ(OLIBCErrGet(), refusal.error);
    }
    EXPECT_TRUE(blockdev::Await([&] { return CountLines(refusal.line) > lines; })) << SyslogTail();
    EXPECT_EQ(reshape::Fingerprint(disk), print);
    EXPECT_EQ(Shapes(target), shapes);
    ExpectNormal(target);
  }
  gMirror.files.ExpectIntact();
  gPool.files.ExpectIntact();
}

}  // namespace
