// The task scheduler: each task is a file of its own under /usr/orva/etc/schedule and one cron entry that runs it.
#include <unistd.h>

#include <cerrno>
#include <string>

#include <orva/platform/errors.h>
#include <orva/platform/scheduler.h>

#include "base/log.h"
#include "base/no_memory.h"
#include "base/text.h"

namespace {

constexpr long kFirstTaskId = 1;
constexpr const char* kTaskFile = "/usr/orva/etc/schedule/%ld.task";
constexpr const char* kCronEntry = "/etc/cron.d/orva-task-%ld";

// A file that is already gone is removed.
bool Remove(const std::string& path) {
  if (::unlink(path.c_str()) == 0 || errno == ENOENT) return true;
  REPORT_WITH(OLIBC_ERR_WRITE, "Failed to remove %s, errno=%m", path.c_str());
  return false;
}

}  // namespace

int ORVASchedTaskRemove(long taskId) try {
  if (taskId < kFirstTaskId) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad task id %ld", taskId);
  // The cron entry goes first, so that no run starts from a task whose file is gone; a failure leaves the task file
  // for the next removal to find.
  if (!Remove(orva::Format(kCronEntry, taskId))) return -1;
  if (!Remove(orva::Format(kTaskFile, taskId))) return -1;
  return 0;
}
CATCH_NO_MEMORY(-1)
