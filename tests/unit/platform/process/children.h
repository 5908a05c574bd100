// What the tests of the runners look at in children: what they wrote, and whether any was left unreaped.
#pragma once

#include <dirent.h>
#include <stdio.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "base/file.h"
#include "base/text.h"

namespace orva::test {

// Everything left to read on a stream.
inline std::string ReadAll(FILE* stream) {
  std::string text;
  char chunk[4096];
  while (const size_t got = fread(chunk, 1, sizeof chunk, stream)) text.append(chunk, got);
  return text;
}

// The children of this process that have ended and were not reaped.
inline std::vector<pid_t> Zombies() {
  std::vector<pid_t> zombies;
  const std::unique_ptr<DIR, int (*)(DIR*)> proc(opendir("/proc"), &closedir);
  while (const dirent* entry = proc ? readdir(proc.get()) : nullptr) {
    const auto pid = ParseInt(entry->d_name);
    const auto stat = pid ? ReadFile("/proc/" + std::string(entry->d_name) + "/stat") : std::nullopt;
    if (!stat || stat->rfind(')') == std::string::npos) continue;
    // "pid (name) state ppid ..."
    const auto fields = Fields(stat->substr(stat->rfind(')') + 1));
    if (fields.size() > 1 && fields[0] == "Z" && ParseInt(fields[1]) == getpid()) zombies.push_back(*pid);
  }
  return zombies;
}

}  // namespace orva::test
