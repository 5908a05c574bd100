// The layer status file's line of one space as a string hash, and the lock that guards the file.
//
// A line is <UUID>="SPACE:<device>[,<row name>:<device>...],REFERENCE:<reference path>", the rows in table order.
#pragma once

#include <stdio.h>

#include <memory>
#include <string>
#include <string_view>

#include <orva/storage/virtual_space.h>

namespace orva::vspace {

inline constexpr const char* kSpaceKey = "SPACE";
inline constexpr const char* kReferenceKey = "REFERENCE";
inline constexpr const char* kUUIDKey = "UUID";

// The slots of the hashes that hold one line.
inline constexpr int kLineHashSlots = 1024;

// The lock file of the status file, and the flock operations of LayerConfLock.
inline constexpr const char* kLayerLockFile = "/run/lock/vspace_layer.lock";
enum LayerLockOperation { kLayerLockShared = 1, kLayerLockExclusive = 2 };

// The value of a key when it is present and not empty, else NULL; valid until the key is set or removed.
const char* LayerValue(const OLIBCSzHash* hash, const char* key);

// Sets a key; a failure is logged and is not an error of the caller.
void SetLogged(OLIBCSzHash** hash, const char* key, const char* value);

// Removes every key of a hash; std::bad_alloc when its keys cannot be listed.
void ClearHash(OLIBCSzHash* hash);

// A held lock of the status file, released when the holder goes.
struct UnlockLayerFile {
  void operator()(FILE* lock) const { LayerConfUnLock(&lock); }
};
using LayerLock = std::unique_ptr<FILE, UnlockLayerFile>;

// Takes the lock (kLayerLockShared or kLayerLockExclusive); empty when it could not be had.
LayerLock TakeLayerLock(int operation);

}  // namespace orva::vspace
