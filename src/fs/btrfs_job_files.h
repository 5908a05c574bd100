// What the scrub and the defragmentation of a btrfs volume share: the check of the volume, the names of their
// key=value progress and pid files, reading those keys back and removing the files, and the event-log entries that
// name the volume.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace orva::btrfs {

// Progress and pid files: each name is the base, a dot and the file-system UUID.
constexpr const char* kScrubProgressFile = "/tmp/.btrfs_scrub.progress";
constexpr const char* kScrubTotalFile = "/tmp/.btrfs_scrub_total.progress";
constexpr const char* kDefragProgressFile = "/tmp/.btrfs_defrag.progress";
constexpr const char* kDefragTotalFile = "/tmp/.btrfs_defrag_total.progress";
constexpr const char* kDefragWorkerPidFile = "/run/btrfs_defrag.pid";
constexpr const char* kDefragCounterPidFile = "/run/btrfs_defrag_count_total.pid";

constexpr const char* kStatusKey = "status";
constexpr const char* kPidKey = "pid";
constexpr const char* kStatusRunning = "running";
constexpr const char* kStatusAborted = "aborted";
constexpr const char* kStatusFinished = "finished";

// The event-log entries of the two jobs.
enum BtrfsJobEvent : unsigned int {
  BTRFS_EVENT_SCRUB_STARTING = 0x13000070,
  BTRFS_EVENT_SCRUB_STOPPED = 0x13000071,
  BTRFS_EVENT_SCRUB_FINISHED = 0x13000072,
  BTRFS_EVENT_DEFRAG_BEGINS = 0x13000073,
  BTRFS_EVENT_DEFRAG_CANCELLED = 0x13000074,
  BTRFS_EVENT_DEFRAG_ENDED = 0x13000075,
  BTRFS_EVENT_DEFRAG_NO_SPACE = 0x13000103,
};

// "<base>.<uuid>".
std::string JobFile(const char* base, const std::string& uuid);

// Whether a path is the mount point of a btrfs volume: 0x0D00 for none, 0xD900 for another file system (logged).
bool IsBtrfsVolume(const char* volumePath);

// The file-system UUID of a volume, or nothing.
std::optional<std::string> VolumeUuid(const char* volumePath);

// The UUID of a path that is a btrfs volume (checked as above), or nothing; a UUID that cannot be read is logged as
// the failure text followed by the path ("Fail to get uuid of" gives "Fail to get uuid of /volume1").
std::optional<std::string> JobUuid(const char* volumePath, const char* failure);

// The value of a key of a key=value file; nothing when the file, the key or the value cannot be had.
std::optional<std::string> KeyOf(const std::string& file, const char* key);
// A key's value as a whole decimal number.
std::optional<uint64_t> CountOf(const std::string& file, const char* key);

// Removes a file; one that is not there is no failure, any other failure is logged.
void RemoveFile(const std::string& path);

// What a status word says of a job: 1 running, 0 ended (aborted or finished), -1 any other word.
int JobStateOf(const std::string& status);

// The display name of a volume ("Volume <N>"), or what of it could be had: empty when nothing.
std::string DisplayNameOf(const char* volumePath);

// Writes an entry of the event log with the volume's display name and an optional second text; a failure is logged.
void WriteEvent(int level, unsigned int event, const std::string& name, const char* detail = nullptr);

}  // namespace orva::btrfs
