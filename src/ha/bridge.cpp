// The operations of the high-availability core library, each looked up by name at every call: a unit without the
// package, or with one too old to have an operation, keeps working with the operation's fallback answer.
#include <cstdint>
#include <type_traits>

#include <orva/platform/errors.h>
#include <orva/platform/ha.h>
#include <orva/storage/ha.h>

#include "base/log.h"

namespace orva::ha {

namespace {

// The four values that the package reads and sets; the bridge gives them no meaning of its own.
struct Priority {
  int a;
  int b;
  int c;
  int d;
};

// What the saved values hold until the package has read them.
constexpr Priority kUnread{0, 0, INT32_MIN, INT32_MIN};
// What the package's calls run at, when it asks for a raised priority.
constexpr Priority kRaised{-15, 8192, -900, -13};

// Raises the process's priority for the length of one call into the package, when the package asks for that, and
// gives back the values read before, in the order read, on every way out.
class PriorityBracket {
 public:
  PriorityBracket() {
    if (!ORVAHAChkIfChangePriority()) return;
    if (!ORVAHAGetPriority(&saved_.a, &saved_.b, &saved_.c, &saved_.d)) return;
    ORVAHASetPriority(kRaised.a, kRaised.b, kRaised.c, kRaised.d);
    raised_ = true;
  }
  PriorityBracket(const PriorityBracket&) = delete;
  PriorityBracket& operator=(const PriorityBracket&) = delete;
  ~PriorityBracket() {
    if (raised_) ORVAHASetPriority(saved_.a, saved_.b, saved_.c, saved_.d);
  }

 private:
  Priority saved_ = kUnread;
  bool raised_ = false;
};

// The lookup's answer when the library or the name is not there.
constexpr int kNotThere = -1;

// How a wrapper reads the lookup's answer, and whether it logs a miss.
enum class Lookup {
  kQuiet,        // only kNotThere is a miss, and misses are not logged
  kLogged,       // as kQuiet, with a line for each miss
  kAnyNegative,  // every negative answer is a miss
};

template <class Signature>
struct Operation;

// One operation of the package: the name looked up, the answer when it cannot be called, how misses are read.
template <class Result, class... Params>
struct Operation<Result(Params...)> {
  const char* symbol;
  Result fallback;
  Lookup lookup = Lookup::kQuiet;
};

// Looks the operation up and calls it with the arguments as given; its answer, or the fallback.
template <class Result, class... Params>
Result Resolve(const Operation<Result(Params...)>& operation, std::type_identity_t<Params>... args) {
  void* function = nullptr;
  const int found = ORVAHADlGetFP(operation.symbol, &function);
  if (found == kNotThere || (operation.lookup == Lookup::kAnyNegative && found < 0)) {
    if (operation.lookup == Lookup::kLogged) LOG(LOG_ERR, "Failed to get fp");
    return operation.fallback;
  }
  if (!function) {
    if (operation.lookup == Lookup::kLogged) LOG(LOG_ERR, "Get invalid fp");
    return operation.fallback;
  }
  const Result result = reinterpret_cast<Result (*)(Params...)>(function)(args...);
  ORVAHADlClose();
  return result;
}

template <class Result, class... Params>
Result Call(const Operation<Result(Params...)>& operation, std::type_identity_t<Params>... args) {
  const PriorityBracket bracket;
  return Resolve(operation, args...);
}

constexpr int kFailed = -1;
constexpr uint64_t kNoSize = 0;
// Without the package no volume on a replicated space may be mounted.
constexpr int kMayNotMount = 0;
// The request kinds that the package's scrubbing request takes run from 0 to this.
constexpr uint32_t kLastScrubbingRequest = 2;

constexpr Operation<int(SpaceInfo*, uint32_t)> kCanMountVolumeCheck{"ORVAHADrbdCanMountVolumeCheck", kMayNotMount,
                                                                    Lookup::kLogged};
constexpr Operation<int(const OLIBCSzList*, int, int*)> kCheckRemoteHdd{"HACheckRemoteHdd", kFailed};
constexpr Operation<int(int)> kCheckRemoteMemorySize{"HACheckRemoteMemorySize", kFailed};
constexpr Operation<int(const SpaceInfo*, int)> kCheckRemoteSpace{"HACheckRemoteSpace", kFailed};
constexpr Operation<int(int, void*, uint32_t)> kDataScrubbingReq{"HADataScrubbingReq", kFailed, Lookup::kAnyNegative};
constexpr Operation<int(const SpaceInfo*, char*, int)> kDrbdNameGet{"ORVADrbdNameGet", kFailed};
constexpr Operation<int(const SpaceInfo*, const char*, char*, int)> kDrbdLoad{"ORVAHADrbdLoad", kFailed};
constexpr Operation<int(const SpaceInfo*)> kDrbdUnload{"ORVAHADrbdUnload", kFailed};
constexpr Operation<int(const char*)> kDrbdWaitConnect{"ORVAHADrbdWaitConnect", kFailed};
// One operation of the package dumps the whole configuration, or that of the disks listed.
constexpr Operation<int(int, const OLIBCSzList*)> kDumpDiskConf{"ORVAHADumpDiskConf", kFailed};
constexpr Operation<int(const SpaceInfo*, const char*)> kFlashcacheCreate{"ORVAHAFlashcacheCreate", kFailed};
constexpr Operation<int(const char*)> kFlashcacheRepair{"ORVAHAFlashcacheRepair", kFailed};
constexpr Operation<uint64_t(const char*, int)> kGetPartitionSize{"ORVAHAGetPartitionSize", kNoSize};
constexpr Operation<uint64_t(const char*)> kGetRemoteSSDCachePartOffset{"ORVAHAGetRemoteSSDCachePartOffset", kNoSize};
constexpr Operation<int(const SpaceInfo*, const char*)> kSpaceCreate{"ORVAHASpaceCreate", kFailed};
constexpr Operation<int(const SpaceInfo*)> kSpaceDelete{"ORVAHASpaceDelete", kFailed};
constexpr Operation<int(const AddDiskInput*)> kSpaceExpandAdddisk{"ORVAHASpaceExpandAdddisk", kFailed};
constexpr Operation<int(const SpaceInfo*)> kSpaceMetaSet{"ORVAHASpaceMetaSet", kFailed};
constexpr Operation<int(const SpaceInfo*, uint32_t)> kSpaceRepair{"ORVAHASpaceRepair", kFailed};
constexpr Operation<int(int)> kSpaceRepairRes{"ORVAHASpaceRepairRes", kFailed};
constexpr Operation<int(const char*)> kResizeDrbdMD{"ORVAResizeDrbdMD", kFailed};
constexpr Operation<int(const char*)> kSpaceResizeDRBD{"ORVAHASpaceResizeDRBD", kFailed};
constexpr Operation<int(const SpaceInfo*)> kSpaceUnusedUndeploy{"ORVAHASpaceUnusedUndeploy", kFailed};

}  // namespace

}  // namespace orva::ha

using namespace orva::ha;

int ORVAHACanMountVolumeCheckDL(SpaceInfo* pSpace, uint32_t alive) { return Call(kCanMountVolumeCheck, pSpace, alive); }

int ORVAHACheckRemoteHddDL(const OLIBCSzList* pslDisks, int flags, int* pResult) {
  return Call(kCheckRemoteHdd, pslDisks, flags, pResult);
}

int ORVAHACheckRemoteMemorySizeDL(int flags) { return Call(kCheckRemoteMemorySize, flags); }

int ORVAHACheckRemoteSpaceDL(const SpaceInfo* pSpace, int flags) { return Call(kCheckRemoteSpace, pSpace, flags); }

int ORVAHADataScrubbingReqDL(int value, void* pData, uint32_t kind) {
  const PriorityBracket bracket;
  if (!pData || kind > kLastScrubbingRequest) return FAIL_SILENT(OLIBC_ERR_BAD_PARAMETER);
  return Resolve(kDataScrubbingReq, value, pData, kind);
}

int ORVADrbdNameGetDL(const SpaceInfo* pSpace, char* szOut, int cbOut) {
  return Call(kDrbdNameGet, pSpace, szOut, cbOut);
}

int ORVAHADrbdLoadDL(const SpaceInfo* pSpace, const char* szUnder, char* szOut, int cbOut) {
  return Call(kDrbdLoad, pSpace, szUnder, szOut, cbOut);
}

int ORVAHADrbdUnloadDL(const SpaceInfo* pSpace) { return Call(kDrbdUnload, pSpace); }

int ORVAHADrbdWaitConnectDL(const char* szUnder) { return Call(kDrbdWaitConnect, szUnder); }

int ORVAHADumpDiskConfDL(int flags) { return Call(kDumpDiskConf, flags, static_cast<const OLIBCSzList*>(nullptr)); }

int ORVAHADumpDiskConfExDL(int flags, const OLIBCSzList* pslDisks) { return Call(kDumpDiskConf, flags, pslDisks); }

int ORVAHAFlashcacheCreateDL(const SpaceInfo* pSpace, const char* szDevice) {
  return Call(kFlashcacheCreate, pSpace, szDevice);
}

int ORVAHAFlashcacheRepairDL(const char* szDisks) { return Call(kFlashcacheRepair, szDisks); }

uint64_t ORVAHAGetPartitionSizeDL(const char* szDisk, int iPartKind) {
  return Call(kGetPartitionSize, szDisk, iPartKind);
}

uint64_t ORVAHAGetRemoteSSDCachePartOffsetDL(const char* szDisk) { return Call(kGetRemoteSSDCachePartOffset, szDisk); }

int ORVAHASpaceCreateDL(const SpaceInfo* pSpace, const char* szUnder) { return Call(kSpaceCreate, pSpace, szUnder); }

int ORVAHASpaceDeleteDL(const SpaceInfo* pSpace) { return Call(kSpaceDelete, pSpace); }

int ORVAHASpaceExpandAdddiskDL(const AddDiskInput* pInput) { return Call(kSpaceExpandAdddisk, pInput); }

int ORVAHASpaceMetaSetDL(const SpaceInfo* pSpace) { return Call(kSpaceMetaSet, pSpace); }

int ORVAHASpaceRepairDL(const SpaceInfo* pSpace, uint32_t blNoGrow) { return Call(kSpaceRepair, pSpace, blNoGrow); }

int ORVAHASpaceRepairResDL(int flags) { return Call(kSpaceRepairRes, flags); }

int ORVAResizeDrbdMDDL(const char* szUnder) { return Call(kResizeDrbdMD, szUnder); }

int ORVAHASpaceResizeDRBDDL(const char* szUnder) { return Call(kSpaceResizeDRBD, szUnder); }

int ORVAHASpaceUnusedUndeployDL(const SpaceInfo* pSpace) { return Call(kSpaceUnusedUndeploy, pSpace); }
