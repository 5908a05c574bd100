// Decisions of array creation, assembly and member operations, as pure functions over values: the mdadm argument
// lists, the size rules, which marker files count, which members may be wiped, whether a disk may be taken out.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <orva/storage/raid.h>

namespace orva::raid {

using Args = std::vector<std::string>;

inline constexpr const char* kMdadm = "/sbin/mdadm";
inline constexpr uint64_t kKiB = 1024;
inline constexpr uint64_t kSectorBytes = 512;
// A cap of N in /tmp/volume.<N> is N GiB per member.
inline constexpr uint64_t kKiBPerGiB = 1048576;
// Members must give an array more than this many KiB each before it counts as growable.
inline constexpr uint64_t kGrowSlackKiB = 2048;
// Room a partition must have beyond the member size to be added; bytes, not sectors.
inline constexpr uint64_t kRobustSlackBytes = 256;
// The states of a member that still works for its array: it holds a slot or stands by for one.
inline constexpr uint32_t kHoldsSlot = RAID_DISK_IN_SYNC | RAID_DISK_REBUILDING | RAID_DISK_HOT_SPARE;

struct CreateRequest {
  std::string mdPath;
  int32_t major = 1;
  int32_t minor = 2;
  uint32_t level = 0;
  int32_t spares = 0;
  int32_t raidDevices = 0;
  std::optional<uint64_t> sizeKiB;  // "-z"; none lets mdadm take the smallest member
  // "--data-offset=<N>K": where the data starts on each member; none lets mdadm (or the platform) choose.
  std::optional<uint64_t> dataOffsetKiB;
  std::vector<std::string> members;
  bool resync = true;
  bool noSyncMarker = false;  // /tmp/no_sync counts
};

struct CreatePlan {
  Args args;  // without the program
  bool setAllowRMW = false;
  bool noSyncMode = false;
};

// Room of a logged command line: the whole line, that of an array's creation, that of its assembly.
inline constexpr std::size_t kWholeLine = std::string::npos;
inline constexpr std::size_t kCreateLineRoom = 8191;
inline constexpr std::size_t kAssembleLineRoom = 2047;

// The command line as logged: the program and the arguments joined by blanks, cut to room characters.
std::string CommandLine(const char* program, const Args& args, std::size_t room = kWholeLine);

// The mdadm -C argument list, or nothing for bad arguments (spares below 0 or not below the member count, raid
// devices below 1 or below the members that are not spares, a level mask that names no single level).
std::optional<CreatePlan> PlanCreate(const CreateRequest& request);

// The "-z" size in KiB of a new array: the given bytes in KiB; with none given, the cap when there is one and it is
// not above the smallest member (sectors halved, members of unknown size passed over); otherwise none.
std::optional<uint64_t> CreateSizeKiB(uint64_t sizeBytes, std::optional<uint64_t> capKiB,
                                      const std::vector<std::optional<uint64_t>>& memberSectors);

struct AssembleRequest {
  std::string mdPath;
  std::string uuid;  // empty for none
  bool force = false;
  bool invalidBackup = false;
  std::vector<std::string> members;
  int32_t layout = 0;
  std::string backupFile;  // empty for none
};

// The mdadm -A argument list, without the program.
Args AssembleArgs(const AssembleRequest& request);

// The newest reshape backup file of an array among the names of the backup folder: the last "<md name>_*" in name
// order; empty when none.
std::string NewestBackup(std::vector<std::string> names, std::string_view mdName);

// Whether a marker file in a folder that any user may write into can be trusted: a regular file, not a link, owned
// by root or by the calling user.
bool TrustedMarker(mode_t mode, uid_t owner, uid_t caller);

// The cap N of a marker name "volume.<N>" with a decimal N, or nothing.
std::optional<uint64_t> VolumeMarkerGiB(std::string_view name);

// Whether a failed creation may wipe a member: only when its superblock now names an array that it did not name
// before (a new or changed UUID). An unknown earlier state never allows it.
struct MemberSuperblock {
  bool known = false;  // false when the superblock could not be read
  std::string uuid;    // empty when there is none
};
bool WrittenByThisCreate(const MemberSuperblock& before, const MemberSuperblock& after);

// How far a redundant array's members can grow: the target KiB when it is above current + 2048 KiB, else nothing.
std::optional<uint64_t> GrowTargetKiB(uint32_t level, uint64_t currentKiB, std::optional<uint64_t> smallestKiB,
                                      std::optional<uint64_t> capKiB);

// Whether a grow to sizeKiB per member must be refused because it would shrink the array under its data: a non-zero
// size below the current member size (0 asks for the most the members give).
bool ShrinkRefused(uint64_t sizeKiB, uint64_t currentKiB);

// The fewest sectors a partition needs to be added to an array whose members hold that many bytes.
uint64_t RobustMinimumSectors(uint64_t memberBytes);

// Whether a member that was failed has been let go by the kernel: absent, or neither in sync, rebuilding nor spare
// and in no slot.
bool MemberReleased(const RAIDDisk* members, std::string_view partition);

// The kernel name of a disk path "/dev/<name>", or nothing when the path has another form: no "/dev/" in front, a
// further "/", or a name that is empty, "." or "..".
std::optional<std::string> DiskNameOf(std::string_view path);

// Whether an array can lose its member on a disk being deactivated; the refusal's log text when it cannot.
struct Verdict {
  bool safe = false;
  const char* why = nullptr;
};
Verdict DeactivationVerdict(const RAIDInfo& info, const RAIDDisk& member);

// The "missing" slots of a parity array: raid disks less the members in sync other than the one given.
int MissingWithout(const RAIDInfo& info, const RAIDDisk& member);

}  // namespace orva::raid
