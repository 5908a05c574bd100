// The appliance's sfdisk command lines, and what each asks of a table, on recorded layouts: layout 8 on an MBR disk
// (partitions 1 and 2, the extended partition 3 over the data area, logical 5 and 6) and a 5 TiB disk.
#include <gtest/gtest.h>

#include "dialect.h"

namespace {

using namespace orva::sfdisk;
using Args = std::vector<std::string_view>;

// The disk has sectors 0 to 19999999, so a partition that takes the rest from sector 9437184 gets
// 20000000 - 9437184 = 10562816 sectors.
constexpr uint64_t kSmallDisk = 20000000;
// Counted in sectors of 512 bytes. The count exceeds what the 32-bit sector fields of an MBR can
// hold, which is what the tests of fresh and old tables on this disk depend on.
constexpr uint64_t kLargeDisk = 10737418240;  // 5 TiB

// The five partitions form one chain, so changing a number here shifts the expectations below.
// 2048 + 4980480 = 4982528 is where partition 2 starts. That one ends before 9176832, and the gap
// of 260352 sectors leads to 9437184, the start of the extended partition.
const Partition kSystem{1, 2048, 4980480, kTypeRaid};
const Partition kSwap{2, 4982528, 4194304, kTypeRaid};
// Ends at 9437184 + 10554688 - 1 = 19991871, short of the disk's last sector. This difference lets
// a test tell "rest of the extended partition" from "rest of the disk".
const Partition kExtended{3, 9437184, 10554688, kTypeExtended};
const Partition kLogical5{5, 9453280, 1000000, kTypeRaid};
// Starts 16096 sectors after the end of partition 5, the same distance that partition 5 keeps from
// the start of the extended one, and ends on the extended partition's last sector: 10469376 +
// 9522496 = 19991872.
const Partition kLogical6{6, 10469376, 9522496, kTypeRaid};

// The table's partitions and the numbers the kernel shows are passed separately, because a plan
// treats them separately: deletes come from the table, drops from the kernel's list. Tests let the
// two disagree on purpose.
Disk Mbr(std::vector<Partition> partitions, std::vector<int> kernel) {
  return {Label::kMbr, kSmallDisk, kSmallDisk - 1, std::move(partitions), std::move(kernel)};
}

// Reports a refusal as a test failure and still returns a default Command, since a fatal gtest
// assertion cannot be used in a function that returns a value. The caller goes on, so later
// expectations may fail as a consequence of the first one.
Command Parsed(const Args& args) {
  auto parsed = ParseCommand(args);
  if (auto* refused = std::get_if<std::string>(&parsed)) ADD_FAILURE() << *refused;
  return std::holds_alternative<Command>(parsed) ? std::get<Command>(parsed) : Command{};
}

// Runs both stages, parsing and planning, and touches no disk: the layout comes in as a value and
// the plan goes out as one. A refusal at either stage fails the test and leaves an empty Plan.
Plan Planned(const Args& args, const Disk& disk) {
  auto planned = PlanCommand(Parsed(args), disk);
  if (auto* refused = std::get_if<std::string>(&planned)) ADD_FAILURE() << *refused;
  return std::holds_alternative<Plan>(planned) ? std::get<Plan>(planned) : Plan{};
}

// Returns the planner's reason, or an empty string when a plan was made, so callers compare with
// "". A command line that cannot be parsed fails the test inside Parsed, which keeps a parser's
// refusal from passing for a planner's.
std::string Refusal(const Args& args, const Disk& disk) {
  auto planned = PlanCommand(Parsed(args), disk);
  return std::holds_alternative<std::string>(planned) ? std::get<std::string>(planned) : std::string();
}

TEST(SfdiskDialect, ReadsEveryCommandLineOfThePartitionCode) {
  // An empty optional differs from a zero: the delete row expects start and size to be 0 because
  // -o0 and -z0 were given, while rows without these options expect nothing.
  struct Case {
    Args args;
    Action action;
    int number;
    std::optional<uint64_t> jump, start, size;
    unsigned type;
    bool extended;
  };
  // -z-1 reads as no size, meaning the rest of the space. Types are hexadecimal, so -tb is 0x0B,
  // and kTypeLinux stands in where no -t is given. The empty argument and -A leave the fields
  // checked here unchanged. A number may be attached or follow as its own argument, as in "-N",
  // "1". -D turns a line with -N into a delete, and -N with a type but no position only sets the
  // type.
  const Case cases[] = {
      {{"-N3", "", "-uS", "-q", "-f", "-j260352", "-z-1", "-tfd", "-F", "/dev/sda"},
       Action::kCreate,
       3,
       260352,
       {},
       {},
       kTypeRaid,
       false},
      {{"-N3", "-A", "-uS", "-q", "-f", "-j260352", "-z-1", "-t83", "-F", "/dev/sda"},
       Action::kCreate,
       3,
       260352,
       {},
       {},
       kTypeLinux,
       false},
      {{"-N1", "-uS", "-q", "-f", "-j2048", "-z4980480", "-tfd", "-F", "/dev/sda"},
       Action::kCreate,
       1,
       2048,
       {},
       4980480,
       kTypeRaid,
       false},
      {{"-N3", "-E", "-uS", "-q", "-f", "-j260352", "-z10554688", "-tf", "-F", "/dev/sda"},
       Action::kCreate,
       3,
       260352,
       {},
       10554688,
       kTypeExtended,
       true},
      {{"-N5", "-uS", "-q", "-f", "-o9453280", "-z-1", "-tfd", "-F", "/dev/sda"},
       Action::kCreate,
       5,
       {},
       9453280,
       {},
       kTypeRaid,
       false},
      {{"-N4", "-q", "-f", "--no-reread", "-o0", "-z0", "-t0", "-F", "-D", "/dev/sda"},
       Action::kDelete,
       4,
       {},
       0,
       0,
       0,
       false},
      {{"-M1", "/dev/sda"}, Action::kFreshTable, 0, {}, {}, {}, kTypeLinux, false},
      {{"-N", "1", "-tb", "/dev/sdq"}, Action::kSetType, 1, {}, {}, {}, 0x0B, false},
      {{"-l", "-uS", "-N3", "/dev/sda"}, Action::kList, 3, {}, {}, {}, kTypeLinux, false},
      {{"-l", "/dev/nvme0n1"}, Action::kList, 0, {}, {}, {}, kTypeLinux, false},
  };
  for (const auto& expected : cases) {
    // Names the command line in the message of a failed expectation, which would otherwise show
    // only the differing field.
    SCOPED_TRACE(::testing::PrintToString(expected.args));
    const Command command = Parsed(expected.args);
    EXPECT_EQ(command.action, expected.action);
    EXPECT_EQ(command.number, expected.number);
    EXPECT_EQ(command.jump, expected.jump);
    EXPECT_EQ(command.start, expected.start);
    EXPECT_EQ(command.size, expected.size);
    EXPECT_EQ(command.type, expected.type);
    EXPECT_EQ(command.extended, expected.extended);
    // The disk is the last argument in each row, so it needs no column of its own.
    EXPECT_EQ(command.disk, expected.args.back());
  }
}

TEST(SfdiskDialect, FastDeleteTakesARangeOrEverything) {
  // Both ends of the range are inclusive and need not exist on the disk: parsing knows no layout,
  // and the planner narrows the range to what is there.
  const Command data = Parsed({"--fast-delete", "3:128", "/dev/sda"});
  EXPECT_EQ(data.action, Action::kFastDelete);
  EXPECT_EQ(std::pair(data.first, data.last), std::pair(3, 128));
  // Here -1 is the value of --fast-delete, not an option, and it widens to the full range of
  // numbers.
  const Command all = Parsed({"--fast-delete", "-1", "/dev/sda"});
  EXPECT_EQ(std::pair(all.first, all.last), std::pair(1, kMaxPartitionNumber));
}

TEST(SfdiskDialect, RefusesWhatItCannotReadRatherThanGuessing) {
  // The rows cover an unknown option, a missing or second disk, a jump together with an absolute
  // start, a reversed range, a range without its colon or left out altogether, numbers just
  // outside 1 to 128, a position without a partition number, values that are no numbers, and no
  // action or two of them.
  const Args refused[] = {
      {"--delete", "/dev/sda"},
      {"-M1"},
      {"-M1", "/dev/sda", "/dev/sdb"},
      {"-N3", "-j1", "-o1", "/dev/sda"},
      {"--fast-delete", "2:1", "/dev/sda"},
      {"--fast-delete", "3", "/dev/sda"},
      {"--fast-delete", "/dev/sda"},
      {"-N0", "-t83", "/dev/sda"},
      {"-N129", "-t83", "/dev/sda"},
      {"-j10", "-z5", "/dev/sda"},
      {"-N1", "-tzz", "-j1", "/dev/sda"},
      {"-N1", "-zfive", "-j1", "/dev/sda"},
      {"/dev/sda"},
      {"-M1", "-l", "/dev/sda"},
  };
  for (const auto& args : refused) {
    SCOPED_TRACE(::testing::PrintToString(args));
    // Calls ParseCommand directly, since Parsed would count the expected refusal as a failure.
    EXPECT_TRUE(std::holds_alternative<std::string>(ParseCommand(args)));
  }
}

TEST(SfdiskDialect, PlacesLayoutPartitionsAfterThePreviousOne) {
  // With no partition to follow, the jump counts from sector 0, so -j2048 gives start 2048. With
  // partition 1 present, -j0 gives the sector right after it, 4982528.
  const Disk fresh = Mbr({}, {});
  EXPECT_EQ(Planned({"-N1", "-j2048", "-z4980480", "-tfd", "/dev/sda"}, fresh).create, kSystem);
  EXPECT_EQ(Planned({"-N2", "-j0", "-z4194304", "-tfd", "/dev/sda"}, Mbr({kSystem}, {1})).create, kSwap);

  const Disk layout = Mbr({kSystem, kSwap}, {1, 2});
  // The previous partition ends before 4982528 + 4194304 = 9176832, and the jump of 260352 leads
  // to 9437184. Without a size the partition runs through the disk's last usable sector.
  const Plan data = Planned({"-N3", "", "-j260352", "-z-1", "-tfd", "/dev/sda"}, layout);
  EXPECT_EQ(data.create, (Partition{3, 9437184, kSmallDisk - 9437184, kTypeRaid}));
  // Number 3 is free both in the table and in the kernel, so there is nothing to remove first.
  EXPECT_TRUE(data.deletes.empty());
  EXPECT_TRUE(data.drops.empty());
  EXPECT_EQ(Planned({"-N3", "-E", "-j260352", "-z10554688", "-tf", "/dev/sda"}, layout).create, kExtended);

  // Logical partitions are placed by absolute start. With -z-1, partition 6 gets 19991872 -
  // 10469376 = 9522496 sectors, although the disk itself goes on to sector 19999999.
  const Disk extended = Mbr({kSystem, kSwap, kExtended}, {1, 2, 3});
  EXPECT_EQ(Planned({"-N5", "-o9453280", "-z1000000", "-tfd", "/dev/sda"}, extended).create, kLogical5);
  // The rest of the disk for a logical partition ends with the extended one.
  EXPECT_EQ(Planned({"-N6", "-o10469376", "-z-1", "-tfd", "/dev/sda"}, Mbr({kSystem, kSwap, kExtended, kLogical5}, {}))
                .create,
            kLogical6);
}

TEST(SfdiskDialect, ReplacesATakenNumberAndDropsItFromTheKernelFirst) {
  // The partition being replaced does not count as the previous one: -j0 puts the new partition 2
  // at 4982528, right behind partition 1, and not behind the old partition 2.
  const Plan plan = Planned({"-N2", "-j0", "-z4194304", "-t82", "/dev/sda"}, Mbr({kSystem, kSwap}, {1, 2}));
  EXPECT_EQ(plan.deletes, std::vector{2});
  EXPECT_EQ(plan.drops, std::vector{2});
  EXPECT_EQ(plan.create, (Partition{2, 4982528, 4194304, kTypeSwap}));

  // Replacing the extended partition takes its logical partitions with it.
  const Plan extended = Planned({"-N3", "-E", "-j260352", "-z10554688", "-tf", "/dev/sda"},
                                Mbr({kSystem, kSwap, kExtended, kLogical5, kLogical6}, {1, 2, 3, 5, 6}));
  // One delete is enough for the table, because logical partitions live inside the extended one.
  // The kernel keeps an entry for each of them, so the drops must name 3, 5 and 6.
  EXPECT_EQ(extended.deletes, std::vector{3});
  EXPECT_EQ(extended.drops, (std::vector{3, 5, 6}));
}

TEST(SfdiskDialect, AKernelPartitionTheTableLacksIsDroppedBeforeItsNumberIsMade) {
  // The table lost partition 3 behind the kernel's back; the kernel keeps its old place and size until it forgets it.
  const Plan plan = Planned({"-N3", "", "-j260352", "-z-1", "-tfd", "/dev/sda"}, Mbr({kSystem, kSwap}, {1, 2, 3}));
  // The table has no partition 3 to delete, so only the kernel's entry has to go. Deriving the
  // drops from the deletes would miss it.
  EXPECT_TRUE(plan.deletes.empty());
  EXPECT_EQ(plan.drops, std::vector{3});
  // Replacing the extended partition while the kernel shows a stale 5 and a stale 3 drops each once.
  const Plan extended =
      Planned({"-N3", "-E", "-j260352", "-z10554688", "-tf", "/dev/sda"}, Mbr({kSystem, kSwap, kExtended}, {1, 3, 5}));
  // Number 3 qualifies twice, as the partition replaced and as one the kernel shows, yet is listed
  // once. Number 5 is only in the kernel's list, and partition 1 stays out because the change does
  // not concern it.
  EXPECT_EQ(extended.drops, (std::vector{3, 5}));
  // The kernel shows an extended partition as its first link only: its start is what tells that it knows it.
  EXPECT_FALSE(SizeShown(kExtended));
  EXPECT_TRUE(SizeShown(kLogical5));
}

TEST(SfdiskDialect, APartitionInUseKeepsTheTableAsItIs) {
  // Partition 1 serves the system array: partx cannot make the kernel forget it, so the change is refused and the
  // partitions it did forget are told of again.
  const Disk disk = Mbr({kSystem, kSwap, kExtended, kLogical5, kLogical6}, {1, 2, 3, 5, 6});
  // What the kernel still shows after the drops were attempted: partition 1 alone refused to go.
  const std::vector<int> afterDrop{1};
  // Deleting the whole range and writing a fresh table both concern each partition the kernel
  // shows, so both are stopped by the same one in use.
  for (const Args& args : {Args{"--fast-delete", "1:128", "/dev/sda"}, Args{"-M1", "/dev/sda"}}) {
    const Plan plan = Planned(args, disk);
    EXPECT_EQ(plan.drops, (std::vector{1, 2, 3, 5, 6}));
    // StillShown keeps the drops that the kernel continues to list, and a non-empty answer means
    // the table must not be changed. Forgotten is the complement, the drops that took effect and
    // have to be undone.
    EXPECT_EQ(StillShown(plan.drops, afterDrop), std::vector{1});
    EXPECT_EQ(Forgotten(plan.drops, afterDrop), (std::vector{2, 3, 5, 6}));
  }
  // A clean of the data area leaves partition 1 out of the drops, so its use does not stand in the way.
  const Plan data = Planned({"--fast-delete", "3:128", "/dev/sda"}, disk);
  // The drops are 3, 5 and 6. Partition 1 is still shown, but only numbers among the drops count.
  EXPECT_TRUE(StillShown(data.drops, afterDrop).empty());
  EXPECT_EQ(Forgotten(data.drops, {1, 2}), (std::vector{3, 5, 6}));
}

TEST(SfdiskDialect, DeletesOnlyExistingNumbersHighestFirst) {
  const Disk disk = Mbr({kSystem, kSwap, kExtended, kLogical5, kLogical6}, {1, 2, 3, 5, 6});
  const Plan data = Planned({"--fast-delete", "3:128", "/dev/sda"}, disk);
  // The order matters: removing logical partition 5 first would renumber 6 to 5, and the next
  // delete would miss its target. Going down also reaches the logical partitions before the
  // extended one that holds them. Number 4 is in the range but not in the table, so it is skipped.
  EXPECT_EQ(data.deletes, (std::vector{6, 5, 3}));
  // Drops go upwards, unlike deletes, since forgetting one number in the kernel does not renumber
  // the others.
  EXPECT_EQ(data.drops, (std::vector{3, 5, 6}));
  // Emptying a range keeps the existing table; a new label is planned only for -M1 or for a disk
  // that has none.
  EXPECT_FALSE(data.freshLabel);
  const Plan system = Planned({"--fast-delete", "1:2", "/dev/sda"}, disk);
  EXPECT_EQ(system.deletes, (std::vector{2, 1}));
  EXPECT_EQ(system.drops, (std::vector{1, 2}));

  // Deleting what is not there is a success with nothing to do, not a refusal, so the same clean
  // can be run again.
  EXPECT_TRUE(Planned({"--fast-delete", "3:128", "/dev/sda"}, Mbr({kSystem, kSwap}, {1, 2})).Empty());
  EXPECT_TRUE(Planned({"-N4", "-q", "-f", "--no-reread", "-o0", "-z0", "-t0", "-F", "-D", "/dev/sda"}, disk).Empty());
  // Deleting logical partition 5 would make 6 the new 5 under whoever uses it.
  EXPECT_NE(Refusal({"-N5", "-o0", "-z0", "-t0", "-D", "/dev/sda"}, disk), "");
  // Partition 6 is the highest logical one, so no other number moves when it goes.
  EXPECT_EQ(Planned({"-N6", "-o0", "-z0", "-t0", "-D", "/dev/sda"}, disk).deletes, std::vector{6});
}

TEST(SfdiskDialect, AFreshTableIsGptBeyondTheReachOfMbr) {
  // The small disk lies within the reach of an MBR, so the fresh table keeps that label.
  EXPECT_EQ(Planned({"-M1", "/dev/sda"}, Mbr({kSystem}, {2, 1})).freshLabel, Label::kMbr);
  // The drops follow the kernel's list, not the table's: partition 2 is dropped though the table
  // holds only partition 1, and the numbers come out sorted.
  EXPECT_EQ(Planned({"-M1", "/dev/sda"}, Mbr({kSystem}, {2, 1})).drops, (std::vector{1, 2}));
  // A blank disk has no label, and its last usable sector is given as 0. A plan for it has to work
  // out the usable end from the label it is about to write.
  const Disk large{Label::kNone, kLargeDisk, 0, {}, {}};
  EXPECT_EQ(Planned({"-M1", "/dev/sda"}, large).freshLabel, Label::kGpt);
  // A partition on a blank disk brings its table along.
  const Plan blank = Planned({"-N1", "-o2048", "-z-1", "-t83", "/dev/sda"}, large);
  EXPECT_EQ(blank.freshLabel, Label::kGpt);
  // The usable area ends at kLargeDisk - kGptFirstLba, leaving room for the backup GPT at the end
  // of the disk. Both ends are inclusive, hence the + 1.
  EXPECT_EQ(blank.create, (Partition{1, 2048, kLargeDisk - kGptFirstLba - 2048 + 1, kTypeLinux}));
  // An old MBR table on a large disk still ends at its reach.
  const Disk oldMbr{Label::kMbr, kLargeDisk, kLargeDisk - 1, {kSystem, kSwap}, {}};
  // The start is 9437184, as on the small disk with the same two partitions, but the end is the
  // last sector an MBR can address and not the end of the disk.
  EXPECT_EQ(Planned({"-N3", "-j260352", "-z-1", "-tfd", "/dev/sda"}, oldMbr).create->size,
            kMbrLastSector - 9437184 + 1);
}

TEST(SfdiskDialect, RefusesTablesItWouldBreak) {
  // Holds the same two partitions as the MBR layout, so the placement arithmetic is equal and the
  // refusals on this disk come from the label or from a missing partition.
  const Disk gpt{Label::kGpt, kLargeDisk, kLargeDisk - kGptFirstLba, {kSystem, kSwap}, {1, 2}};
  const Disk layout = Mbr({kSystem, kSwap}, {1, 2});
  struct Case {
    Args args;
    // A reference is enough even for the last row's temporary Disk: initializing an aggregate with
    // braces extends the temporary's life to that of the array.
    const Disk& disk;
  };
  // Sector 20000000 is the first one past the end of the small disk, so a start there leaves no
  // room even for "the rest". The last row asks for logical partition 7 while 5 is the highest,
  // which would leave a gap at 6.
  const Case cases[] = {
      {{"-N3", "-j260352", "-z-1", "-t7", "/dev/sda"}, gpt},         // GPT has no counterpart of type 7
      {{"-N3", "-E", "-j260352", "-z100", "-tf", "/dev/sda"}, gpt},  // nor extended partitions
      {{"-N3", "-t7", "/dev/sda"}, gpt},
      {{"-N3", "-t83", "/dev/sda"}, layout},                            // no partition 3
      {{"-N5", "-o9453280", "-z100", "-tfd", "/dev/sda"}, layout},      // no extended partition
      {{"-N3", "-o3000", "-z100", "-tfd", "/dev/sda"}, layout},         // inside partition 1
      {{"-N3", "-j260352", "-z20000000", "-tfd", "/dev/sda"}, layout},  // beyond the disk
      {{"-N3", "-o20000000", "-z-1", "-tfd", "/dev/sda"}, layout},
      {{"-N7", "-o19000000", "-z100", "-tfd", "/dev/sda"}, Mbr({kSystem, kSwap, kExtended, kLogical5}, {})},
  };
  for (const auto& [args, disk] : cases) {
    SCOPED_TRACE(::testing::PrintToString(args));
    EXPECT_NE(Refusal(args, disk), "");
  }
  // Setting a type carries the partition's place and size over from the table, so the plan
  // describes the whole partition and not just the new type.
  EXPECT_EQ(Planned({"-N2", "-tfd", "/dev/sda"}, gpt).retype, (Partition{2, 4982528, 4194304, kTypeRaid}));
}

TEST(SfdiskDialect, GptTypesStandForTheLayoutTypesBothWays) {
  for (const unsigned type : {kTypeRaid, kTypeLinux, kTypeSwap}) {
    // Fatal, because the next line dereferences the optional.
    ASSERT_TRUE(GptTypeOf(type));
    EXPECT_EQ(MbrTypeOf(*GptTypeOf(type)), type);
  }
  // Lower case must be read too, so the comparison cannot depend on the spelling of the GUID.
  EXPECT_EQ(MbrTypeOf("a19d880f-05fc-4d3b-a006-743f0f84911e"), kTypeRaid);
  // A GUID without a counterpart gives 0, while the opposite direction answers with an empty
  // optional.
  EXPECT_EQ(MbrTypeOf("C12A7328-F81F-11D2-BA4B-00A0C93EC93B"), 0u);
  EXPECT_FALSE(GptTypeOf(0x07));
}

TEST(SfdiskDialect, ListsPartitionsAsTheLayoutCodeReadsThem) {
  EXPECT_EQ(PartitionPath("/dev/sda", 3), "/dev/sda3");
  // A disk name that ends in a digit gets a "p" before the number; without it, partition 3 would
  // read as nvme0n13.
  EXPECT_EQ(PartitionPath("/dev/nvme0n1", 3), "/dev/nvme0n1p3");
  // The fields are path, start, end, size, type and description, separated by single spaces. The
  // end is inclusive: 2048 + 4980480 - 1 = 4982527. The type is bare hexadecimal without padding,
  // so the extended one below shows as "f".
  EXPECT_EQ(ListLine("/dev/sda", kSystem, "Linux RAID"), "/dev/sda1 2048 4982527 4980480 fd Linux RAID");
  EXPECT_EQ(ListLine("/dev/sdb", kExtended, "W95 Ext'd (LBA)"),
            "/dev/sdb3 9437184 19991871 10554688 f W95 Ext'd (LBA)");
  // Neighbouring numbers merge into inclusive pairs and a lone number becomes a pair with itself:
  // 5, 6 and 7 give {5, 7}, while 9 gives {9, 9}.
  EXPECT_EQ(Ranges({3, 5, 6, 7, 9}), (std::vector<std::pair<int, int>>{{3, 3}, {5, 7}, {9, 9}}));
  EXPECT_TRUE(Ranges({}).empty());
}

}  // namespace
