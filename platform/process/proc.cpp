#include <dirent.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <orva/platform/process.h>

#include "base/file.h"
#include "base/log.h"
#include "base/no_memory.h"
#include "base/owned.h"
#include "base/text.h"
#include "files/links.h"
#include "process/adapters.h"

namespace {

using orva::platform::LinkTarget;
using orva::platform::Resolved;

// States in /proc/<pid>/stat of a process that has ended.
constexpr char kZombie = 'Z';
constexpr char kDead = 'X';
// What readlink shows behind the program of a process whose file was replaced since it started.
constexpr std::string_view kDeleted = " (deleted)";

// The program that a process runs: the target of its exe link, or where that cannot be read (another user's
// process) the first word of its command line. Empty for a kernel thread or a zombie.
std::string ProgramOf(pid_t pid) {
  if (auto exe = LinkTarget(orva::Format("/proc/%d/exe", pid))) {
    if (exe->ends_with(kDeleted)) exe->resize(exe->size() - kDeleted.size());
    return *exe;
  }
  const auto cmdline = orva::ReadFile(orva::Format("/proc/%d/cmdline", pid));
  return cmdline ? std::string(cmdline->c_str()) : std::string();
}

// The processes that run the program at an appliance's path, at most max of them.
std::vector<pid_t> Running(const char* path, std::size_t max) {
  const std::string stock = orva::platform::StockPath(path);
  const std::string resolved = Resolved(stock);  // as the exe link of its processes shows it
  std::vector<pid_t> pids;
  const orva::Directory proc(::opendir("/proc"));
  if (!proc) return pids;
  while (pids.size() < max) {
    const dirent* entry = ::readdir(proc.get());
    if (!entry) break;
    const auto pid = orva::ParseInt(entry->d_name);
    if (!pid || *pid <= 0) continue;
    const std::string program = ProgramOf(static_cast<pid_t>(*pid));
    if (program == resolved || program == stock) pids.push_back(static_cast<pid_t>(*pid));
  }
  return pids;
}

}  // namespace

int OLIBCProcAlive(pid_t pid) try {
  if (pid <= 0) return 0;
  const auto stat = orva::ReadFile(orva::Format("/proc/%d/stat", pid));
  if (!stat) return 0;
  // "pid (name) state ...": the name may hold blanks and parentheses, so the state follows the last ")".
  const auto close = stat->rfind(") ");
  if (close == std::string::npos || close + 2 >= stat->size()) return 0;
  const char state = (*stat)[close + 2];
  return state != kZombie && state != kDead;
}
CATCH_NO_MEMORY(0)

int OLIBCIsProcAlive(const char* path) try {
  if (!path) return 0;
  return !Running(path, 1).empty();
}
CATCH_NO_MEMORY(0)

int OLIBCPs(const char* path, pid_t* pids, int max) try {
  if (!path || !pids || max < 0) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  const auto found = Running(path, static_cast<std::size_t>(max));
  std::ranges::copy(found, pids);
  return static_cast<int>(found.size());
}
CATCH_NO_MEMORY(-1)

pid_t OLIBCReadPidFile(const char* path) try {
  if (!path) return -1;
  const auto content = orva::ReadFile(path);
  if (!content) return -1;
  const auto pid = orva::ParseInt(orva::TrimLine(content->substr(0, content->find('\n'))));
  return pid && *pid > 0 && *pid <= std::numeric_limits<pid_t>::max() ? static_cast<pid_t>(*pid) : 0;
}
CATCH_NO_MEMORY(-1)

int OLIBCModuleIsLoad(const char* module) try {
  if (!module || !*module || std::strchr(module, '/')) return 0;
  // The kernel names modules with "_" where their files may have "-".
  std::string name(module);
  std::ranges::replace(name, '-', '_');
  if (const auto modules = orva::ReadFile("/proc/modules")) {
    for (const auto& line : orva::Split(*modules, '\n')) {
      if (const auto fields = orva::Fields(line); !fields.empty() && fields.front() == name) return 1;
    }
  }
  return orva::Exists("/sys/module/" + name);
}
CATCH_NO_MEMORY(0)
