// The model of a disk, as its device reports it in sysfs.
#include <string>

#include <orva/platform/disk.h>
#include <orva/platform/errors.h>

#include "base/file.h"
#include "base/log.h"
#include "base/no_memory.h"
#include "base/text.h"
#include "disk/sysfs.h"

namespace {

constexpr const char* kClassBlock = "/sys/class/block/";
// For an NVMe namespace the device is its controller, which holds the model too.
constexpr const char* kModel = "/device/model";

}  // namespace

int ORVALnxDiskGetModel(const char* disk, char* buffer, size_t size) try {
  if (!disk || !*disk || !buffer || size == 0) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  const auto name = orva::platform::disk::KernelName(disk);
  const auto text = name ? orva::ReadFile(kClassBlock + *name + kModel) : std::nullopt;
  const std::string_view model = text ? orva::TrimLine(*text) : std::string_view();
  if (model.empty()) return FAIL_WITH(OLIBC_ERR_NOT_FOUND, "No model of the disk [%s]", disk);
  return orva::CopyOut(buffer, size, model);
}
CATCH_NO_MEMORY(-1)
