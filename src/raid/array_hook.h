// A "raid" hook opened for one operation: its after action runs once with the result, and it is closed when the
// owner goes.
#pragma once

#include <orva/platform/hooks.h>
#include <orva/storage/raid_wait.h>

#include "base/log.h"

namespace orva::raid {

class RaidHook {
 public:
  using Init = int (*)(OLIBPluginHandle*);

  // Opens the hook; Opened() tells whether that worked (a failure is logged).
  RaidHook(Init init, const char* mdPath) : mdPath_(mdPath) {
    opened_ = init(&handle_) >= 0;
    if (!opened_) LOG(LOG_ERR, "Failed to init raid plugin for RAID '%s'. ", mdPath_);
  }
  RaidHook(const RaidHook&) = delete;
  RaidHook& operator=(const RaidHook&) = delete;
  ~RaidHook() {
    if (opened_) OLIBPluginExit(handle_);
  }

  bool Opened() const { return opened_; }
  OLIBPluginHandle Handle() const { return handle_; }

  // Whether the arguments were set; a failure is logged.
  bool ArgsSet(int result) {
    if (result >= 0) return true;
    LOG(LOG_ERR, "Failed to set raid plugin args for RAID '%s'. ", mdPath_);
    return false;
  }

  // Runs the after action, not blocking, with the operation's result.
  void After(int result) {
    if (opened_) RAIDPluginAction(OLIBPLUGIN_ACTION_POST, handle_, result, 0);
  }

 private:
  const char* mdPath_;
  OLIBPluginHandle handle_ = 0;
  bool opened_ = false;
};

}  // namespace orva::raid
