// A storage lock held for the length of a scope.
#pragma once

#include <orva/storage/lock.h>

namespace orva {

class StorageLock {
 public:
  explicit StorageLock(int id, int wait = SPACE_LOCK_WAIT_DEFAULT) : handle_(ORVASpaceLock(id, wait)) {}
  StorageLock(const StorageLock&) = delete;
  StorageLock& operator=(const StorageLock&) = delete;
  ~StorageLock() {
    if (handle_ >= 0) ORVASpaceUnLock(handle_);
  }
  bool Held() const { return handle_ >= 0; }

 private:
  int handle_;
};

}  // namespace orva
