// Measures the listing of a storage pool against the stock tools that would tell the same: a pool over one RAID1 of
// two small members, with 4, 16 and 64 logical volumes of one extent, listed as the appliance lists a pool with its
// volumes. Runs as root in a guest whose first two disks are blank; prints one line per figure and asserts nothing.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <orva/platform/disk.h>
#include <orva/storage/lvm.h>
#include <orva/storage/pool_meta.h>
#include <orva/storage/pool_volume.h>
#include <orva/storage/raid.h>
#include <orva/storage/raid_array.h>
#include <orva/storage/space.h>
#include <orva/storage/space_block.h>
#include <orva/storage/space_disk.h>
#include <orva/storage/space_map.h>

#include "bench_support.h"

namespace {

constexpr const char* kArray = "/dev/md2";
constexpr const char* kGroup = "/dev/vg1";
constexpr const char* kGroupName = "vg1";
constexpr const char* kSerials[] = {"DISK0", "DISK1"};
// Partition 3 of these partitions, on a disk of 5 GiB, is a member of 512 MiB.
constexpr const char* kPartitions =
    "label: dos\\nstart=2048, size=4980480, type=fd\\nstart=4982528, size=4194304, type=fd\\nstart=9437184, type=fd\\n";
constexpr uint64_t kVolumeMiB = 4;  // one extent
// AddVolumes only adds volumes, so the counts must ascend: 4, then 12 more, then 48 more. The
// ratio at the end of main takes its medians by position in this list.
constexpr int kVolumeCounts[] = {4, 16, 64};
// Odd, as is the number of tool runs, so that the median is a time really measured.
constexpr int kListings = 41;
constexpr int kToolRuns = 11;
constexpr int kRaidGroupLimit = 12;
constexpr double kKiBPerMiB = 1024.0;

[[noreturn]] void Die(const std::string& what) {
  std::fprintf(stderr, "bench: %s\n", what.c_str());
  std::exit(1);
}

// The parentheses make the redirection cover a whole pipeline or "&&" list, not just its last
// command. Answers the exit status, or -1 when the shell did not exit normally.
int Shell(const std::string& line) {
  const int status = std::system(("(" + line + ") >/dev/null 2>&1").c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The push takes the address of the list pointer and may change it, so the pointer is returned
// only after the last push. The caller frees the list.
OLIBCSzList* ListOf(const std::vector<std::string>& items) {
  OLIBCSzList* list = OLIBCSzListAlloc(static_cast<int>(items.size()) + 1);
  for (const auto& item : items) OLIBCSzListPush(&list, item.c_str());
  return list;
}

// Builds from the bottom up, as each layer names the one below: partitions, array, volume group,
// pool metadata, then the space block that describes them. Any failure ends the program and leaves
// what was built so far.
void MakePool() {
  std::vector<std::string> members;
  for (const char* serial : kSerials) {
    const std::string disk = bench::DiskBySerial(serial);
    if (disk.empty()) Die(std::string("no disk ") + serial);
    // kPartitions holds a backslash and an "n" rather than real line breaks; the shell's printf
    // turns them into the lines that sfdisk reads.
    if (Shell(std::string("printf '") + kPartitions + "' | sfdisk -q /dev/" + disk) != 0) Die("sfdisk " + disk);
    members.push_back("/dev/" + disk + "3");
  }
  // The partition nodes can appear after sfdisk has returned, so the last one is polled every 50
  // ms. After 201 waits, about 10 seconds, the bench gives up.
  for (int tries = 0; Shell("test -b " + members.back()) != 0; ++tries) {
    if (tries > 200) Die("no partition node " + members.back());
    usleep(50000);
  }
  OLIBCSzList* list = ListOf(members);
  RAIDCreateArgs args{};
  args.szMdPath = kArray;
  args.level = RAID_LEVEL_RAID1;
  args.raidDevices = static_cast<int32_t>(members.size());
  args.pMembers = list;
  args.resync = 0;
  if (RAIDCreate(&args) != 0) Die("RAIDCreate");
  OLIBCSzListFree(list);

  OLIBCSzList* pvs = ListOf({kArray});
  // LVMCreate fills this, and the space block below carries the same UUID beside the group's name.
  char uuid[128] = "";
  if (LVMCreate(pvs, kGroup, nullptr, uuid, sizeof uuid) != 0) Die("LVMCreate");
  OLIBCSzListFree(pvs);
  if (ORVASpacePoolMetaCreate(kGroup) != 0) Die("ORVASpacePoolMetaCreate");

  // The record is put together by hand, not read from a listing: type, path and the one array are
  // set before the disks are enumerated from it.
  SpaceInfo* space = ORVASpaceInfoAlloc();
  space->type = SPACE_TYPE_POOL;
  space->deviceType = SPACE_DEVICE_RAID_GROUP;
  std::snprintf(space->szPath, sizeof space->szPath, "%s", kGroup);
  RAIDInfo* array = nullptr;
  if (RAIDInfoGet(kArray, &array) != 1 || RAIDListPush(&space->pRaidList, array) != 0) Die("RAIDInfoGet");
  OLIBCSzList* disks = nullptr;
  if (ORVASpaceDiskEnum(space, &disks) < 1) Die("ORVASpaceDiskEnum");
  OLIBCSzList* paths = ListOf({kArray});
  SpaceBlockInitInput input{};
  input.kind = SPACE_BLOCK_INIT_NEW;
  input.spaceType = SPACE_TYPE_POOL;
  std::snprintf(input.szReference, sizeof input.szReference, "%s", SPACE_MAP_REFERENCE_POOL);
  input.blHasLVM = 1;
  std::snprintf(input.szVGName, sizeof input.szVGName, "%s", kGroup);
  std::snprintf(input.szVGUUID, sizeof input.szVGUUID, "%s", uuid);
  input.designedPVCount = 1;
  input.pslRAIDPaths = paths;
  input.pslDisks = disks;
  input.raidGroupLimit = kRaidGroupLimit;
  SpaceBlock* block = ORVASpaceBlockAlloc();
  // The input borrows both lists, so they are freed only after the block has been initialised and
  // set.
  if (ORVASpaceBlockInit(&input, block) != 0 || ORVASpaceBlockSet(space, block) != 0) Die("space block");
  ORVASpaceBlockFree(block);
  OLIBCSzListFree(paths);
  OLIBCSzListFree(disks);
  ORVASpaceInfoFree(space);
}

// Both ends are included: main asks for 1 to 4, then 5 to 16, then 17 to 64. The map file is
// dumped once per batch, after its last volume.
void AddVolumes(int from, int to) {
  for (int number = from; number <= to; ++number) {
    std::string vg = kGroup;
    std::string reference = "/volume" + std::to_string(number);
    std::string description = "volume " + std::to_string(number);
    std::string preferred;
    // The input takes writable char pointers, hence data() on local strings; they live until the
    // end of this pass and so outlast the call.
    SpacePoolLvAddInput input{vg.data(), reference.data(), description.data(), kVolumeMiB, preferred.data(), 0};
    char path[256] = "";
    if (ORVASpacePoolLvAdd(&input, path, sizeof path) != 0) Die("ORVASpacePoolLvAdd " + reference);
  }
  if (ORVASpaceMapFileDump() < 1) Die("ORVASpaceMapFileDump");
}

// One listing of every space with the pool's volumes; the number of records.
int ListOnce() {
  SpaceInfo* list = nullptr;
  const int count = ORVASpaceInfoEnum(SPACE_TYPES_ALL, &list);
  ORVASpaceInfoFree(list);
  return count;
}

// Takes the upper middle of the sorted times, so 41 runs give index 20 with 20 times on either
// side. runs must be at least 1, or there is no element to return. The steady clock keeps changes
// of the system time out of the figures.
template <class Work>
double MedianMicroseconds(int runs, Work work) {
  std::vector<double> times;
  for (int run = 0; run < runs; ++run) {
    const auto start = std::chrono::steady_clock::now();
    work();
    times.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

// The peak resident memory of a child that lists once, in MiB.
double ListingPeakMiB() {
  // wait4 reports the usage of this one child. RUSAGE_CHILDREN would give the largest of all the
  // children waited for, the shells of the tool runs included.
  const pid_t child = fork();
  if (child < 0) Die("fork");
  // _exit leaves the stdio buffers inherited from the parent unflushed; with exit, figures still
  // buffered for a pipe or file would be printed twice.
  if (child == 0) _exit(ListOnce() > 0 ? 0 : 1);
  int status = 0;
  rusage usage{};
  if (wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    Die("the listing child failed");
  }
  // Linux gives ru_maxrss in KiB, so 8192 becomes 8.0 MiB.
  return static_cast<double>(usage.ru_maxrss) / kKiBPerMiB;
}

}  // namespace

int main() {
  if (geteuid() != 0) Die("run it as root in the guest: ./dev bench");
  MakePool();
  const std::string tools = std::string("lvs ") + kGroupName + " && mdadm --detail " + kArray;
  std::vector<double> medians;
  int made = 0;
  for (const int count : kVolumeCounts) {
    AddVolumes(made + 1, count);
    made = count;
    // The enumeration covers all space types and may count more than the volumes, so only too few
    // records are an error.
    if (ListOnce() < count) Die("the listing misses volumes");
    // The counter belongs to the whole machine, so a process that something else starts during the
    // listing is counted too.
    const long long before = bench::ProcessesCreated();
    ListOnce();
    const long long started = bench::ProcessesCreated() - before;
    const double listing = MedianMicroseconds(kListings, ListOnce);
    medians.push_back(listing);
    std::printf("pool of %d volumes: listing median %.0f us, processes started by one listing %lld\n", count, listing,
                started);
    // The stock tools are timed at the smallest pool only, so the ratio compares both sides at 4
    // volumes.
    if (count == kVolumeCounts[0]) {
      const double stock = MedianMicroseconds(kToolRuns, [&] { Shell(tools); });
      std::printf("pool of %d volumes: lvs plus mdadm --detail median %.0f us\n", count, stock);
      std::printf("pool of %d volumes: ratio lvs plus mdadm --detail / listing %.1f (issue: at least 20)\n", count,
                  stock / listing);
    }
  }
  std::printf("listing 64 volumes / listing 16 volumes: ratio %.2f (issue: at most 5)\n", medians[2] / medians[1]);
  std::printf("pool of 64 volumes: peak memory of a process that lists once %.1f MiB (issue: at most 24)\n",
              ListingPeakMiB());
  return 0;
}
