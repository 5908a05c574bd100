// The appliance's sfdisk on libfdisk: takes positions in sectors, writes the table in one step and tells the kernel
// of each change with partx, which works beside partitions in use (a re-read of the whole table does not). Exit 0 on
// success; 1 with a message on standard error.
#include <libfdisk/libfdisk.h>
#include <stdio.h>
#include <sys/file.h>

#include <algorithm>
#include <memory>
#include <string>

#include <orva/platform/process.h>

#include "base/file.h"
#include "base/syscall.h"
#include "base/text.h"
#include "dialect.h"

namespace {

using namespace orva::sfdisk;

constexpr int kExitFailure = 1;
constexpr const char* kPartx = "/usr/bin/partx";
constexpr const char* kUdevadm = "/usr/bin/udevadm";

struct ContextFree {
  void operator()(fdisk_context* context) const { fdisk_unref_context(context); }
};
struct TableFree {
  void operator()(fdisk_table* table) const { fdisk_unref_table(table); }
};
struct PartitionFree {
  void operator()(fdisk_partition* partition) const { fdisk_unref_partition(partition); }
};
struct IterFree {
  void operator()(fdisk_iter* iter) const { fdisk_free_iter(iter); }
};
struct TypeFree {
  void operator()(fdisk_parttype* type) const { fdisk_unref_parttype(type); }
};
struct ScriptFree {
  void operator()(fdisk_script* script) const { fdisk_unref_script(script); }
};
using Context = std::unique_ptr<fdisk_context, ContextFree>;

// The failure of a step, to standard error.
int Fail(const std::string& message) {
  fprintf(stderr, "sfdisk: %s\n", message.c_str());
  return kExitFailure;
}

std::string KernelName(std::string_view path) {
  const auto slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// The partitions of a disk that the kernel shows in sysfs.
std::vector<int> KernelNumbers(const std::string& disk) {
  const std::string folder = "/sys/class/block/" + KernelName(disk);
  std::vector<int> numbers;
  for (const auto& entry : orva::EntriesOf(folder)) {
    const auto text = orva::ReadFile(orva::PathIn(folder, entry) + "/partition");
    if (const auto number = text ? orva::ParseInt(orva::TrimLine(*text)) : std::nullopt) {
      numbers.push_back(static_cast<int>(*number));
    }
  }
  std::ranges::sort(numbers);
  return numbers;
}

// A sysfs number of a partition, if the kernel shows the partition: "start" or "size", in sectors.
std::optional<uint64_t> KernelValue(const std::string& disk, int number, const char* name) {
  const auto text = orva::ReadFile("/sys/class/block/" + KernelName(PartitionPath(disk, number)) + "/" + name);
  return text ? orva::ParseUnsigned(orva::TrimLine(*text)) : std::nullopt;
}

bool Partx(const char* action, const std::string& disk, std::pair<int, int> range) {
  const std::string numbers = std::to_string(range.first) + ":" + std::to_string(range.second);
  return OLIBCExecl(kPartx, OLIBC_EXEC_QUIET_STDOUT, action, "--nr", numbers.c_str(), disk.c_str(), nullptr) == 0;
}

// Tells the kernel again of partitions that a failed step made it forget; the table still holds them.
void AddBack(const std::string& disk, const std::vector<int>& dropped) {
  for (const int number : Forgotten(dropped, KernelNumbers(disk))) Partx("-a", disk, {number, number});
}

// Has the kernel forget partitions before the table changes under them; refused (and undone) while one is in use.
bool Drop(const std::string& disk, const std::vector<int>& numbers) {
  bool dropped = true;
  for (const auto& range : Ranges(numbers)) dropped = Partx("-d", disk, range) && dropped;
  if (dropped && StillShown(numbers, KernelNumbers(disk)).empty()) return true;
  AddBack(disk, numbers);
  return false;
}

// Whether the kernel shows a partition where the table puts it.
bool KernelShows(const std::string& disk, const Partition& made) {
  const bool placed = KernelValue(disk, made.number, "start") == made.start;
  return placed && (!SizeShown(made) || KernelValue(disk, made.number, "size") == made.size);
}

// Tells the kernel of a new partition, and answers whether it now shows that number at that start and size. udev may
// re-read a table that nobody uses once it is written, racing partx; whichever wins, the kernel's view is what counts.
bool Announce(const std::string& disk, const Partition& made) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (KernelShows(disk, made)) return true;
    if (attempt && orva::Exists(kUdevadm)) OLIBCExecl(kUdevadm, OLIBC_EXEC_STORAGE, "settle", nullptr);
    Partx("-a", disk, {made.number, made.number});
  }
  return KernelShows(disk, made);
}

Label LabelOf(fdisk_context* context) {
  if (!fdisk_has_label(context)) return Label::kNone;
  if (fdisk_is_label(context, DOS)) return Label::kMbr;
  if (fdisk_is_label(context, GPT)) return Label::kGpt;
  return Label::kNone;
}

std::string TypeName(const Partition& partition, fdisk_partition* entry) {
  fdisk_parttype* type = fdisk_partition_get_type(entry);
  const char* name = type ? fdisk_parttype_get_name(type) : nullptr;
  return name ? name : std::to_string(partition.type);
}

struct Read {
  Disk disk;
  std::vector<std::string> typeNames;  // beside disk.partitions
};

std::optional<Read> ReadDisk(fdisk_context* context, const std::string& path) {
  Read read;
  read.disk.label = LabelOf(context);
  read.disk.sectors = fdisk_get_nsectors(context);
  read.disk.lastUsable = fdisk_get_last_lba(context);
  read.disk.kernelNumbers = KernelNumbers(path);
  if (read.disk.label == Label::kNone) return read;
  fdisk_table* raw = nullptr;
  if (fdisk_get_partitions(context, &raw) != 0) return std::nullopt;
  const std::unique_ptr<fdisk_table, TableFree> table(raw);
  const std::unique_ptr<fdisk_iter, IterFree> iter(fdisk_new_iter(FDISK_ITER_FORWARD));
  fdisk_partition* entry = nullptr;
  while (fdisk_table_next_partition(table.get(), iter.get(), &entry) == 0) {
    if (!fdisk_partition_is_used(entry) || !fdisk_partition_has_partno(entry)) continue;
    Partition partition{.number = static_cast<int>(fdisk_partition_get_partno(entry)) + 1,
                        .start = fdisk_partition_get_start(entry),
                        .size = fdisk_partition_get_size(entry)};
    if (fdisk_parttype* type = fdisk_partition_get_type(entry)) {
      partition.type = read.disk.label == Label::kGpt ? MbrTypeOf(fdisk_parttype_get_string(type) ?: "")
                                                      : fdisk_parttype_get_code(type);
    }
    read.typeNames.push_back(TypeName(partition, entry));
    read.disk.partitions.push_back(partition);
  }
  return read;
}

std::unique_ptr<fdisk_parttype, TypeFree> TypeFor(fdisk_context* context, Label label, unsigned type) {
  fdisk_label* current = fdisk_get_label(context, nullptr);
  if (label == Label::kGpt) {
    const std::string guid(GptTypeOf(type).value_or(""));
    return std::unique_ptr<fdisk_parttype, TypeFree>(fdisk_label_get_parttype_from_string(current, guid.c_str()));
  }
  return std::unique_ptr<fdisk_parttype, TypeFree>(fdisk_label_get_parttype_from_code(current, type));
}

int List(const Command& command) {
  const Context context(fdisk_new_context());
  if (!context || fdisk_assign_device(context.get(), command.disk.c_str(), 1) != 0) {
    return Fail("cannot open " + command.disk);
  }
  const auto read = ReadDisk(context.get(), command.disk);
  if (!read) return Fail("cannot read the table of " + command.disk);
  if (!command.number)
    printf("Disk %s: %llu sectors\n", command.disk.c_str(), static_cast<unsigned long long>(read->disk.sectors));
  bool found = false;
  for (size_t index = 0; index < read->disk.partitions.size(); ++index) {
    const Partition& partition = read->disk.partitions[index];
    if (command.number && partition.number != command.number) continue;
    printf("%s\n", ListLine(command.disk, partition, read->typeNames[index]).c_str());
    found = true;
  }
  if (command.number && !found)
    return Fail(orva::Format("no partition %d on %s", command.number, command.disk.c_str()));
  return 0;
}

// Makes the plan's changes in libfdisk's copy of the table; nothing is on the disk yet.
std::optional<std::string> Stage(fdisk_context* context, const Plan& plan) {
  if (plan.freshLabel) {
    const bool gpt = *plan.freshLabel == Label::kGpt;
    // A fresh GPT table starts its usable area right after the entries, not at libfdisk's alignment grain.
    const std::unique_ptr<fdisk_script, ScriptFree> script(gpt ? fdisk_new_script(context) : nullptr);
    const std::string firstLba = std::to_string(kGptFirstLba);
    if (gpt && (!script || fdisk_script_set_header(script.get(), "first-lba", firstLba.c_str()) != 0 ||
                fdisk_set_script(context, script.get()) != 0)) {
      return std::string("cannot make a fresh table");
    }
    if (gpt) fdisk_set_first_lba(context, kGptFirstLba);
    const int made = fdisk_create_disklabel(context, gpt ? "gpt" : "dos");
    if (gpt) fdisk_set_script(context, nullptr);
    if (made != 0) return std::string("cannot make a fresh table");
  }
  for (const int number : plan.deletes) {
    if (fdisk_delete_partition(context, number - 1) != 0) return orva::Format("cannot delete partition %d", number);
  }
  const Label label = LabelOf(context);
  if (plan.create) {
    const Partition& made = *plan.create;
    const std::unique_ptr<fdisk_partition, PartitionFree> entry(fdisk_new_partition());
    const auto type = TypeFor(context, label, made.type);
    if (!entry || !type) return orva::Format("type %x is not known", made.type);
    // Old layouts start at sector 63 or 256, before libfdisk's alignment grain; the label's own limits still hold.
    if (made.start < fdisk_get_first_lba(context)) fdisk_set_first_lba(context, made.start);
    fdisk_partition_set_partno(entry.get(), made.number - 1);
    fdisk_partition_set_start(entry.get(), made.start);
    fdisk_partition_set_size(entry.get(), made.size);
    fdisk_partition_size_explicit(entry.get(), 1);
    fdisk_partition_set_type(entry.get(), type.get());
    if (fdisk_add_partition(context, entry.get(), nullptr) != 0) {
      return orva::Format("cannot add partition %d", made.number);
    }
  }
  if (plan.retype) {
    const auto type = TypeFor(context, label, plan.retype->type);
    if (!type || fdisk_set_partition_type(context, plan.retype->number - 1, type.get()) != 0) {
      return orva::Format("cannot set the type of partition %d", plan.retype->number);
    }
  }
  return std::nullopt;
}

// Libfdisk moves starts and ends to its grain; the dialect's positions are exact, so what it made is checked.
std::optional<std::string> Verify(fdisk_context* context, const Plan& plan, const std::string& path) {
  if (!plan.create) return std::nullopt;
  const auto read = ReadDisk(context, path);
  const Partition* found = nullptr;
  if (read) {
    const auto entry = std::ranges::find(read->disk.partitions, plan.create->number, &Partition::number);
    if (entry != read->disk.partitions.end()) found = &*entry;
  }
  if (!found || found->start != plan.create->start || found->size != plan.create->size) {
    return orva::Format("partition %d would not be at %llu, %llu sectors", plan.create->number,
                        static_cast<unsigned long long>(plan.create->start),
                        static_cast<unsigned long long>(plan.create->size));
  }
  return std::nullopt;
}

int Change(const Command& command) {
  const Context context(fdisk_new_context());
  if (!context) return Fail("out of memory");
  fdisk_disable_dialogs(context.get(), 1);
  if (fdisk_assign_device(context.get(), command.disk.c_str(), 0) != 0) return Fail("cannot open " + command.disk);
  // udev leaves a disk alone while its whole-disk device is locked, so it neither probes nor re-reads it mid-change.
  if (orva::RetryOnInterrupt([&] { return ::flock(fdisk_get_devfd(context.get()), LOCK_EX); }) != 0) {
    return Fail("cannot lock " + command.disk);
  }
  if (fdisk_get_sector_size(context.get()) != kSectorBytes) return Fail(command.disk + " has no 512-byte sectors");
  const auto read = ReadDisk(context.get(), command.disk);
  if (!read) return Fail("cannot read the table of " + command.disk);
  const auto planned = PlanCommand(command, read->disk);
  if (const auto* refused = std::get_if<std::string>(&planned)) return Fail(*refused);
  const Plan& plan = std::get<Plan>(planned);
  if (plan.Empty()) return 0;

  if (!Drop(command.disk, plan.drops))
    return Fail("a partition of " + command.disk + " is in use; the table is unchanged");
  if (auto refused = Stage(context.get(), plan); refused || (refused = Verify(context.get(), plan, command.disk))) {
    AddBack(command.disk, plan.drops);
    return Fail(*refused + "; the table is unchanged");
  }
  if (fdisk_write_disklabel(context.get()) != 0) {
    AddBack(command.disk, plan.drops);
    return Fail("cannot write the table of " + command.disk);
  }
  // No re-read of the whole table: it is refused while any partition of the disk is in use.
  constexpr int kNoSync = 1;
  if (fdisk_deassign_device(context.get(), kNoSync) != 0) return Fail("cannot close " + command.disk);
  if (plan.create && !Announce(command.disk, *plan.create)) {
    return Fail(orva::Format("the kernel does not show partition %d of %s at sector %llu, %llu sectors",
                             plan.create->number, command.disk.c_str(),
                             static_cast<unsigned long long>(plan.create->start),
                             static_cast<unsigned long long>(plan.create->size)));
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) try {
  const std::vector<std::string_view> arguments(argv + 1, argv + argc);
  const auto parsed = ParseCommand(arguments);
  if (const auto* refused = std::get_if<std::string>(&parsed)) return Fail(*refused);
  const Command& command = std::get<Command>(parsed);
  fdisk_init_debug(0);
  return command.action == Action::kList ? List(command) : Change(command);
} catch (const std::bad_alloc&) {
  return Fail("out of memory");
} catch (const std::exception& error) {
  return Fail(error.what());
}
