#include "process/spawn.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "base/owned.h"
#include "base/syscall.h"
#include "base/text.h"

namespace orva::platform {

namespace {

constexpr int kFirstPrivate = STDERR_FILENO + 1;
// The exit code of a child whose exec failed; the parent learns the cause through the report pipe, not from it.
constexpr int kExecFailed = 127;
constexpr std::string_view kLocale = "LC_ALL=";

// After clearenv() the environment is NULL, not an empty array.
Environment ParentEnvironment() {
  Environment environment;
  for (char** entry = environ; entry && *entry; ++entry) environment.emplace_back(*entry);
  return environment;
}

// The C locale, so that every program answers in the words its parsers expect.
Environment InTheCLocale(Environment environment) {
  std::erase_if(environment, [](const std::string& entry) { return StartsWith(entry, kLocale); });
  environment.emplace_back(std::string(kLocale) + "C");
  return environment;
}

// The NULL-ended pointer array that execve takes; the texts must outlive it.
std::vector<char*> Pointers(const std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  pointers.reserve(texts.size() + 1);
  for (const auto& text : texts) pointers.push_back(const_cast<char*>(text.c_str()));
  pointers.push_back(nullptr);
  return pointers;
}

// A copy above the standard descriptors, so that placing the child's streams on 0, 1 and 2 never overwrites another
// one that it still needs.
Fd Private(int fd) { return Fd(fd < 0 ? -1 : ::fcntl(fd, F_DUPFD_CLOEXEC, kFirstPrivate)); }

// What the child needs, made before the fork: after it the child only calls functions that are safe there.
struct Plan {
  std::vector<char*> argv;
  std::vector<char*> environment;
  Fd input;
  Fd out;
  Fd err;
  Fd report;
};

// dup2 clears close-on-exec on the copy.
bool Place(const Fd& fd, int target) { return !fd || ::dup2(fd.Get(), target) == target; }

[[noreturn]] void RunChild(const Plan& plan) {
  ResetSignals();
  // Close-on-exec rather than closed, so that the report pipe stays open until exec succeeds.
  if (Place(plan.input, STDIN_FILENO) && Place(plan.out, STDOUT_FILENO) && Place(plan.err, STDERR_FILENO) &&
      ::close_range(kFirstPrivate, ~0U, CLOSE_RANGE_CLOEXEC) == 0) {
    ::execve(plan.argv[0], plan.argv.data(), plan.environment.data());
  }
  const int cause = errno;
  [[maybe_unused]] const ssize_t reported = ::write(plan.report.Get(), &cause, sizeof cause);
  _exit(kExecFailed);
}

}  // namespace

pid_t Spawn(const Argv& argv, ChildStreams streams) { return Spawn(argv, streams, ParentEnvironment()); }

pid_t Spawn(const Argv& argv, ChildStreams streams, const Environment& given) {
  const Environment environment = InTheCLocale(given);
  Plan plan{.argv = Pointers(argv), .environment = Pointers(environment)};
  Fd null(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  plan.input = Private(null.Get());
  plan.out = Private(streams.out);
  plan.err = Private(streams.err);
  int ends[2];
  if (!plan.input || (streams.out >= 0 && !plan.out) || (streams.err >= 0 && !plan.err) ||
      ::pipe2(ends, O_CLOEXEC) != 0) {
    return -1;
  }
  Fd reportRead(ends[0]);
  Fd reportWrite(ends[1]);
  plan.report = Private(reportWrite.Get());
  if (!plan.report) return -1;
  reportWrite.Close();

  const pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) RunChild(plan);

  plan.report.Close();
  int cause = 0;
  const ssize_t got = RetryOnInterrupt([&] { return ::read(reportRead.Get(), &cause, sizeof cause); });
  if (got == 0) return pid;
  WaitStatus(pid);
  if (got != sizeof cause) {
    errno = ECHILD;
    return -1;
  }
  errno = cause;
  return kNotExecuted;
}

void ResetSignals() {
  struct sigaction byDefault{};
  byDefault.sa_handler = SIG_DFL;
  for (int number = 1; number < NSIG; ++number) ::sigaction(number, &byDefault, nullptr);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
}

Argv ArgvOf(const char* path, va_list arguments) {
  Argv argv{path};
  while (const char* argument = va_arg(arguments, const char*)) argv.emplace_back(argument);
  return argv;
}

Argv ArgvOf(const char* path, char* const argv[]) {
  Argv line{path};
  if (argv && argv[0]) {
    for (char* const* argument = argv + 1; *argument; ++argument) line.emplace_back(*argument);
  }
  return line;
}

std::string TextOf(const Argv& argv) {
  std::string text;
  for (const auto& word : argv) {
    if (!text.empty()) text += ' ';
    text += word;
  }
  return text;
}

}  // namespace orva::platform
