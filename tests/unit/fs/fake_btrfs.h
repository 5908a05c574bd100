// A btrfs that the sandbox lacks, faked on its own files: a subvolume is a folder carrying the attribute
// "user.test.subvol" ("<uuid> <ro|rw> <snapshot|plain>"), so that renames and removals carry it as btrfs would.
// Linked into a test program, it stands in for the volume records of the platform, for the subvolume functions that
// the snapshot count and the deleted-subvolume bookkeeping call, for the flag word, for "/sbin/btrfs subvolume
// delete" run through OLIBCExecv, and for rename, which refuses to move a read-only subvolume into another folder.
#pragma once

#include <set>
#include <string>
#include <vector>

#include <orva/platform/fs.h>

namespace orva::test {

struct FakeVolume {
  std::string mountPath;
  int fsType = ORVA_FS_BTRFS;
  bool mounted = true;
};

struct FakeBtrfs {
  std::vector<FakeVolume> volumes;
  bool enumFails = false;                   // the volume lists are unavailable
  bool listFails = false;                   // the subvolume listing fails (a failed tool)
  std::vector<std::string> pendingDeleted;  // UUIDs that btrfs lists as deleted, not yet cleaned
  std::set<std::string> undeletable;        // UUIDs whose delete fails
  std::set<std::string> unmovable;          // UUIDs whose rename fails
  std::set<std::string> flagsFixed;         // UUIDs whose flag word cannot be written (EPERM)
  int listings = 0;                         // runs of the listing
  std::vector<int> enumKinds;               // the kind of each ORVAMountVolInfoEnum
  std::vector<std::vector<int>> allEnums;   // the arguments of each ORVAMountVolAllEnum
  std::vector<std::string> deleted;         // paths deleted one by one, in order
  std::vector<std::string> deleteRuns;      // command lines of "/sbin/btrfs subvolume delete"
};

// The fake's state; Reset gives a fresh one with "/volume1" as a mounted btrfs volume, its folder made empty.
FakeBtrfs& Btrfs();
void ResetBtrfs();

// Makes a subvolume folder (and the folders above it).
void MakeSubvolume(const std::string& path, const std::string& uuid, bool readOnly = false, bool snapshot = false);
bool IsFakeSubvolume(const std::string& path);
bool IsFakeReadOnly(const std::string& path);

// The stored count of a volume as raw bytes, or "(none)"; and one set by hand.
std::string StoredCountValue(const std::string& volume);
void StoreCountValue(const std::string& volume, const std::string& value);

}  // namespace orva::test
