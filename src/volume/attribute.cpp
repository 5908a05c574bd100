// The volume attribute (none, generic, cold storage), kept as an extended attribute of the volume path, and whether
// a cold-storage volume may be mounted on this machine.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <limits>
#include <string>

#include <orva/platform/errors.h>
#include <orva/platform/files.h>
#include <orva/platform/fs.h>
#include <orva/platform/model.h>
#include <orva/platform/system.h>
#include <orva/platform/volume.h>
#include <orva/storage/volume_conf.h>

#include "base/log.h"
#include "base/no_memory.h"
#include "base/owned.h"
#include "base/text.h"
#include "util/program.h"

namespace {

// Stores the volume attribute as decimal text in an extended attribute, turns it into a word, and
// decides from it whether a device may be mounted. Writing goes through the mounted volume path,
// while the mount check asks the btrfs tool about the device, so it also works before mounting.
// Both sides use the same attribute name, which must not change without losing the values already
// stored.
constexpr const char* kAttributeName = "user.orva.vol.attr";
// The value is the decimal text, zero-filled to this length whatever the number.
constexpr std::size_t kAttributeSize = 1024;
// Only the first line of the reader's output counts, up to this length.
constexpr std::size_t kLineLimit = 1024;
constexpr const char* kBtrfs = "/sbin/btrfs";

// Memory above this (in KiB, 64 GiB less one KiB) lets cold storage mount on a model that supports peta volumes.
constexpr unsigned long long kColdStorageMemoryKiB = 0x3FFFFFF;
constexpr const char* kModelDefaults = ORVA_MODEL_DEFAULTS_FILE;
constexpr const char* kUnlimitedSizeKey = "unlimited_volume_size";
constexpr const char* kYes = "yes";

constexpr const char* kUnknownWord = "unknown";
constexpr const char* kWords[] = {"none", "generic", "cold_storage"};
// The words are indexed by attribute value, so a new value needs its word at the same position;
// cold storage is 2 and the array has three words.
static_assert(std::size(kWords) == VOLUME_ATTR_COLD_STORAGE + 1);

// The mount check has a third result, -1, for a null device or exhausted memory, so callers must
// not treat it as a plain boolean.
constexpr int kMayMount = 1;
constexpr int kMayNotMount = 0;

// The model must support peta volumes whatever its memory. Exactly 64 GiB is 67108864 KiB, one
// above the limit, and passes; with 16 GiB the answer depends on the model defaults file, which is
// read only in that case.
bool ColdStorageMountable() {
  if (!OLIBCSupportPetaVolume()) return false;
  return OLIBSystemPhysMemSizeGet() > kColdStorageMemoryKiB ||
         OLIBCFileCheckKeyValue(kModelDefaults, kUnlimitedSizeKey, kYes, 0) == 1;
}

}  // namespace

int OLIBVolumeAttributeSet(const char* szVolPath, int value) try {
  if (!szVolPath) {
    LOG(LOG_ERR, "Invaild Argument (%s)=[%d]\n", "((void *)0) != szVolPath", 0);
    return FAIL_SILENT(OLIBC_ERR_BAD_PARAMETER);
  }
  VolumePathInfo path{};
  if (VolumePathParseEx(szVolPath, &path) < 0 || path.kind == VOLUME_PATH_NONE) {
    return FAIL("Failed to parse path [%s]", szVolPath);
  }
  // The record serves only to prove that something is mounted. Without this check the attribute
  // could land on the bare mount point directory, in the file system beneath it.
  orva::Owned<FSInfo> mounted;
  const int found = FSInfoGet(path.szVolumePath, orva::Out(mounted));
  if (found < 0) return FAIL("Failed to get the file system of [%s] " ERRSLOT_FMT, path.szVolumePath, ERRSLOT);
  if (found == 0) return FAIL_WITH(OLIBC_ERR_NOT_MOUNTED, "Nothing is mounted on [%s]", path.szVolumePath);

  // An int takes at most 11 characters, so the text always fits. The whole array is written: 2
  // becomes the character '2' followed by 1023 zero bytes.
  char bytes[kAttributeSize] = {};
  const std::string text = std::to_string(value);
  std::memcpy(bytes, text.data(), text.size());
  if (ORVAEAXattrSet(path.szVolumePath, kAttributeName, bytes, sizeof bytes) < 0) {
    LOG(LOG_ERR, "Failed to setxattr on %s, name: %s, value: %s, strerror: %s", path.szVolumePath, kAttributeName,
        text.c_str(), std::strerror(errno));
    return FAIL("Failed to set the extent attribute on the volume path[%s]", path.szVolumePath);
  }
  return 0;
}
CATCH_NO_MEMORY(-1)

int OLIBVolumeAttributeToStr(const char* szVolPath, char* szBuffer, size_t size) try {
  if (!szVolPath || !szBuffer) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  int value = 0;
  // On a failed read or an unknown value the buffer still receives a word, so a caller that only
  // displays it has something to show; the -1 tells the two apart.
  if (ORVAVolumeAttributeGet(szVolPath, &value) < 0) {
    LOG(LOG_ERR, "Failed to get volume attribute upon [%s]", szVolPath);
    orva::CopyText(szBuffer, size, kUnknownWord);
    return -1;
  }
  // Must precede the array access below: a stored 3 would index past the last word.
  if (value < VOLUME_ATTR_NONE || value > VOLUME_ATTR_COLD_STORAGE) {
    LOG(LOG_ERR, "Attribute value[%d] of volume is not valided", value);
    orva::CopyText(szBuffer, size, kUnknownWord);
    return -1;
  }
  return orva::CopyOut(szBuffer, size, kWords[value]);
}
CATCH_NO_MEMORY(-1)

int VolumePetaAttrGet(const char* szDevice, int* pValue) try {
  if (!szDevice || !pValue) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  // The attribute of a volume that is not mounted is read from the device by the appliance's btrfs tool.
  const auto output = orva::ReadProgram({kBtrfs, "orva-xattr", "get", "-k", kAttributeName, "-v", szDevice});
  if (!output) {
    LOG(LOG_ERR, "OLIBCPopenv() fail");
    return FAIL("Failed to BtrfsVolumeAttributeGetFromDevice(%s)", szDevice);
  }
  // A view into output, which has to stay alive until the last use of line.
  const std::string_view text = output->text;
  // Without a newline, find gives npos, the largest size, so the minimum becomes the limit and
  // substr clips it to the text's length.
  const std::string_view line = orva::TrimLine(text.substr(0, std::min(text.find('\n'), kLineLimit)));
  // Empty output from a successful run means that no attribute is set, which is an answer and not
  // an error.
  if (line.empty()) {
    *pValue = VOLUME_ATTR_NONE;
    return 0;
  }
  const auto value = orva::ParseInt(line);
  // Checked before the narrowing cast: 2147483648 is refused instead of wrapping to a negative
  // number.
  if (!value || *value < 0 || *value > std::numeric_limits<int>::max()) {
    // The view is not NUL-terminated, hence the explicit length.
    return FAIL("Failed to BtrfsVolumeAttributeGetFromDevice(%s): [%.*s]", szDevice, static_cast<int>(line.size()),
                line.data());
  }
  *pValue = static_cast<int>(*value);
  return 0;
}
CATCH_NO_MEMORY(-1)

int OLIBVolumePetaCanMountCheck(const char* szDevice) try {
  if (!szDevice) {
    LOG(LOG_ERR, "Invaild Argument (%s)=[%d]\n", "((void *)0) != pSpace", 0);
    return FAIL_SILENT(OLIBC_ERR_BAD_PARAMETER);
  }
  if (ORVAFSTypeGetFromDisk(szDevice) != ORVA_FS_BTRFS) return kMayMount;
  int attribute = VOLUME_ATTR_NONE;
  // An unreadable attribute does not block the mount; only one that was read and marks cold
  // storage can.
  if (VolumePetaAttrGet(szDevice, &attribute) < 0) {
    LOG(LOG_ERR, "Failed to OLIBVolumeAttributeGet(%s).", szDevice);
    return kMayMount;
  }
  // A bit test, not a comparison: 2 & 2 is nonzero, while 0 and 1 give zero and mount without
  // further conditions.
  if (!(attribute & VOLUME_ATTR_COLD_STORAGE)) return kMayMount;
  return ColdStorageMountable() ? kMayMount : kMayNotMount;
}
CATCH_NO_MEMORY(-1)
