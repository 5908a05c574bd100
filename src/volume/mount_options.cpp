// The mount option string of an internal volume: the base options of its file-system type, its access-time policy,
// read-only when it must not be written, and the options of a high-availability pair, in that order.
#include "volume/mount_options.h"

#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include <orva/platform/errors.h>
#include <orva/platform/files.h>
#include <orva/platform/flashcache.h>
#include <orva/platform/fs.h>
#include <orva/platform/model.h>
#include <orva/platform/system.h>
#include <orva/storage/raid.h>
#include <orva/storage/space.h>
#include <orva/storage/space_block.h>
#include <orva/storage/volume.h>
#include <orva/storage/volume_conf.h>

#include "base/list.h"
#include "base/log.h"
#include "base/no_memory.h"
#include "base/owned.h"
#include "base/text.h"
#include "space/model/space_device.h"

namespace {

constexpr const char* kModelDefaults = ORVA_MODEL_DEFAULTS_FILE;
// The running unit's own settings: whether it is half of a high-availability pair is not a model default.
constexpr const char* kUnitSettings = ORVA_UNIT_SETTINGS_FILE;
constexpr const char* kAclKey = "support_orvaacl";
constexpr const char* kBtrfsDiscardKey = "enable_btrfs_discard";
constexpr const char* kHaKey = "runha";
constexpr const char* kYes = "yes";
constexpr int kKeyFlags = 0;

// Arrays below a parity level lose throughput when ext4 submits multi-block I/O; kernels from 3.0.0 know the switch.
constexpr int kNoMblkKernelMajor = 3;
constexpr int kNoMblkKernelMinor = 0;
constexpr int kNoMblkKernelPatch = 0;

constexpr std::string_view kExt4Base = "usrjquota=aquota.user,grpjquota=aquota.group,jqfmt=vfsv0";
constexpr std::string_view kExt3Base = "usrquota,grpquota";
constexpr std::string_view kBtrfsBase = "auto_reclaim_space,ssd";
constexpr std::string_view kNoMblk = ",nomblk_io_submit";
constexpr std::string_view kAcl = ",orvaacl";
constexpr std::string_view kDiscard = ",discard";
constexpr std::string_view kMonthly = ",relatime,relatime_period=30";
constexpr std::string_view kReadOnly = ",ro";
constexpr std::string_view kHaJournal = ",data=ordered,barrier=1";
constexpr std::string_view kHaCommit = ",commit=4";
constexpr const char* kDefaults = "defaults";

// What the option string is made from.
struct Facts {
  int type = ORVA_FS_UNKNOWN;
  bool parityArray = false;  // ext4 on a RAID5, RAID6 or RAID Q4 array, under a kernel that knows the switch
  bool acl = false;
  bool btrfsDiscard = false;
  std::optional<VolumeConf> settings;  // nothing when they cannot be read
  bool crashedCache = false;           // behind a write-back cache that crashed: its dirty blocks are lost
  bool ha = false;
};

std::string OptionsOf(const Facts& facts) {
  std::string options;
  switch (facts.type) {
    case ORVA_FS_EXT4:
      options = kExt4Base;
      if (facts.parityArray) options += kNoMblk;
      if (facts.acl) options += kAcl;
      break;
    case ORVA_FS_EXT3:
      options = kExt3Base;
      break;
    case ORVA_FS_BTRFS:
      options = kBtrfsBase;
      if (facts.acl) options += kAcl;
      if (facts.btrfsDiscard) options += kDiscard;
      break;
    default:
      break;
  }
  if (facts.settings) {
    const VolumeConf& settings = *facts.settings;
    const std::string_view policy(settings.atime_opt, ::strnlen(settings.atime_opt, sizeof settings.atime_opt));
    if (policy == orva::volume::kMonthlyPolicy) {
      options += kMonthly;
    } else {
      options += ',';
      options += policy;
    }
  }
  if (facts.crashedCache || (facts.settings && facts.settings->read_only == 1)) options += kReadOnly;
  if (facts.ha) {
    if (facts.type == ORVA_FS_EXT3 || facts.type == ORVA_FS_EXT4) options += kHaJournal;
    options += kHaCommit;
  }
  return options;
}

bool ModelSays(const char* key) { return OLIBCFileCheckKeyValue(kModelDefaults, key, kYes, kKeyFlags) == 1; }

bool OnParityArray(const char* device) {
  if (ORVAKernelVersionCheck(kNoMblkKernelMajor, kNoMblkKernelMinor, kNoMblkKernelPatch) == 0) return false;
  orva::Owned<RAIDInfo> array;
  const int found = RAIDInfoGet(device, orva::Out(array));
  return found == 1 && array && (array->level & RAID_LEVELS_PARITY) != 0;
}

// Whether the volume space of the device sits behind a write-back cache whose first record says it crashed.
bool BehindCrashedCache(const char* device) {
  orva::Owned<SpaceInfo> spaces;
  if (ORVASpaceInfoEnum(SPACE_TYPE_VOLUME, orva::Out(spaces)) < 0) {
    LOG(LOG_ERR, "Failed to enum space info");
    return false;
  }
  for (const SpaceInfo& space : orva::Each(spaces.get())) {
    if (std::strcmp(orva::space::DeviceOf(space), device) != 0) continue;
    FlashCacheConfigQuery query{};
    query.kind = FLASHCACHE_QUERY_TARGET_UUID;
    query.szTargetUUID = space.szUUID;
    orva::Owned<FlashCacheConfig> configs;
    const int found = ORVAFlashCacheConfigGet(&query, orva::Out(configs));
    return found > 0 && configs && configs->mode == BLOCK_CACHE_MODE_BACK_CRASH;
  }
  return false;
}

Facts FactsOf(const char* device) {
  Facts facts;
  facts.type = ORVAFSTypeGetFromDisk(device);
  if (facts.type == ORVA_FS_EXT4) facts.parityArray = OnParityArray(device);
  if (facts.type == ORVA_FS_EXT4 || facts.type == ORVA_FS_BTRFS) facts.acl = ModelSays(kAclKey);
  if (facts.type == ORVA_FS_BTRFS) facts.btrfsDiscard = ModelSays(kBtrfsDiscardKey);
  VolumeConf settings{};
  if (ORVAVolumeConfGet(device, &settings) >= 0) facts.settings = settings;
  facts.crashedCache = BehindCrashedCache(device);
  facts.ha = OLIBCFileCheckKeyValue(kUnitSettings, kHaKey, kYes, kKeyFlags) == 1;
  return facts;
}

}  // namespace

int OLIBVolumeMountOptsDetect(const char* szDevice, char* szBuffer, size_t size, int* pType) try {
  if (!szDevice || !szBuffer || size == 0) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  const Facts facts = FactsOf(szDevice);
  // A cut string could lose ",ro"; a caller that gets no type mounts nothing.
  if (!orva::CopyText(szBuffer, size, OptionsOf(facts))) {
    if (pType) *pType = ORVA_FS_UNKNOWN;
    return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Mount options of %s do not fit in %zu bytes", szDevice, size);
  }
  if (pType) *pType = facts.type;
  return 0;
}
CATCH_NO_MEMORY(-1)

namespace orva::volume {

MountOptions MountOptionsOrDefaults(const char* device) {
  char options[VOLUME_MOUNT_OPTS_SIZE] = {};
  MountOptions detected;
  if (OLIBVolumeMountOptsDetect(device, options, sizeof options, &detected.type) < 0) {
    LOG(LOG_ERR, "Failed to detect mount options. Use defaults.");
    detected.text = kDefaults;
  } else {
    detected.text = options;
  }
  return detected;
}

}  // namespace orva::volume
