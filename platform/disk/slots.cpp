/*
 * Gives present disks lasting numbers by matching their hardware positions against a text
 * registry. PlaceDisks first parses and plans without a lock, and returns at once when each place
 * is already recorded. Otherwise Record takes the lock, reads the registry again, plans again and
 * replaces the file. ParseSlots and FormatSlots turn lines into records and back, and PlanSlots
 * works on memory alone, which lets it serve the first look, the locked update and the fallback
 * that numbers disks without a registry.
 */
#include "disk/slots.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <iterator>
#include <map>
#include <set>
#include <utility>

#include <orva/platform/disk.h>

#include "base/file.h"
#include "base/log.h"
#include "base/owned.h"
#include "base/syscall.h"
#include "base/text.h"

namespace orva::platform::disk {

namespace {

constexpr const char* kFolder = "/var/lib/orva";
constexpr const char* kRegistry = "/var/lib/orva/disk_slots";
// The registry is replaced by a rename, so writers agree through a file of its own that is never replaced.
constexpr const char* kLock = "/var/lib/orva/disk_slots.lock";
constexpr mode_t kFolderMode = 0755;
constexpr mode_t kFileMode = 0644;

constexpr unsigned int kUnitItself = 0;
constexpr unsigned int kExpansionUnit = 1;

struct ContainerWord {
  std::string_view word;
  int container;
};
// These words are the file format: renaming one makes the lines already written with it
// unparsable, and their places would be numbered anew.
constexpr std::array<ContainerWord, 5> kContainerWords = {{{"internal", ORVA_DISK_CONTAINER_INTERNAL},
                                                           {"eunit", ORVA_DISK_CONTAINER_EUNIT},
                                                           {"external", ORVA_DISK_CONTAINER_EXTERNAL},
                                                           {"cache", ORVA_DISK_CONTAINER_CACHE},
                                                           {"system", ORVA_DISK_CONTAINER_SYSTEM}}};

// A line: container, number, slot, then the position, which takes the rest of the line.
constexpr std::size_t kNumberedFields = 3;

std::optional<int> ContainerOfWord(std::string_view word) {
  for (const auto& entry : kContainerWords) {
    if (entry.word == word) return entry.container;
  }
  return std::nullopt;
}

// Zero is refused because numbers start at 1, and the upper bound is checked before the cast
// narrows the value: 2147483648 yields nothing.
std::optional<int> PositiveInt(std::string_view text) {
  const auto number = ParseInt(text);
  if (!number || *number < 1 || *number > INT32_MAX) return std::nullopt;
  return static_cast<int>(*number);
}

std::optional<SlotRecord> ParseLine(std::string_view line) {
  std::array<std::string_view, kNumberedFields> words;
  for (auto& word : words) {
    line = Trim(line);
    const auto end = line.find_first_of(" \t");
    // A blank must follow each numbered field, so "internal 1 1" stops here at its third field for
    // want of a position.
    if (end == std::string_view::npos) return std::nullopt;
    word = line.substr(0, end);
    line.remove_prefix(end);
  }
  const auto container = ContainerOfWord(words[0]);
  const auto number = PositiveInt(words[1]);
  const auto slot = PositiveInt(words[2]);
  const auto position = TrimLine(line);
  if (!container || !number || !slot || position.empty()) return std::nullopt;
  return SlotRecord{std::string(position), *container, *number, *slot};
}

// The numbers taken so far, for the lowest free one: by container, and slots by unit.
class Taken {
 public:
  // Either clash is enough: with "internal 1 1" taken, "cache 1 1" has a free number but is
  // refused for its slot, since both containers are in unit 0.
  bool Has(const SlotRecord& record) const {
    return numbers_.count({record.container, record.number}) ||
           slots_.count({UnitOfContainer(record.container), record.slot});
  }
  void Add(const SlotRecord& record) {
    numbers_.insert({record.container, record.number});
    slots_.insert({UnitOfContainer(record.container), record.slot});
  }
  int FreeNumber(int container) const { return LowestFree(numbers_, container); }
  int FreeSlot(int container) const { return LowestFree(slots_, UnitOfContainer(container)); }

 private:
  // Gaps are filled first: with 1, 2 and 4 taken the answer is 3. A pulled disk leaves no gap, as
  // its record stays.
  template <class Group>
  static int LowestFree(const std::set<std::pair<Group, int>>& taken, Group group) {
    int free = 1;
    while (taken.count({group, free})) ++free;
    return free;
  }
  std::set<std::pair<int, int>> numbers_;
  std::set<std::pair<unsigned int, int>> slots_;
};

// The registry as it is now: empty when there is none yet, nothing when it is there but cannot be read, since writing
// over it would forget every place in it.
std::optional<std::vector<SlotRecord>> ReadRegistry() {
  const auto text = ReadFile(kRegistry);
  // errno is still that of ReadFile here, so no other call may come between.
  if (!text && errno != ENOENT) return std::nullopt;
  return ParseSlots(text.value_or(""));
}

// The numbers with the new places written down, or nothing when they cannot be.
std::optional<std::vector<Place>> Record(const std::vector<Present>& present) {
  if (!MakeDirectory(kFolder, kFolderMode)) return std::nullopt;
  // Each call opens the lock file anew, and flock belongs to that opening, so threads of one
  // process exclude each other as well as processes do. The lock must be held until the registry
  // is replaced, or two writers could give out the same number.
  const Fd lock(::open(kLock, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, kFileMode));
  if (!lock) return std::nullopt;
  if (RetryOnInterrupt([&] { return ::flock(lock.Get(), LOCK_EX); }) != 0) return std::nullopt;
  // Another process may have recorded places since the first look.
  auto records = ReadRegistry();
  if (!records) return std::nullopt;
  auto plan = PlanSlots(std::move(*records), present);
  // Nothing is written when another process has meanwhile recorded the same places; its numbers
  // are then the ones returned.
  if (plan.changed && !ReplaceFile(kRegistry, FormatSlots(plan.records), kFileMode)) return std::nullopt;
  return std::move(plan.places);
}

}  // namespace

// Internal, external, cache and system disks share unit 0, so their slots run in one sequence
// while their numbers start from 1 in each container.
unsigned int UnitOfContainer(int container) {
  return container == ORVA_DISK_CONTAINER_EUNIT ? kExpansionUnit : kUnitItself;
}

SlotPlan PlanSlots(std::vector<SlotRecord> records, const std::vector<Present>& present) {
  SlotPlan plan;
  Taken taken;
  // The keys view the position strings inside records, which must therefore stay unchanged while
  // the map is in use.
  std::map<std::pair<int, std::string_view>, Place> recorded;
  for (const auto& record : records) {
    taken.Add(record);
    recorded[{record.container, record.position}] = Place{record.number, record.slot};
  }
  // New records wait here because appending to records could reallocate it and leave the map's
  // views dangling.
  std::vector<SlotRecord> added;
  for (const auto& disk : present) {
    if (const auto found = recorded.find({disk.container, disk.position}); found != recorded.end()) {
      plan.places.push_back(found->second);
      continue;
    }
    SlotRecord record{disk.position, disk.container, taken.FreeNumber(disk.container), taken.FreeSlot(disk.container)};
    // Taken at once, so that the next new disk gets other numbers. With internal 1 in slot 1 and
    // cache 1 in slot 2 recorded, two new internal disks get number 2, slot 3 and number 3, slot
    // 4.
    taken.Add(record);
    plan.places.push_back(Place{record.number, record.slot});
    added.push_back(std::move(record));
  }
  plan.changed = !added.empty();
  plan.records = std::move(records);
  std::move(added.begin(), added.end(), std::back_inserter(plan.records));
  return plan;
}

std::vector<SlotRecord> ParseSlots(std::string_view text) {
  std::vector<SlotRecord> records;
  std::set<std::pair<int, std::string>> places;
  Taken taken;
  for (const auto& line : Split(text, '\n')) {
    auto record = ParseLine(line);
    // The first of two conflicting lines wins. The place is inserted last, so a line refused for
    // its numbers does not block a later valid line for the same place.
    if (!record || taken.Has(*record) || !places.insert({record->container, record->position}).second) continue;
    taken.Add(*record);
    records.push_back(std::move(*record));
  }
  return records;
}

std::string FormatSlots(const std::vector<SlotRecord>& records) {
  std::string text;
  for (const auto& record : records) {
    const auto word = WordOfContainer(record.container);
    // The precision is needed because a string_view promises no terminating null.
    text += Format("%.*s %d %d %s\n", static_cast<int>(word.size()), word.data(), record.number, record.slot,
                   record.position.c_str());
  }
  return text;
}

std::vector<Place> PlaceDisks(const std::vector<Present>& present) {
  if (present.empty()) return {};
  if (auto records = ReadRegistry()) {
    auto plan = PlanSlots(std::move(*records), present);
    // The usual case ends here, with no lock taken and nothing written.
    if (!plan.changed) return std::move(plan.places);
  }
  if (auto places = Record(present)) return std::move(*places);
  static std::atomic<bool> warned{false};
  // exchange returns the earlier value, so just one thread logs, once in the life of the process.
  if (!warned.exchange(true)) {
    LOG(LOG_WARNING, "Failed to record the disks' places in %s (%m), so they are numbered in their present order",
        kRegistry);
  }
  // Planned from no records, three internal disks get 1, 2 and 3 in the order given, and these
  // numbers can shift when a disk is pulled.
  return PlanSlots({}, present).places;
}

std::string_view WordOfContainer(int container) {
  for (const auto& entry : kContainerWords) {
    if (entry.container == container) return entry.word;
  }
  return {};
}

}  // namespace orva::platform::disk
