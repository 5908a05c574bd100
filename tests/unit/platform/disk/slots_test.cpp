// The numbers that stay with a disk's place: planned from the registry, and the registry file itself, written in the
// sandbox's own /var.
#include "disk/slots.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <orva/platform/disk.h>

#include "base/file.h"
#include "support/syslog_capture.h"

namespace {

using orva::platform::disk::Place;
using orva::platform::disk::PlanSlots;
using orva::platform::disk::Present;
using orva::platform::disk::SlotRecord;

constexpr int kInternal = ORVA_DISK_CONTAINER_INTERNAL;
constexpr int kExternal = ORVA_DISK_CONTAINER_EXTERNAL;
constexpr int kEunit = ORVA_DISK_CONTAINER_EUNIT;

constexpr const char* kFolder = "/var/lib/orva";
constexpr const char* kRegistry = "/var/lib/orva/disk_slots";

// Places as HardwarePosition gives them: SATA ports 1 to 3, an NVMe namespace, a USB port, a bay of an expansion unit.
const std::string kSata1 = "/sys/devices/pci0000:00/0000:00:04.0/ata1/host*/target*:0:0/*:0:0:0";
const std::string kSata2 = "/sys/devices/pci0000:00/0000:00:04.0/ata2/host*/target*:0:0/*:0:0:0";
const std::string kSata3 = "/sys/devices/pci0000:00/0000:00:04.0/ata3/host*/target*:0:0/*:0:0:0";
const std::string kNvme = "/sys/devices/pci0000:00/0000:00:05.0/nvme/n1";
const std::string kUsb = "/sys/devices/pci0000:00/0000:00:06.0/usb2/2-1/2-1:1.0/host*/target*:0:0/*:0:0:0";
const std::string kBay = "/sys/devices/pci0000:00/0000:00:08.0/host*/port-*:0/end_device-*:0/target*:0:0/*:0:0:0";

const std::vector<Present> kFirstSight = {
    {kSata1, kInternal}, {kSata2, kInternal}, {kSata3, kInternal}, {kUsb, kExternal}, {kBay, kEunit}};

std::vector<SlotRecord> FirstRecords() { return PlanSlots({}, kFirstSight).records; }

TEST(DiskSlots, FirstSightNumbersInTheGivenOrderByContainerAndSlotsByUnit) {
  const auto plan = PlanSlots({}, kFirstSight);
  EXPECT_TRUE(plan.changed);
  EXPECT_EQ(plan.places, (std::vector<Place>{{1, 1}, {2, 2}, {3, 3}, {1, 4}, {1, 1}}));
  ASSERT_EQ(plan.records.size(), kFirstSight.size());
  EXPECT_EQ(plan.records[3], (SlotRecord{kUsb, kExternal, 1, 4}));
}

TEST(DiskSlots, APlaceKeepsItsNumbersAndANewOneTakesTheLowestFree) {
  struct Case {
    const char* what;
    std::vector<Present> present;
    std::vector<Place> places;
    bool changed;
  };
  const Case kCases[] = {
      {"the second disk pulled",
       {{kSata1, kInternal}, {kSata3, kInternal}, {kUsb, kExternal}},
       {{1, 1}, {3, 3}, {1, 4}},
       false},
      {"every disk back, in any order",
       {{kUsb, kExternal}, {kSata3, kInternal}, {kSata1, kInternal}, {kSata2, kInternal}},
       {{1, 4}, {3, 3}, {1, 1}, {2, 2}},
       false},
      {"a new place while the second is pulled",
       {{kSata1, kInternal}, {kSata3, kInternal}, {kNvme, kInternal}},
       {{1, 1}, {3, 3}, {4, 5}},
       true},
      {"the third disk moved outside by the port settings",
       {{kSata1, kInternal}, {kSata2, kInternal}, {kSata3, kExternal}, {kUsb, kExternal}},
       {{1, 1}, {2, 2}, {2, 5}, {1, 4}},
       true},
  };
  const auto first = FirstRecords();
  for (const auto& [what, present, places, changed] : kCases) {
    const auto plan = PlanSlots(first, present);
    EXPECT_EQ(plan.places, places) << what;
    EXPECT_EQ(plan.changed, changed) << what;
    EXPECT_EQ(plan.records.size(), kFirstSight.size() + (changed ? 1 : 0)) << what;
    EXPECT_TRUE(std::equal(first.begin(), first.end(), plan.records.begin())) << what;
  }

  // Gaps, as a hand-edited registry may have: the first free number and slot, not one past the highest.
  const auto plan = PlanSlots({{kSata1, kInternal, 1, 1}, {kSata3, kInternal, 3, 4}}, {{kNvme, kInternal}});
  EXPECT_EQ(plan.places, (std::vector<Place>{{2, 2}}));
}

TEST(DiskSlots, TheRegistryFileRoundTripsAndLeavesOutWhatWouldGiveTwoDisksOneNumber) {
  const auto records = FirstRecords();
  const std::string text = orva::platform::disk::FormatSlots(records);
  EXPECT_EQ(text.substr(0, text.find('\n')), "internal 1 1 " + kSata1);
  EXPECT_EQ(orva::platform::disk::ParseSlots(text), records);

  const auto parsed = orva::platform::disk::ParseSlots(
      "internal 1 1 /a\n"
      "  external\t1  2  /b  \r\n"
      "internal 1 3 /c\n"  // number 1 of the container again
      "external 2 1 /d\n"  // slot 1 of the unit again
      "internal 2 2 /a\n"  // the place again
      "eunit 1 1 /e\n"     // another unit has its own slots
      "attic 3 3 /f\n"     // no such container
      "internal 0 4 /g\n"  // numbers are from 1
      "internal 3 x /h\n"
      "internal 4 4\n"
      "\n");
  EXPECT_EQ(parsed, (std::vector<SlotRecord>{{"/a", kInternal, 1, 1}, {"/b", kExternal, 1, 2}, {"/e", kEunit, 1, 1}}));
}

class DiskRegistry : public testing::Test {
 protected:
  void SetUp() override { Clear(); }
  void TearDown() override { Clear(); }
  static void Clear() { std::filesystem::remove_all(kFolder); }
};

TEST_F(DiskRegistry, RecordsNewPlacesAndKeepsThemForTheNextCaller) {
  EXPECT_EQ(orva::platform::disk::PlaceDisks(kFirstSight), PlanSlots({}, kFirstSight).places);
  struct stat status;
  ASSERT_EQ(stat(kFolder, &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0755u);
  ASSERT_EQ(stat(kRegistry, &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0644u);
  EXPECT_EQ(orva::ReadFile(kRegistry), orva::platform::disk::FormatSlots(FirstRecords()));

  // Pulled, then another disk where the second was: its number, and nobody else's changes.
  const std::vector<Present> later = {{kSata1, kInternal}, {kSata3, kInternal}, {kNvme, kInternal}};
  EXPECT_EQ(orva::platform::disk::PlaceDisks(later), (std::vector<Place>{{1, 1}, {3, 3}, {4, 5}}));
  EXPECT_EQ(orva::platform::disk::PlaceDisks({{kSata2, kInternal}, {kNvme, kInternal}}),
            (std::vector<Place>{{2, 2}, {4, 5}}));
  EXPECT_EQ(orva::platform::disk::ParseSlots(orva::ReadFile(kRegistry).value_or("")).size(), kFirstSight.size() + 1);
}

TEST_F(DiskRegistry, ProcessesThatSeeNewPlacesAtOnceAgree) {
  constexpr int kProcesses = 16;
  // Every child waits at the gate until the parent closes it, so that they all look at once.
  int gate[2];
  ASSERT_EQ(pipe(gate), 0);
  std::vector<pid_t> children;
  for (int i = 0; i < kProcesses; ++i) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(gate[1]);
      char ignored;
      if (read(gate[0], &ignored, 1) != 0) _exit(1);
      const auto places =
          orva::platform::disk::PlaceDisks({{kSata1, kInternal}, {"/own/" + std::to_string(i), kInternal}});
      _exit(places.size() == 2 && places[0] == Place{1, 1} ? 0 : 1);
    }
    children.push_back(child);
  }
  close(gate[0]);
  close(gate[1]);
  for (const pid_t child : children) {
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  // A lost update would leave a place out; ParseSlots would leave out a second disk with one number.
  const auto records = orva::platform::disk::ParseSlots(orva::ReadFile(kRegistry).value_or(""));
  EXPECT_EQ(records.size(), static_cast<std::size_t>(kProcesses + 1));
}

TEST_F(DiskRegistry, WithoutARegistryTheDisksAreNumberedInTheirPresentOrderAndThatIsLoggedOnce) {
  // Something that no folder can be made over, as on a read-only system.
  ASSERT_TRUE(orva::ReplaceFile(kFolder, "not a folder"));
  orva::test::ClearSyslog();
  const std::vector<Present> present = {{kSata2, kInternal}, {kUsb, kExternal}};
  for (int call = 0; call < 2; ++call) {
    EXPECT_EQ(orva::platform::disk::PlaceDisks(present), (std::vector<Place>{{1, 1}, {1, 2}}));
  }
  const auto lines = orva::test::SyslogLines();
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& line) {
                            return line.starts_with("<12>") && line.find(kRegistry) != std::string::npos;
                          }),
            1);
  EXPECT_EQ(orva::ReadFile(kFolder), "not a folder");
}

}  // namespace
