#include "support/syslog_capture.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>

#include "base/file.h"
#include "base/owned.h"
#include "base/text.h"

namespace orva::test {
namespace {

constexpr const char* kSocketPath = "/dev/log";
constexpr const char* kLogPath = "/var/log/syslog";

// How long a marker may take through the logger before the log is given up as broken.
constexpr auto kMarkerTimeout = std::chrono::seconds(5);
// Without inotify the log is looked at this often instead.
constexpr int kFallbackPollMs = 10;

// Markers go out with LOG_USER | LOG_NOTICE; the whole line starts with this.
constexpr std::string_view kMarkerPrefix = "<13>orva-syslog-marker ";

// The largest datagram syslog(3) sends is far below this.
constexpr std::size_t kMaxMessage = 64 * 1024;

// Held open by the test process for its whole life (and by the children it forks without exec): the logger ends when
// the last copy closes. It is not a child of the test process, so a test that waits for any child never meets it.
Fd& AliveWriter() {
  static Fd writer;
  return writer;
}

bool Fail(std::string* why, const std::string& what) {
  *why = what + ": " + std::strerror(errno);
  return false;
}

// One message as one line: line ends inside become blanks, those at the end and any NUL padding go.
std::string LineOf(std::string_view message) {
  while (!message.empty() && (message.back() == '\n' || message.back() == '\0')) message.remove_suffix(1);
  std::string line(message);
  std::replace(line.begin(), line.end(), '\n', ' ');
  line += '\n';
  return line;
}

[[noreturn]] void RunLogger(int socket, int log, int alive) {
  std::string message(kMaxMessage, '\0');
  for (;;) {
    pollfd ready[] = {{socket, POLLIN, 0}, {alive, POLLIN, 0}};
    if (::poll(ready, 2, -1) < 0) {
      if (errno == EINTR) continue;
      ::_exit(1);
    }
    // Messages still queued are written before an ended test process lets the logger go.
    if (ready[0].revents & POLLIN) {
      const ssize_t got = ::recv(socket, message.data(), message.size(), MSG_DONTWAIT);
      if (got < 0) continue;
      const std::string line = LineOf(std::string_view(message.data(), static_cast<std::size_t>(got)));
      if (::write(log, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
        ::dprintf(STDERR_FILENO, "syslog capture: cannot write %s: %s\n", kLogPath, std::strerror(errno));
      }
    } else if (ready[1].revents) {
      ::_exit(0);
    }
  }
}

bool SendMarker(const std::string& marker) {
  Fd socket(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  CopyText(address.sun_path, kSocketPath);
  return socket && ::sendto(socket.Get(), marker.data(), marker.size(), 0, reinterpret_cast<sockaddr*>(&address),
                            sizeof address) == static_cast<ssize_t>(marker.size());
}

// The whole log, once every message sent before the call is in it. The marker goes through a socket of its own,
// rather than syslog(3), so that the log mask or options that the code under test sets cannot hold it back; datagrams
// to one socket are queued in the order they were sent, whoever sent them.
std::optional<std::string> SettledLog() {
  if (!AliveWriter()) {
    ADD_FAILURE() << "the syslog capture was not started";
    return std::nullopt;
  }
  static unsigned sent = 0;
  const std::string marker = std::string(kMarkerPrefix) + Format("%d.%u", static_cast<int>(::getpid()), ++sent);
  Fd watch(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
  if (watch && ::inotify_add_watch(watch.Get(), kLogPath, IN_MODIFY) < 0) watch = Fd();
  if (!SendMarker(marker)) {
    ADD_FAILURE() << "cannot send to " << kSocketPath << ": " << std::strerror(errno);
    return ReadFile(kLogPath).value_or("");
  }
  const auto deadline = std::chrono::steady_clock::now() + kMarkerTimeout;
  for (;;) {
    std::string log = ReadFile(kLogPath).value_or("");
    if (log.find(marker + "\n") != std::string::npos) return log;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      ADD_FAILURE() << "the syslog capture did not write a marker within " << kMarkerTimeout.count() << " s";
      return log;
    }
    pollfd changed{watch.Get(), POLLIN, 0};
    ::poll(&changed, watch ? 1 : 0, watch ? static_cast<int>(left.count()) : kFallbackPollMs);
    char events[4096];
    while (watch && ::read(watch.Get(), events, sizeof events) > 0) {
    }
  }
}

}  // namespace

bool StartSyslogCapture(std::string* why) {
  // A connection that syslog(3) may hold from before the sandbox leads out of it.
  ::closelog();
  Fd socket(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!socket) return Fail(why, "socket");
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  CopyText(address.sun_path, kSocketPath);
  if (::unlink(kSocketPath) != 0 && errno != ENOENT) return Fail(why, Format("unlink %s", kSocketPath));
  if (::bind(socket.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    return Fail(why, Format("bind %s", kSocketPath));
  }
  if (::chmod(kSocketPath, 0666) != 0) return Fail(why, Format("chmod %s", kSocketPath));
  // A fresh file rather than the host's truncated: the host's may belong to somebody who has no id inside.
  if (::unlink(kLogPath) != 0 && errno != ENOENT) return Fail(why, Format("unlink %s", kLogPath));
  Fd log(::open(kLogPath, O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, 0640));
  if (!log) return Fail(why, Format("open %s", kLogPath));
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return Fail(why, "pipe");
  Fd alive(ends[0]);
  AliveWriter() = Fd(ends[1]);

  // Forked twice, so that the logger is nobody's child here.
  const pid_t middle = ::fork();
  if (middle < 0) return Fail(why, "fork");
  if (middle == 0) {
    const pid_t logger = ::fork();
    if (logger != 0) ::_exit(logger > 0 ? 0 : 1);
    AliveWriter().Close();
    // Out of the test's process group, so that a signal a test sends to its group does not reach the logger.
    ::setsid();
    const Fd null(::open("/dev/null", O_RDWR | O_CLOEXEC));
    ::dup2(null.Get(), STDIN_FILENO);
    ::dup2(null.Get(), STDOUT_FILENO);
    RunLogger(socket.Get(), log.Get(), alive.Get());
  }
  int status = 0;
  if (::waitpid(middle, &status, 0) != middle) return Fail(why, "wait for the logger's start");
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    *why = Format("the logger did not start (wait status %d)", status);
    return false;
  }
  return true;
}

std::vector<std::string> SyslogLines() {
  std::vector<std::string> lines;
  for (auto& line : Split(SettledLog().value_or(""), '\n')) {
    if (!line.empty() && !StartsWith(line, kMarkerPrefix)) lines.push_back(std::move(line));
  }
  return lines;
}

void ClearSyslog() {
  if (!SettledLog()) return;
  if (::truncate(kLogPath, 0) != 0) ADD_FAILURE() << "cannot empty " << kLogPath << ": " << std::strerror(errno);
}

}  // namespace orva::test
