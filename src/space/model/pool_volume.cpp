// Logical volumes of a pool: adding, deleting and growing them under storage lock 1, and the names that tie them to
// the volumes and LUNs they serve.
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include <orva/platform/errors.h>
#include <orva/storage/lock.h>
#include <orva/storage/lvm.h>
#include <orva/storage/pool_meta.h>
#include <orva/storage/pool_volume.h>
#include <orva/storage/space.h>
#include <orva/storage/space_block.h>
#include <orva/storage/support.h>

#include "base/file.h"
#include "base/list.h"
#include "base/log.h"
#include "base/no_memory.h"
#include "base/owned.h"
#include "base/text.h"
#include "space/model/pool_lv_names.h"
#include "space/model/pool_meta_area.h"
#include "space/model/pool_records.h"
#include "util/hash_pairs.h"
#include "util/storage_lock.h"

namespace lvn = orva::space::pool_lv;
namespace pm = orva::space::pool_meta;

namespace {

// Cut off a group's path to get the bare group name: "/dev/vg1" becomes "vg1".
constexpr std::string_view kDevPrefix = "/dev/";

// The name of a reference path (see ORVASpacePoolLvNameGet). 0, or -1.
int NameOf(const char* reference, const char* vgPath, const char* preferred, std::string* name) {
  // Names are tried from the most binding to the least: the one the reference itself yields, the
  // one an existing record ties to it, the caller's wish, and last a free LUN name. The first
  // needs no group, so vgPath may be null for such references.
  if (auto own = lvn::NameOfReference(reference)) {
    *name = std::move(*own);
    return 0;
  }
  if (!vgPath) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "bad parameters");
  const auto records = lvn::ReadRecords(vgPath);
  if (!records) return -1;
  // Looked up before the preferred name, so a reference that already has a record keeps its name
  // whatever the caller prefers.
  if (auto lun = lvn::LunOfPath(*records, reference)) {
    *name = std::move(*lun);
    return 0;
  }
  if (preferred && *preferred) {
    *name = preferred;
    return 0;
  }
  orva::Owned<SpaceInfo> pool;
  if (ORVASpaceInfoGet(vgPath, orva::Out(pool)) < 1) return FAIL("Failed to get space info: space path='%s'", vgPath);
  if (!pool->pVgInfo) return FAIL("No vg info: is it VG? '%s'", vgPath);
  std::vector<std::string> names;
  // The free name is chosen against the volumes that LVM lists in the group, not against the
  // records, since a volume may exist without a record.
  for (const auto& lv : orva::Each(pool->pVgInfo->pLvList)) names.emplace_back(lv.szName);
  auto free = lvn::FreeLunName(names);
  if (!free) return FAIL("failed to get new lv name for %s", vgPath);
  *name = std::move(*free);
  return 0;
}

// What the record of a new logical volume holds: a LUN's path, a volume's description.
std::optional<std::string> RecordValueOf(lvn::NameKind kind, const SpacePoolLvAddInput& input) {
  // An answer of nothing makes ORVASpacePoolLvAdd refuse the request. That covers a volume without
  // a description as well as names of the metadata area or of an unknown kind.
  if (kind == lvn::NameKind::kLun) return std::string(input.szReference);
  if ((kind == lvn::NameKind::kVolume || kind == lvn::NameKind::kSingle) && input.szDescription) {
    return std::string(input.szDescription);
  }
  return std::nullopt;
}

// After LVM could not remove a volume that it no longer knows: its node and its device-mapper entry.
void RemoveLeftovers(const char* vgPath, const std::string& name) {
  const std::string node = orva::PathIn(vgPath, name);
  // A node that is already gone is the wanted state and is not logged. Other failures are logged
  // only, and the device-mapper entry is still tried.
  if (::unlink(node.c_str()) != 0 && errno != ENOENT) LOG(LOG_ERR, "Failed to remove %s, errno=%m", node.c_str());
  // The path must be at least as long as the prefix, or substr throws. ORVASpacePoolLvDelete has
  // passed it through IsGroupPath before.
  const std::string_view group = std::string_view(vgPath).substr(kDevPrefix.size());
  const std::string mapper = "/dev/mapper/" + lvn::MapperName(group, name);
  if (ORVAStgCoreSpaceExecl("/sbin/dmsetup", "remove", mapper.c_str(), nullptr) != 0) {
    LOG(LOG_ERR, "Fail to do [/sbin/dmsetup remove %s]", mapper.c_str());
  }
}

bool LockHeld(const orva::StorageLock& lock) {
  if (lock.Held()) return true;
  LOG(LOG_ERR, "lock 'storage manager failed, orvaerr=" ERRSLOT_FMT, ERRSLOT);
  return false;
}

}  // namespace

namespace orva::space::pool_lv {

std::optional<Records> ReadRecords(const char* vgPath) {
  OLIBCSzHash* raw = nullptr;
  const int answer = ORVASpacePoolMetaEnum(vgPath, &raw);
  // Takes ownership before the answer is looked at, so the hash is released on the error path too.
  const Owned<OLIBCSzHash> hash(raw);
  if (answer < 0) {
    LOG(LOG_ERR, "failed to read pool meta of %s " ERRSLOT_FMT, vgPath, ERRSLOT);
    return std::nullopt;
  }
  Records records;
  // Without a hash the result is an empty list, which callers can tell from the missing one after
  // a read error.
  if (hash) ForEachPair(hash.get(), [&](const char* key, const char* value) { records.emplace_back(key, value); });
  return records;
}

}  // namespace orva::space::pool_lv

int ORVASpacePoolLvNameGet(const SpacePoolLvNameInput* pInput, char* szBuffer, size_t cbBuffer) try {
  if (!pInput || !pInput->szReference || !szBuffer || cbBuffer == 0) {
    return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "bad parameters");
  }
  std::string name;
  // No lock is taken here, so a free name is not reserved: another caller may have used it by the
  // time a volume is made. ORVASpacePoolLvAdd therefore chooses its name again under its own lock.
  if (NameOf(pInput->szReference, pInput->szVgPath, pInput->szPreferredName, &name) < 0) return -1;
  return orva::CopyOut(szBuffer, cbBuffer, name);
}
CATCH_NO_MEMORY(-1)

int ORVASpacePoolLvNameParse(const SpacePoolLvParseInput* pInput, char* szBuffer, size_t cbBuffer, int* pKind) try {
  if (!pInput || !pInput->szLvName || !pInput->szVgPath || !szBuffer || cbBuffer == 0 || !pKind) {
    return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "bad parameters");
  }
  const std::string_view name = pInput->szLvName;
  // The kind decides where the reference comes from: the block for a single volume, the name
  // itself for a numbered volume's path, and the pool's record for a LUN.
  switch (lvn::KindOf(name)) {
    case lvn::NameKind::kSingle:
      // Only this kind needs pBlock. For the others it may be null.
      if (!pInput->pBlock) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "bad parameters");
      *pKind = POOL_LV_KIND_VOLUME;
      return orva::CopyOut(szBuffer, cbBuffer, pInput->pBlock->szReference);
    case lvn::NameKind::kVolume:
      *pKind = POOL_LV_KIND_VOLUME;
      return orva::CopyOut(szBuffer, cbBuffer, lvn::VolumePathOf(name).value_or(""));
    case lvn::NameKind::kLun: {
      *pKind = POOL_LV_KIND_LUN;
      // The name of the logical volume is the record's key, the same one under which
      // ORVASpacePoolLvAdd stores the LUN's path.
      SpacePoolMetaQuery query{pInput->szLvName, nullptr};
      if (ORVASpacePoolMetaGet(pInput->szVgPath, &query, szBuffer, cbBuffer) < 0) {
        return FAIL("failed to get pool meta from '%s', key: '%s'", pInput->szVgPath, pInput->szLvName);
      }
      return 0;
    }
    case lvn::NameKind::kMetaArea:
      // The metadata area serves no volume or LUN, so szBuffer and *pKind stay as the caller left
      // them.
      return 0;
    case lvn::NameKind::kUnknown:
      break;
  }
  return FAIL("Unknown lv name '%s'", pInput->szLvName);
}
CATCH_NO_MEMORY(-1)

int ORVASpacePoolLvAdd(const SpacePoolLvAddInput* pInput, char* szBuffer, size_t cbBuffer) try {
  if (!pInput || !pInput->szVgPath || !pInput->szReference || !szBuffer || cbBuffer == 0) {
    return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  }
  const char* vgPath = pInput->szVgPath;
  // Held from the choice of the name to the writing of the record. Otherwise two callers could
  // pick the same free name before either has made its volume.
  const orva::StorageLock lock(SPACE_LOCK_LVM_VG);
  if (!LockHeld(lock)) return -1;

  std::string name;
  if (NameOf(pInput->szReference, vgPath, pInput->szPreferredName, &name) < 0) {
    return FAIL("failed to get lv name by %s", pInput->szReference);
  }
  // Everything that can refuse the volume is checked before it is made.
  const lvn::NameKind kind = lvn::KindOf(name);
  // Required even with noRecord set, since the test below comes before that flag is looked at.
  const auto value = RecordValueOf(kind, *pInput);
  if (!value) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Create Lv but not iscsi, volume, lv?");
  const std::string path = orva::PathIn(vgPath, name);
  // Room for the closing NUL is included: a path of 11 characters needs a buffer of 12. Checked
  // here because a failure after the creation would leave a volume whose path the caller never
  // got.
  if (path.size() >= cbBuffer) return FAIL_WITH(OLIBC_ERR_NO_SPACE_LEFT, "no room for lv path %s", path.c_str());

  if (LVMLvCreate(vgPath, name.c_str(), pInput->ullSizeMiB) < 0) {
    return FAIL("failed to create lv '%s'(%llu MB) into space: %s", name.c_str(),
                static_cast<unsigned long long>(pInput->ullSizeMiB), vgPath);
  }
  if (!pInput->noRecord && pm::Put(vgPath, name.c_str(), value->c_str()) < 0) {
    LOG(LOG_ERR, "failed to add pool meta (%s,%s) into space: %s", name.c_str(), value->c_str(), vgPath);
    // A LUN's path lives only in its record: without it the volume serves nothing that can be found again. Outside
    // pools "lv" may have taken all room before any area exists, so a volume's record stays optional.
    if (kind == lvn::NameKind::kLun) {
      // The caller gets -1 whether or not this removal works. A failed one is only logged, and the
      // volume then stays in the group.
      if (LVMLvRemove(vgPath, name.c_str()) < 0)
        LOG(LOG_ERR, "failed to remove lv '%s' of space: %s", name.c_str(), vgPath);
      return -1;
    }
  }
  return orva::CopyOut(szBuffer, cbBuffer, path);
}
// A handler of a function try block runs after the function's locals are destroyed, so the lock
// object is already gone here.
CATCH_NO_MEMORY(-1)

int ORVASpacePoolLvDelete(const char* szVgPath, const char* szLv) try {
  if (!szVgPath || !szLv) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  // Accepts a bare name as well as a path, of which only the last part is used.
  const std::string name(lvn::LastComponent(szLv));
  // Both texts become part of a path that RemoveLeftovers may unlink, so they are checked before
  // anything is touched.
  if (!lvn::IsGroupPath(szVgPath) || !lvn::IsNodeName(name)) {
    return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "refuse to remove lv '%s' of space: %s", szLv, szVgPath);
  }
  const orva::StorageLock lock(SPACE_LOCK_LVM_VG);
  if (!LockHeld(lock)) return -1;

  if (LVMLvRemove(szVgPath, name.c_str()) < 0) {
    LOG(LOG_ERR, "failed to remove lv '%s' of space: %s", name.c_str(), szVgPath);
    // A volume that LVM still knows (a mounted one refuses removal), or of which LVM cannot tell, keeps its node and
    // its record.
    const int exists = LVMLvExist(szVgPath, name.c_str());
    // Only a clear 0 from LVMLvExist leads on to the clean-up. Deleting a volume that LVM no
    // longer knows can thus still end in 0.
    if (exists == 1) return FAIL("lv '%s' of space %s is still there, keep its node and meta", name.c_str(), szVgPath);
    if (exists < 0) {
      return FAIL("LVM cannot tell whether lv '%s' of space %s still exists, keep its node and meta", name.c_str(),
                  szVgPath);
    }
    RemoveLeftovers(szVgPath, name);
  }
  // Comes last, so a volume that could not be removed keeps the record that tells what it serves.
  // A failure here does not change the answer, because the volume itself is gone.
  if (ORVASpacePoolMetaDelete(szVgPath, name.c_str()) < 0) {
    LOG(LOG_ERR, "failed to delete meta of lv '%s' of space: %s", name.c_str(), szVgPath);
  }
  return 0;
}
CATCH_NO_MEMORY(-1)

int ORVASpacePoolLvExpand(const char* szVgPath, const char* szLv, uint64_t ullSizeMiB) try {
  if (!szVgPath || !szLv) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  const std::string name(lvn::LastComponent(szLv));
  const orva::StorageLock lock(SPACE_LOCK_LVM_VG);
  if (!LockHeld(lock)) return -1;
  // The record is keyed by the name and holds no size, so growing the volume leaves it alone.
  if (LVMLvExpand(szVgPath, name.c_str(), ullSizeMiB) < 0) {
    return FAIL("failed to expand lv '%s' of space: %s", name.c_str(), szVgPath);
  }
  return 0;
}
CATCH_NO_MEMORY(-1)
