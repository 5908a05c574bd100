// What the repair and the disk replacement see around them: the add-disk internals, the hooks, the HA bridge, the
// waits, the live arrays and the storage-management library, each standing in for the library's and recording what
// it was asked. Every test starts with a world in which each step succeeds.
#pragma once

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <orva/platform/containers.h>
#include <orva/platform/errors.h>
#include <orva/storage/raid.h>
#include <orva/storage/space.h>
#include <orva/storage/space_add_disk.h>

#include "base/owned.h"
#include "unit/space/model/member_records.h"
#include "util/sz_list.h"

namespace orva::test {

constexpr const char* kPool = "/dev/vg1";
// Where a scripted mdadm writes its arguments, one call a line.
constexpr const char* kMdadmArgs = "/tmp/mdadm.args";
// The code that a failing step leaves in the error slot: one that neither operation sets itself, so that a check for
// an operation's own code cannot pass on the step's.
constexpr int kStepError = OLIBC_ERR_WRITE;

// A request on a space and its new disks, owned together; a replacement names the disk it retires.
struct Request {
  Owned<SpaceInfo> space;
  Owned<OLIBCSzList> disks;
  AddDiskInput input{};

  Request(Owned<SpaceInfo> record, const std::vector<std::string>& newDisks, const char* replaced = nullptr)
      : space(std::move(record)), disks(ListOf(newDisks)) {
    input.pSpace = space.get();
    input.pslDisks = disks.get();
    input.szReplacedDisk = replaced;
  }
};

struct World {
  std::vector<std::string> runs;
  std::set<std::string> failing;  // the names of the steps that fail: the first word of their run
  int validAnswer = 1;            // of the add-disk input check
  bool haRunning = false;
  bool hookInitFails = false;
  int beforeAnswer = 0;
  bool feature = true;  // hot replacement on this model
  int inUse = 0;
  int sizeNotEnough = 0;
  int canDo = 1;
  int autoScrubbing = 1;
  int hintsAnswer = 1;                         // the kernel's answer to requested-resync hints
  int partitionNumber = 3;                     // of the partitions that disk preparation makes
  std::map<std::string, ArraySpec> arrays;     // the live arrays, by md path
  std::map<std::string, int> lives;            // remaining life of a disk, in percent
  bool library = false;                        // the storage-management library is installed
  std::vector<std::string> unusedFailedDisks;  // as the library lists them
  bool tableUpdateFails = false;
};
extern World gWorld;

void Record(const std::string& line);
bool Ran(const std::string& line);
// The position of a run, or -1.
int At(const std::string& line);
bool AnyRunStartsWith(const std::string& prefix);
// The runs that start with the prefix, in order.
std::vector<std::string> RunsStartingWith(const std::string& prefix);

// A live array as RAIDInfoGet hands it out, its members in slots.
RAIDInfo* LiveArray(const std::string& md);
// Gives the members of an array their slots in member order, as md lists them; a hot spare holds none.
void NumberSlots(RAIDInfo& array);

}  // namespace orva::test
