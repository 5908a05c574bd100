// The resource-id registry: ids handed out, reserved, assigned, registered and released under storage lock 10.
#include "resource/registry.h"

#include <cstdlib>
#include <ctime>
#include <new>
#include <string>

#include <orva/platform/containers.h>
#include <orva/platform/files.h>
#include <orva/platform/fs.h>
#include <orva/storage/lock.h>
#include <orva/storage/lvm.h>
#include <orva/storage/raid_superblock.h>
#include <orva/storage/resource.h>
#include <orva/storage/space.h>
#include <orva/storage/space_request.h>

#include "base/file.h"
#include "base/log.h"
#include "base/no_memory.h"
#include "base/owned.h"
#include "base/text.h"
#include "util/hash_pairs.h"
#include "util/storage_lock.h"

using orva::resource::Registration;
using orva::resource::Section;

namespace {

// Keeps the numbers taken by volumes, pools, caches, arrays and volume groups as key and value
// pairs in file sections. Calls given a display value turn it into a table row and a key through
// Parse; changes go through Edit, which takes the lock, loads the section, runs the caller's
// lambda on that copy and writes it back when asked. A stored value is the acquired marker, a
// reservation or an owner's text. Reserving takes two calls: Preserve hands out a key, and Assign
// needs the same key to set the owner.
constexpr const char* kRegistryDirectory = "/var/lib/space";
constexpr mode_t kRegistryDirectoryMode = 0755;
// The rows of grgStgResTypeAttrs spell out these two paths again; ResourceInitFile makes the files
// named here, so both places must agree.
constexpr const char* kCommonFile = "/var/lib/space/space_resource_common";
constexpr const char* kResourceFile = "/var/lib/space/space_resource";
// The rules file has its own copies of this marker and the prefix below; changing one side alone
// would make such ids look owned by someone else.
constexpr const char* kAcquired = "acquired";
constexpr const char* kPreservedPrefix = "preserved_";
constexpr int kSectionSizeHint = 1024;
// The file-system UUID of a volume's device fits this buffer, and an array's UUID the other.
constexpr size_t kFsUuidSize = 40;
constexpr size_t kRaidUuidSize = 256;
// Reservation keys are 1 to kPreserveKeyModulus.
constexpr int kPreserveKeyModulus = 999999;
constexpr int kPreserveHighShift = 16;
constexpr unsigned kPreserveHighMask = 0xFF;
constexpr unsigned kPreserveLowMask = 0xFFFF;

// Storage lock 10 for the length of a scope; a failure to take it is logged and set in the error slot.
class RegistryLock : public orva::StorageLock {
 public:
  RegistryLock() : StorageLock(SPACE_LOCK_RESOURCE_CONF) {
    if (!Held()) {
      LOG(LOG_ERR, "Get space lock fail, orvaerr=" ERRSLOT_FMT, ERRSLOT);
      SET_ERROR(OLIBC_ERR_LOCK);
    }
  }
};

// The type's section (`ResourceEnum`); a missing file is an empty section.
std::optional<Section> ResourceEnum(const StgResTypeAttr& attr) {
  orva::Owned<OLIBCSzHash> hash(OLIBCSzHashAlloc(kSectionSizeHint));
  if (!hash) throw std::bad_alloc();
  OLIBCSzHash* raw = hash.get();
  // A negative answer is a failed read and gives nothing; 0 gives an empty section with exists
  // false, which later makes WriteSection add the section instead of replacing it.
  const int found = OLIBCFileGetSection(attr.szFile, attr.szSection, &raw);
  if (found < 0) return std::nullopt;
  Section section{.exists = found > 0};
  orva::ForEachPair(hash.get(), [&](const char* key, const char* value) { section.pairs.emplace_back(key, value); });
  return section;
}

// Writes the whole section back: added when the file lacks it, else replaced.
bool WriteSection(const StgResTypeAttr& attr, const Section& section) {
  orva::Owned<OLIBCSzHash> hash(OLIBCSzHashAlloc(kSectionSizeHint));
  if (!hash) throw std::bad_alloc();
  OLIBCSzHash* raw = hash.get();
  for (const auto& [key, value] : section.pairs) {
    // Any failure to store a pair is treated as lack of memory and leaves before the file is
    // written.
    if (OLIBCSzHashSetValue(&raw, key.c_str(), value.c_str()) < 0) throw std::bad_alloc();
  }
  const int written = section.exists ? OLIBCFileSetSection(attr.szFile, attr.szSection, hash.get(), nullptr)
                                     : OLIBCFileAddSectionAtomic(attr.szFile, attr.szSection, hash.get(), nullptr);
  return written > 0;
}

// Makes the directory and both files when either is missing (`ResourceInitFile`).
bool ResourceInitFile() {
  if (orva::Exists(kCommonFile) && orva::Exists(kResourceFile)) return true;
  if (!orva::MakeDirectory(kRegistryDirectory, kRegistryDirectoryMode)) {
    LOG(LOG_ERR, "Failed to mkdir [%s], errno=%m", kRegistryDirectory);
    return false;
  }
  for (const char* file : {kCommonFile, kResourceFile}) {
    if (OLIBCFileTouch(file) < 0) {
      LOG(LOG_ERR, "Failed to touch file %s", file);
      return false;
    }
  }
  return true;
}

// Adds a value for an id to the loaded section (`ResourceAdd`): nothing to do when it is there already, refused when
// another owner or a reservation holds the id.
bool ResourceAdd(Section& section, const std::string& key, const std::string& value) {
  // A free id gets the value, and an acquired marker is replaced by it, as when a volume registers
  // its UUID for an id handed out earlier.
  switch (ResourceIsRegistered(section, key, value)) {
    case Registration::kSameOwner:
      return true;
    case Registration::kAbsent:
    case Registration::kAcquired:
      section.Set(key, value);
      return true;
    // A reserved id lands here as well, so registering cannot take over a reservation; that goes
    // through ORVAStgCoreResourceAssign with the key.
    default:
      LOG(LOG_ERR, "Id [%s] is already used", key.c_str());
      return false;
  }
}

// Removes an id from the loaded section (`ResourceRemove`); an empty owner is any owner. False when the owner is
// wrong; *changed tells whether anything was removed.
bool ResourceRemove(const StgResTypeAttr& attr, Section& section, const std::string& key, const std::string& owner,
                    bool* changed) {
  *changed = false;
  switch (ResourceIsRegistered(section, key, owner)) {
    case Registration::kAbsent:
      LOG(LOG_WARNING, "Resource [%s] of type %s is not occupied", key.c_str(), attr.szSection);
      return true;
    case Registration::kOtherOwner:
      if (!owner.empty()) {
        LOG(LOG_ERR, "Failed to release resource %s, incorrect uuid %s", key.c_str(), owner.c_str());
        return false;
      }
      [[fallthrough]];
    // Acquired and reserved ids are removed whatever owner was named, since their markers say
    // nothing of an owner to compare.
    default:
      section.Remove(key);
      *changed = true;
      return true;
  }
}

// The row of a type and the key of a display value, or nothing with 0x0D00 logged.
struct Target {
  const StgResTypeAttr* attr;
  std::string key;
};

std::optional<Target> Parse(int type, const char* value) {
  const StgResTypeAttr* attr = orva::resource::ResourceTypeAttrGet(type);
  auto key = attr && value ? orva::resource::ResourceValueToValueReg(*attr, value) : std::nullopt;
  if (!key) {
    SET_ERROR(OLIBC_ERR_BAD_PARAMETER);
    LOG(LOG_ERR, "Invalid input [%s] for type [%d]", value ? value : "(null)", type);
    return std::nullopt;
  }
  return Target{attr, std::move(*key)};
}

// Under the lock, with the files set up: loads the section, lets the change edit it and writes it back when the change
// asks for that. Answers whether everything succeeded; the lock's own failure is told by *locked.
template <class Change>
bool Edit(const StgResTypeAttr& attr, bool setUp, bool* locked, Change change) {
  // Taken before the load and held until the write is done: if two processes could both load the
  // section first, both might find the same id free and one write would undo the other.
  const RegistryLock lock;
  *locked = lock.Held();
  if (!lock.Held()) return false;
  // Release passes false, as files that do not exist hold nothing to remove.
  if (setUp && !ResourceInitFile()) return false;
  auto section = ResourceEnum(attr);
  if (!section) {
    LOG(LOG_ERR, "Failed to enum resource: [%d]", attr.type);
    return false;
  }
  bool write = false;
  // A change that answers false is dropped whole, even if it altered the loaded copy. One that
  // answers true without setting write succeeds and leaves the file alone.
  if (!change(*section, &write)) return false;
  return !write || WriteSection(attr, *section);
}

// The answer of a registry operation that failed, once the lock is given back: a failure of the registry is 0x2A00,
// a lock not obtained keeps its 0x0400.
int RegistryFailure(bool locked) {
  if (locked) SET_ERROR(OLIBC_ERR_REGISTRY);
  return -1;
}

// A fresh reservation key from the clock (`GenPreserveKey`): a ticket against mix-ups, not a secret.
int GenPreserveKey() {
  srand(static_cast<unsigned>(time(nullptr)));
  const auto high = static_cast<unsigned>(rand()) & kPreserveHighMask;
  const auto low = static_cast<unsigned>(rand()) & kPreserveLowMask;
  // The +1 keeps the key off 0, which GetPreserveKey reads as no reservation. High 16 and low 0
  // give 1048576, remainder 48577 and key 48578.
  return static_cast<int>(((high << kPreserveHighShift) | low) % kPreserveKeyModulus) + 1;
}

std::optional<std::string> FsUuidOf(const char* device) {
  char uuid[kFsUuidSize] = "";
  // An empty UUID must not get through: the registry reads an empty owner as no owner when
  // acquiring and as any owner when releasing.
  if (!device || ORVAFSUuidGetFromDisk(device, uuid, sizeof uuid) < 0 || !uuid[0]) return std::nullopt;
  return uuid;
}

std::optional<std::string> RaidUuidOf(const char* mdPath) {
  char uuid[kRaidUuidSize] = "";
  if (!mdPath || RAIDUUIDGet(mdPath, uuid, sizeof uuid) != 1) return std::nullopt;
  return uuid;
}

int VgTypeOf(const char* vgPath) {
  // Both kinds of group show as "/dev/vg<N>", so the path text cannot tell which section holds the
  // id. Any answer other than 1, a failed check included, selects the pool section.
  return LVMIsSingleJVX(vgPath) == 1 ? STG_RES_TYPE_SINGLE_JVX_VG : STG_RES_TYPE_POOL_VG;
}

}  // namespace

// An owner that already holds an id gets that one back; otherwise the lowest free id is chosen and
// entered just when bRecord is set. Without bRecord it stays free, so the next caller can be given
// the same one.
int ORVAStgCoreResourceAcquire(int type, int bRecord, const char* szOwner, char* szBuffer, size_t cbBuffer) try {
  const StgResTypeAttr* attr = orva::resource::ResourceTypeAttrGet(type);
  if (!szBuffer || !attr) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  // Comes before Edit loads the section, so the search works on what the files hold after the
  // rescan.
  ORVAStgCoreResourceRescan();

  const std::string owner = szOwner ? szOwner : "";
  const std::string value = owner.empty() ? kAcquired : owner;
  bool locked = false;
  const bool ok = Edit(*attr, true, &locked, [&](Section& section, bool* write) {
    std::optional<std::string> key;
    if (!owner.empty()) {
      for (const auto& [taken, takenBy] : section.pairs) {
        if (takenBy == owner) {
          key = taken;
          break;
        }
      }
    }
    if (!key) {
      const auto id = orva::resource::LowestFreeId(*attr, section);
      if (!id) {
        LOG(LOG_ERR, "Failed to get new ID: [%d]", type);
        return false;
      }
      key = std::to_string(*id);
      if (bRecord) {
        if (!ResourceAdd(section, *key, value)) {
          LOG(LOG_ERR, "Unable to add value [%s][%s] to value", key->c_str(), value.c_str());
          LOG(LOG_ERR, "Failed to get new ID: [%d]", type);
          return false;
        }
        *write = true;
      }
    }
    // Runs for a found id as well as a new one; a key that does not convert or a buffer too small
    // fails the call.
    const auto display = orva::resource::ResourceValueRegToValue(*attr, *key);
    if (!display || !orva::CopyText(szBuffer, cbBuffer, *display)) {
      // The new id is written only with its display form handed out, so nothing has to be given up again.
      LOG(LOG_ERR, "Failed to convert value to display format [%s][%s]", key->c_str(), value.c_str());
      return false;
    }
    return true;
  });
  return ok ? 0 : RegistryFailure(locked);
}
CATCH_NO_MEMORY(-1)

int ORVAStgCoreResourceAcquireVolume(int bRecord, const char* szDevPath, char* szBuffer, size_t cbBuffer) try {
  const auto uuid = FsUuidOf(szDevPath);
  // Not fatal: with bRecord set, the id is recorded under the acquired marker, and a later
  // registration can put the UUID in its place.
  if (!uuid) LOG(LOG_ERR, "Failed to get fs uuid of %s, use NULL to temporary acquire", szDevPath ? szDevPath : "");
  return ORVAStgCoreResourceAcquire(STG_RES_TYPE_VOLUME, bRecord, uuid ? uuid->c_str() : nullptr, szBuffer, cbBuffer);
}
CATCH_NO_MEMORY(-1)

int ORVAStgCoreResourceAcquireByGivenValue(int type, const char* szValue) try {
  const auto target = Parse(type, szValue);
  if (!target) return -1;
  bool locked = false;
  const bool ok = Edit(*target->attr, true, &locked, [&](Section& section, bool* write) {
    // Any entry at all refuses the request, even the plain acquired marker, so taking the same id
    // twice in a row fails the second time.
    if (section.Find(target->key)) return false;
    section.Set(target->key, kAcquired);
    *write = true;
    return true;
  });
  if (ok) return 0;
  LOG(LOG_ERR, "Unable to acquire id [%s], type [%d]", szValue, type);
  return RegistryFailure(locked);
}
CATCH_NO_MEMORY(-1)

int ORVAStgCoreResourcePreserve(int type, const char* szValue, int* pKey) try {
  if (!pKey) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameter");
  const auto target = Parse(type, szValue);
  if (!target) return -1;
  int key = 0;
  bool locked = false;
  const bool ok = Edit(*target->attr, true, &locked, [&](Section& section, bool* write) {
    // Only a free or merely acquired id is reserved: keys drawn in the same second are equal, so a reservation that is
    // there already must never pass for this caller's own.
    const auto state = ResourceIsRegistered(section, target->key, kAcquired);
    if (state != Registration::kAbsent && state != Registration::kSameOwner) {
      LOG(LOG_ERR, "Id [%s] is already used", target->key.c_str());
      return false;
    }
    key = GenPreserveKey();
    section.Set(target->key, kPreservedPrefix + std::to_string(key));
    *write = true;
    return true;
  });
  // The key goes out after the write has succeeded, so a failure leaves the caller's variable
  // untouched.
  if (ok) {
    *pKey = key;
    return 0;
  }
  LOG(LOG_ERR, "Unable to preserve id [%s], type [%d]", szValue, type);
  return RegistryFailure(locked);
}
CATCH_NO_MEMORY(-1)

int ORVAStgCoreResourceAssign(int type, const char* szValue, const char* szOwner, int key) try {
  if (!szOwner || !*szOwner) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameter");
  const auto target = Parse(type, szValue);
  if (!target) return -1;
  bool locked = false;
  const bool ok = Edit(*target->attr, true, &locked, [&](Section& section, bool* write) {
    const std::string* value = section.Find(target->key);
    if (!value) return false;
    // The id has to be reserved at this moment: a stored "preserved_4711" gives 4711 and passes
    // with key 4711, while the acquired marker or an owner's UUID gives nothing and is refused.
    const auto preserved = orva::resource::GetPreserveKey(*value);
    if (!preserved) {
      LOG(LOG_ERR, "Failed to get preserve key");
      return false;
    }
    if (*preserved != key) {
      LOG(LOG_ERR, "unique key not match: [%d] [%d]", *preserved, key);
      return false;
    }
    // Replaces the reservation, so the key works once; a second Assign with it finds an owner in
    // place of a key and fails.
    section.Set(target->key, szOwner);
    *write = true;
    return true;
  });
  if (ok) return 0;
  LOG(LOG_ERR, "Unable to assign id [%s] to unique [%s], key [%d], type [%d]", szValue, szOwner, key, type);
  return RegistryFailure(locked);
}
CATCH_NO_MEMORY(-1)

int ORVAStgCoreResourceAssignVolume(const char* szVolPath, const char* szDevPath, int key) try {
  const auto uuid = FsUuidOf(szDevPath);
  if (!uuid) return FAIL_WITH(OLIBC_ERR_REGISTRY, "Failed to get fs uuid of %s", szDevPath ? szDevPath : "");
  return ORVAStgCoreResourceAssign(STG_RES_TYPE_VOLUME, szVolPath, uuid->c_str(), key);
}
CATCH_NO_MEMORY(-1)

int ORVAStgCoreResourceRegister(int type, const char* szValue, const char* szOwner) try {
  if (!szOwner || !*szOwner) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameter");
  const auto target = Parse(type, szValue);
  if (!target) return -1;
  bool locked = false;
  const bool ok = Edit(*target->attr, true, &locked, [&](Section& section, bool* write) {
    *write = ResourceIsRegistered(section, target->key, szOwner) != Registration::kSameOwner;
    // When this refuses, the write flag set above has no effect, since Edit looks at the answer
    // first.
    return ResourceAdd(section, target->key, szOwner);
  });
  if (ok) return 0;
  LOG(LOG_ERR, "Unable to register id [%s], type [%d]", szValue, type);
  return RegistryFailure(locked);
}
CATCH_NO_MEMORY(-1)

int ORVAStgCoreResourceRegisterRaid(const char* szMdPath) try {
  const auto uuid = RaidUuidOf(szMdPath);
  if (!uuid) return FAIL_WITH(OLIBC_ERR_REGISTRY, "Failed to get raid uuid of %s", szMdPath ? szMdPath : "");
  return ORVAStgCoreResourceRegister(STG_RES_TYPE_MD, szMdPath, uuid->c_str());
}
CATCH_NO_MEMORY(-1)

int ORVAStgCoreResourceRegisterVolume(const char* szVolPath, const char* szDevPath) try {
  const auto uuid = FsUuidOf(szDevPath);
  if (!uuid) return FAIL_WITH(OLIBC_ERR_REGISTRY, "Failed to get fs uuid of %s", szDevPath ? szDevPath : "");
  return ORVAStgCoreResourceRegister(STG_RES_TYPE_VOLUME, szVolPath, uuid->c_str());
}
CATCH_NO_MEMORY(-1)

int ORVAStgCoreResourceRegisterVG(const char* szVgPath, const char* szVgUUID) {
  if (!szVgPath) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameter");
  return ORVAStgCoreResourceRegister(VgTypeOf(szVgPath), szVgPath, szVgUUID);
}

// A null or empty szOwner releases the id whoever holds it, while a named owner has to match a
// stored one. An id that is already absent counts as success.
int ORVAStgCoreResourceRelease(int type, const char* szValue, const char* szOwner) try {
  const auto target = Parse(type, szValue);
  if (!target) return -1;
  const std::string owner = szOwner ? szOwner : "";
  bool locked = false;
  const bool ok = Edit(*target->attr, false, &locked, [&](Section& section, bool* write) {
    return ResourceRemove(*target->attr, section, target->key, owner, write);
  });
  if (ok) return 0;
  LOG(LOG_ERR, "Unable to remove value [%s][%s] from config [%s]", target->key.c_str(), owner.c_str(), kResourceFile);
  return RegistryFailure(locked);
}
CATCH_NO_MEMORY(-1)

int ORVAStgCoreResourceReleaseRaid(const char* szMdPath) try {
  const auto uuid = RaidUuidOf(szMdPath);
  if (!uuid) return FAIL_WITH(OLIBC_ERR_REGISTRY, "Failed to get raid uuid of %s", szMdPath ? szMdPath : "");
  return ORVAStgCoreResourceRelease(STG_RES_TYPE_MD, szMdPath, uuid->c_str());
}
CATCH_NO_MEMORY(-1)

int ORVAStgCoreResourceReleaseVolume(const char* szVolPath, const char* szDevPath) try {
  const auto uuid = FsUuidOf(szDevPath);
  if (!uuid) LOG(LOG_ERR, "Failed to get fs uuid of %s, do force release", szDevPath ? szDevPath : "");
  // The empty owner turns this into a release from any owner, so a volume whose UUID can no longer
  // be read still gives its id back.
  return ORVAStgCoreResourceRelease(STG_RES_TYPE_VOLUME, szVolPath, uuid ? uuid->c_str() : "");
}
CATCH_NO_MEMORY(-1)

int ORVAStgCoreResourceReleaseVG(const char* szVgPath, const char* szVgUUID) {
  if (!szVgPath) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameter");
  // The kind of group is asked for again here; if LVM answers differently than at registration,
  // the id is looked for in the other section.
  return ORVAStgCoreResourceRelease(VgTypeOf(szVgPath), szVgPath, szVgUUID);
}

// Chooses section and owner by the kind of space: pool ids are released under szPath and SSD cache
// ids under szUUID, so they must have been registered under the same texts.
int ORVAStgCoreResourceReleasePoolID(const SpaceInfo* pSpace) {
  if (!pSpace) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameter");
  char id[orva::resource::kSpaceIdSize] = "";
  switch (pSpace->type) {
    case SPACE_TYPE_VOLUME:
      // A volume stands for its own pool just when its path and parent are the same text; any
      // other volume must not release the pool id of its parent.
      if (std::string_view(pSpace->szPath) != pSpace->szParent) return 0;
      [[fallthrough]];
    case SPACE_TYPE_POOL:
    case SPACE_TYPE_UNUSED:
      if (ORVASpaceStoagePoolReuseIDGet(pSpace, id, sizeof id) < 0) {
        return FAIL("Failed to get space id for [%s]", pSpace->szPath);
      }
      // A space without a reuse id has nothing to give back.
      return id[0] ? ORVAStgCoreResourceRelease(STG_RES_TYPE_POOL, id, pSpace->szPath) : 0;
    case SPACE_TYPE_SSD_CACHE:
      if (ORVASpaceSsdCacheIdGet(pSpace, id, sizeof id) < 0) {
        return FAIL("Failed to get space info for [%s]", pSpace->szPath);
      }
      return ORVAStgCoreResourceRelease(STG_RES_TYPE_SSD_CACHE, id, pSpace->szUUID);
    default:
      return 0;
  }
}

// Moves a pool id to another owner in a single edit, so no other process can take the id between
// the removal and the new entry. An empty old owner matches anyone.
int ORVAStgCoreResourceReassignPoolId(const char* szPoolId, const char* szOldOwner, const char* szNewOwner) try {
  if (!szPoolId || !szOldOwner || !szNewOwner) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameter");
  const auto target = Parse(STG_RES_TYPE_POOL, szPoolId);
  if (!target) return -1;
  bool locked = false;
  const bool ok = Edit(*target->attr, true, &locked, [&](Section& section, bool* write) {
    bool removed = false;
    // An id that was absent is simply entered for the new owner. After this step the key is gone
    // from the section, so ResourceAdd finds it free.
    if (!ResourceRemove(*target->attr, section, target->key, szOldOwner, &removed)) return false;
    *write = true;
    return ResourceAdd(section, target->key, szNewOwner);
  });
  if (ok) return 0;
  LOG(LOG_ERR, "Unable to reassign id [%s] from [%s] to [%s]", szPoolId, szOldOwner, szNewOwner);
  return RegistryFailure(locked);
}
CATCH_NO_MEMORY(-1)

int ORVAStgCoreResourceUUIDListGet(int type, OLIBCSzList** ppList) try {
  // *ppList has to come in as null; a list already there would be lost when the new one is stored.
  if (!ppList || *ppList) return -1;
  const StgResTypeAttr* attr = orva::resource::ResourceTypeAttrGet(type);
  if (!attr) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameter");
  const auto section = ResourceEnum(*attr);
  if (!section) return FAIL_WITH(OLIBC_ERR_REGISTRY, "Failed to enum resource: [%d]", type);
  orva::Owned<OLIBCSzList> list(OLIBCSzListAlloc(static_cast<int>(section->pairs.size())));
  if (!list) throw std::bad_alloc();
  OLIBCSzList* raw = list.get();
  // Nothing is filtered: markers of acquired and reserved ids go into the list along with the
  // owners, and the ids themselves are left out.
  for (const auto& pair : section->pairs) {
    if (OLIBCSzListPush(&raw, pair.second.c_str()) < 0) throw std::bad_alloc();
  }
  *ppList = list.release();
  return 0;
}
CATCH_NO_MEMORY(-1)

int IsORVAStgCoreResourceInited(void) { return orva::Exists(kResourceFile) ? 1 : 0; }
