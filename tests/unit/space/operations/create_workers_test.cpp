// The creation workers in the sandbox: the plan that partition preparation hands on, the result files of the
// disk-group workers, the arrays against a scripted mdadm and a fake md sysfs tree, the disk-count check, the progress
// reports, the bad-sector rules, the full-device pass against a scripted disk tool, and the variants without md.
#include "space/operations/create_workers.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <orva/platform/containers.h>
#include <orva/platform/errors.h>
#include <orva/storage/raid.h>
#include <orva/storage/raid_array.h>
#include <orva/storage/space.h>
#include <orva/storage/space_add_disk.h>
#include <orva/storage/space_block.h>
#include <orva/storage/space_create.h>
#include <orva/storage/space_disk_init.h>
#include <orva/storage/space_request.h>

#include "base/file.h"
#include "base/list.h"
#include "base/owned.h"
#include "base/text.h"
#include "space/operations/create_steps.h"
#include "space/operations/partition_plan.h"
#include "support/scripted_tool.h"
#include "unit/partition/layout_test_disks.h"
#include "unit/util/test_helpers.h"
#include "util/sz_list.h"

namespace orva::test {
namespace {

constexpr const char* kRemoved = "/tmp/raid.removed";
constexpr const char* kSteps = "/tmp/partition.steps";
constexpr const char* kJoinFails = "/tmp/join.fails";

// The md folder in sysfs of "/dev/md<N>".
std::string MdFolder(const std::string& mdPath) {
  return "/sys/block/" + (StartsWith(mdPath, "/dev/") ? mdPath.substr(5) : mdPath) + "/md";
}

// An md folder's level, as mdadm's -l took it.
uint32_t LevelOf(std::string_view text) {
  const std::pair<std::string_view, uint32_t> levels[] = {
      {"0", RAID_LEVEL_RAID0},   {"1", RAID_LEVEL_RAID1},       {"5", RAID_LEVEL_RAID5},      {"6", RAID_LEVEL_RAID6},
      {"10", RAID_LEVEL_RAID10}, {"linear", RAID_LEVEL_LINEAR}, {"raidQ4", RAID_LEVEL_RAIDQ4}};
  for (const auto& [name, level] : levels) {
    if (TrimLine(text) == name) return level;
  }
  return RAID_LEVEL_NONE;
}

void AppendLine(const std::string& path, const std::string& line) {
  std::ofstream(path, std::ios::app) << line << "\n";
}

}  // namespace
}  // namespace orva::test

// The arrays of the scripted mdadm, or of a test, in place of the library's reads: an md folder in sysfs with
// "array_state", "level" and "raid_disks". An "interrupted" file there fails the next read as an interrupted md read
// fails; any other path reads as the library reads it.
extern "C" int RAIDInfoGet(const char* szPath, RAIDInfo** ppInfo) {
  using Read = int (*)(const char*, RAIDInfo**);
  static const auto library = reinterpret_cast<Read>(dlsym(RTLD_NEXT, "RAIDInfoGet"));
  if (!szPath || !ppInfo) return library(szPath, ppInfo);
  const std::string folder = orva::test::MdFolder(szPath);
  std::error_code ignored;
  if (std::filesystem::remove(folder + "/interrupted", ignored)) {
    OLIBCErrSetEx(OLIBC_ERR_INTERRUPTED, __FILE__, __LINE__);
    return -1;
  }
  if (!orva::Exists(folder + "/array_state")) return library(szPath, ppInfo);
  RAIDInfo* info = RAIDInfoAlloc();
  if (!info) return -1;
  orva::CopyText(info->szPath, szPath);
  info->level = orva::test::LevelOf(orva::ReadFile(folder + "/level").value_or(""));
  const std::string raidDisks = orva::ReadFile(folder + "/raid_disks").value_or("");
  info->raidDisks = static_cast<int32_t>(orva::ParseInt(orva::TrimLine(raidDisks)).value_or(0));
  *ppInfo = info;
  return 1;
}

// Records a removal and takes the array's folder away; a "stuck" file there fails one removal.
extern "C" int RAIDRemove(const RAIDInfo* pInfo) {
  const std::string folder = orva::test::MdFolder(pInfo->szPath);
  std::error_code ignored;
  if (std::filesystem::remove(folder + "/stuck", ignored)) {
    OLIBCErrSetEx(OLIBC_ERR_STORAGE, __FILE__, __LINE__);
    return -1;
  }
  orva::test::AppendLine(orva::test::kRemoved, pInfo->szPath);
  std::filesystem::remove_all(std::filesystem::path(folder).parent_path(), ignored);
  return 0;
}

// Disks worn in list order, the last the most: the worst first is the list reversed.
extern "C" int ReorderDevListByLife(const OLIBCSzList* pslPartitions, OLIBCSzList** ppOut) {
  auto items = orva::ItemsOf(pslPartitions);
  for (auto item = items.rbegin(); item != items.rend(); ++item) {
    if (OLIBCSzListPush(ppOut, item->c_str()) < 0) return -1;
  }
  return 0;
}

// The partitioning steps, recorded in their order, also from a worker: "join <disks> <layout version> <result files
// standing>" and "create <mode> <partition number>:<disks>..."; the join fails while kJoinFails exists.
extern "C" int ORVASpaceDiskSysPartitionCreateAndJoin(const OLIBCSzList* pslDisks, int layoutVersion) {
  std::size_t results = 0;
  for (const std::string& name : orva::EntriesOf("/run/space"))
    results += orva::StartsWith(name, "partition_list_result");
  orva::test::AppendLine(
      orva::test::kSteps,
      orva::Format("join %s %d %zu", orva::Join(orva::ItemsOf(pslDisks), ',').c_str(), layoutVersion, results));
  return orva::Exists(orva::test::kJoinFails) ? -1 : 0;
}

extern "C" int ORVASpaceDiskDataPartitionCreate(int mode, const SpacePartitionList* pList) {
  std::string line = orva::Format("create %d", mode);
  for (const auto& node : orva::Each(pList)) {
    line += orva::Format(" %d:%s", node.partNo, orva::Join(orva::ItemsOf(node.pDisks), ',').c_str());
  }
  orva::test::AppendLine(orva::test::kSteps, line);
  return 0;
}

namespace orva::test {
namespace {

namespace fs = std::filesystem;
using space::PlannedPartition;

constexpr const char* kModel = "/etc/orvainfo.conf";
constexpr const char* kPorts = "/etc/orva/disk_port.conf";
constexpr const char* kMdadmCalls = "/tmp/mdadm.calls";
constexpr const char* kToolCalls = "/tmp/orvadd.calls";

void Write(const std::string& path, const std::string& content) {
  fs::create_directories(fs::path(path).parent_path());
  ASSERT_TRUE(ReplaceFile(path, content));
}

std::vector<std::string> LinesOf(const std::string& path) {
  std::vector<std::string> lines;
  std::ifstream file(path);
  for (std::string line; std::getline(file, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> CallsStarting(const std::string& piece) {
  std::vector<std::string> found;
  for (const std::string& call : LinesOf(kMdadmCalls)) {
    if (StartsWith(call, piece)) found.push_back(call);
  }
  return found;
}

// The result files in the run folder, by name.
std::vector<std::string> ResultFiles() {
  std::vector<std::string> names;
  for (const std::string& name : EntriesOf("/run/space")) {
    if (StartsWith(name, "partition_list_result")) names.push_back(name);
  }
  return names;
}

std::vector<PlannedPartition> PlanOf(const SpacePartitionList* list) {
  std::vector<PlannedPartition> plan;
  for (const auto& node : Each(list)) {
    plan.push_back({node.partNo, node.ullSectors, ItemsOf(node.pDisks), node.blUseRest != 0});
  }
  return plan;
}

// A disk-group list of a request, freed with its targets.
class Groups {
 public:
  explicit Groups(const std::vector<std::vector<std::string>>& groups, const char* firstTarget = nullptr) {
    for (const auto& disks : groups) {
      SpaceMultiDiskGroupIn* group = ORVASpaceMultiDiskGroupInAlloc();
      for (const auto& disk : disks) OLIBCSzListPush(&group->pDisks, disk.c_str());
      if (firstTarget && !head_) group->pTarget = ORVASpaceMultiRAIDAddDiskInAlloc(firstTarget, 0);
      head_ = ORVASpaceMultiDiskGroupInPush(group, head_);
    }
  }
  ~Groups() { ORVASpaceMultiDiskGroupInFree(head_, ORVASpaceMultiRAIDAddDiskInFree); }
  Groups(const Groups&) = delete;
  Groups& operator=(const Groups&) = delete;
  SpaceMultiDiskGroupIn* Head() const { return head_; }

 private:
  SpaceMultiDiskGroupIn* head_ = nullptr;
};

class Workers : public testing::Test {
 protected:
  void SetUp() override {
    fs::remove_all("/run/space");
    fs::remove_all(kMdadmCalls);
    fs::remove_all(kToolCalls);
    fs::remove_all(kModel);
    for (const char* path : {kRemoved, kSteps, kJoinFails}) fs::remove_all(path);
    // The md ids that earlier arrays took, and their tuning.
    fs::remove_all("/var/lib/space");
    fs::remove_all("/etc/raid");
    for (const auto& entry : fs::directory_iterator("/sys/block")) fs::remove_all(entry);
    for (const auto& entry : fs::directory_iterator("/dev")) {
      if (StartsWith(entry.path().filename().string(), "md")) fs::remove_all(entry);
    }
    ClearSyslog();
  }
};

// The plan that partition preparation hands on.

TEST(PreparedPlan, OneArrayTypesGetOneNodeOverEveryDiskAtTheSmallestSize) {
  // As the planner gives them: tiers of unequal size, one of them of no size yet.
  const std::vector<PlannedPartition> planned = {
      {5, 4000, {"/dev/sdb", "/dev/sda"}, false}, {6, 0, {"/dev/sdc"}, true}, {7, 2500, {"/dev/sdd"}, false}};
  const std::vector<PlannedPartition> merged = {{3, 2500, {"/dev/sdb", "/dev/sda", "/dev/sdc", "/dev/sdd"}, false}};
  for (const uint32_t devType : {SPACE_DEVICE_RAID_GROUP, SPACE_DEVICE_RAID_GROUPS}) {
    EXPECT_EQ(space::PreparedPlan(devType, planned), merged) << devType;
    EXPECT_EQ(space::PreparedPlan(devType, {{3, 0, {"/dev/sda"}, true}}),
              (std::vector<PlannedPartition>{{3, 0, {"/dev/sda"}, false}}))
        << devType;
  }
  for (const uint32_t devType : {SPACE_DEVICE_JVX, SPACE_DEVICE_SINGLE}) {
    EXPECT_EQ(space::PreparedPlan(devType, planned), planned) << devType;
  }
}

// The result file of a group worker.

TEST(PartitionResult, LinesRoundTrip) {
  const std::vector<PlannedPartition> partitions = {
      {3, 976773168, {"/dev/sda", "/dev/sdb", "/dev/sdc"}, false},
      {5, 0, {"/dev/nvme0n1"}, true},
  };
  for (const auto& partition : partitions) {
    const auto lines = space::PartitionResultLines(partition);
    ASSERT_EQ(lines.size(), 4u);
    std::string text;
    for (const auto& line : lines) text += line;
    EXPECT_EQ(space::ParsePartitionResult(text), partition) << text;
  }
  EXPECT_EQ(space::PartitionResultLines(partitions[0]),
            (std::vector<std::string>{"3\n", "976773168\n", "/dev/sda,/dev/sdb,/dev/sdc\n", "0\n"}));
  EXPECT_EQ(space::PartitionResultPath(4242), "/run/space/partition_list_result.4242");
}

TEST(PartitionResult, BrokenFilesAreRefused) {
  for (const char* text : {"", "3\n100\nsda\n", "3\n100\nsda\n0", "3\n100\nsda\n0\nextra\n", "x\n100\nsda\n0\n",
                           "3\n-5\nsda\n0\n", "3\n100\n\n0\n", "3\n100\nsda,,sdb\n0\n", "3\n100\nsda\n\n"}) {
    OLIBCErrSetEx(OLIBC_ERR_NONE, __FILE__, __LINE__);
    EXPECT_FALSE(space::ParsePartitionResult(text)) << text;
    EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_READ) << text;
  }
}

// The group workers, each preparing its group as a stand-in for the partitioning does: one node over the group's
// disks, of 1000 sectors per disk. A worker fails for a group whose first disk is "bad".
int PrepareGroup(const SpaceCreateInput& group, Owned<SpacePartitionList>& node) {
  // A worker is told the device type, the level and its group's disks, and nothing of the rest of the request.
  if (group.redundancy != 0 || group.szReferencePath[0] || group.pDiskGroups || group.pslRAIDPaths) return -1;
  if (group.devType != SPACE_DEVICE_RAID_GROUPS || group.raidLevel != RAID_LEVEL_RAID5) return -1;
  const auto disks = ItemsOf(group.pslDisks);
  if (disks.empty() || disks[0] == "bad") return -1;
  node.reset(space::PlanToList({{3, 1000 * disks.size(), disks, false}}));
  return 0;
}

SpaceCreateInput GroupRequest(const Groups& groups) {
  SpaceCreateInput input{};
  input.devType = SPACE_DEVICE_RAID_GROUPS;
  input.raidLevel = RAID_LEVEL_RAID5;
  input.redundancy = 2;
  CopyText(input.szReferencePath, "/volume1");
  input.pDiskGroups = groups.Head();
  return input;
}

TEST_F(Workers, GroupWorkersReportTheirNodesInGroupOrderAndLeaveForeignFilesAlone) {
  // Files of no child of this call: one of another process, one of an old run. Neither is read nor removed.
  Write("/run/space/partition_list_result.1", "3\n5\n/dev/sdz\n0\n");
  Write("/run/space/partition_list_result.old", "3\n5\n/dev/sdy\n0\n");
  const Groups groups({{"sda", "sdb", "sdc"}, {"sdd", "sde"}, {"sdf", "sdg", "sdh", "sdi"}});
  Owned<SpacePartitionList> list;
  ASSERT_EQ(space::PrepareGroupPartitionsWith(GroupRequest(groups), list, PrepareGroup), 0);
  EXPECT_EQ(PlanOf(list.get()), (std::vector<PlannedPartition>{{3, 3000, {"sda", "sdb", "sdc"}, false},
                                                               {3, 2000, {"sdd", "sde"}, false},
                                                               {3, 4000, {"sdf", "sdg", "sdh", "sdi"}, false}}));
  EXPECT_EQ(ResultFiles(), (std::vector<std::string>{"partition_list_result.1", "partition_list_result.old"}));
  EXPECT_EQ(ReadFile("/run/space/partition_list_result.1"), "3\n5\n/dev/sdz\n0\n");
}

TEST_F(Workers, AFailedGroupWorkerFailsTheStepAndEveryChildsFileGoes) {
  const Groups groups({{"sda", "sdb", "sdc"}, {"bad", "sde"}, {"sdf", "sdg"}});
  Owned<SpacePartitionList> list;
  EXPECT_EQ(space::PrepareGroupPartitionsWith(GroupRequest(groups), list, PrepareGroup), -1);
  EXPECT_FALSE(list);
  EXPECT_EQ(LinesWith("Create partition parallel job error.").size(), 1u);
  EXPECT_EQ(LinesWith("failed to create partition for multiple RAID group").size(), 1u);
  EXPECT_TRUE(ResultFiles().empty());
}

TEST_F(Workers, AReportWithoutDisksOrWithoutANodeFailsTheStep) {
  const Groups groups({{"sda", "sdb", "sdc"}, {"sdd", "sde"}});
  const auto noDisks = [](const SpaceCreateInput& group, Owned<SpacePartitionList>& node) {
    if (PrepareGroup(group, node) < 0) return -1;
    OLIBCSzListRemoveAll(node->pDisks);
    return 0;
  };
  Owned<SpacePartitionList> list;
  EXPECT_EQ(space::PrepareGroupPartitionsWith(GroupRequest(groups), list, noDisks), -1);
  EXPECT_EQ(LinesWith("Failed to strtok").size(), 2u);
  EXPECT_TRUE(ResultFiles().empty());

  const auto noNode = [](const SpaceCreateInput&, Owned<SpacePartitionList>&) { return 0; };
  EXPECT_EQ(space::PrepareGroupPartitionsWith(GroupRequest(groups), list, noNode), -1);
  EXPECT_EQ(LinesWith("Bad parameters.").size(), 2u);
  EXPECT_TRUE(ResultFiles().empty());
  EXPECT_FALSE(list);
}

// Requests whose groups' disks the kernel seems to have, of 24 GiB each.
struct GroupDisks {
  GroupDisks() {
    for (const char* name : {"sda", "sdb", "sdc", "sdd", "sde"}) disks.Add(name, 24ULL << 21, {});
  }
  FakeDisks disks;
  Groups groups{{{"/dev/sda", "/dev/sdb"}, {"/dev/sdc", "/dev/sdd", "/dev/sde"}}};
};

TEST_F(Workers, TheGroupsSystemPartitionsJoinOnceBeforeAnyWorkerStarts) {
  GroupDisks request;
  Owned<SpacePartitionList> list;
  ASSERT_EQ(space::PrepareGroupPartitions(GroupRequest(request.groups), list), 0);
  const auto steps = LinesOf(kSteps);
  ASSERT_EQ(steps.size(), 3u);
  EXPECT_EQ(steps[0], "join /dev/sda,/dev/sdb,/dev/sdc,/dev/sdd,/dev/sde 8 0");
  std::vector<std::string> created(steps.begin() + 1, steps.end());
  std::ranges::sort(created);
  EXPECT_EQ(created,
            (std::vector<std::string>{"create 1 3:/dev/sda 3:/dev/sdb", "create 1 3:/dev/sdc 3:/dev/sdd 3:/dev/sde"}));
  const auto nodes = PlanOf(list.get());
  ASSERT_EQ(nodes.size(), 2u);
  EXPECT_EQ(nodes[0].disks, (std::vector<std::string>{"/dev/sda", "/dev/sdb"}));
  EXPECT_EQ(nodes[1].disks, (std::vector<std::string>{"/dev/sdc", "/dev/sdd", "/dev/sde"}));
  for (const auto& node : nodes) {
    EXPECT_EQ(node.partNo, 3);
    EXPECT_GT(node.sectors, 0u);
  }
  EXPECT_TRUE(ResultFiles().empty());
}

TEST_F(Workers, AFailedSystemJoinStartsNoWorker) {
  GroupDisks request;
  Write(kJoinFails, "");
  Owned<SpacePartitionList> list;
  EXPECT_EQ(space::PrepareGroupPartitions(GroupRequest(request.groups), list), -1);
  EXPECT_FALSE(list);
  EXPECT_EQ(LinesOf(kSteps), std::vector<std::string>{"join /dev/sda,/dev/sdb,/dev/sdc,/dev/sdd,/dev/sde 8 0"});
  EXPECT_EQ(LinesWith("failed to init disks for system").size(), 1u);
  EXPECT_EQ(LinesWith("No partition created").size(), 1u);
  EXPECT_TRUE(ResultFiles().empty());
}

// In a child of its own, as another user whose process limit stops the forks after a few workers.
TEST_F(Workers, AFailedForkStillDeletesTheFilesOfTheWorkersStarted) {
  constexpr uid_t kUser = 4343;
  constexpr rlim_t kProcesses = 4;
  constexpr const char* kRan = "/tmp/workers.ran";
  constexpr int kFailed = 0, kWrongAnswer = 1, kCannotLimit = 2;
  fs::remove_all(kRan);
  for (const char* folder : {"/run/space", "/run/storage", kRan}) {
    fs::create_directories(folder);
    ASSERT_EQ(::chmod(folder, 0777), 0) << folder;
  }
  const pid_t helper = ::fork();
  if (helper == 0) {
    const rlimit limit{kProcesses, kProcesses};
    if (::setgid(kUser) != 0 || ::setuid(kUser) != 0 || ::setrlimit(RLIMIT_NPROC, &limit) != 0) _exit(kCannotLimit);
    const Groups groups({{"sda"}, {"sdb"}, {"sdc"}, {"sdd"}, {"sde"}, {"sdf"}, {"sdg"}, {"sdh"}});
    const auto marked = [](const SpaceCreateInput& group, Owned<SpacePartitionList>& node) {
      const std::ofstream mark(Format("%s/%d", kRan, static_cast<int>(::getpid())));
      return PrepareGroup(group, node);
    };
    Owned<SpacePartitionList> list;
    _exit(space::PrepareGroupPartitionsWith(GroupRequest(groups), list, marked) == -1 && !list ? kFailed
                                                                                               : kWrongAnswer);
  }
  ASSERT_GT(helper, 0);
  int status = 0;
  ASSERT_EQ(::waitpid(helper, &status, 0), helper);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), kFailed);
  const auto ran = EntriesOf(kRan);
  EXPECT_FALSE(ran.empty());
  EXPECT_LT(ran.size(), 8u);
  EXPECT_TRUE(ResultFiles().empty());
  fs::remove_all(kRan);
}

// The arrays, against an mdadm that records its calls and, on -C, sets up the array's md folder in sysfs with the
// state given ("clean" unless said otherwise), its level and its member count, or exits 1 for an array named in
// failing. Its failure also puts up an array under each path of planted, as another creation or an assembly might
// at that moment, and has the next read of each path of interruptedOnFailure interrupted.
struct Mdadm {
  std::string failing = "none";
  std::string state = "clean";
  std::string planted;
  std::string interruptedOnFailure;
};

ScriptedTool ScriptMdadm(const Mdadm& mdadm = {}) {
  return ScriptTool("/sbin/mdadm", Format(R"(echo "$*" >>%s
case "$1" in
  -C) md=/sys/block/${2#/dev/}/md
      case " %s " in *" $2 "*)
        for path in %s; do
          dir=/sys/block/${path#/dev/}/md; mkdir -p $dir; echo clean >$dir/array_state; echo 1 >$dir/level
        done
        for path in %s; do touch /sys/block/${path#/dev/}/md/interrupted; done
        exit 1 ;;
      esac
      mkdir -p $md; echo %s >$md/array_state
      for arg in "$@"; do
        case "$arg" in -l*) echo ${arg#-l} >$md/level ;; -n*) echo ${arg#-n} >$md/raid_disks ;; esac
      done
      exit 0 ;;
esac
exit 1
)",
                                          kMdadmCalls, mdadm.failing.c_str(), mdadm.planted.c_str(),
                                          mdadm.interruptedOnFailure.c_str(), mdadm.state.c_str()));
}

// An array that stands under an md path, as the scripted mdadm leaves one.
void PutArray(const std::string& mdPath, const std::string& level, int raidDisks) {
  const std::string folder = MdFolder(mdPath);
  Write(folder + "/array_state", "clean\n");
  Write(folder + "/level", level + "\n");
  Write(folder + "/raid_disks", std::to_string(raidDisks) + "\n");
}

bool Stands(const std::string& mdPath) { return Exists(MdFolder(mdPath) + "/array_state"); }

struct ArrayCase {
  const char* name;
  bool parallel;
};
void PrintTo(const ArrayCase& c, std::ostream* out) { *out << c.name; }

class Arrays : public Workers, public testing::WithParamInterface<ArrayCase> {
 protected:
  void SetUp() override {
    Workers::SetUp();
    if (GetParam().parallel) Write(kModel, "support_raid=\"yes\"\nsupportraidgroup=\"yes\"\n");
  }
};

SpaceCreateInput ArrayRequest() {
  SpaceCreateInput input{};
  input.devType = SPACE_DEVICE_RAID_GROUPS;
  input.raidLevel = RAID_LEVEL_RAID1;
  return input;
}

Owned<SpacePartitionList> TwoMirrors() {
  return Owned<SpacePartitionList>(space::PlanToList({{3, 0, {"sda", "sdb"}, false}, {3, 0, {"sdc", "sdd"}, false}}));
}

// The array-creation calls that mdadm was given, each by its md path and members, in md path order.
std::vector<std::string> Created() {
  std::vector<std::string> made;
  for (const std::string& call : CallsStarting("-C ")) {
    const auto fields = Fields(call);
    made.push_back(fields[1] + " " + fields[fields.size() - 2] + " " + fields.back());
  }
  std::ranges::sort(made);
  return made;
}

TEST_P(Arrays, EachNodeIsBuiltUnderItsEntryOfThePathList) {
  const auto mdadm = ScriptMdadm();
  // A group's target names no array that creation may build under: the list alone decides.
  const Groups groups({{"sda", "sdb"}, {"sdc", "sdd"}}, "/dev/md9");
  SpaceCreateInput input = ArrayRequest();
  input.pDiskGroups = groups.Head();
  const auto paths = ListOf({"/dev/md5", "/dev/md6"});
  const auto plan = TwoMirrors();
  EXPECT_EQ(space::CreateArrays(input, *paths, *plan), 0);
  EXPECT_EQ(Created(), (std::vector<std::string>{"/dev/md5 /dev/sda3 /dev/sdb3", "/dev/md6 /dev/sdc3 /dev/sdd3"}));
  EXPECT_EQ(
      LinesWith("[Info] Create RAID: /dev/md5, RAID level: 2, device items: 2, spare disk: 0, device type: 6").size(),
      1u);
}

TEST_P(Arrays, APathThatCannotBeShownFreeIsRefusedBeforeAnyArrayIsMadeOrRemoved) {
  const auto mdadm = ScriptMdadm();
  // A node that is no array device cannot be read as one: whatever holds it, nothing may be built over it, and
  // nothing standing under the list may be taken down.
  Write("/dev/md6", "not an array\n");
  const auto paths = ListOf({"/dev/md5", "/dev/md6"});
  const auto plan = TwoMirrors();
  EXPECT_EQ(space::CreateArrays(ArrayRequest(), *paths, *plan), -1);
  EXPECT_TRUE(LinesOf(kMdadmCalls).empty());
  EXPECT_TRUE(LinesWith("remove all abnormal RAID").empty());
  EXPECT_EQ(ReadFile("/dev/md6"), "not an array\n");
}

TEST_P(Arrays, AFailedArrayFailsTheWorkerAndClearsUp) {
  const auto mdadm = ScriptMdadm({.failing = "/dev/md5"});
  const auto paths = ListOf({"/dev/md5", "/dev/md6"});
  const auto plan = TwoMirrors();
  EXPECT_EQ(space::CreateArrays(ArrayRequest(), *paths, *plan), -1);
  EXPECT_EQ(LinesWith("Failed to Create RAID: /dev/md5").size(), 1u);
  EXPECT_EQ(LinesWith("Error occur, remove all abnormal RAID").size(), 1u);
  // In order, the first failure stops the loop; in parallel, every array is tried.
  const std::vector<std::string> first = {"/dev/md5 /dev/sda3 /dev/sdb3"};
  const std::vector<std::string> both = {"/dev/md5 /dev/sda3 /dev/sdb3", "/dev/md6 /dev/sdc3 /dev/sdd3"};
  EXPECT_EQ(Created(), GetParam().parallel ? both : first);
  EXPECT_EQ(LinesWith("Create RAID parallel job error.").size(), GetParam().parallel ? 1u : 0u);
}

TEST_P(Arrays, AnArrayThatDoesNotComeUpRunningFails) {
  const auto mdadm = ScriptMdadm({.state = "inactive"});
  const auto paths = ListOf({"/dev/md5"});
  const Owned<SpacePartitionList> plan(space::PlanToList({{3, 0, {"sda", "sdb"}, false}}));
  EXPECT_EQ(space::CreateArrays(ArrayRequest(), *paths, *plan), -1);
  EXPECT_EQ(LinesWith("Check RAID state failed [0], stop it.").size(), 1u);
  // Its maker stopped it; the clear-up finds nothing more of it.
  EXPECT_EQ(LinesOf(kRemoved), std::vector<std::string>{"/dev/md5"});
}

TEST_P(Arrays, MorePlannedArraysThanPathsAreRefused) {
  const auto mdadm = ScriptMdadm();
  const auto paths = ListOf({"/dev/md5"});
  const auto plan = TwoMirrors();
  EXPECT_EQ(space::CreateArrays(ArrayRequest(), *paths, *plan), -1);
  EXPECT_EQ(LinesWith("Number of partition list are bigger than RAID path").size(), 1u);
  EXPECT_TRUE(LinesOf(kMdadmCalls).empty());
  const auto none = ListOf({});
  EXPECT_EQ(space::CreateArrays(ArrayRequest(), *none, *plan), -1);
}

TEST_P(Arrays, AFailureRemovesTheArraysThisCallMadeAndNoOther) {
  // md6 fails, and at that moment arrays come up under md6 and md7, as another creation's might: they are not this
  // call's to remove. In order, md7 is never tried; in parallel it is made too, and so removed.
  const auto mdadm = ScriptMdadm({.failing = "/dev/md6", .planted = "/dev/md6 /dev/md7"});
  const auto paths = ListOf({"/dev/md5", "/dev/md6", "/dev/md7"});
  const Owned<SpacePartitionList> plan(
      space::PlanToList({{3, 0, {"sda", "sdb"}, false}, {3, 0, {"sdc", "sdd"}, false}, {3, 0, {"sde", "sdf"}, false}}));
  EXPECT_EQ(space::CreateArrays(ArrayRequest(), *paths, *plan), -1);
  std::vector<std::string> removed = LinesOf(kRemoved);
  std::ranges::sort(removed);
  const std::vector<std::string> made =
      GetParam().parallel ? std::vector<std::string>{"/dev/md5", "/dev/md7"} : std::vector<std::string>{"/dev/md5"};
  EXPECT_EQ(removed, made);
  EXPECT_TRUE(Stands("/dev/md6"));
  EXPECT_EQ(Stands("/dev/md7"), !GetParam().parallel);
  EXPECT_FALSE(Stands("/dev/md5"));
}

TEST_P(Arrays, AnInterruptedCheckOfAPathIsReadAgain) {
  const auto mdadm = ScriptMdadm();
  for (const char* mdPath : {"/dev/md5", "/dev/md6"}) Write(MdFolder(mdPath) + "/interrupted", "");
  const auto paths = ListOf({"/dev/md5", "/dev/md6"});
  const auto plan = TwoMirrors();
  EXPECT_EQ(space::CreateArrays(ArrayRequest(), *paths, *plan), 0);
  EXPECT_EQ(Created(), (std::vector<std::string>{"/dev/md5 /dev/sda3 /dev/sdb3", "/dev/md6 /dev/sdc3 /dev/sdd3"}));
  EXPECT_EQ(LinesWith("raid info get failed because of interrupt").size(), 2u);
}

TEST_P(Arrays, AnArrayOfTheListIsNeitherBuiltOverNorRemoved) {
  const auto mdadm = ScriptMdadm();
  PutArray("/dev/md6", "1", 2);
  const auto paths = ListOf({"/dev/md5", "/dev/md6"});
  const auto plan = TwoMirrors();
  OLIBCErrSetEx(OLIBC_ERR_NONE, __FILE__, __LINE__);
  EXPECT_EQ(space::CreateArrays(ArrayRequest(), *paths, *plan), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_PRESENT);
  EXPECT_EQ(LinesWith("RAID path /dev/md6 is in use").size(), 1u);
  EXPECT_TRUE(LinesOf(kMdadmCalls).empty());
  EXPECT_TRUE(LinesOf(kRemoved).empty());
  EXPECT_TRUE(Stands("/dev/md6"));
}

TEST_P(Arrays, ABrokenArrayThatWouldNotStopIsRemovedInTheClearUp) {
  const auto mdadm = ScriptMdadm({.state = "inactive"});
  Write(MdFolder("/dev/md5") + "/stuck", "");
  const auto paths = ListOf({"/dev/md5"});
  const Owned<SpacePartitionList> plan(space::PlanToList({{3, 0, {"sda", "sdb"}, false}}));
  EXPECT_EQ(space::CreateArrays(ArrayRequest(), *paths, *plan), -1);
  EXPECT_EQ(LinesWith("Fail to remove RAID [/dev/md5]. (0x").size(), 1u);
  EXPECT_EQ(LinesOf(kRemoved), std::vector<std::string>{"/dev/md5"});
  EXPECT_FALSE(Stands("/dev/md5"));
}

INSTANTIATE_TEST_SUITE_P(Models, Arrays, testing::Values(ArrayCase{"InOrder", false}, ArrayCase{"InParallel", true}),
                         [](const auto& suite) { return std::string(suite.param.name); });

TEST_F(Workers, AnInterruptedReadInTheClearUpIsReadAgain) {
  // In order, md5 is made; then md6 fails, and the next read of md5 is interrupted.
  const auto mdadm = ScriptMdadm({.failing = "/dev/md6", .interruptedOnFailure = "/dev/md5"});
  const auto paths = ListOf({"/dev/md5", "/dev/md6"});
  const auto plan = TwoMirrors();
  EXPECT_EQ(space::CreateArrays(ArrayRequest(), *paths, *plan), -1);
  EXPECT_EQ(LinesWith("raid info get failed because of interrupt").size(), 1u);
  EXPECT_EQ(LinesOf(kRemoved), std::vector<std::string>{"/dev/md5"});
  EXPECT_FALSE(Stands("/dev/md5"));
}

TEST_F(Workers, MdadmIsToldTheResyncChoiceAndRaidQ4MembersWorstFirst) {
  const auto mdadm = ScriptMdadm();
  struct Case {
    uint32_t level;
    uint32_t waitSync;
    bool assumeClean;
    std::string members;
  };
  const Case cases[] = {
      {RAID_LEVEL_RAID1, 0, true, "/dev/sda3 /dev/sdb3 /dev/sdc3"},
      {RAID_LEVEL_RAID1, 1, false, "/dev/sda3 /dev/sdb3 /dev/sdc3"},
      {RAID_LEVEL_RAID5, 1, false, "/dev/sda3 /dev/sdb3 /dev/sdc3"},
      {RAID_LEVEL_RAIDQ4, 1, false, "/dev/sdc3 /dev/sdb3 /dev/sda3"},
  };
  const Owned<SpacePartitionList> plan(space::PlanToList({{3, 0, {"sda", "sdb", "sdc"}, false}}));
  for (const Case& c : cases) {
    // Each case under an md path of its own: the registry keeps the ids that earlier cases took.
    const std::string mdPath = Format("/dev/md%d", 5 + static_cast<int>(&c - cases));
    SpaceCreateInput input = ArrayRequest();
    input.raidLevel = c.level;
    input.blWaitSync = c.waitSync;
    const auto paths = ListOf({mdPath});
    ASSERT_EQ(space::CreateArrays(input, *paths, *plan), 0) << c.level;
    const auto created = CallsStarting("-C " + mdPath + " ");
    ASSERT_EQ(created.size(), 1u) << c.level;
    EXPECT_EQ(created[0].find("--assume-clean") != std::string::npos, c.assumeClean) << created[0];
    EXPECT_TRUE(created[0].ends_with(" " + c.members)) << created[0];
  }
}

TEST(ArrayLevel, HybridTiersTakeTheirLevelFromTheRedundancy) {
  struct Case {
    uint32_t devType;
    uint32_t redundancy;
    int disks;
    std::optional<uint32_t> level;
  };
  const Case cases[] = {
      {SPACE_DEVICE_JVX, 1, 2, RAID_LEVEL_RAID1},          {SPACE_DEVICE_JVX, 1, 3, RAID_LEVEL_RAID5},
      {SPACE_DEVICE_JVX, 0, 2, RAID_LEVEL_RAID1},          {SPACE_DEVICE_JVX, 2, 2, RAID_LEVEL_RAID6},
      {SPACE_DEVICE_JVX, 2, 5, RAID_LEVEL_RAID6},          {SPACE_DEVICE_JVX, 3, 5, std::nullopt},
      {SPACE_DEVICE_RAID_GROUPS, 2, 2, RAID_LEVEL_RAID10},
  };
  for (const Case& c : cases) {
    SpaceCreateInput input{};
    input.devType = c.devType;
    input.redundancy = c.redundancy;
    input.raidLevel = RAID_LEVEL_RAID10;
    EXPECT_EQ(space::ArrayLevel(input, c.disks), c.level) << c.devType << " " << c.redundancy << " " << c.disks;
  }
}

// The small steps.

TEST(BadSectorRemap, OnlyArraysWithoutRedundancyOrWithOneMemberTakeIt) {
  struct Case {
    int32_t raidDisks;
    uint32_t level;
    bool takes;
  };
  const Case cases[] = {
      {2, RAID_LEVEL_RAID0, true},   {3, RAID_LEVEL_LINEAR, true},  {1, RAID_LEVEL_RAID1, true},
      {2, RAID_LEVEL_RAID1, false},  {3, RAID_LEVEL_RAID5, false},  {4, RAID_LEVEL_RAID6, false},
      {4, RAID_LEVEL_RAID10, false}, {3, RAID_LEVEL_RAIDQ4, false}, {1, RAID_LEVEL_LINEAR, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(space::TakesBadSectorRemap(c.raidDisks, c.level), c.takes) << c.raidDisks << " " << c.level;
  }
}

TEST_F(Workers, BadSectorToggleSkipsArraysItCannotReadAndRefusesNoList) {
  Write("/dev/md6", "not an array\n");
  const auto paths = ListOf({"/dev/md5", "/dev/md6"});
  EXPECT_EQ(space::ToggleBadSectorRemap(paths.get(), true), 0);
  EXPECT_EQ(LinesWith("Failed to get RAID info '/dev/md5'").size(), 1u);
  EXPECT_EQ(LinesWith("Failed to get RAID info '/dev/md6'").size(), 1u);
  EXPECT_EQ(space::ToggleBadSectorRemap(nullptr, false), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_BAD_PARAMETER);
}

TEST_F(Workers, BadSectorRemapGoesOnAndOffOnlyForArraysThatTakeIt) {
  // A mirror of one member, a stripe, a linear array and a RAID5; the stripe's first read is interrupted.
  const std::vector<std::pair<std::string, bool>> arrays = {
      {"/dev/md5", true}, {"/dev/md6", true}, {"/dev/md7", true}, {"/dev/md8", false}};
  PutArray("/dev/md5", "1", 1);
  PutArray("/dev/md6", "0", 2);
  PutArray("/dev/md7", "linear", 3);
  PutArray("/dev/md8", "5", 3);
  Write(MdFolder("/dev/md6") + "/interrupted", "");
  for (const auto& [mdPath, takes] : arrays) Write(MdFolder(mdPath) + "/auto_remap", "-");
  const auto paths = ListOf({"/dev/md5", "/dev/md6", "/dev/md7", "/dev/md8"});
  for (const bool on : {true, false}) {
    EXPECT_EQ(space::ToggleBadSectorRemap(paths.get(), on), 0);
    for (const auto& [mdPath, takes] : arrays) {
      EXPECT_EQ(ReadFile(MdFolder(mdPath) + "/auto_remap"), takes ? (on ? "1" : "0") : "-") << mdPath << " " << on;
      EXPECT_EQ(LinesWith(Format("%s bad sector of RAID: %s", on ? "open" : "close", mdPath.c_str())).size(),
                takes ? 1u : 0u)
          << mdPath;
    }
  }
  EXPECT_TRUE(LinesWith("Failed to get RAID info").empty());
}

TEST_F(Workers, DiskCountFitsTheLevelsLimitsCountingDisksThatCanBeRead) {
  FakeDisks disks;
  for (const char* name : {"sda", "sdb", "sdc", "sdd", "sde"}) disks.Add(name, 2097152, {});
  struct Case {
    uint32_t level;
    std::vector<std::string> disks;
    bool fits;
  };
  const Case cases[] = {
      {RAID_LEVEL_RAID5, {"/dev/sda", "/dev/sdb"}, false},
      {RAID_LEVEL_RAID5, {"/dev/sda", "/dev/sdb", "/dev/sdc"}, true},
      {RAID_LEVEL_RAID1, {"/dev/sda", "/dev/sdb", "/dev/sdc", "/dev/sdd"}, true},
      {RAID_LEVEL_RAID1, {"/dev/sda", "/dev/sdb", "/dev/sdc", "/dev/sdd", "/dev/sde"}, false},
      {RAID_LEVEL_RAID6, {"/dev/sda", "/dev/sdb", "/dev/sdc"}, false},
      // A disk that cannot be read does not count.
      {RAID_LEVEL_RAID0, {"/dev/sda", "/dev/sdx"}, false},
      {RAID_LEVEL_LINEAR, {"/dev/sda"}, true},
  };
  for (const Case& c : cases) {
    const auto list = ListOf(c.disks);
    EXPECT_EQ(space::DiskCountFits(c.level, list.get()), c.fits) << c.level << " " << Join(c.disks, ' ');
  }
  EXPECT_FALSE(space::DiskCountFits(RAID_LEVEL_RAID1, nullptr));
}

// What the progress callback was told, copied while the list lived.
struct Report {
  int step;
  std::vector<std::string> devices;
  void* extra;
};
std::vector<Report> gReports;
void Record(AddDiskProgress* progress) {
  gReports.push_back({progress->step, ItemsOf(progress->pslDevices), progress->pExtra});
}

TEST(Progress, TheCallbackIsToldTheStepAndTheDevicesEachOnce) {
  gReports.clear();
  SpaceCreateInput input{};
  input.pfnProgress = Record;
  const auto arrays = ListOf({"/dev/md5", "/dev/md6", "/dev/md5"});
  space::SendProgress(input, SPACE_PROGRESS_FULL_PASS, nullptr, arrays.get());
  space::SendProgress(input, SPACE_PROGRESS_BUILT, "/dev/vg1", nullptr);
  space::SendProgress(input, SPACE_PROGRESS_PARITY_SYNC, "/dev/md6", arrays.get());
  space::SendProgress(input, SPACE_PROGRESS_RAID1_SYNC, nullptr, nullptr);
  ASSERT_EQ(gReports.size(), 4u);
  EXPECT_EQ(gReports[0].step, SPACE_PROGRESS_FULL_PASS);
  EXPECT_EQ(gReports[0].devices, (std::vector<std::string>{"/dev/md5", "/dev/md6"}));
  EXPECT_EQ(gReports[1].step, SPACE_PROGRESS_BUILT);
  EXPECT_EQ(gReports[1].devices, (std::vector<std::string>{"/dev/vg1"}));
  EXPECT_EQ(gReports[2].devices, (std::vector<std::string>{"/dev/md6", "/dev/md5"}));
  EXPECT_TRUE(gReports[3].devices.empty());
  for (const Report& report : gReports) EXPECT_EQ(report.extra, nullptr);

  input.pfnProgress = nullptr;
  space::SendProgress(input, SPACE_PROGRESS_BUILT, "/dev/vg1", nullptr);
  EXPECT_EQ(gReports.size(), 4u);
}

// The full-device pass, against a disk tool that records its arguments and exits with the code in /tmp/orvadd.exit.
// The platform may run its own helper for the appliance's tool: both are scripted alike.

struct DiskTool {
  ScriptedTool appliance;
  ScriptedTool helper;
};

DiskTool ScriptDiskTool() {
  const std::string body = Format("echo \"$*\" >>%s\nexit $(cat /tmp/orvadd.exit 2>/dev/null || echo 0)\n", kToolCalls);
  return {ScriptTool("/bin/orvadd", body), ScriptTool(ORVA_LIBEXECDIR "/orvadd", body)};
}

TEST_F(Workers, FullPassReadsOrZeroesAndAnswersByTheToolsExitCode) {
  const auto tool = ScriptDiskTool();
  EXPECT_EQ(ORVASpaceDD("/dev/md5", 1), 0);
  EXPECT_EQ(ORVASpaceDD("/dev/sda3", 0), 0);
  Write("/tmp/orvadd.exit", "3\n");
  EXPECT_EQ(ORVASpaceDD("/dev/sdb3", 0), -1);
  EXPECT_EQ(LinesOf(kToolCalls), (std::vector<std::string>{"-r /dev/md5", "-w /dev/sda3", "-w /dev/sdb3"}));
  EXPECT_EQ(LinesWith("failed to [/bin/orvadd -w /dev/sdb3], ret = 3").size(), 1u);
  EXPECT_EQ(ORVASpaceDD(nullptr, 1), -1);
  fs::remove("/tmp/orvadd.exit");
}

TEST_F(Workers, FullPassOnARaidModelNeedsItsSystemArrays) {
  // Without readable system arrays there is nothing to wait for, and the pass does not start.
  Write(kModel, "support_raid=\"yes\"\n");
  const auto tool = ScriptDiskTool();
  EXPECT_EQ(ORVASpaceDD("/dev/md5", 1), -1);
  EXPECT_TRUE(LinesOf(kToolCalls).empty());
  EXPECT_EQ(LinesWith("Can not render volume status since System RAID can NOT be open.").size(), 1u);
}

// The variants without md.

TEST_F(Workers, OneBayRecordIsTheFirstDataPartitionOnModelsWithoutRaid) {
  EXPECT_EQ(ORVASpace1bayVolAlloc("/volume1"), nullptr);
  EXPECT_EQ(LinesWith("unable to get data partition").size(), 1u);

  FakeDisks disks;
  disks.Add("sda", 2097152, {});
  Write(kPorts, "sda=internal\n");
  const Owned<SpaceInfo> space(ORVASpace1bayVolAlloc("/volume1"));
  ASSERT_TRUE(space);
  EXPECT_STREQ(space->szPath, "/dev/sda3");
  EXPECT_STREQ(space->szParent, "/dev/sda3");
  EXPECT_STREQ(space->szReference, "/volume1");
  EXPECT_EQ(space->deviceType, SPACE_DEVICE_SINGLE);
  EXPECT_EQ(space->type, SPACE_TYPE_VOLUME);
  EXPECT_EQ(space->containerType, 2u);

  Write(kModel, "support_raid=\"yes\"\n");
  EXPECT_EQ(ORVASpace1bayVolAlloc("/volume1"), nullptr);
  fs::remove(kPorts);
}

TEST_F(Workers, SingleDiskVolumeZeroesItsPartitionWritesTheBlockAndAnswersTheDataDevice) {
  // A disk of layout 8 (partitions 1 and 2) inside the unit of a model without RAID, and its data partition planned.
  FakeDisks disks;
  disks.Add("sda", 24ULL << 21, {{1, 2048, 4980480}, {2, 4982528, 4194304}});
  Write(kPorts, "sda=internal\n");
  const auto tool = ScriptDiskTool();
  gReports.clear();
  const auto members = ListOf({"/dev/sda"});
  SpaceCreateInput input{};
  input.devType = SPACE_DEVICE_SINGLE;
  input.spaceType = SPACE_TYPE_VOLUME;
  input.blWaitSync = 1;
  input.pslDisks = members.get();
  input.pfnProgress = Record;
  CopyText(input.szReferencePath, "/volume1");
  const Owned<SpacePartitionList> plan(space::PlanToList({{3, 1000000, {"/dev/sda"}, false}}));
  std::string path;
  ASSERT_EQ(space::CreateSingleDiskVolume(input, *plan, path), 0);
  EXPECT_EQ(path, "/dev/sda3");
  EXPECT_EQ(LinesOf(kToolCalls), std::vector<std::string>{"-w /dev/sda3"});
  ASSERT_EQ(gReports.size(), 2u);
  EXPECT_EQ(gReports[0].step, SPACE_PROGRESS_FULL_PASS);
  EXPECT_EQ(gReports[0].devices, std::vector<std::string>{"/dev/sda3"});
  EXPECT_EQ(gReports[1].step, SPACE_PROGRESS_BUILT);
  EXPECT_EQ(gReports[1].devices, std::vector<std::string>{"/dev/sda3"});
  const Owned<SpaceBlock> block(ORVASpaceBlockAlloc());
  ASSERT_EQ(ORVASpaceDiskBlockGet("/dev/sda", block.get()), 1);
  EXPECT_STREQ(block->szReference, "/volume1");

  // A failed pass fails the branch before any block is written.
  ASSERT_EQ(ORVASpaceDiskBlockRemove(members.get()), 0);
  Write("/tmp/orvadd.exit", "1\n");
  EXPECT_EQ(space::CreateSingleDiskVolume(input, *plan, path), -1);
  EXPECT_EQ(ORVASpaceDiskBlockGet("/dev/sda", block.get()), 0);
  fs::remove("/tmp/orvadd.exit");
  fs::remove(kPorts);
}

TEST_F(Workers, VirtualMachineCreationRefusesOtherEditionsAndBadRequests) {
  FakeDisks disks{"echo \"$*\" >>/tmp/sfdisk.calls\nexit 1\n"};
  disks.Add("sda", 2097152, {});
  const auto list = ListOf({"/dev/sda"});
  SpaceCreateInput input{};
  input.pslDisks = list.get();
  EXPECT_EQ(ORVASpaceCreateForVKOV(&input), -1);
  EXPECT_FALSE(Exists("/tmp/sfdisk.calls"));

  Write(kModel, "virtual_edition=\"yes\"\n");
  OLIBCErrSetEx(OLIBC_ERR_NONE, __FILE__, __LINE__);
  EXPECT_EQ(ORVASpaceCreateForVKOV(nullptr), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_BAD_PARAMETER);
  input.pslDisks = nullptr;
  EXPECT_EQ(ORVASpaceCreateForVKOV(&input), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_BAD_PARAMETER);
  EXPECT_FALSE(Exists("/tmp/sfdisk.calls"));

  // A reference longer than a space block holds is refused before the disk loses its partitions.
  input.pslDisks = list.get();
  std::memset(input.szReferencePath, 'v', sizeof input.szReferencePath - 1);
  EXPECT_EQ(ORVASpaceCreateForVKOV(&input), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_BAD_PARAMETER);
  EXPECT_FALSE(Exists("/tmp/sfdisk.calls"));
  EXPECT_TRUE(LinesWith("failed to write space block.").empty());
}

}  // namespace
}  // namespace orva::test
