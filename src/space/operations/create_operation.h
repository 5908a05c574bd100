// One space creation: what it keeps across its steps, the steps up to the point where the new space stands
// (create.cpp), and what follows once it stands (create_tail.cpp).
#pragma once

#include <cstddef>
#include <string>

#include <orva/platform/containers.h>
#include <orva/platform/hooks.h>
#include <orva/storage/space.h>
#include <orva/storage/space_block.h>
#include <orva/storage/space_create.h>
#include <orva/storage/space_request.h>

#include "base/owned.h"

namespace orva::space::creation {

// The room of a space, volume-group or md path.
constexpr std::size_t kSpacePathSize = 128;

struct Rollback;

// The "space/create" hook of one creation, closed when the owner goes.
class CreateHook {
 public:
  CreateHook() = default;
  CreateHook(const CreateHook&) = delete;
  CreateHook& operator=(const CreateHook&) = delete;
  ~CreateHook();
  // Opens the handle; false when it cannot be had.
  bool Open();

  // Runs the after action with the new space's arguments; the hook only watches the creation, so neither failure
  // changes its result.
  void After(const SpaceInfo& space, const std::string& path);

 private:
  OLIBPluginHandle handle_ = 0;
  bool opened_ = false;
};

class Creation {
 public:
  explicit Creation(const SpaceCreateInput& input);

  int Run(char* szOut, int cbOut);

 private:
  // The new space, up to the point where it stands.
  int CheckRequest();
  int CheckDisksFree();
  int CheckMdPathsFree() const;
  int CheckSingleDisk();
  int BuildSpace();
  int BuildSingleDisk();
  int PreparePartitions();
  int ChooseMdPaths(int arrays);
  int MakeArrays();
  int MakeUnprotectedArray();
  int UsePlainArray();
  int MakeVolumeGroup(Rollback& rollback);
  int FillBlock();
  int WaitForSync();
  bool AllDisksGone() const;
  // What follows once it stands.
  int AddOwnVolume();
  void RegisterPoolId();
  int Finish(char* szOut, int cbOut);

  const OLIBCSzList& Members() const { return groupDisks_ ? *groupDisks_ : *input_.pslDisks; }
  // A volume, LUN or unused space over several arrays: its volume group holds just its own logical volume "lv".
  bool IsSingleJvx() const {
    return (input_.spaceType & (SPACE_TYPE_VOLUME | SPACE_TYPE_LUN | SPACE_TYPE_UNUSED)) &&
           (input_.devType == SPACE_DEVICE_JVX || input_.devType == SPACE_DEVICE_RAID_GROUPS);
  }

  const SpaceCreateInput& input_;
  Owned<OLIBCSzHash> scrubbing_;
  CreateHook hook_;
  bool withGroup_ = false;
  Owned<OLIBCSzList> groupDisks_;  // device type 6: the disks of all groups
  Owned<SpacePartitionList> plan_;
  Owned<OLIBCSzList> mdPaths_;
  std::string vgPath_;
  std::string devPath_;
  std::string spacePath_;
  std::string reuseId_;
  SpaceBlockInitInput block_{};
  Fd unused_;
};

}  // namespace orva::space::creation
