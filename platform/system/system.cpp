// The running system: the kernel's version from uname, the memory from /proc/meminfo, the network interfaces from
// /sys/class/net.
#include <sys/utsname.h>

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <orva/platform/errors.h>
#include <orva/platform/system.h>

#include "base/file.h"
#include "base/log.h"
#include "base/no_memory.h"
#include "base/text.h"

namespace {

constexpr const char* kMemInfo = "/proc/meminfo";
constexpr std::string_view kMemTotal = "MemTotal:";
constexpr std::string_view kMemFree = "MemFree:";
constexpr std::string_view kBuffers = "Buffers:";
constexpr std::string_view kCached = "Cached:";
constexpr std::string_view kKiB = "kB";
constexpr size_t kMemInfoFields = 3;  // "<key>: <number> kB"
constexpr const char* kNetClass = "/sys/class/net";
constexpr size_t kVersionParts = 3;

// "6.1.0-18-amd64": the leading numbers, missing ones 0.
std::array<long, kVersionParts> VersionOf(std::string_view release) {
  // Starts as all zeros, so a part the release lacks compares as 0. "6.1.0-18-amd64" yields 6 and
  // 1 at the dots, then 0, and ends at the "-": {6, 1, 0}.
  std::array<long, kVersionParts> version{};
  size_t at = 0;
  for (size_t part = 0; part < kVersionParts && at < release.size(); ++part) {
    const auto end = release.find_first_not_of("0123456789", at);
    // When no non-digit follows, end is npos and end - at still exceeds what is left, so substr
    // takes the rest of the text.
    const auto number = orva::ParseInt(release.substr(at, end - at));
    if (!number) break;
    version[part] = static_cast<long>(*number);
    if (end == std::string_view::npos || release[end] != '.') break;
    at = end + 1;
  }
  return version;
}

// The figure of one key of /proc/meminfo, in KiB.
std::optional<uint64_t> MemFigure(const std::string& memInfo, std::string_view key) {
  for (const auto& line : orva::Split(memInfo, '\n')) {
    const auto fields = orva::Fields(line);
    // The key must equal the whole first field, so "Cached:" does not pick up the "SwapCached:"
    // line.
    if (fields.size() != kMemInfoFields || fields[0] != key || fields[2] != kKiB) continue;
    return orva::ParseUnsigned(fields[1]);
  }
  return std::nullopt;
}

}  // namespace

int ORVAKernelVersionCheck(int major, int minor, int patch) {
  struct utsname name{};
  // A failed uname gives the same answer as a kernel that is too old.
  if (::uname(&name) != 0) return 0;
  const std::array<long, kVersionParts> wanted{major, minor, patch};
  // Arrays compare part by part, as numbers: 5.10.0 satisfies a wanted 5.4.0, because 10 against 4
  // decides before the patch is looked at.
  return VersionOf(name.release) >= wanted ? 1 : 0;
}

unsigned long long OLIBSystemPhysMemSizeGet(void) try {
  const auto text = orva::ReadFile(kMemInfo);
  if (!text) return 0;
  // The caller gets 0 both for an unreadable file and for one without a usable total.
  return MemFigure(*text, kMemTotal).value_or(0);
}
CATCH_NO_MEMORY(0)

int ORVASysMemInfoGet(ORVASysMemInfo* info) try {
  if (!info) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  const auto text = orva::ReadFile(kMemInfo);
  if (!text) return FAIL_WITH(OLIBC_ERR_READ, "Failed to read [%s]: %m", kMemInfo);
  const auto total = MemFigure(*text, kMemTotal);
  const auto free = MemFigure(*text, kMemFree);
  const auto buffers = MemFigure(*text, kBuffers);
  const auto cached = MemFigure(*text, kCached);
  // All four figures are required before *info is assigned, so a failed call leaves the caller's
  // struct as it was.
  if (!total || !free || !buffers || !cached) return FAIL_WITH(OLIBC_ERR_READ, "Incomplete [%s]", kMemInfo);
  *info = ORVASysMemInfo{*total, *free, *buffers, *cached};
  return 0;
}
CATCH_NO_MEMORY(-1)

int OLIBNetGetInterfaceInfo(OLIBNetInterface* interfaces, int max) try {
  if (!interfaces || max < 0) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  if (!orva::Exists(kNetClass)) return FAIL_WITH(OLIBC_ERR_READ, "Failed to read [%s]", kNetClass);
  const std::vector<std::string> names = orva::EntriesOf(kNetClass);
  int count = 0;
  for (const auto& name : names) {
    // Tested before the slot is touched, so a max of 0 writes nothing and returns 0.
    if (count == max) break;
    OLIBNetInterface& entry = interfaces[count];
    entry = OLIBNetInterface{};
    // The count moves on only when the name was copied. Otherwise the next name takes the same
    // slot, which keeps the counted entries contiguous.
    if (orva::CopyText(entry.szName, name)) ++count;
  }
  return count;
}
CATCH_NO_MEMORY(-1)
