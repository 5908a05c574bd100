// When a wait for an md sync ends: decided from each reading of the array, apart from the polling that paces it.
#pragma once

#include <cstdint>

#include <orva/storage/raid.h>

namespace orva::raid {

// Reads of the array may fail now and then while md changes it.
constexpr int kFailedReadsTolerated = 5;
// An idle, degraded array whose spare has not started its recovery is looked at this many times before the wait ends.
constexpr int kIdleDegradedSightings = 7;

enum class Next {
  kWait,  // a sync runs, or the array could not be read: wait and read again
  kEnd,   // no sync runs: check the status
  kFail,  // the array could not be read too often
};

// What a wait has seen so far; never reset during a wait.
struct WaitCounters {
  int failedReads = 0;
  int idleDegraded = 0;
};

// One reading of the array: the record, or nullptr when it could not be read.
Next Judge(WaitCounters& counters, const RAIDInfo* info);

// Whether the status at the end of a wait is one of the mask's bits; 0 accepts any.
bool StatusAccepted(const RAIDInfo& info, int32_t statusMask);

}  // namespace orva::raid
