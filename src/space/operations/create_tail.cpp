// Creating a space, once it stands: its own logical volume, its pool id, the unused-space mark, the replication
// resource, the layers, the hook and the scrubbing section. A failure here leaves the space for the caller to delete.
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include <orva/platform/containers.h>
#include <orva/platform/errors.h>
#include <orva/platform/ha.h>
#include <orva/platform/hooks.h>
#include <orva/platform/model.h>
#include <orva/storage/data_scrubbing.h>
#include <orva/storage/ha.h>
#include <orva/storage/pool_volume.h>
#include <orva/storage/resource.h>
#include <orva/storage/space.h>
#include <orva/storage/space_create.h>
#include <orva/storage/space_hooks.h>
#include <orva/storage/space_map.h>
#include <orva/storage/virtual_space.h>

#include "base/file.h"
#include "base/log.h"
#include "base/owned.h"
#include "base/text.h"
#include "space/operations/create_operation.h"

namespace {

constexpr std::size_t kUnusedMagicSize = 64;
// Present only when the system runs from its install image, which builds the layers at once.
constexpr const char* kInstallImageMarker = "/initrd";
constexpr const char* kUnsetScrubbing = "0";
constexpr const char* kScrubbingZeroKeys[] = {"scrubbingtimestamp", "scrubbingstatus", "scrubbingscheduled"};

}  // namespace

namespace orva::space::creation {

bool CreateHook::Open() {
  opened_ = SpacePluginCreateInit(&handle_) >= 0;
  return opened_;
}

CreateHook::~CreateHook() {
  if (opened_) OLIBPluginExit(handle_);
}

void CreateHook::After(const SpaceInfo& space, const std::string& path) {
  if (SpacePluginSetSpaceArgs(handle_, &space) < 0) {
    LOG(LOG_ERR, "Failed to set plugin arguments: [%s]", path.c_str());
  }
  if (SpacePluginAction(SPACE_PLUGIN_AFTER, handle_, 0, 0) != 0) {
    LOG(LOG_ERR, "Failed to exec post plugin for : [%s]", path.c_str());
  }
}

int Creation::AddOwnVolume() {
  SpacePoolLvAddInput lv{};
  lv.szVgPath = vgPath_.data();
  lv.szReference = const_cast<char*>(POOL_LV_SINGLE);
  lv.szDescription = const_cast<char*>(input_.szVolDesc);
  lv.ullSizeMiB = input_.ullLvSizeMB;
  lv.szPreferredName = const_cast<char*>(input_.szLvName);
  // A hybrid volume's "lv" is the volume itself; every other one is recorded in the group's metadata.
  lv.noRecord = input_.spaceType == SPACE_TYPE_VOLUME && input_.devType == SPACE_DEVICE_JVX;
  char path[kSpacePathSize] = "";
  if (ORVASpacePoolLvAdd(&lv, path, sizeof path) < 0) return FAIL("failed to create lv on %s", vgPath_.c_str());
  spacePath_ = path;
  return 0;
}

// The pool id binds the reuse id to the space's path, also one that the block took from the registry: otherwise it
// stays free for the next space to take.
void Creation::RegisterPoolId() {
  if (input_.devType == SPACE_DEVICE_SINGLE || reuseId_.empty()) return;
  if (ORVAStgCoreResourceRegister(STG_RES_TYPE_POOL, reuseId_.c_str(), spacePath_.c_str()) < 0) {
    LOG(LOG_ERR, "failed to register pool id [%s] with [%s]" ERRSLOT_FMT, reuseId_.c_str(), spacePath_.c_str(),
        ERRSLOT);
  }
}

int Creation::Finish(char* szOut, int cbOut) {
  const uint32_t type = input_.spaceType;
  if (type == SPACE_TYPE_UNUSED) {
    unused_ = orva::Fd(::open(spacePath_.c_str(), O_WRONLY | O_CLOEXEC));
    if (!unused_) return FAIL("Fail to open device [%s]", spacePath_.c_str());
    char magic[kUnusedMagicSize] = {};
    orva::CopyText(magic, SPACE_UNUSED_MAGIC);
    // The mark is what tells an unused space from a used one: it is on the disk before success is answered.
    if (orva::WriteAt(unused_.Get(), magic, sizeof magic, 0) != sizeof magic || ::fdatasync(unused_.Get()) != 0) {
      return FAIL("Fail to write unused space magic to [%s]", spacePath_.c_str());
    }
  }
  if (!input_.blNoMapDump && ORVASpaceMapFileDump() < 0) return FAIL("failed to dump space to file");

  const bool ha = ORVAHAIsRunning() == 1;
  if (ha && (type == SPACE_TYPE_POOL || type == SPACE_TYPE_UNUSED)) {
    orva::Owned<SpaceInfo> space;
    if (ORVASpaceInfoGet(spacePath_.c_str(), orva::Out(space)) < 1) {
      return FAIL("Failed to get space info of [%s]", spacePath_.c_str());
    }
    if (ORVAHASpaceCreateDL(space.get(), spacePath_.c_str()) < 0) {
      LOG(LOG_ERR, "Failed to create drbd %s", spacePath_.c_str());
    }
  }

  if (orva::Exists(kInstallImageMarker)) {
    orva::Owned<SpaceInfo> space;
    const int found = ORVASpaceInfoGet(spacePath_.c_str(), orva::Out(space));
    if (found < 0) {
      return FAIL_WITH(OLIBC_ERR_NO_INFO, "Failed to get space info of [%s], ret=%d " ERRSLOT_FMT, spacePath_.c_str(),
                       found, ERRSLOT);
    }
    if (found == 0 && OLIBCSupportRAID()) {
      return FAIL("Non 1 bay model should not be here. Can't get space info of [%s]", spacePath_.c_str());
    }
    if (found == 0) {
      space.reset(ORVASpace1bayVolAlloc(input_.szReferencePath));
      if (!space) return FAIL_WITH(OLIBC_ERR_NO_INFO, "Failed to alloc 1 bay space info");
    }
    if (ORVAVSpaceCreateAll(space.get(), input_.fsType, szOut, cbOut) < 0) {
      return FAIL("failed to create virtual space on %s. " ERRSLOT_FMT, spacePath_.c_str(), ERRSLOT);
    }
  } else if (orva::CopyOut(szOut, static_cast<std::size_t>(cbOut), spacePath_) < 0) {
    // The layers are made at the next layer load.
    return FAIL("no room for space path %s", spacePath_.c_str());
  }

  if (type == SPACE_TYPE_VOLUME || type == SPACE_TYPE_POOL || type == SPACE_TYPE_UNUSED) {
    orva::Owned<SpaceInfo> space;
    if (ORVASpaceInfoGet(spacePath_.c_str(), orva::Out(space)) < 0) {
      LOG(LOG_ERR, "Scrubbing:Failed to get space info of [%s]", spacePath_.c_str());
    }
    if (space) hook_.After(*space, spacePath_);
    if (input_.devType == SPACE_DEVICE_SINGLE || (space && !std::strcmp(space->szPath, space->szParent))) {
      const char* uuid = space ? space->szUUID : "";
      OLIBCSzHash* hash = scrubbing_.release();
      if (OLIBCSzHashSetValue(&hash, "uuid", uuid) < 0) {
        LOG(LOG_ERR, "Scrubbing:Failed to set hash value of 'uuid' to '%s'", uuid);
      }
      for (const char* key : kScrubbingZeroKeys) {
        if (OLIBCSzHashSetValue(&hash, key, kUnsetScrubbing) < 0) {
          LOG(LOG_ERR, "Scrubbing:Failed to set hash value of '%s' to '0'", key);
        }
      }
      scrubbing_.reset(hash);
      if (ORVASpaceDataScrubbingSetSection(spacePath_.c_str(), scrubbing_.get()) < 0) {
        LOG(LOG_ERR, "Scrubbing:Failed to add section '%s' to conf", spacePath_.c_str());
      }
    }
  }

  const bool closed = unused_.Close();
  if (ha) ORVAHADrbdAdjustCMinRate();
  if (!closed) return FAIL("Fail to write unused space magic to [%s]", spacePath_.c_str());
  return 0;
}

}  // namespace orva::space::creation
