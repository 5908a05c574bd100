// An md array's status and sync progress as its md sysfs directory (/sys/block/md<N>/md) shows them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace orva::platform::md {

// md level numbers, as GET_ARRAY_INFO gives them.
enum Level : int {
  kLinear = -1,
  kRaid0 = 0,
  kRaid1 = 1,
  kRaid4 = 4,
  kRaid5 = 5,
  kRaid6 = 6,
  kRaid10 = 10,
};

// An OLIBCMdStatus for the array whose md directory is given.
int StatusOf(const std::string& mdDirectory, int level, int raidDisks);

struct Sync {
  uint64_t kind = 0;  // an OLIBCMdSyncKind
  uint64_t done = 0;
  uint64_t total = 0;
};
Sync SyncOf(const std::string& mdDirectory);

}  // namespace orva::platform::md
