// A RAID1 left with exactly two given members: shrunk in place when mdadm can, else created anew over the two at the
// place where their data lies, under a new UUID that the space blocks and layers learn.
#include <optional>
#include <string>
#include <variant>

#include <orva/storage/lock.h>
#include <orva/storage/lvm.h>
#include <orva/storage/raid.h>
#include <orva/storage/raid_array.h>
#include <orva/storage/raid_superblock.h>
#include <orva/storage/resource.h>
#include <orva/storage/space_block.h>
#include <orva/storage/space_migrate.h>
#include <orva/storage/virtual_space.h>

#include "base/guard.h"
#include "base/list.h"
#include "base/log.h"
#include "base/no_memory.h"
#include "base/owned.h"
#include "base/text.h"
#include "raid/array_create.h"
#include "raid/array_plan.h"
#include "space/operations/migrate.h"
#include "util/program.h"
#include "util/sz_list.h"

namespace migrate = orva::space::migrate;

namespace {

constexpr const char* kMdadm = "/sbin/mdadm";
constexpr int32_t kTwoMembers = 2;
constexpr int kFailFirst = 1;

bool IsOneOf(const char* path, const RAID1To5MigrateInput& in) {
  return std::string_view(path) == in.szFirstPart || std::string_view(path) == in.szSecondPart;
}

int ReduceInPlace(const RAID1To5MigrateInput& in) {
  const RAIDInfo& raid = *in.pRAID;
  if (raid.activeDisks == kTwoMembers) return 0;
  if (raid.activeDisks < kTwoMembers && RAIDAdd(raid.szPath, in.szSecondPart) < 0) {
    return FAIL("Fail to add disk [%s] to RAID [%s]", in.szSecondPart, raid.szPath);
  }
  if (raid.activeDisks > kTwoMembers) {
    for (const RAIDDisk& member : orva::Each(raid.pDisks)) {
      if (IsOneOf(member.szPath, in)) continue;
      if (RAIDRemoveDisk(raid.szPath, member.szPath, kFailFirst) < 0) {
        return FAIL("Fail to remove disk [%s] to RAID [%s]", member.szPath, raid.szPath);
      }
    }
  }
  if (orva::RunCommand(kMdadm, {"--grow", raid.szPath, "-n2"}) != 0) {
    return FAIL("Fail to change RAID [%s] device count to 2", raid.szPath);
  }
  for (const RAIDDisk& member : orva::Each(raid.pDisks)) {
    if (RAIDSBCacheUpdate(member.szPath) < 0) {
      LOG(LOG_ERR, "Failed to update md superblock cache for %s", member.szPath);
    }
  }
  return 0;
}

// The data offset of a member in sectors, from md sysfs.
std::optional<uint64_t> DataOffsetOf(const char* mdPath, const std::string& member) {
  constexpr std::size_t kValueSize = 32;
  const std::optional<std::string> name = orva::raid::DiskNameOf(member);
  if (!name) return std::nullopt;
  char value[kValueSize] = {};
  if (RAIDSysfsGet(mdPath, ("dev-" + *name + "/offset").c_str(), value, sizeof(value)) != 0) return std::nullopt;
  return orva::ParseUnsigned(value);
}

// A volume group taken offline for the re-creation; it comes back once, with one retry.
class OfflineGroup {
 public:
  explicit OfflineGroup(const LVMVgInfo* group) : group_(group) {}
  OfflineGroup(const OfflineGroup&) = delete;
  OfflineGroup& operator=(const OfflineGroup&) = delete;
  ~OfflineGroup() { BringBack(); }

  bool TakeOffline() {
    if (!group_) return true;
    if (LVMVgDeActivate(group_->szPath) < 0) {
      LOG(LOG_ERR, "Failed to deactivate %s", group_->szName);
      return false;
    }
    offline_ = true;
    return true;
  }

  // False when the group could not be activated again; the re-creation then fails whatever it did.
  bool BringBack() {
    if (!offline_) return true;
    offline_ = false;
    if (LVMVgActivate(group_->szPath) == 0) return true;
    LOG(LOG_ERR, "Failed to activate %s", group_->szName);
    if (LVMVgActivate(group_->szPath) < 0) LOG(LOG_ERR, "Failed to activate %s", group_->szName);
    return false;
  }

 private:
  const LVMVgInfo* group_;
  bool offline_ = false;
};

// Puts the old array back after a creation that did not happen: its md id for its UUID again, then its members.
void RestoreOldArray(const RAIDInfo& raid, const char* oldUUID) {
  if (ORVAStgCoreResourceRegister(STG_RES_TYPE_MD, raid.szPath, oldUUID) < 0) {
    LOG(LOG_ERR, "Failed to register raid id %s for %s", raid.szPath, oldUUID);
  }
  // Assembly by the old UUID leaves out a member whose superblock the failed creation rewrote.
  const orva::Owned<RAIDInfo> old(RAIDInfoDup(&raid));
  if (old) orva::CopyText(old->szUUID, oldUUID);
  RAIDAssembleByInfo(old ? old.get() : &raid);
  LOG(LOG_ERR, "Failed to recreate RAID1: %s", raid.szPath);
}

// Stops the RAID1 and creates it over the two members; the old array comes back unless the creation succeeded.
int CreateOverKeptMembers(const RAID1To5MigrateInput& in, const migrate::RecreatePlan& plan, const char* oldUUID) {
  const RAIDInfo& raid = *in.pRAID;
  if (RAIDStop(raid.szPath) < 0) {
    LOG(LOG_ERR, "Failed to stop '%s'", raid.szPath);
    return FAIL("Failed to recreate RAID1: %s", raid.szPath);
  }
  // Every way out of here, running out of memory too, leaves the old array running if the new one is not.
  orva::Guard restoreOld([&] { RestoreOldArray(raid, oldUUID); });
  // The stopped array's UUID still owns its md id, which the creation must reserve afresh.
  if (ORVAStgCoreResourceRelease(STG_RES_TYPE_MD, raid.szPath, oldUUID) < 0) {
    LOG(LOG_ERR, "Failed to release raid id %s of %s", raid.szPath, oldUUID);
    return -1;
  }
  const auto members = orva::ListOf({in.szFirstPart, in.szSecondPart});
  const RAIDMetaVersion version{raid.sbMajor, raid.sbMinor};
  const RAIDCreateArgs args{.szMdPath = raid.szPath,
                            .pVersion = &version,
                            .level = RAID_LEVEL_RAID1,
                            .spares = 0,
                            .raidDevices = kTwoMembers,
                            .ullSize = raid.ullDevSize,
                            .pMembers = members.get(),
                            .resync = plan.resync ? 1 : 0};
  if (orva::raid::CreateArray(args, {.dataOffsetKiB = plan.dataOffsetKiB, .keepSuperblocks = true}) < 0) {
    LOG(LOG_ERR, "Failed to create %s (RAID-1): designed: 2, spare: 0", raid.szPath);
    return -1;
  }
  restoreOld.Dismiss();
  return 0;
}

// Everything between the group going offline and coming back.
int RecreateWithGroupOffline(const RAID1To5MigrateInput& in, const migrate::RecreatePlan& plan) {
  const RAIDInfo& raid = *in.pRAID;
  char oldUUID[sizeof(RAIDInfo::szUUID)] = {};
  if (RAIDUUIDGet(raid.szPath, oldUUID, sizeof(oldUUID)) <= 0) {
    return FAIL("Failed to get original UUID of RAID: %s", raid.szPath);
  }
  if (CreateOverKeptMembers(in, plan, oldUUID) < 0) return -1;

  char newUUID[sizeof(RAIDInfo::szUUID)] = {};
  if (RAIDUUIDGet(raid.szPath, newUUID, sizeof(newUUID)) <= 0) {
    return FAIL("Failed to get new UUID of RAID: %s", raid.szPath);
  }
  const auto second = orva::ListOf({in.szSecondPart});
  const SpaceBlockUpdateInput update{.pSpace = in.pSpace,
                                     .szNewRAIDPath = nullptr,
                                     .szOldRAIDUUID = oldUUID,
                                     .szNewRAIDUUID = newUUID,
                                     .pslNewDisks = second.get()};
  if (ORVASpaceBlockUpdate(&update) < 0) {
    LOG(LOG_ERR, "Failed to update orva-block of %s and %s", in.pSpace->szPath, in.szSecondPart);
  }
  return 0;
}

// A space of one RAID group without a volume group carries its layers straight on the array, which they find by
// its UUID.
void TellLayersTheUUID(const RAID1To5MigrateInput& in) {
  if (in.pSpace->deviceType != SPACE_DEVICE_RAID_GROUP || in.pSpace->pVgInfo) return;
  char uuid[sizeof(RAIDInfo::szUUID)] = {};
  if (RAIDUUIDGet(in.pRAID->szPath, uuid, sizeof(uuid)) <= 0) {
    LOG(LOG_ERR, "Failed to get New RAID UUID [%s]", in.pRAID->szPath);
    return;
  }
  const VSpaceChangeInput change{
      .flags = VSPACE_CHANGE_RAID_UUID, .pSpace = in.pSpace, .szNewReference = nullptr, .szNewRAIDUUID = uuid};
  if (ORVAVSpaceChangeAll(&change) < 0) {
    LOG(LOG_ERR, "failed to change UUID of all virtual spaces on %s", in.pSpace->szReference);
  }
}

// The layers hear of the array's UUID once the lock was taken, whatever the re-creation did, out of memory too.
int RecreateLocked(const RAID1To5MigrateInput& in, const migrate::RecreatePlan& plan) {
  const int lock = ORVASpaceLock(SPACE_LOCK_LVM_VG, SPACE_LOCK_WAIT_DEFAULT);
  if (lock < 0) return FAIL("lock 'storage manager failed, orvaerr=" ERRSLOT_FMT, ERRSLOT);
  orva::Guard tellLayers([&] { TellLayersTheUUID(in); });
  orva::Guard unlock([&] { ORVASpaceUnLock(lock); });
  OfflineGroup group(in.pSpace->pVgInfo);
  if (!group.TakeOffline()) return -1;
  const int result = RecreateWithGroupOffline(in, plan);
  return group.BringBack() ? result : -1;
}

int Recreate(const RAID1To5MigrateInput& in) {
  const RAIDInfo& raid = *in.pRAID;
  const auto plan = migrate::PlanRecreate(raid, in.szFirstPart, in.szSecondPart,
                                          [&](const std::string& member) { return DataOffsetOf(raid.szPath, member); });
  if (const auto* refusal = std::get_if<std::string>(&plan)) {
    return FAIL("Refuse to recreate RAID 1 [%s]: %s", raid.szPath, refusal->c_str());
  }
  return RecreateLocked(in, std::get<migrate::RecreatePlan>(plan));
}

}  // namespace

int ORVASpaceMigrateRAID1To2Dev(const RAID1To5MigrateInput* pInput) try {
  if (!pInput || !pInput->pSpace || !pInput->pRAID || !pInput->szFirstPart || !pInput->szSecondPart) {
    return FAIL("bad parameters");
  }
  const RAIDInfo& raid = *pInput->pRAID;
  if (migrate::ReducibleInPlace(raid.ullDevSize)) {
    if (ReduceInPlace(*pInput) < 0) return FAIL("Failed to change RAID1 disk count to 2 disks: [%s]", raid.szPath);
    return 0;
  }
  if (Recreate(*pInput) < 0) return FAIL("Fail to recreate RAID 1: [%s]", raid.szPath);
  return 0;
}
CATCH_NO_MEMORY(-1)
