#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <orva/platform/hooks.h>
#include <orva/platform/process.h>

#include "base/file.h"
#include "base/log.h"
#include "base/no_memory.h"
#include "base/syscall.h"
#include "base/text.h"
#include "process/spawn.h"

namespace {

using orva::platform::Environment;

constexpr std::string_view kRoot = "/usr/orva/hooks/";
constexpr std::string_view kFolderSuffix = ".d";
constexpr std::string_view kVariablePrefix = "ORVA_HOOK_";
constexpr std::string_view kEventVariable = "EVENT";
constexpr std::string_view kActionVariable = "ACTION";
// The programs run with this environment only, plus their arguments (and the runner's LC_ALL=C): nothing of the
// caller's leaks into them.
constexpr const char* kSearchPath = "PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin";
constexpr mode_t kAnyExecute = S_IXUSR | S_IXGRP | S_IXOTH;

constexpr int kAllSucceeded = 0;
constexpr int kSomeFailed = 1;
constexpr int kOwnError = -1;

// What became of one program: a failure of its own, or one of ours (a fork, a pipe, the runner), after which the
// others are not tried, since they would fail the same way.
enum class Ran { kSucceeded, kFailed, kNotRun };

struct Hook {
  std::string event;                                           // "space/create"
  std::string folder;                                          // "/usr/orva/hooks/space/create.d"
  std::vector<std::pair<std::string, std::string>> arguments;  // variable names, in the order first set
  bool blocking = false;
  bool disabled = false;
};

// The open hooks by handle. Handles count up from 1 and are never given twice in a process, so that a made-up handle,
// or a stale one whose hook was closed, is refused and never taken for a hook opened later.
struct OpenHooks {
  std::map<OLIBPluginHandle, Hook> byHandle;
  OLIBPluginHandle last = 0;
};

OpenHooks& Registry() {
  static OpenHooks hooks;
  return hooks;
}

Hook* Find(OLIBPluginHandle handle) {
  auto& hooks = Registry().byHandle;
  const auto found = hooks.find(handle);
  return found == hooks.end() ? nullptr : &found->second;
}

bool IsNameCharacter(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.'; }

// A folder name: no separator, not "." or "..", nothing a shell or a path would read twice.
bool IsFolderName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && std::all_of(name.begin(), name.end(), IsNameCharacter);
}

// The event without its category, when it starts with it: ("space", "space/create") is "create".
std::optional<std::string> EventFolder(std::string_view category, std::string_view event) {
  if (!IsFolderName(category)) return std::nullopt;
  const std::string prefix = std::string(category) + "/";
  if (orva::StartsWith(event, prefix)) event.remove_prefix(prefix.size());
  const auto parts = orva::Split(event, '/');
  if (!std::all_of(parts.begin(), parts.end(), IsFolderName)) return std::nullopt;
  return std::string(event);
}

// "raid-path" is ORVA_HOOK_RAID_PATH; nothing for an empty name or one of the variables that every program gets.
std::optional<std::string> VariableOf(std::string_view name) {
  if (name.empty()) return std::nullopt;
  std::string variable;
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    variable += std::isalnum(byte) ? static_cast<char>(std::toupper(byte)) : '_';
  }
  if (variable == kEventVariable || variable == kActionVariable) return std::nullopt;
  return variable;
}

void SetArgument(Hook& hook, std::string variable, std::string value) {
  const auto same = [&](const auto& argument) { return argument.first == variable; };
  if (const auto found = std::find_if(hook.arguments.begin(), hook.arguments.end(), same);
      found != hook.arguments.end()) {
    found->second = std::move(value);
  } else {
    hook.arguments.emplace_back(std::move(variable), std::move(value));
  }
}

std::string Assignment(std::string_view variable, std::string_view value) {
  return std::string(kVariablePrefix).append(variable).append("=").append(value);
}

// The executables of the hook's folder, in name order; hidden files are skipped.
std::vector<std::string> Programs(const std::string& folder) {
  std::vector<std::string> programs;
  for (const auto& name : orva::EntriesOf(folder)) {
    if (name.front() == '.') continue;
    const std::string path = orva::PathIn(folder, name);
    struct stat status;
    if (::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) && (status.st_mode & kAnyExecute)) {
      programs.push_back(path);
    }
  }
  return programs;
}

// Runs a program and waits. A program that cannot be executed (a broken interpreter line, a foreign binary) is the
// program's failure; a runner that fails before it is ours.
Ran RunAndWait(const std::string& program, const Environment& environment) {
  const pid_t pid = orva::platform::Spawn({program}, {}, environment);
  if (pid == orva::platform::kNotExecuted) {
    LOG(LOG_ERR, "Hook '%s' cannot be executed: %m", program.c_str());
    return Ran::kFailed;
  }
  if (pid < 0) {
    SET_ERROR(OLIBC_ERR_CREATE);
    LOG(LOG_ERR, "Failed to run hook '%s': %m", program.c_str());
    return Ran::kNotRun;
  }
  const int status = orva::WaitStatus(pid);
  if (status < 0) {
    SET_ERROR(OLIBC_ERR_CREATE);
    LOG(LOG_ERR, "Failed to wait for hook '%s': %m", program.c_str());
    return Ran::kNotRun;
  }
  if (WIFSIGNALED(status)) {
    LOG(LOG_ERR, "Hook '%s' was killed by signal %d", program.c_str(), WTERMSIG(status));
    return Ran::kFailed;
  }
  if (WEXITSTATUS(status) != 0) {
    LOG(LOG_ERR, "Hook '%s' failed, exit code %d", program.c_str(), WEXITSTATUS(status));
    return Ran::kFailed;
  }
  return Ran::kSucceeded;
}

// Starts a program in a detached child that nobody waits for; what becomes of it is not known here.
Ran Start(const std::string& program, const Environment& environment) {
  const pid_t starter = OLIBCProcForkChildNoWait();
  if (starter < 0) {
    LOG(LOG_ERR, "Failed to start hook '%s' " ERRSLOT_FMT, program.c_str(), ERRSLOT);
    return Ran::kNotRun;
  }
  if (starter == 0) _exit(orva::platform::Spawn({program}, {}, environment) < 0 ? EXIT_FAILURE : EXIT_SUCCESS);
  return Ran::kSucceeded;
}

int Run(const Hook& hook, std::string_view action) {
  const auto programs = Programs(hook.folder);
  if (programs.empty()) return kAllSucceeded;
  Environment environment{kSearchPath, Assignment(kEventVariable, hook.event), Assignment(kActionVariable, action)};
  for (const auto& [variable, value] : hook.arguments) environment.push_back(Assignment(variable, value));
  int result = kAllSucceeded;
  for (const auto& program : programs) {
    const Ran ran = hook.blocking ? RunAndWait(program, environment) : Start(program, environment);
    if (ran == Ran::kNotRun) return kOwnError;
    if (ran == Ran::kFailed) result = kSomeFailed;
  }
  return result;
}

std::optional<std::string_view> ActionWord(int action) {
  switch (action) {
    case OLIBPLUGIN_ACTION_PRE:
      return "pre";
    case OLIBPLUGIN_ACTION_POST:
      return "post";
    default:
      return std::nullopt;
  }
}

}  // namespace

int OLIBPluginSDKInit(const char* category, const char* event, OLIBPluginHandle* handle) try {
  if (!category || !event || !handle) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  const auto folder = EventFolder(category, event);
  if (!folder) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad hook event '%s' of '%s'", event, category);
  Hook hook;
  hook.event = std::string(category) + "/" + *folder;
  hook.folder = std::string(kRoot) + hook.event + std::string(kFolderSuffix);
  auto& hooks = Registry();
  const OLIBPluginHandle key = hooks.last + 1;
  hooks.byHandle.emplace(key, std::move(hook));
  hooks.last = key;
  *handle = key;
  return 0;
}
CATCH_NO_MEMORY(-1)

int OLIBPluginHasInit(OLIBPluginHandle handle) { return Find(handle) ? 1 : 0; }

int OLIBPluginSetArg(OLIBPluginHandle handle, const char* name, const char* value) try {
  Hook* hook = Find(handle);
  if (!hook || !name || !value) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  auto variable = VariableOf(name);
  if (!variable) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad hook argument name '%s'", name);
  SetArgument(*hook, std::move(*variable), value);
  return 0;
}
CATCH_NO_MEMORY(-1)

int OLIBPluginSetArgByInt(OLIBPluginHandle handle, const char* name, int value) try {
  return OLIBPluginSetArg(handle, name, std::to_string(value).c_str());
}
CATCH_NO_MEMORY(-1)

int OLIBPluginSetBlocking(OLIBPluginHandle handle, int blocking) {
  Hook* hook = Find(handle);
  if (!hook) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad hook handle");
  hook->blocking = blocking != 0;
  return 0;
}

int OLIBPluginActionEx(int action, OLIBPluginHandle handle) try {
  const Hook* hook = Find(handle);
  const auto word = ActionWord(action);
  if (!hook || !word) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters: action %d", action);
  if (hook->disabled) return kAllSucceeded;
  return Run(*hook, *word);
}
CATCH_NO_MEMORY(-1)

int OLIBPluginDisable(OLIBPluginHandle handle) {
  Hook* hook = Find(handle);
  if (!hook) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad hook handle");
  hook->disabled = true;
  return 0;
}

void OLIBPluginExit(OLIBPluginHandle handle) {
  if (handle && !Registry().byHandle.erase(handle)) LOG(LOG_WARNING, "Closing an unknown hook handle");
}
