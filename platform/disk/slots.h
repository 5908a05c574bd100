// The numbers that stay with a disk's place: its number in its container and its slot in its unit, recorded for
// every hardware position ever seen in /var/lib/orva/disk_slots, so that a disk pulled, or put into another place,
// changes no other disk's numbers.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orva::platform::disk {

// The unit of a container bit, as DiskGetLocation answers it: 1 for an expansion unit, 0 for the unit itself.
unsigned int UnitOfContainer(int container);

// One place that has held a storage disk of a container.
struct SlotRecord {
  std::string position;  // as HardwarePosition gives it
  int container = 0;     // one ORVA_DISK_CONTAINER_ bit
  int number = 0;        // from 1 among the places of the container
  int slot = 0;          // from 1 among the places of the container's unit
  bool operator==(const SlotRecord&) const = default;
};

// A storage disk that is there now.
struct Present {
  std::string position;
  int container = 0;
};

struct Place {
  int number = 0;
  int slot = 0;
  bool operator==(const Place&) const = default;
};

struct SlotPlan {
  std::vector<SlotRecord> records;  // the registry with the places seen for the first time appended
  std::vector<Place> places;        // one for each present disk, in the same order
  bool changed = false;             // whether a place was new
};

// The word of a container bit in the registry ("internal", "eunit", "external", "cache", "system"); empty for none.
std::string_view WordOfContainer(int container);

// The numbers of the present disks, given in the order of ComesBefore. A recorded place keeps its numbers; a new one
// takes the lowest number that no place of its container has, and the lowest slot that no place of its unit has.
// A place is a position within a container, so that a disk moved to another container by the port settings takes
// numbers there and finds its old ones when it is moved back. Each position is given once.
SlotPlan PlanSlots(std::vector<SlotRecord> records, const std::vector<Present>& present);

// The registry file: one line per place, "<container> <number> <slot> <position>", the container as a word
// ("internal", "eunit", "external", "cache", "system"). A line that does not parse, or that repeats a place, a number
// of its container or a slot of its unit, is left out, so that a hand-edited file never gives two disks one number.
std::vector<SlotRecord> ParseSlots(std::string_view text);
std::string FormatSlots(const std::vector<SlotRecord>& records);

// The numbers of the present disks from the registry, recording the new places under the registry's own lock. When
// the registry cannot be read or written (a read-only system), the disks are numbered in their present order, and
// that is logged once.
std::vector<Place> PlaceDisks(const std::vector<Present>& present);

}  // namespace orva::platform::disk
