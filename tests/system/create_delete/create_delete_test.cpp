// Spaces made with ORVASpaceCreate and taken apart with ORVASpaceDelete on real disks: each kind of space is checked
// by what it left on the devices (partitions, arrays, volume group), by its listing, by the hook programs that ran and
// by the progress steps reported; its deletion must leave nothing of it, and the same disks then carry the next
// space. Requests that must be refused are refused before any disk is written, and a creation whose mdadm, pvcreate
// or vgcreate fails takes back what it built. A second pool and a user's own volume group on a USB disk stand beside
// it all and must come through untouched. The tests share one machine and its disks.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <orva/platform/containers.h>
#include <orva/platform/disk.h>
#include <orva/platform/errors.h>
#include <orva/storage/data_scrubbing.h>
#include <orva/storage/fs.h>
#include <orva/storage/raid.h>
#include <orva/storage/raid_array.h>
#include <orva/storage/resource.h>
#include <orva/storage/space.h>
#include <orva/storage/space_create.h>
#include <orva/storage/space_map.h>
#include <orva/storage/virtual_space.h>

#include "base/file.h"
#include "base/guard.h"
#include "base/list.h"
#include "base/owned.h"
#include "base/text.h"
#include "system/block_devices/devices.h"
#include "util/sz_list.h"

namespace {

using blockdev::Await;
using blockdev::DevOf;
using blockdev::DiskBySerial;
using blockdev::Dump;
using blockdev::ListOf;
using blockdev::Output;
using blockdev::Shell;

// The disks, by serial, in the order tests/system/CMakeLists.txt gives them: four that every case builds on, two for
// the pool that stays, a USB disk of the user. The work disks offer 256 MiB, 1.5 GiB, 3 GiB and 3 GiB past the system
// partitions: a hybrid tier needs 1 GiB on each disk, and disks of two sizes give a hybrid space two tiers; one group
// of partitions takes its smallest disk's size, so the cases with the first disk stay small.
constexpr const char* kWorkDisks[] = {"DISK0", "DISK1", "DISK2", "DISK3"};
constexpr const char* kKeptDisks[] = {"DISK4", "DISK5"};
constexpr const char* kUsbDisk = "DISK6";

constexpr const char* kSettings = "/etc/orvainfo.conf";
constexpr const char* kHookRoot = "/usr/orva/hooks/space";
constexpr const char* kHookRecord = "/tmp/space-hooks";
constexpr const char* kUserVg = "userdata";
constexpr const char* kUserMount = "/mnt/userdata";
constexpr const char* kUserFile = "/mnt/userdata/photos.bin";
constexpr const char* kBlockMagic = "ORVANITE_SUPER_BLOCK";
constexpr uint64_t kBlockOffsetLow = 20480;
constexpr uint64_t kBlockOffsetHigh = 512000;
constexpr uint64_t kLowBlockBelowSector = 2048;
constexpr std::size_t kUnusedMagicSize = 64;
constexpr uint64_t kLvMiB = 32;
constexpr int kRaidGroupLimit = 12;
constexpr std::size_t kOutSize = 256;

std::string Trim(std::string text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
  const auto first = text.find_first_not_of(" \t\n");
  return first == std::string::npos ? "" : text.substr(first);
}

std::vector<std::string> Words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

std::string Disk(const char* serial) {
  const std::string disk = DiskBySerial(serial);
  EXPECT_FALSE(disk.empty()) << serial;
  return disk;
}

// The running arrays, by md path, but the system's own.
std::set<std::string> Arrays() {
  std::set<std::string> arrays;
  std::istringstream lines(orva::ReadFile("/proc/mdstat").value_or(""));
  for (std::string line; std::getline(lines, line);) {
    if (!line.starts_with("md") || line.find(" : ") == std::string::npos) continue;
    const std::string name = line.substr(0, line.find(' '));
    if (name != "md0" && name != "md1") arrays.insert("/dev/" + name);
  }
  return arrays;
}

std::set<std::string> VolumeGroups() {
  const auto words = Words(Output("vgs --noheadings -o vg_name 2>/dev/null"));
  return {words.begin(), words.end()};
}

// The physical volumes of a group as "/dev/md2 /dev/md3".
std::set<std::string> PhysicalVolumesOf(const std::string& vg) {
  const auto words = Words(Output("vgs --noheadings -o pv_name " + vg + " 2>/dev/null"));
  return {words.begin(), words.end()};
}

std::set<std::string> LogicalVolumesOf(const std::string& vg) {
  const auto words = Words(Output("lvs --noheadings -o lv_name " + vg + " 2>/dev/null"));
  return {words.begin(), words.end()};
}

// Every device that LVM takes for a physical volume.
std::set<std::string> PhysicalVolumes() {
  const auto words = Words(Output("pvs --noheadings -o pv_name 2>/dev/null"));
  return {words.begin(), words.end()};
}

std::set<std::string> Added(const std::set<std::string>& now, const std::set<std::string>& before) {
  std::set<std::string> added;
  std::ranges::set_difference(now, before, std::inserter(added, added.end()));
  return added;
}

// The 64 bytes at an offset of a device.
std::string BytesAt(const std::string& device, uint64_t offset, std::size_t size) {
  orva::Fd fd(open(device.c_str(), O_RDONLY | O_CLOEXEC));
  std::string bytes(size, '\0');
  if (!fd || pread(fd.Get(), bytes.data(), size, static_cast<off_t>(offset)) != static_cast<ssize_t>(size)) return "";
  return bytes;
}

// True when the disk carries a valid space block where the block of its partition layout lies.
bool HasSpaceBlock(const std::string& disk) {
  const auto table = Dump(disk);
  const auto first = table.partitions.find(1);
  if (first == table.partitions.end()) return false;
  const uint64_t offset = first->second.start < kLowBlockBelowSector ? kBlockOffsetLow : kBlockOffsetHigh;
  const std::string magic = BytesAt(DevOf(disk), offset, std::strlen(kBlockMagic) + 1);
  return magic == std::string(kBlockMagic) + '\0';
}

// An md superblock, by its magic: mdadm -E also answers 0 for a partition table, such as the boot record that an
// earlier layout's extended partition left where a later partition begins.
bool HasMdSuperblock(const std::string& partition) {
  return Output("mdadm -E " + partition + " 2>/dev/null").find("Magic : a92b4efc") != std::string::npos;
}

// What a refused request must not change on a disk: its partition table, the space block area, and the identity of
// every md superblock on it (not its event counter or times, which a running array moves on).
std::string Fingerprint(const std::string& disk) {
  std::string print = Output("sfdisk --dump " + DevOf(disk) + " 2>/dev/null") + blockdev::Checksum(DevOf(disk), 1);
  for (const auto& [number, slice] : Dump(disk).partitions) {
    print += Output("mdadm -E " + blockdev::PartitionOf(disk, number) +
                    " 2>/dev/null | grep -E 'Array UUID|Raid Level|Raid Devices|Device Role|Data Offset'");
  }
  return print;
}

std::map<std::string, std::string> Fingerprints(const std::vector<std::string>& disks) {
  std::map<std::string, std::string> prints;
  for (const auto& disk : disks) prints[disk] = Fingerprint(disk);
  return prints;
}

// The lines that the hook programs recorded: "<event> <action> <space path> <reference> <result>".
std::vector<std::string> HookLines() {
  std::vector<std::string> lines;
  std::ifstream file(kHookRecord);
  for (std::string line; std::getline(file, line);) lines.push_back(line);
  return lines;
}

bool Recorded(const std::string& line) { return std::ranges::count(HookLines(), line) > 0; }

// The after actions run in the background.
bool AwaitHook(const std::string& line) {
  return Await([&] { return Recorded(line); });
}

// What the progress callback of the last creation was told: "<step> <device> <device> ...".
std::vector<std::string> gProgress;

void RecordProgress(AddDiskProgress* progress) {
  std::string line = std::to_string(progress->step);
  for (const std::string& device : orva::ItemsOf(progress->pslDevices)) line += " " + device;
  gProgress.push_back(line);
}

std::vector<int> StepsOf(const std::vector<std::string>& progress) {
  std::vector<int> steps;
  steps.reserve(progress.size());
  for (const auto& line : progress) steps.push_back(std::stoi(line));
  return steps;
}

orva::Owned<SpaceInfo> Listed(const std::string& path) {
  orva::Owned<SpaceInfo> list;
  if (ORVASpaceInfoGet(path.c_str(), orva::Out(list)) != 1) list.reset();
  return list;
}

bool InMap(const std::string& path) {
  return orva::ReadFile(SPACE_MAP_FILE).value_or("").find("path=\"" + path + "\"") != std::string::npos;
}

bool HasScrubbingSection(const std::string& path) {
  orva::Owned<OLIBCSzHash> hash(OLIBCSzHashAlloc(16));
  OLIBCSzHash* raw = hash.release();
  const int found = ORVASpaceDataScrubbingGetSection(path.c_str(), &raw);
  hash.reset(raw);
  return found > 0;
}

// Model keys set for the time of one case, in place of the lines of the same keys (the first line of a key is the
// one read); the file is put back as it was.
class Setting {
 public:
  explicit Setting(const std::string& lines) : kept_(orva::ReadFile(kSettings).value_or("")) {
    std::set<std::string> keys;
    std::istringstream given(lines);
    for (std::string line; std::getline(given, line);) keys.insert(line.substr(0, line.find('=') + 1));
    std::string text;
    std::istringstream file(kept_);
    for (std::string line; std::getline(file, line);) {
      if (!keys.contains(line.substr(0, line.find('=') + 1))) text += line + "\n";
    }
    EXPECT_TRUE(orva::ReplaceFile(kSettings, text + lines));
  }
  ~Setting() { orva::ReplaceFile(kSettings, kept_); }
  Setting(const Setting&) = delete;
  Setting& operator=(const Setting&) = delete;

 private:
  std::string kept_;
};

// A tool replaced by a script for the time of one case; the program the platform runs is put back afterwards.
class ToolReplaced {
 public:
  // The script's "$REAL" is the real tool.
  ToolReplaced(std::string path, const std::string& script) : path_(std::move(path)) {
    EXPECT_EQ(std::rename(path_.c_str(), Kept().c_str()), 0) << path_;
    EXPECT_TRUE(orva::ReplaceFile(path_, "#!/bin/sh\nREAL=" + Kept() + "\n" + script, 0755)) << path_;
  }
  ~ToolReplaced() { std::rename(Kept().c_str(), path_.c_str()); }
  ToolReplaced(const ToolReplaced&) = delete;
  ToolReplaced& operator=(const ToolReplaced&) = delete;
  std::string Kept() const { return path_ + ".kept"; }

 private:
  std::string path_;
};

// A request over the disks; the lists live as long as the request.
struct Request {
  SpaceCreateInput input{};
  orva::Owned<OLIBCSzList> disks;
  orva::Owned<OLIBCSzList> raidPaths;
  std::vector<orva::Owned<SpaceMultiRAIDAddDiskIn>> targets;
  SpaceMultiDiskGroupIn* groups = nullptr;

  Request() = default;
  Request(const Request&) = delete;
  Request& operator=(const Request&) = delete;
  ~Request() { ORVASpaceMultiDiskGroupInFree(groups, nullptr); }

  void Use(const std::vector<std::string>& paths) {
    disks = ListOf(paths);
    input.pslDisks = disks.get();
  }
  void Group(const std::vector<std::string>& paths) {
    SpaceMultiDiskGroupIn* node = ORVASpaceMultiDiskGroupInAlloc();
    for (const auto& path : paths) OLIBCSzListPush(&node->pDisks, path.c_str());
    targets.emplace_back(ORVASpaceMultiRAIDAddDiskInAlloc(nullptr, 1));
    node->pTarget = targets.back().get();
    groups = ORVASpaceMultiDiskGroupInPush(node, groups);
    input.pDiskGroups = groups;
  }
};

void Fill(SpaceCreateInput& input, uint32_t type, uint32_t devType, uint32_t level, const char* reference) {
  input.spaceType = type;
  input.devType = devType;
  input.raidLevel = level;
  input.ullLvSizeMB = kLvMiB;
  input.raidGroupLimit = kRaidGroupLimit;
  input.pfnProgress = RecordProgress;
  orva::CopyText(input.szReferencePath, reference);
  orva::CopyText(input.szDesc, "made by the creation test");
}

// Creates; answers the path written out, or "" when the creation failed.
std::string Create(const SpaceCreateInput& input) {
  gProgress.clear();
  char out[kOutSize] = "";
  if (ORVASpaceCreate(&input, out, sizeof out) != 0) return "";
  return out;
}

// The caller's part after creating a volume or LUN: its layers are loaded (the system does not run from its install
// image here).
void LoadLayers(const std::string& path) {
  auto space = Listed(path);
  ASSERT_TRUE(space) << path;
  char top[VSPACE_DEVICE_SIZE] = "";
  EXPECT_EQ(ORVAVSpaceLoadAll(space.get(), nullptr, top, sizeof top), 0) << path;
}

// The caller's part of a deletion: the volume id is released before, the disks leave the system arrays after.
void Delete(const std::string& path, const std::string& reference, const std::vector<std::string>& disks) {
  if (reference.starts_with("/volume")) ORVAStgCoreResourceReleaseVolume(reference.c_str(), path.c_str());
  EXPECT_EQ(ORVASpaceDelete(path.c_str()), 0) << path;
  for (const auto& disk : disks) ORVAStgRaidRemoveDiskFromSystem(DevOf(disk).c_str());
}

// The pool and the user's group that stay throughout, as they were made.
struct Bystanders {
  std::string pool;
  std::string poolVolume;
  std::string poolArray;
  std::set<std::string> poolMembers;
  std::string userSum;
  std::string userPv;
};
Bystanders gKept;

// Both still stand as made: the pool's group, its array and members, its listing; the user's group with its file.
// Between the cases their devices are checked; their listing and the user's file at the end.
void ExpectBystandersIntact(bool atTheEnd) {
  SCOPED_TRACE("the pool and the user's group that stay");
  EXPECT_TRUE(Arrays().contains(gKept.poolArray)) << Output("cat /proc/mdstat");
  std::set<std::string> members;
  for (const auto& [member, state] : blockdev::MemberStates(gKept.poolArray)) {
    if (state == "in_sync") members.insert(member);
  }
  EXPECT_EQ(members, gKept.poolMembers);
  EXPECT_EQ(PhysicalVolumesOf(gKept.pool), std::set<std::string>{gKept.poolArray});
  EXPECT_TRUE(LogicalVolumesOf(gKept.pool).contains(std::filesystem::path(gKept.poolVolume).filename()));
  EXPECT_EQ(PhysicalVolumesOf(kUserVg), std::set<std::string>{gKept.userPv});
  if (atTheEnd) {
    EXPECT_TRUE(Listed(gKept.pool)) << gKept.pool;
    EXPECT_TRUE(Listed(gKept.poolVolume)) << gKept.poolVolume;
    Shell("echo 3 >/proc/sys/vm/drop_caches");
    EXPECT_EQ(Output(std::string("sha256sum ") + kUserFile + " | cut -d' ' -f1"), gKept.userSum);
  }
}

class Machine : public testing::Environment {
 public:
  void SetUp() override {
    // Background syncs stay slow, so that the cases are not starved; the system arrays take every data disk.
    Shell("echo 1 >/proc/sys/dev/raid/speed_limit_min; echo 20000 >/proc/sys/dev/raid/speed_limit_max");
    settings_ = orva::ReadFile(kSettings).value_or("");
    ASSERT_TRUE(orva::ReplaceFile(kSettings, settings_ + "max_sys_raid_disks=\"8\"\n"));
    InstallHooks();
    MakeUserGroup();
    MakeKeptPool();
    std::filesystem::remove(kHookRecord);
  }
  void TearDown() override {
    ExpectBystandersIntact(true);
    Shell(std::string("umount ") + kUserMount);
    orva::ReplaceFile(kSettings, settings_);
  }

 private:
  // One program per event records what it was told.
  static void InstallHooks() {
    for (const char* event : {"create", "delete"}) {
      const std::string folder = std::string(kHookRoot) + "/" + event + ".d";
      std::filesystem::create_directories(folder);
      ASSERT_TRUE(orva::ReplaceFile(folder + "/50-record",
                                    std::string("#!/bin/sh\n"
                                                "echo \"$ORVA_HOOK_EVENT $ORVA_HOOK_ACTION $ORVA_HOOK_SPACE_PATH "
                                                "$ORVA_HOOK_REFERENCE_PATH $ORVA_HOOK_RESULT\" >>") +
                                        kHookRecord + "\n",
                                    0755));
    }
  }

  // The user's own group, made with the stock tools on a USB disk, with a file system holding a file.
  static void MakeUserGroup() {
    const std::string usb = DevOf(Disk(kUsbDisk));
    gKept.userPv = usb;
    const std::string lv = std::string("/dev/") + kUserVg + "/photos";
    ASSERT_EQ(
        Shell("pvcreate -ff -y " + usb + " && vgcreate " + kUserVg + " " + usb + " && lvcreate -y -L 128M -n photos " +
              kUserVg + " && mkfs.ext4 -q " + lv + " && mkdir -p " + kUserMount + " && mount " + lv + " " + kUserMount),
        0);
    ASSERT_EQ(Shell(std::string("dd if=/dev/urandom of=") + kUserFile + " bs=1M count=8 conv=fsync"), 0);
    gKept.userSum = Output(std::string("sha256sum ") + kUserFile + " | cut -d' ' -f1");
    ASSERT_EQ(gKept.userSum.size(), 65u);
  }

  // The pool that stays: RAID1 on its own two disks, with a volume.
  static void MakeKeptPool() {
    Request pool;
    Fill(pool.input, SPACE_TYPE_POOL, SPACE_DEVICE_RAID_GROUP, RAID_LEVEL_RAID1, "");
    pool.Use({DevOf(Disk(kKeptDisks[0])), DevOf(Disk(kKeptDisks[1]))});
    const auto before = Arrays();
    gKept.pool = Create(pool.input);
    ASSERT_FALSE(gKept.pool.empty()) << Output("tail -n 40 /var/log/syslog");
    const auto added = Added(Arrays(), before);
    ASSERT_EQ(added.size(), 1u);
    gKept.poolArray = *added.begin();
    for (const char* serial : kKeptDisks) gKept.poolMembers.insert(Disk(serial) + "3");

    Request volume;
    Fill(volume.input, SPACE_TYPE_VOLUME, SPACE_DEVICE_RAID_GROUP, 0, "/volume9");
    orva::CopyText(volume.input.szPoolPath, gKept.pool);
    orva::CopyText(volume.input.szVolDesc, "kept");
    gKept.poolVolume = Create(volume.input);
    ASSERT_FALSE(gKept.poolVolume.empty()) << Output("tail -n 40 /var/log/syslog");
    LoadLayers(gKept.poolVolume);
    ExpectBystandersIntact(true);
  }

  std::string settings_;
};
[[maybe_unused]] testing::Environment* const kMachine = testing::AddGlobalTestEnvironment(new Machine);

std::vector<std::string> WorkDisks(std::initializer_list<int> indexes) {
  std::vector<std::string> disks;
  disks.reserve(indexes.size());
  for (const int index : indexes) disks.push_back(Disk(kWorkDisks[index]));
  return disks;
}

std::vector<std::string> Paths(const std::vector<std::string>& disks) {
  std::vector<std::string> paths;
  paths.reserve(disks.size());
  for (const auto& disk : disks) paths.push_back(DevOf(disk));
  return paths;
}

// ---------------------------------------------------------------------------------------------------------------
// Refusals: nothing is written to any disk.

class Refusals : public testing::Test {
 protected:
  // Creates what must be refused; a space made all the same is deleted, so that the later cases find their disks.
  static std::string Create(const SpaceCreateInput& input) {
    const std::string path = ::Create(input);
    if (!path.empty()) ORVASpaceDelete(path.c_str());
    return path;
  }

  void SetUp() override {
    disks_ = WorkDisks({0, 1, 2, 3});
    for (const char* serial : kKeptDisks) disks_.push_back(Disk(serial));
    prints_ = Fingerprints(disks_);
    arrays_ = Arrays();
    groups_ = VolumeGroups();
  }
  void TearDown() override {
    EXPECT_EQ(Fingerprints(disks_), prints_);
    EXPECT_EQ(Arrays(), arrays_);
    EXPECT_EQ(VolumeGroups(), groups_);
    ExpectBystandersIntact(false);
  }

  std::vector<std::string> disks_;
  std::map<std::string, std::string> prints_;
  std::set<std::string> arrays_;
  std::set<std::string> groups_;
};

TEST_F(Refusals, TheDisksOfALiveSpace) {
  Request request;
  Fill(request.input, SPACE_TYPE_VOLUME, SPACE_DEVICE_RAID_GROUP, RAID_LEVEL_RAID1, "/volume1");
  // One disk of the pool that stays among free ones.
  request.Use({DevOf(Disk(kWorkDisks[0])), DevOf(Disk(kKeptDisks[1]))});
  OLIBCErrSetEx(0, nullptr, 0);
  EXPECT_EQ(Create(request.input), "");
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_DISK_IN_USE);
}

TEST_F(Refusals, TooFewDisksForTheLevel) {
  Request request;
  Fill(request.input, SPACE_TYPE_VOLUME, SPACE_DEVICE_RAID_GROUP, RAID_LEVEL_RAID5, "/volume1");
  request.Use(Paths(WorkDisks({0, 1})));
  OLIBCErrSetEx(0, nullptr, 0);
  EXPECT_EQ(Create(request.input), "");
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_BAD_PARAMETER);

  // Nor groups of RAID5 when one of them is too small.
  Request groups;
  Fill(groups.input, SPACE_TYPE_VOLUME, SPACE_DEVICE_RAID_GROUPS, RAID_LEVEL_RAID5, "/volume1");
  groups.Group(Paths(WorkDisks({0, 1, 2})));
  groups.Group(Paths(WorkDisks({3})));
  OLIBCErrSetEx(0, nullptr, 0);
  EXPECT_EQ(Create(groups.input), "");
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_BAD_PARAMETER);
}

TEST_F(Refusals, AnMdPathThatAnotherSpaceRuns) {
  Request request;
  Fill(request.input, SPACE_TYPE_VOLUME, SPACE_DEVICE_RAID_GROUP, RAID_LEVEL_RAID1, "/volume1");
  request.Use(Paths(WorkDisks({0, 1})));
  request.raidPaths = ListOf({gKept.poolArray});
  request.input.pslRAIDPaths = request.raidPaths.get();
  EXPECT_EQ(Create(request.input), "");
}

// ---------------------------------------------------------------------------------------------------------------
// A failing tool: the creation answers -1 and takes back what it built.

struct ToolCase {
  const char* name;
  const char* tool;
  const char* script;  // "$REAL" is the real tool
  uint32_t spaceType;
};

const ToolCase kToolCases[] = {
    {"mdadm", "/usr/sbin/mdadm",
     "for a; do case $a in -C|--create) echo refused >&2; exit 1;; esac; done\nexec $REAL \"$@\"\n", SPACE_TYPE_VOLUME},
    {"pvcreate", "/usr/sbin/pvcreate", "echo refused >&2\nexit 5\n", SPACE_TYPE_POOL},
    {"vgcreate", "/usr/sbin/vgcreate", "echo refused >&2\nexit 5\n", SPACE_TYPE_POOL},
};

void PrintTo(const ToolCase& tool, std::ostream* out) { *out << tool.name; }

class ToolFailures : public testing::TestWithParam<ToolCase> {};

TEST_P(ToolFailures, TakeBackWhatWasBuilt) {
  const ToolCase& tool = GetParam();
  const auto disks = WorkDisks({0, 1});
  const auto arrays = Arrays();
  const auto groups = VolumeGroups();
  const auto volumes = PhysicalVolumes();
  std::string path;
  {
    const ToolReplaced replaced(tool.tool, tool.script);
    Request request;
    Fill(request.input, tool.spaceType, SPACE_DEVICE_RAID_GROUP, RAID_LEVEL_RAID1,
         tool.spaceType == SPACE_TYPE_VOLUME ? "/volume1" : "");
    request.Use(Paths(disks));
    path = Create(request.input);
  }
  EXPECT_EQ(path, "");
  EXPECT_EQ(Arrays(), arrays) << Output("cat /proc/mdstat");
  EXPECT_EQ(VolumeGroups(), groups);
  EXPECT_EQ(PhysicalVolumes(), volumes);
  for (const auto& disk : disks) EXPECT_FALSE(HasSpaceBlock(disk)) << disk;
  for (const auto& disk : disks) ORVAStgRaidRemoveDiskFromSystem(DevOf(disk).c_str());
  ExpectBystandersIntact(false);
}

INSTANTIATE_TEST_SUITE_P(Creation, ToolFailures, testing::ValuesIn(kToolCases),
                         [](const auto& param) { return std::string(param.param.name); });

// ---------------------------------------------------------------------------------------------------------------
// The table of spaces.

// Where a space's path points.
enum class Shape {
  kArray,       // its md array
  kGroup,       // its volume group (a pool)
  kGroupLv,     // the logical volume "lv" of its own volume group
  kDataDevice,  // a single disk's data partition
};

// One array that a space must have: its level as md names it, the partition number and the disks (work-disk indexes).
struct ArrayShape {
  const char* level;
  int partition;
  std::vector<int> disks;
};

struct SpaceCase {
  const char* name;
  uint32_t type;
  uint32_t devType;
  uint32_t level;
  uint32_t redundancy;
  bool waitSync;
  std::vector<std::vector<int>> groups;  // the work disks, one group unless device type 6
  const char* reference;
  Shape shape;
  std::vector<ArrayShape> arrays;
  std::vector<int> steps;
  const char* settings;  // model keys for the case, or ""
};

const SpaceCase kSpaces[] = {
    {"PoolOnRaid5",
     SPACE_TYPE_POOL,
     SPACE_DEVICE_RAID_GROUP,
     RAID_LEVEL_RAID5,
     0,
     false,
     {{0, 1, 2}},
     "",
     Shape::kGroup,
     {{"raid5", 3, {0, 1, 2}}},
     {SPACE_PROGRESS_BUILT},
     ""},
    {"HybridVolumeOnTwoSizes",
     SPACE_TYPE_VOLUME,
     SPACE_DEVICE_JVX,
     0,
     1,
     false,
     {{1, 2, 3}},
     "/volume1",
     Shape::kGroupLv,
     {{"raid5", 5, {1, 2, 3}}, {"raid1", 6, {2, 3}}},
     {SPACE_PROGRESS_BUILT},
     ""},
    {"TwoRaid1Groups",
     SPACE_TYPE_VOLUME,
     SPACE_DEVICE_RAID_GROUPS,
     RAID_LEVEL_RAID1,
     0,
     false,
     {{0, 2}, {1, 3}},
     "/volume1",
     Shape::kGroupLv,
     {{"raid1", 3, {0, 2}}, {"raid1", 3, {1, 3}}},
     {SPACE_PROGRESS_BUILT},
     ""},
    {"Raid1Volume",
     SPACE_TYPE_VOLUME,
     SPACE_DEVICE_RAID_GROUP,
     RAID_LEVEL_RAID1,
     0,
     false,
     {{0, 2}},
     "/volume1",
     Shape::kArray,
     {{"raid1", 3, {0, 2}}},
     {SPACE_PROGRESS_BUILT},
     ""},
    {"Raid0WithFullPass",
     SPACE_TYPE_VOLUME,
     SPACE_DEVICE_RAID_GROUP,
     RAID_LEVEL_RAID0,
     0,
     true,
     {{0, 3}},
     "/volume2",
     Shape::kArray,
     {{"raid0", 3, {0, 3}}},
     {SPACE_PROGRESS_FULL_PASS, SPACE_PROGRESS_BUILT},
     ""},
    {"UnusedSpace",
     SPACE_TYPE_UNUSED,
     SPACE_DEVICE_RAID_GROUP,
     RAID_LEVEL_RAID1,
     0,
     false,
     {{0, 1}},
     "",
     Shape::kArray,
     {{"raid1", 3, {0, 1}}},
     {SPACE_PROGRESS_BUILT},
     ""},
    // The first internal disk is the one-bay model's only disk.
    {"OneBayVolume",
     SPACE_TYPE_VOLUME,
     SPACE_DEVICE_SINGLE,
     0,
     0,
     false,
     {{0}},
     "/volume1",
     Shape::kDataDevice,
     {},
     {SPACE_PROGRESS_BUILT},
     "support_raid=\"no\"\n"},
};

void PrintTo(const SpaceCase& space, std::ostream* out) { *out << space.name; }

std::string ReferenceOf(const SpaceCase& space, const std::string& path) {
  if (space.type == SPACE_TYPE_POOL) return path;  // a listed pool's reference is its own path
  if (space.type == SPACE_TYPE_UNUSED) return SPACE_MAP_REFERENCE_UNUSED;
  return space.reference;
}

class Spaces : public testing::TestWithParam<SpaceCase> {
 protected:
  // The members of the arrays as md names them ("sdb3"), one set per array.
  std::multiset<std::pair<std::string, std::set<std::string>>> Expected(const SpaceCase& space) {
    std::multiset<std::pair<std::string, std::set<std::string>>> arrays;
    for (const auto& array : space.arrays) {
      std::set<std::string> members;
      for (const int index : array.disks) members.insert(Disk(kWorkDisks[index]) + std::to_string(array.partition));
      arrays.emplace(array.level, members);
    }
    return arrays;
  }
  static std::multiset<std::pair<std::string, std::set<std::string>>> Found(const std::set<std::string>& mds) {
    std::multiset<std::pair<std::string, std::set<std::string>>> arrays;
    for (const auto& md : mds) {
      std::set<std::string> members;
      for (const auto& [member, state] : blockdev::MemberStates(md)) members.insert(member);
      arrays.emplace(blockdev::Detail(md)["MD_LEVEL"], members);
    }
    return arrays;
  }
};

// The partitions of a disk lie within it, and the data partitions the arrays use are there.
void ExpectPartitions(const std::string& disk, const std::set<int>& wanted) {
  const auto table = Dump(disk);
  const uint64_t sectors = blockdev::SectorsOf(DevOf(disk));
  for (const int number : wanted) EXPECT_TRUE(table.partitions.contains(number)) << disk << " partition " << number;
  for (const auto& [number, slice] : table.partitions) {
    EXPECT_LE(slice.start + slice.size, sectors) << disk << " partition " << number;
    EXPECT_GT(slice.size, 0u) << disk << " partition " << number;
  }
}

TEST_P(Spaces, AreBuiltAsAskedAndLeaveNothingWhenDeleted) {
  const SpaceCase& space = GetParam();
  std::optional<Setting> setting(std::in_place, space.settings);
  const bool raidModel = !*space.settings;
  std::set<int> indexes;
  for (const auto& group : space.groups) indexes.insert(group.begin(), group.end());
  std::vector<std::string> disks;
  disks.reserve(indexes.size());
  for (const int index : indexes) disks.push_back(Disk(kWorkDisks[index]));

  Request request;
  Fill(request.input, space.type, space.devType, space.level, space.reference);
  request.input.redundancy = space.redundancy;
  request.input.blWaitSync = space.waitSync ? 1 : 0;
  orva::CopyText(request.input.szVolDesc, space.name);
  if (space.devType == SPACE_DEVICE_RAID_GROUPS) {
    for (const auto& group : space.groups) {
      std::vector<std::string> paths;
      paths.reserve(group.size());
      for (const int index : group) paths.push_back(DevOf(Disk(kWorkDisks[index])));
      request.Group(paths);
    }
  } else {
    request.Use(Paths(disks));
  }
  std::string dataDevice;
  if (space.shape == Shape::kDataDevice) {
    char first[kOutSize] = "";
    ASSERT_EQ(ORVADiskFirstDataDevicePathGet(first, sizeof first), 0);
    dataDevice = first;
    ASSERT_EQ(dataDevice, blockdev::PartitionOf(disks.front(), 3)) << "the first internal disk is not " << disks[0];
  }

  const auto arraysBefore = Arrays();
  const auto groupsBefore = VolumeGroups();
  const auto volumesBefore = PhysicalVolumes();
  std::filesystem::remove(kHookRecord);
  const std::string path = Create(request.input);
  ASSERT_FALSE(path.empty()) << Output("tail -n 60 /var/log/syslog");
  if (space.shape == Shape::kDataDevice) {
    // A single disk's space is listed by its file system, which the volume's creation makes; this caller makes it
    // with the stock tool and lists again.
    ASSERT_EQ(Shell("mkfs.ext4 -q -F " + path), 0);
    ASSERT_GE(ORVASpaceMapFileDump(), 0);
  }
  if (space.type != SPACE_TYPE_POOL) LoadLayers(path);
  const auto added = Added(Arrays(), arraysBefore);

  // On the devices.
  // The partitions of each disk: the system's and those of the arrays it takes part in.
  std::map<std::string, std::set<int>> partitions;
  for (const auto& disk : disks) partitions[disk] = {1, 2};
  for (const auto& array : space.arrays) {
    for (const int index : array.disks) partitions[Disk(kWorkDisks[index])].insert(array.partition);
  }
  if (space.shape == Shape::kDataDevice) partitions[disks.front()].insert(3);
  for (const auto& disk : disks) {
    ExpectPartitions(disk, partitions[disk]);
    EXPECT_TRUE(HasSpaceBlock(disk)) << disk;
  }
  EXPECT_EQ(Found(added), Expected(space)) << Output("cat /proc/mdstat");
  std::string vg;
  switch (space.shape) {
    case Shape::kArray:
      ASSERT_EQ(added.size(), 1u);
      EXPECT_EQ(path, *added.begin());
      break;
    case Shape::kGroup:
      vg = path;
      break;
    case Shape::kGroupLv:
      EXPECT_TRUE(path.ends_with("/lv")) << path;
      vg = path.substr(0, path.rfind('/'));
      EXPECT_TRUE(LogicalVolumesOf(vg).contains("lv")) << Output("lvs");
      break;
    case Shape::kDataDevice:
      EXPECT_EQ(path, dataDevice);
      break;
  }
  if (!vg.empty()) {
    EXPECT_EQ(Added(VolumeGroups(), groupsBefore), std::set<std::string>{vg.substr(std::strlen("/dev/"))});
    EXPECT_EQ(PhysicalVolumesOf(vg), added);
  } else {
    EXPECT_EQ(VolumeGroups(), groupsBefore);
  }

  // The listing.
  {
    const auto listed = Listed(path);
    ASSERT_TRUE(listed) << path << "\n" << orva::ReadFile(SPACE_MAP_FILE).value_or("");
    EXPECT_EQ(listed->type, space.type);
    EXPECT_EQ(listed->deviceType, space.devType);
    EXPECT_STREQ(listed->szPath, path.c_str());
    EXPECT_EQ(listed->szReference, ReferenceOf(space, path));
    EXPECT_EQ(listed->pRaidList ? RAIDListCount(listed->pRaidList) : 0, static_cast<int>(space.arrays.size()));
    EXPECT_EQ(listed->pVgInfo != nullptr, !vg.empty());
  }
  EXPECT_TRUE(HasScrubbingSection(path)) << path;

  // What the space's own checks heard.
  EXPECT_EQ(StepsOf(gProgress), space.steps);
  EXPECT_EQ(gProgress.back(),
            std::to_string(SPACE_PROGRESS_BUILT) + " " + (space.shape == Shape::kGroupLv ? vg : path));
  if (space.waitSync) {
    std::string pass = std::to_string(SPACE_PROGRESS_FULL_PASS);
    for (const auto& md : added) pass += " " + md;
    EXPECT_EQ(gProgress.front(), pass);
  }
  const std::string reference = ReferenceOf(space, path);
  if (space.shape == Shape::kDataDevice) {
    // Its record exists only once the file system does, so creation has none to run the hook with.
    EXPECT_TRUE(HookLines().empty());
  } else {
    EXPECT_TRUE(AwaitHook("space/create post " + path + " " + reference + " 0"))
        << orva::ReadFile(kHookRecord).value_or("");
  }
  if (space.type == SPACE_TYPE_UNUSED) {
    std::string magic(kUnusedMagicSize, '\0');
    std::memcpy(magic.data(), SPACE_UNUSED_MAGIC, std::strlen(SPACE_UNUSED_MAGIC));
    EXPECT_EQ(BytesAt(path, 0, kUnusedMagicSize), magic);
  }
  if (space.type == SPACE_TYPE_POOL) {
    // Two volumes and a LUN in the pool; one volume is deleted on its own and the pool stays.
    std::vector<std::string> children;
    for (const auto& [type, name] : {std::pair{SPACE_TYPE_VOLUME, "/volume1"}, std::pair{SPACE_TYPE_VOLUME, "/volume2"},
                                     std::pair{SPACE_TYPE_LUN, "lun-a"}}) {
      Request lv;
      Fill(lv.input, type, SPACE_DEVICE_RAID_GROUP, 0, name);
      orva::CopyText(lv.input.szPoolPath, path);
      orva::CopyText(lv.input.szVolDesc, name);
      const std::string child = Create(lv.input);
      ASSERT_TRUE(child.starts_with(path + "/")) << child << Output("tail -n 40 /var/log/syslog");
      LoadLayers(child);
      const auto listed = Listed(child);
      ASSERT_TRUE(listed) << child;
      EXPECT_EQ(listed->type, static_cast<uint32_t>(type));
      EXPECT_STREQ(listed->szParent, path.c_str());
      EXPECT_STREQ(listed->szReference, name);
      EXPECT_EQ(gProgress, std::vector<std::string>{}) << "a pool's logical volume is built without steps";
      if (type == SPACE_TYPE_VOLUME) {
        EXPECT_TRUE(AwaitHook("space/create post " + child + " " + name + " 0"));
      }
      children.push_back(child);
    }
    SpaceFilter filter{};
    filter.szParent = path.c_str();
    orva::Owned<SpaceInfo> inPool;
    EXPECT_EQ(ORVASpaceInfoFilter(&filter, orva::Out(inPool)), 3);
    EXPECT_EQ(LogicalVolumesOf(vg).size(), 4u) << Output("lvs");  // with the pool's metadata volume

    Delete(children[1], "/volume2", {});
    EXPECT_FALSE(Listed(children[1]));
    EXPECT_EQ(LogicalVolumesOf(vg).size(), 3u) << Output("lvs");
    EXPECT_TRUE(AwaitHook("space/delete post " + children[1] + " /volume2 0"));
    EXPECT_TRUE(Listed(path));
    EXPECT_EQ(Found(Added(Arrays(), arraysBefore)), Expected(space));
    for (const auto& disk : disks) EXPECT_TRUE(HasSpaceBlock(disk)) << disk;
  }
  ExpectBystandersIntact(false);

  // Deleting it leaves nothing of it.
  std::filesystem::remove(kHookRecord);
  Delete(path, space.reference, disks);
  if (space.shape == Shape::kDataDevice) {
    // A single disk's file system outlives the space; the caller destroys it and lists again.
    EXPECT_EQ(ORVAFSDelete(path.c_str()), 0);
    EXPECT_GE(ORVASpaceMapFileDump(), 0);
  }
  EXPECT_TRUE(Recorded("space/delete pre " + path + " " + reference + " 0"))
      << orva::ReadFile(kHookRecord).value_or("");
  EXPECT_TRUE(AwaitHook("space/delete post " + path + " " + reference + " 0"));
  EXPECT_EQ(Arrays(), arraysBefore) << Output("cat /proc/mdstat");
  EXPECT_EQ(VolumeGroups(), groupsBefore);
  EXPECT_EQ(PhysicalVolumes(), volumesBefore);
  for (const auto& disk : disks) {
    EXPECT_FALSE(HasSpaceBlock(disk)) << disk;
    for (const int number : partitions[disk]) {
      if (number == 1 || number == 2) continue;  // the system's own members
      const std::string partition = blockdev::PartitionOf(disk, number);
      EXPECT_FALSE(HasMdSuperblock(partition)) << Output("mdadm -E " + partition);
      EXPECT_EQ(Trim(Output("blkid -p -o value -s TYPE " + partition + " 2>/dev/null")), "") << partition;
    }
  }
  EXPECT_FALSE(Listed(path));
  EXPECT_FALSE(InMap(path)) << orva::ReadFile(SPACE_MAP_FILE).value_or("");
  EXPECT_FALSE(HasScrubbingSection(path));
  for (const auto& md : added) EXPECT_FALSE(blockdev::ScrubbingHoldsMd(blockdev::MdNumber(md))) << md;
  if (!raidModel) {
    // Back on the RAID model, the map lists the spaces on arrays again.
    setting.reset();
    EXPECT_GE(ORVASpaceMapFileDump(), 0);
  }
  ExpectBystandersIntact(false);
}

INSTANTIATE_TEST_SUITE_P(Creation, Spaces, testing::ValuesIn(kSpaces),
                         [](const auto& param) { return std::string(param.param.name); });

// The virtual-machine edition: one data partition on the first disk and a space block, nothing else.
TEST(VirtualMachineEdition, MakesOneDataPartitionAndABlock) {
  const std::string disk = Disk(kWorkDisks[1]);
  // A disk that served a space may still carry members of the system arrays; they leave before it is cleaned.
  ORVAStgRaidRemoveDiskFromSystem(DevOf(disk).c_str());
  const auto arrays = Arrays();
  {
    const Setting setting("support_raid=\"no\"\nvirtual_edition=\"yes\"\n");
    Request request;
    Fill(request.input, SPACE_TYPE_VOLUME, SPACE_DEVICE_SINGLE, 0, "/volume1");
    request.Use({DevOf(disk)});
    gProgress.clear();
    std::filesystem::remove(kHookRecord);
    ASSERT_EQ(ORVASpaceCreateForVKOV(&request.input), 0) << Output("tail -n 40 /var/log/syslog");
    const auto table = Dump(disk);
    EXPECT_EQ(table.partitions.size(), 1u) << Output("sfdisk --dump " + DevOf(disk));
    ExpectPartitions(disk, {});
    EXPECT_TRUE(HasSpaceBlock(disk));
    EXPECT_EQ(gProgress, std::vector<std::string>{std::to_string(SPACE_PROGRESS_BUILT) + " /volume1"});
    EXPECT_EQ(Arrays(), arrays);
    EXPECT_TRUE(HookLines().empty());

    const orva::Owned<SpaceInfo> space(ORVASpaceVKOVVolAlloc(DevOf(disk).c_str(), "/volume1"));
    ASSERT_TRUE(space);
    EXPECT_EQ(ORVASpaceDeleteByInfo(space.get()), 0);
    EXPECT_EQ(ORVAFSDelete(space->szPath), 0);
    EXPECT_FALSE(HasSpaceBlock(disk));
  }
  // On the RAID model again, the map lists the spaces on arrays.
  EXPECT_GE(ORVASpaceMapFileDump(), 0);
  ExpectBystandersIntact(false);
}

}  // namespace
