// The "volume/unmount" hook of one volume, closed with its arguments when the owner goes.
#pragma once

#include <orva/platform/hooks.h>
#include <orva/storage/volume_hooks.h>

#include "base/owned.h"

namespace orva {

class UnmountHook {
 public:
  UnmountHook() = default;
  UnmountHook(const UnmountHook&) = delete;
  UnmountHook& operator=(const UnmountHook&) = delete;
  ~UnmountHook() { OLIBPluginExit(handle_); }

  bool Open() { return OLIBVolumeUnmountPluginInit(&handle_) >= 0; }
  bool Prepare(const char* mountPath) { return OLIBVolumePluginPrepareArgs(mountPath, Out(arguments_)) >= 0; }
  bool Set() { return OLIBVolumePluginSetArgs(handle_, arguments_.get()) >= 0; }
  // What the hook's programs answer: 0 when all succeeded.
  int Before() { return OLIBVolumePluginAction(OLIBPLUGIN_ACTION_PRE, handle_, kBeforeResult); }
  int After(int result) { return OLIBVolumePluginAction(OLIBPLUGIN_ACTION_POST, handle_, result); }

 private:
  // RESULT of a before action, which has none yet.
  static constexpr int kBeforeResult = 0;

  OLIBPluginHandle handle_ = 0;
  Owned<VolumePluginArg> arguments_;
};

}  // namespace orva
