#include <fcntl.h>
#include <stdlib.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "base/text.h"
#include "disk/dd_pass.h"

namespace orva::platform::ddpass {

namespace {

constexpr std::string_view kDevFolder = "/dev/";

struct FreeText {
  void operator()(char* text) const { free(text); }
};

}  // namespace

Files FilesOf(std::string_view device) {
  const std::string given(device);
  const std::unique_ptr<char, FreeText> resolved(realpath(given.c_str(), nullptr));
  std::string name = resolved ? resolved.get() : given;
  if (StartsWith(name, kDevFolder)) name.erase(0, kDevFolder.size());
  std::ranges::replace(name, '/', '!');
  const std::string base = std::string(kFolder) + "/" + name;
  return {base + ".pid", base + ".progress"};
}

std::string FormatProgress(const Progress& progress) {
  return std::to_string(progress.done) + " " + std::to_string(progress.total) + "\n";
}

std::optional<Progress> ParseProgress(std::string_view text) {
  const auto fields = Fields(TrimLine(text));
  if (fields.size() != 2) return std::nullopt;
  const auto done = ParseUnsigned(fields[0]);
  const auto total = ParseUnsigned(fields[1]);
  if (!done || !total || *done > *total) return std::nullopt;
  return Progress{*done, *total};
}

std::optional<pid_t> HolderOf(int pidFile) {
  struct flock probe{};
  probe.l_type = F_RDLCK;
  probe.l_whence = SEEK_SET;
  if (fcntl(pidFile, F_GETLK, &probe) != 0) return std::nullopt;
  errno = 0;
  if (probe.l_type == F_UNLCK) return std::nullopt;
  return probe.l_pid;
}

}  // namespace orva::platform::ddpass
