// Array UUIDs, the UUID hash of the partitions, wiping an array's members by UUID, and the RAID table.
#include <string>
#include <vector>

#include <orva/platform/disk.h>
#include <orva/platform/files.h>
#include <orva/storage/raid_array.h>
#include <orva/storage/raid_superblock.h>

#include "base/file.h"
#include "base/list.h"
#include "base/log.h"
#include "base/no_memory.h"
#include "base/owned.h"
#include "base/text.h"
#include "base/umask_scope.h"
#include "raid/superblock_codec.h"
#include "raid/superblock_store.h"

namespace {

constexpr const char* kRunFolder = "/run/orvastorage";
constexpr mode_t kRunFolderMode = 0755;

// Shared body of the two public getters, which differ only in the superblock reader they pass.
// Returns 1 with the UUID in szBuffer, 0 when RAIDInfoGet finds no array and -1 on failure; the
// buffer is written only in the first case.
int UUIDGet(const char* szMdPath, char* szBuffer, size_t cbBuffer, const orva::raid::SuperblockReader& read) {
  if (!szMdPath || !szBuffer || cbBuffer < 1) return FAIL_SILENT(OLIBC_ERR_BAD_PARAMETER);
  orva::Owned<RAIDInfo> info;
  const int exists = RAIDInfoGet(szMdPath, Out(info));
  if (exists < 0) return FAIL("Failed to get RAID info [%s], ret = %d", szMdPath, exists);
  if (exists == 0) return 0;
  std::string uuid;
  if (orva::raid::UUIDOfMembers(*info, read, uuid) < 0) return -1;
  orva::raid::CopyCut(szBuffer, cbBuffer, uuid);
  return 1;
}

}  // namespace

// Success is 1, so a caller has to compare with 1: a test for a negative result would accept the 0
// that leaves the buffer unwritten.
int RAIDUUIDGet(const char* szMdPath, char* szBuffer, size_t cbBuffer) try {
  return UUIDGet(szMdPath, szBuffer, cbBuffer, RAIDSBGet);
}
CATCH_NO_MEMORY(-1)

int RAIDUUIDGetByCache(const char* szMdPath, char* szBuffer, size_t cbBuffer) try {
  return UUIDGet(szMdPath, szBuffer, cbBuffer, RAIDSBCacheGet);
}
CATCH_NO_MEMORY(-1)

int RAIDTableUUIDGetByPath(const char* szMdPath, char* szBuffer, size_t cbBuffer) {
  if (!szMdPath || !szBuffer) return FAIL_SILENT(OLIBC_ERR_BAD_PARAMETER);
  // Looks the path up in the saved table without opening the array. A missing entry is an error
  // here, and success is 0, unlike the 1 of RAIDUUIDGet.
  if (OLIBCFileGetSectionValue(orva::raid::kRaidTable, orva::raid::kMappingSection, szMdPath, szBuffer, cbBuffer) < 1) {
    return FAIL("Failed to get RAID [%s] UUID from raid table" ERRSLOT_FMT, szMdPath, ERRSLOT);
  }
  return 0;
}

// Fills the caller's hash with partition paths as keys and UUIDs as values, the direction in which
// RAIDSBCleanByUUIDUsingHash reads it.
int RAIDUUIDHashGet(OLIBCSzHash* pHash) try {
  if (!pHash) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  const auto partitions = orva::raid::ListPartitions();
  if (!partitions) return FAIL("Failed to enum partition path");
  orva::raid::HashOfPartitions(*partitions, pHash);
  return 0;
}
CATCH_NO_MEMORY(-1)

int RAIDSBCleanByUUID(const RAIDInfo* pInfo, const char* szUUID) {
  return RAIDSBCleanByUUIDUsingHash(pInfo, szUUID, nullptr);
}

// The partitions to wipe come from the hash and not from the member list of pInfo, which is only
// checked for null. A partition with a matching UUID is wiped even if the array doesn't list it at
// the moment.
int RAIDSBCleanByUUIDUsingHash(const RAIDInfo* pInfo, const char* szUUID, const OLIBCSzHash* pHash) try {
  if (!pInfo || !szUUID) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  orva::Owned<OLIBCSzHash> own;
  // A hash built here belongs to own and is freed on return, while one passed in stays the
  // caller's. Passing one saves listing the partitions again for each array.
  if (!pHash) {
    own.reset(OLIBCSzHashAlloc(0));
    if (!own) return FAIL("Fail to alloc RAID UUID hash");
    if (RAIDUUIDHashGet(own.get()) < 0) return FAIL("Fail to get RAID UUID hash");
    pHash = own.get();
  }
  orva::Owned<OLIBCSzList> keys(OLIBCSzListAlloc(orva::raid::kPartitionListHint));
  if (!keys) return FAIL("Fail to alloc RAID UUID list");
  OLIBCSzList* raw = keys.get();
  if (OLIBCSzHashEnumKey(pHash, &raw) < 0) return FAIL("Fail to get hash key list");
  for (int i = 0; i < raw->count; ++i) {
    const char* partition = raw->items[i];
    const char* uuid = OLIBCSzHashGetValue(pHash, partition);
    if (!uuid || std::string_view(uuid) != szUUID) continue;
    // Stops at the first failure; partitions wiped before it stay wiped.
    if (RAIDSBClean(partition) < 0) return FAIL("Failed to clean suerblock of '%s'", partition);
    LOG(LOG_WARNING, "[Info] Clean RAID superblock on '%s'", partition);
  }
  return 0;
}
CATCH_NO_MEMORY(-1)

int RAIDTableUpdate(void) try {
  orva::Owned<RAIDList> arrays;
  if (RAIDInfoEnum(Out(arrays)) < 0) return FAIL("Failed to enum RAID info");
  {
    // With the mask at 0 the folder gets exactly 0755; a mask of 077 would leave 0700. The block
    // keeps this mask away from the table writes below.
    const orva::UmaskScope mask(0);
    if (!orva::MakeDirectory(kRunFolder, kRunFolderMode)) {
      LOG(LOG_ERR, "Fail to mkdir [%s]. errno=%m", kRunFolder);
      return FAIL("Failed to create /run/orvastorage");
    }
  }
  for (const RAIDList& node : orva::Each(arrays.get())) {
    // One unusable array is logged and skipped so that the others still get recorded, and the
    // function returns 0 all the same.
    if (!node.pInfo) {
      LOG(LOG_WARNING, "Raid info is NULL");
      continue;
    }
    char uuid[orva::raid::kUUIDRoom];
    // Anything but 1 leaves uuid uninitialised, including the 0 for an array that went away after
    // the enumeration.
    if (RAIDUUIDGet(node.pInfo->szPath, uuid, sizeof uuid) != 1) {
      LOG(LOG_WARNING, "Failed to get raid uuid for (%s)", node.pInfo->szPath);
      continue;
    }
    if (!orva::raid::RecordArray(*node.pInfo, uuid))
      LOG(LOG_WARNING, "Failed to update raidtab for (%s)", node.pInfo->szPath);
  }
  return 0;
}
CATCH_NO_MEMORY(-1)
