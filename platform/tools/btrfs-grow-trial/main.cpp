// The appliance's trial resize of btrfs ("btrfs filesystem resize +?<size> <path>"), which stock btrfs lacks:
// "btrfs-grow-trial <size> <path>" exits 0 when the btrfs mounted at the path can grow by size bytes (a number with
// an optional unit k, m, g, t, p or e, powers of 1024) into its device, 27 when it cannot, and 1 with a message when
// it cannot tell. As a resize without a device id does, it looks at device 1: the room is what that device holds
// beyond the size that the file system gives it.
#include <fcntl.h>
#include <linux/btrfs.h>
#include <stdio.h>
#include <string.h>
#include <sys/ioctl.h>

#include <cctype>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "base/file.h"
#include "base/owned.h"
#include "base/syscall.h"
#include "base/text.h"

namespace {

constexpr int kCanGrow = 0;
constexpr int kCannotTell = 1;
constexpr int kCannotGrow = 27;
constexpr int kArguments = 3;
constexpr uint64_t kFirstDevice = 1;
constexpr uint64_t kUnitStep = 1024;
constexpr std::string_view kUnits = "kmgtpe";

int Fail(const std::string& message) {
  fprintf(stderr, "btrfs-grow-trial: %s\n", message.c_str());
  return kCannotTell;
}

std::string Why() { return strerror(errno); }

std::optional<uint64_t> ParseSize(std::string_view text) {
  uint64_t factor = 1;
  if (!text.empty()) {
    const auto power = kUnits.find(static_cast<char>(std::tolower(static_cast<unsigned char>(text.back()))));
    if (power != std::string_view::npos) {
      for (size_t i = 0; i <= power; ++i) factor *= kUnitStep;
      text.remove_suffix(1);
    }
  }
  const auto number = orva::ParseUnsigned(text);
  if (!number || *number > std::numeric_limits<uint64_t>::max() / factor) return std::nullopt;
  return *number * factor;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != kArguments) return Fail("usage: btrfs-grow-trial <size> <path>");
  const auto growth = ParseSize(argv[1]);
  if (!growth) return Fail(std::string("bad size ") + argv[1]);
  const orva::Fd fs(orva::RetryOnInterrupt([&] { return ::open(argv[2], O_RDONLY | O_DIRECTORY | O_CLOEXEC); }));
  if (!fs) return Fail(std::string("cannot open ") + argv[2] + ": " + Why());
  btrfs_ioctl_dev_info_args device{};
  device.devid = kFirstDevice;
  if (::ioctl(fs.Get(), BTRFS_IOC_DEV_INFO, &device) != 0) {
    return Fail(std::string("no btrfs device 1 under ") + argv[2] + ": " + Why());
  }
  const char* path = reinterpret_cast<const char*>(device.path);
  const auto bytes = orva::DeviceBytes(path);
  if (!bytes) return Fail(std::string("cannot read the size of ") + path + ": " + Why());
  return *bytes >= device.total_bytes && *bytes - device.total_bytes >= *growth ? kCanGrow : kCannotGrow;
}
