// Preparing the partitions of a new space: the plan, the system partitions and the data partitions of one set of
// disks, or of several disk groups at once in forked workers that report through result files.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include <orva/platform/containers.h>
#include <orva/platform/errors.h>
#include <orva/storage/space.h>
#include <orva/storage/space_disk_init.h>
#include <orva/storage/space_request.h>

#include "base/file.h"
#include "base/list.h"
#include "base/log.h"
#include "base/owned.h"
#include "base/syscall.h"
#include "base/text.h"
#include "space/operations/create_steps.h"
#include "space/operations/create_workers.h"
#include "space/operations/partition_plan.h"
#include "util/fork_each.h"
#include "util/run_folders.h"
#include "util/sz_list.h"

namespace orva::space {

namespace {

// The partition-layout version of the disks of a new space.
constexpr int kNewSpaceLayoutVersion = 8;
constexpr mode_t kResultFileMode = 0644;
constexpr const char* kResultFile = "partition_list_result";
// What each line of a result file holds, in file order, as its write failures name it.
constexpr const char* kResultLineNames[] = {"partNo", "ullSectors", "pslDisks", "blUseRemaining"};
constexpr std::size_t kResultLines = std::size(kResultLineNames);
constexpr char kDiskSeparator = ',';

PlannedPartition PartitionOf(const SpacePartitionList& node) {
  return {node.partNo, node.ullSectors, ItemsOf(node.pDisks), node.blUseRest != 0};
}

bool WantsOneNode(uint32_t devType) {
  return devType == SPACE_DEVICE_RAID_GROUP || devType == SPACE_DEVICE_RAID_GROUPS;
}

// What one group worker does in its child: open its result file, prepare the group, report the node.
int RunGroupWorker(const SpaceCreateInput& input, const SpaceMultiDiskGroupIn& group, const GroupPreparation& prepare) {
  const std::string path = PartitionResultPath(::getpid());
  Fd file(RetryOnInterrupt(
      [&] { return ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, kResultFileMode); }));
  if (!file) {
    SET_ERROR(OLIBC_ERR_OPEN);
    return FAIL("Fail to create tmp file for partition list." ERRSLOT_FMT, ERRSLOT);
  }
  SpaceCreateInput request{};
  request.devType = input.devType;
  request.raidLevel = input.raidLevel;
  request.pslDisks = group.pDisks;
  Owned<SpacePartitionList> node;
  if (prepare(request, node) < 0) return FAIL("failed to create partition for multiple RAID group");
  if (!node) {
    LOG(LOG_ERR, "Bad parameters.");
    return FAIL("failed to create partition for multiple RAID group");
  }
  const auto lines = PartitionResultLines(PartitionOf(*node));
  uint64_t offset = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (WriteAt(file.Get(), lines[i].data(), lines[i].size(), offset) != lines[i].size()) {
      LOG(LOG_ERR, "Failed to write result file. %s", kResultLineNames[i]);
      return FAIL("failed to create partition for multiple RAID group");
    }
    offset += lines[i].size();
  }
  if (!file.Close()) return FAIL("failed to create partition for multiple RAID group");
  return 0;
}

// Reads the node that a child reported. Nothing, with the error slot set, when its file cannot be read.
std::optional<PlannedPartition> ReadResult(const std::string& path) {
  const auto text = ReadFile(path);
  if (!text) {
    REPORT_WITH(OLIBC_ERR_OPEN, "Failed to open %s, errno=%m", path.c_str());
    return std::nullopt;
  }
  return ParsePartitionResult(*text);
}

void RemoveResult(const std::string& path) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) LOG(LOG_ERR, "Failed to remove %s, errno=%m", path.c_str());
}

// Plans the data partitions of the request's disks and makes them, with their system partitions made in between
// when asked; device types 2 and 6 get the plan as one node. 0 or -1.
int Prepare(const SpaceCreateInput& input, Owned<SpacePartitionList>& list, bool withSystem) {
  if (!input.pslDisks) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "bad parameter");
  SpaceDataPartitionPlanIn request{};
  request.redundancy = input.redundancy;
  request.devType = input.devType;
  request.pslDisks = input.pslDisks;
  request.layoutVersion = kNewSpaceLayoutVersion;
  Owned<SpacePartitionList> plan;
  int mode = 0;
  const int planned = ORVASpaceDiskDataPartitionPlan(&request, Out(plan), &mode);
  if (planned < 0 || !plan) return FAIL("Failed to plan data partition layout: %d", mode);
  if (withSystem && ORVASpaceDiskSysPartitionCreateAndJoin(input.pslDisks, kNewSpaceLayoutVersion) < 0) {
    return FAIL("failed to init disks for system");
  }
  if (ORVASpaceDiskDataPartitionCreate(mode, plan.get()) < 0) return FAIL("Failed to create partition: %d", mode);
  PartitionPlan nodes;
  for (const auto& node : Each(plan.get())) nodes.push_back(PartitionOf(node));
  Owned<SpacePartitionList> prepared(PlanToList(PreparedPlan(input.devType, nodes)));
  if (!prepared) return FAIL("Fail to allocate partition list");
  list = std::move(prepared);
  return 0;
}

}  // namespace

PartitionPlan PreparedPlan(uint32_t devType, const PartitionPlan& planned) {
  if (!WantsOneNode(devType)) return planned;
  return {MergedPlan(planned)};
}

std::string PartitionResultPath(pid_t pid) {
  return Format("%s.%u", PathIn(kSpaceRunFolder, kResultFile).c_str(), static_cast<unsigned>(pid));
}

std::vector<std::string> PartitionResultLines(const PlannedPartition& partition) {
  return {Format("%d\n", partition.partNo), Format("%llu\n", static_cast<unsigned long long>(partition.sectors)),
          Join(partition.disks, kDiskSeparator) + "\n", partition.useRest ? "1\n" : "0\n"};
}

std::optional<PlannedPartition> ParsePartitionResult(std::string_view text) {
  std::vector<std::string> lines = Split(text, '\n');
  // The last line ends with a newline, which leaves one empty piece behind it.
  if (lines.size() != kResultLines + 1 || !lines.back().empty()) {
    REPORT_WITH(OLIBC_ERR_READ, "Failed to read partition result: %zu lines", lines.size() - 1);
    return std::nullopt;
  }
  const auto partNo = ParseInt(lines[0]);
  const auto sectors = ParseUnsigned(lines[1]);
  const auto useRest = ParseInt(lines[3]);
  if (!partNo || !sectors || !useRest) {
    REPORT_WITH(OLIBC_ERR_READ, "Failed to read partition result: [%s] [%s] [%s]", lines[0].c_str(), lines[1].c_str(),
                lines[3].c_str());
    return std::nullopt;
  }
  std::vector<std::string> disks = Split(lines[2], kDiskSeparator);
  if (std::ranges::any_of(disks, [](const std::string& disk) { return disk.empty(); })) {
    REPORT_WITH(OLIBC_ERR_READ, "Failed to strtok: %s", lines[2].c_str());
    return std::nullopt;
  }
  return PlannedPartition{static_cast<int>(*partNo), *sectors, std::move(disks), *useRest != 0};
}

int PreparePartitions(const SpaceCreateInput& input, Owned<SpacePartitionList>& list) {
  return Prepare(input, list, true);
}

int PrepareGroupPartitions(const SpaceCreateInput& input, Owned<SpacePartitionList>& list) {
  if (!input.pDiskGroups) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "bad parameter");
  // The system arrays are shared by every group: the groups' system partitions join them here, all at once, since
  // workers side by side would grow and add to the same arrays together.
  OLIBCSzList* disks = OLIBCSzListAlloc(0);
  const Owned<OLIBCSzList> everyDisk(disks);
  if (!disks) return FAIL("No partition created");
  for (const auto& group : Each(input.pDiskGroups)) {
    for (const std::string& disk : ItemsOf(group.pDisks)) {
      if (OLIBCSzListPush(&disks, disk.c_str()) < 0) return FAIL("No partition created");
    }
  }
  if (ORVASpaceDiskSysPartitionCreateAndJoin(disks, kNewSpaceLayoutVersion) < 0) {
    LOG(LOG_ERR, "failed to init disks for system");
    return FAIL("No partition created");
  }
  return PrepareGroupPartitionsWith(input, list, [](const SpaceCreateInput& group, Owned<SpacePartitionList>& node) {
    return Prepare(group, node, false);
  });
}

int PrepareGroupPartitionsWith(const SpaceCreateInput& input, Owned<SpacePartitionList>& list,
                               const GroupPreparation& prepare) {
  if (!input.pDiskGroups) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "bad parameter");
  std::vector<const SpaceMultiDiskGroupIn*> groups;
  for (const auto& group : Each(input.pDiskGroups)) groups.push_back(&group);
  if (ORVASpaceTmpFolderCreate() < 0) return FAIL("No partition created");

  const util::ForkedChildren forked = util::ForkAll(
      static_cast<int>(groups.size()),
      [&](int index) { return RunGroupWorker(input, *groups[static_cast<std::size_t>(index)], prepare); },
      "Failed to fork create partition processes.");

  // Only this call's children are read, in fork order: a file of another pid is another creation's or a stale one.
  // The children forked before a fork failed have their files deleted all the same.
  bool failed = forked.forkFailed;
  std::vector<PlannedPartition> nodes;
  for (const util::ForkedChild& child : forked.children) {
    const std::string path = PartitionResultPath(child.pid);
    if (!child.succeeded) {
      LOG(LOG_ERR, "Create partition parallel job error. [%u]", static_cast<unsigned>(child.pid));
      failed = true;
    } else if (auto node = ReadResult(path)) {
      nodes.push_back(std::move(*node));
    } else {
      failed = true;
    }
    RemoveResult(path);
  }
  if (failed) return FAIL("No partition created");
  Owned<SpacePartitionList> collected(PlanToList(nodes));
  if (!collected) return FAIL("No partition created");
  list = std::move(collected);
  return 0;
}

}  // namespace orva::space
