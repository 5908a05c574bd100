// The walk of the partition filter over answers given here: which entries it examines, what it asks of each disk,
// and what a missing answer does.
#include "ha/partition_filter.h"

#include <map>

#include "unit/util/test_helpers.h"
#include "util/sz_list.h"

namespace orva::test {
namespace {

// Disks by name ("sda"), each with its slot and serial; partitions are "<disk><number>". Every question is counted.
class CountedFacts final : public ha::DiskFacts {
 public:
  struct Disk {
    std::optional<std::string> slot;
    std::optional<std::string> serial;
  };
  explicit CountedFacts(std::map<std::string, Disk> disks) : disks_(std::move(disks)) {}

  std::optional<std::string> DiskOf(const std::string& partition) override {
    asked.push_back("disk " + partition);
    std::string disk = partition.substr(0, partition.find_first_of("0123456789"));
    if (!disks_.contains(disk)) return std::nullopt;
    return disk;
  }
  std::optional<std::string> SlotOf(const std::string& partition) override {
    asked.push_back("slot " + partition);
    return disks_.at(partition.substr(0, partition.find_first_of("0123456789"))).slot;
  }
  std::optional<std::string> SerialOf(const std::string& disk) override {
    asked.push_back("serial " + disk);
    return disks_.at(disk).serial;
  }

  std::vector<std::string> asked;

 private:
  std::map<std::string, Disk> disks_;
};

Owned<OLIBCSzHash> Recorded(const std::vector<std::pair<std::string, std::string>>& pairs) {
  OLIBCSzHash* hash = OLIBCSzHashAlloc(8);
  for (const auto& [slot, serial] : pairs) OLIBCSzHashSetValue(&hash, slot.c_str(), serial.c_str());
  return Owned<OLIBCSzHash>(hash);
}

// sda is the disk recorded for its slot (its record padded with blanks), sdb is another disk than the recorded one,
// sdc sits in a slot without a record.
const std::map<std::string, CountedFacts::Disk> kDisks{
    {"sda", {"0-1", "SA"}}, {"sdb", {"0-2", "SB-NEW"}}, {"sdc", {"0-3", "SC"}}};
const auto kRecorded = std::vector<std::pair<std::string, std::string>>{{"0-1", " SA\t"}, {"0-2", "SB-OLD"}};

TEST(HAPartitionFilter, KeepsThePartitionsOfRecordedDisksAndAsksOfEachDiskOnce) {
  CountedFacts facts(kDisks);
  auto list = ListOf({"sdb9", "sda1", "sda2", "sdc1", "sdb1", "sdb2"});
  const auto recorded = Recorded(kRecorded);
  EXPECT_EQ(ha::FilterPartitions(*list, *recorded, facts), 0);
  // The first entry stays, whatever its disk.
  EXPECT_EQ(ItemsOf(list.get()), (std::vector<std::string>{"sdb9", "sda1", "sda2"}));
  EXPECT_EQ(facts.asked,
            (std::vector<std::string>{"disk sdb2", "slot sdb2", "serial sdb", "disk sdb1", "disk sdc1", "slot sdc1",
                                      "serial sdc", "disk sda2", "slot sda2", "serial sda", "disk sda1"}));
  EXPECT_EQ(LinesWith("0-2 has wrong serial. -SB-OLD-:-SB-NEW-.").size(), 1U);
  EXPECT_EQ(LinesWith("0-3 has wrong serial. --:-SC-.").size(), 1U);
}

TEST(HAPartitionFilter, ExaminesNothingInAListOfOneOrNone) {
  const auto recorded = Recorded(kRecorded);
  for (const std::vector<std::string>& entries : {std::vector<std::string>{}, std::vector<std::string>{"sdb1"}}) {
    CountedFacts facts(kDisks);
    auto list = ListOf(entries);
    EXPECT_EQ(ha::FilterPartitions(*list, *recorded, facts), 0);
    EXPECT_EQ(ItemsOf(list.get()), entries);
    EXPECT_TRUE(facts.asked.empty());
  }
}

// A fact that cannot be had stops the walk; what was removed before stays removed.
TEST(HAPartitionFilter, StopsAtAFactThatCannotBeHad) {
  const struct {
    const char* name;
    CountedFacts::Disk sdd;
    const char* entry;  // the last entry: sdd's, or one of no disk
    const char* line;
  } cases[] = {
      {"no disk", {"0-4", "SD"}, "zz1", "Failed to get dev path: zz1."},
      {"no slot", {std::nullopt, "SD"}, "sdd1", "Failed to get disk loc: sdd1."},
      {"no serial", {"0-4", std::nullopt}, "sdd1", "Failed to get serial: sdd1."},
  };
  const auto recorded = Recorded(kRecorded);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto disks = kDisks;
    disks["sdd"] = c.sdd;
    CountedFacts facts(disks);
    auto list = ListOf({"sda1", "sda2", c.entry, "sdb1"});
    EXPECT_EQ(ha::FilterPartitions(*list, *recorded, facts), -1);
    EXPECT_EQ(ItemsOf(list.get()), (std::vector<std::string>{"sda1", "sda2", c.entry}));
    EXPECT_EQ(LinesWith(c.line).size(), 1U);
    ClearSyslog();
  }
}

}  // namespace
}  // namespace orva::test
