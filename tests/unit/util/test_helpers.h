// What the unit tests share: syslog lines of one kind, children to fork, lock holders and the platform's string lists.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <orva/platform/containers.h>
#include <orva/storage/lock.h>

#include "base/owned.h"
#include "base/syscall.h"
#include "support/syslog_capture.h"
#include "util/sz_list.h"

namespace orva::test {

// The tests build their platform lists as the library does.
using orva::ListOf;

// The text after "file:line " of every line logged so far that contains the piece, each with its priority prefix
// ("<14>") kept apart.
struct LoggedLine {
  std::string priority;
  std::string text;
};

inline std::vector<LoggedLine> LinesWith(std::string_view piece) {
  std::vector<LoggedLine> found;
  for (const std::string& line : SyslogLines()) {
    const auto at = line.find(piece);
    if (at == std::string::npos) continue;
    const auto priorityEnd = line.find('>');
    found.push_back({line.substr(0, priorityEnd + 1), line.substr(at)});
  }
  return found;
}

inline double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Forks a child that runs the body and ends with its answer as exit code, never returning into the test.
inline pid_t Spawn(const std::function<int()>& body) {
  const pid_t pid = fork();
  if (pid == 0) _exit(body());
  return pid;
}

// Reaps a child; its wait status.
inline int Reap(pid_t pid) { return WaitStatus(pid); }

// A child that holds a storage lock a little longer than the default wait, so that the test's own attempt times out
// and the child has let go soon after. The child is reaped when the holder goes.
class StorageLockHolder {
 public:
  explicit StorageLockHolder(int lock) {
    int ready[2];
    if (pipe(ready) != 0) return;
    const Fd reader(ready[0]), writer(ready[1]);
    pid_ = Spawn([&] {
      const char held = ORVASpaceLock(lock, SPACE_LOCK_WAIT_TRY) >= 0 ? 'y' : 'n';
      if (write(writer.Get(), &held, 1) != 1) return 1;
      sleep(SPACE_LOCK_WAIT_DEFAULT + 2);
      return 0;
    });
    char held = 0;
    held_ = read(reader.Get(), &held, 1) == 1 && held == 'y';
  }
  StorageLockHolder(const StorageLockHolder&) = delete;
  StorageLockHolder& operator=(const StorageLockHolder&) = delete;
  ~StorageLockHolder() {
    if (pid_ > 0) Reap(pid_);
  }
  bool Held() const { return held_; }

 private:
  pid_t pid_ = -1;
  bool held_ = false;
};

}  // namespace orva::test
