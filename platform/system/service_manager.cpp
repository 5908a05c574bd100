// The service manager: systemd when it runs (/run/systemd/system exists), asked through `systemctl` by the platform's
// exec. The guest and containers run without it: then no unit is active, stopping or starting one has nothing to do,
// a group unmount is the call-back alone, and a unit started without waiting is its unit file's program, detached.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <orva/platform/errors.h>
#include <orva/platform/process.h>
#include <orva/platform/system.h>

#include "base/file.h"
#include "base/log.h"
#include "base/no_memory.h"
#include "base/owned.h"
#include "system/unit_name.h"

namespace {

constexpr const char* kSystemdRunning = "/run/systemd/system";
constexpr const char* kSystemctl = "/bin/systemctl";
constexpr std::string_view kMountSuffix = ".mount";
constexpr int kCallbackSuccess = 1;
// systemctl's exit code for a unit that does not exist ("program is not installed"): nothing to stop or start.
constexpr int kSystemctlNoSuchUnit = 5;
constexpr int kDone = 1;
constexpr int kNotDone = 0;

bool SystemdRuns() { return orva::Exists(kSystemdRunning); }

int Systemctl(std::vector<std::string> arguments) {
  std::vector<char*> argv{const_cast<char*>(kSystemctl)};
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  return OLIBCExecv(kSystemctl, argv.data());
}

// The mount unit of a path, as systemd names it: "/volume1" is "volume1.mount", "/" "-.mount".
std::string MountUnitOf(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  if (path.empty()) return std::string("-") + std::string(kMountSuffix);
  return orva::platform::EscapeUnitText(path) + std::string(kMountSuffix);
}

// Without systemd no unit runs, so there is none to stop, and none that a start could bring.
int StopOrStart(const char* verb, const char* unit) {
  if (!unit) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  if (!SystemdRuns()) return kDone;
  const int code = Systemctl({verb, unit});
  if (code == 0 || code == kSystemctlNoSuchUnit) return kDone;
  LOG(LOG_ERR, "Failed to %s service [%s], exit code %d", verb, unit, code);
  return kNotDone;
}

// Where the unit files are looked for, the first found holding: the administrator's, then the packages'.
constexpr const char* kUnitFolders[] = {"/etc/systemd/system", "/lib/systemd/system", "/usr/lib/systemd/system"};

std::optional<std::vector<std::string>> CommandOfUnit(const orva::platform::UnitName& unit) {
  for (const char* folder : kUnitFolders) {
    const auto text = orva::ReadFile(orva::PathIn(folder, unit.file));
    if (!text) continue;
    auto command = orva::platform::ExecStartOf(*text, unit);
    if (!command) LOG(LOG_ERR, "The ExecStart of %s/%s cannot be run here", folder, unit.file.c_str());
    return command;
  }
  LOG(LOG_ERR, "No unit file %s", unit.file.c_str());
  return std::nullopt;
}

// The program runs in a session of its own, as a service does, so that nothing sent to the caller's process group or
// terminal reaches it; its output goes nowhere, as it would have gone to the journal.
int StartDetached(std::vector<std::string> command) {
  if (::access(command.front().c_str(), X_OK) != 0) {
    LOG(LOG_ERR, "Failed to start %s: %m", command.front().c_str());
    return kNotDone;
  }
  std::vector<char*> argv;
  argv.reserve(command.size() + 1);
  for (auto& word : command) argv.push_back(word.data());
  argv.push_back(nullptr);
  const pid_t child = OLIBCProcForkChildNoWait();
  if (child < 0) {
    LOG(LOG_ERR, "Failed to start %s detached", command.front().c_str());
    return kNotDone;
  }
  if (child > 0) return kDone;
  ::setsid();
  const orva::Fd null(::open("/dev/null", O_RDWR | O_CLOEXEC));
  if (null) {
    ::dup2(null.Get(), STDOUT_FILENO);
    ::dup2(null.Get(), STDERR_FILENO);
  }
  _exit(OLIBCExecv(argv.front(), argv.data()) == 0 ? EXIT_SUCCESS : EXIT_FAILURE);
}

}  // namespace

int ORVACSystemdStartNoBlock(const char* unit) try {
  if (!unit) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  const auto name = orva::platform::UnitNameOf(unit);
  if (SystemdRuns()) {
    const int code = Systemctl({"start", "--no-block", name.full});
    if (code == 0) return kDone;
    LOG(LOG_ERR, "Failed to start service [%s], exit code %d", name.full.c_str(), code);
    return kNotDone;
  }
  auto command = CommandOfUnit(name);
  if (!command) return kNotDone;
  return StartDetached(std::move(*command));
}
CATCH_NO_MEMORY(-1)

int ORVACSystemdActiveStatusGet(const char* unit) try {
  if (!unit) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  if (!SystemdRuns()) return 0;
  return Systemctl({"is-active", "--quiet", unit}) == 0 ? 1 : 0;
}
CATCH_NO_MEMORY(-1)

int ORVACSystemdStop(const char* unit) try { return StopOrStart("stop", unit); }
CATCH_NO_MEMORY(-1)

int ORVACSystemdStart(const char* unit) try { return StopOrStart("start", unit); }
CATCH_NO_MEMORY(-1)

// The mount units are masked for this boot only (--runtime), so that nothing starts them while the call-back has the
// volumes unmounted, and unmasked afterwards whatever it answered.
int ORVACSystemdVolumeGroupUnmountAction(const OLIBCSzList* mountPaths, ORVACSystemdUnmountCallback callback,
                                         void* context) try {
  if (!mountPaths || !callback || mountPaths->count < 0) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  std::vector<std::string> units;
  if (SystemdRuns()) {
    for (int i = 0; i < mountPaths->count; ++i) {
      if (mountPaths->items[i]) units.push_back(MountUnitOf(mountPaths->items[i]));
    }
  }
  if (!units.empty()) {
    std::vector<std::string> mask{"--runtime", "--quiet", "mask"};
    mask.insert(mask.end(), units.begin(), units.end());
    if (Systemctl(mask) != 0) LOG(LOG_WARNING, "Failed to mask the mount units of the volumes being unmounted");
  }
  // Made before the call-back, which is C and cannot throw, so that nothing stops the unmask after it.
  std::vector<std::string> unmask{"--runtime", "--quiet", "unmask"};
  unmask.insert(unmask.end(), units.begin(), units.end());
  const int answer = callback(context) == kCallbackSuccess ? 1 : 0;
  if (!units.empty()) {
    if (Systemctl(unmask) != 0) LOG(LOG_WARNING, "Failed to unmask the mount units of the unmounted volumes");
  }
  return answer;
}
CATCH_NO_MEMORY(-1)
