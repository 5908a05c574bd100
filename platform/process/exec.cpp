/*
 * Runs one program, waits for it to end and returns its exit code. The entry points differ in how
 * they take arguments, and OLIBCExecl alone takes flags. Each builds an Argv for Run, which
 * translates it through Adapt, spawns the result and reaps it.
 */
#include <fcntl.h>
#include <stdarg.h>
#include <sys/wait.h>

#include <orva/platform/process.h>

#include "base/guard.h"
#include "base/log.h"
#include "base/no_memory.h"
#include "base/owned.h"
#include "base/syscall.h"
#include "process/spawn.h"

namespace orva::platform {

namespace {

constexpr int kQuiet = OLIBC_EXEC_QUIET_STDOUT | OLIBC_EXEC_QUIET_STDERR;

// Runs an appliance's command line and waits: its exit code, or -1 when it could not start or was killed.
int Run(const Argv& argv, int flags) {
  const auto stock = Adapt(argv);
  if (!stock) return FAIL_WITH(OLIBC_ERR_NOT_SUPPORTED, "'%s' is not supported here", TextOf(argv).c_str());

  // Declared outside the if so that the descriptor stays open until Spawn has duplicated it for
  // the child.
  Fd null;
  if (flags & kQuiet) {
    null = Fd(::open("/dev/null", O_WRONLY | O_CLOEXEC));
    if (!null) return FAIL_WITH(OLIBC_ERR_OPEN, "Failed to open /dev/null: %m");
  }
  const ChildStreams streams{.out = flags & OLIBC_EXEC_QUIET_STDOUT ? null.Get() : kParentStream,
                             .err = flags & OLIBC_EXEC_QUIET_STDERR ? null.Get() : kParentStream};
  const pid_t pid = Spawn(*stock, streams);
  // Catches both -1 and kNotExecuted (-2); no child is left to wait for.
  if (pid < 0) return FAIL_WITH(OLIBC_ERR_OPEN, "Failed to run '%s': %m", TextOf(*stock).c_str());

  const int status = WaitStatus(pid);
  if (status < 0) return FAIL("Failed to wait for '%s': %m", TextOf(*stock).c_str());
  if (WIFSIGNALED(status)) return FAIL("'%s' was killed by signal %d", TextOf(*stock).c_str(), WTERMSIG(status));
  // An exit code is 0 to 255, so it never collides with -1.
  return WEXITSTATUS(status);
}

}  // namespace

}  // namespace orva::platform

using orva::platform::Argv;

int OLIBCExec(const char* path, const char* arg1, const char* arg2, const char* arg3, const char* arg4) try {
  if (!path) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  Argv argv{path};
  // The first null ends the list: with arg2 null, arg3 is ignored even when set.
  for (const char* argument : {arg1, arg2, arg3, arg4}) {
    if (!argument) break;
    argv.emplace_back(argument);
  }
  return orva::platform::Run(argv, 0);
}
CATCH_NO_MEMORY(-1)

int OLIBCExecl(const char* path, int flags, ...) try {
  if (!path) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  va_list arguments;
  va_start(arguments, flags);
  // Runs va_end also when ArgvOf throws for lack of memory.
  orva::Guard end([&] { va_end(arguments); });
  return orva::platform::Run(orva::platform::ArgvOf(path, arguments), flags);
}
CATCH_NO_MEMORY(-1)

int OLIBCExecv(const char* path, char* const argv[]) try {
  if (!path) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  // The path replaces argv[0], which ArgvOf skips.
  return orva::platform::Run(orva::platform::ArgvOf(path, argv), 0);
}
CATCH_NO_MEMORY(-1)
