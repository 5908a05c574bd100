// The hook handle of one space operation: opened by the init function of its event, fired before and after the work,
// closed when its owner goes.
#ifndef ORVA_SPACE_OPERATIONS_OPERATION_HOOK_H
#define ORVA_SPACE_OPERATIONS_OPERATION_HOOK_H

#include <orva/platform/hooks.h>
#include <orva/storage/space_hooks.h>

#include "base/log.h"

namespace orva::space {

class OperationHook {
 public:
  using Init = int (*)(OLIBPluginHandle*);

  // A handle that cannot be opened leaves the error slot as the init function set it, for the caller's
  // "Failed to init plugin" line.
  explicit OperationHook(Init init) { opened_ = init(&handle_) >= 0; }
  OperationHook(const OperationHook&) = delete;
  OperationHook& operator=(const OperationHook&) = delete;
  ~OperationHook() {
    if (opened_) OLIBPluginExit(handle_);
  }

  bool Opened() const { return opened_; }
  OLIBPluginHandle Handle() const { return handle_; }

  // The before action, blocking, with RESULT 0. Answers what the action answers: 0 success, 1 a hook program failed,
  // -1 the action could not run. Nothing is logged, for an operation that tells those answers apart.
  int BeforeAnswer() { return SpacePluginAction(SPACE_PLUGIN_BEFORE, handle_, 0, 1); }

  // The before action as BeforeAnswer fires it, with anything but 0 logged; each operation decides whether it stops.
  int Before(const char* spacePath) {
    const int answer = BeforeAnswer();
    if (answer != 0) LOG(LOG_ERR, "Failed to exec pre plugin for : [%s]", spacePath);
    return answer;
  }

  // The after action with the operation's result, not blocking; its failure never changes that result.
  void After(const char* spacePath, int result) {
    if (SpacePluginAction(SPACE_PLUGIN_AFTER, handle_, result, 0) != 0) {
      LOG(LOG_ERR, "Failed to exec post plugin for : [%s]", spacePath);
    }
  }

 private:
  OLIBPluginHandle handle_ = 0;
  bool opened_ = false;
};

}  // namespace orva::space

#endif
