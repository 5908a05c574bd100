// Making a file system: the mkfs command line of each type, the btrfs default subvolume, and the default type.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <orva/platform/errors.h>
#include <orva/platform/files.h>
#include <orva/platform/fs.h>
#include <orva/platform/model.h>
#include <orva/storage/fs.h>

#include "base/guard.h"
#include "base/log.h"
#include "base/no_memory.h"
#include "base/text.h"
#include "fs/btrfs_command.h"
#include "util/program.h"

namespace {

using Args = std::vector<std::string>;

constexpr const char* kModelDefaults = ORVA_MODEL_DEFAULTS_FILE;
constexpr const char* kDefaultFsKey = "defaultfs";
constexpr const char* kVersionFile = "/etc.defaults/VERSION";
constexpr const char* kBuildNumberKey = "buildnumber";
// Room of the values read from those files, terminating zero included.
constexpr std::size_t kDefaultFsSize = 16;
constexpr std::size_t kBuildNumberSize = 16;
constexpr std::size_t kLabelMax = 256;
constexpr const char* kLabelTimeFormat = "%Y.%m.%d-%T";
constexpr std::size_t kLabelTimeSize = 64;

// ext4 keeps more group descriptors in reserve on models whose volumes grow far beyond their first size.
constexpr const char* kReservedGdtKey = "use_reserved_more_gdt";

constexpr const char* kMkfsVfat = "/sbin/mkfs.vfat";
constexpr const char* kMkfsExt3 = "/sbin/mkfs.ext3";
constexpr const char* kMkfsExt4 = "/sbin/mkfs.ext4";
constexpr const char* kMkfsBtrfs = "/sbin/mkfs.btrfs";
constexpr const char* kMkfsExfat = "/usr/local/bin/mkfs.exfat";

constexpr const char* kMount = "/bin/mount";
constexpr const char* kUmount = "/bin/umount";
constexpr const char* kMountFolderTemplate = "/tmp/mount.XXXXXX";
// Every new btrfs file system shows this subvolume's content when mounted.
constexpr const char* kDefaultSubvolume = "@orva";
constexpr std::string_view kSubvolumeIdTag = "Subvolume ID:";

// The label of a new btrfs file system: when it was made (UTC) and by which build.
std::string BtrfsLabel() {
  char build[kBuildNumberSize] = "";
  if (OLIBCFileGetKeyValue(kVersionFile, kBuildNumberKey, build, sizeof(build), 0) < 1) {
    LOG(LOG_ERR, "Failed to get KOV version");
    build[0] = '\0';
  }
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  char when[kLabelTimeSize] = "";
  if (gmtime_r(&now, &utc)) std::strftime(when, sizeof(when), kLabelTimeFormat, &utc);
  std::string label = orva::Format("%s v%s", when, build);
  if (label.size() >= kLabelMax) label.resize(kLabelMax - 1);
  return label;
}

// The mkfs command line of a type, or nothing for a type that this system does not make.
std::optional<Args> MkfsCommand(int type, const std::string& device) {
  switch (type) {
    case ORVA_FS_VFAT:
      return Args{kMkfsVfat, device, "-F", "32"};
    case ORVA_FS_EXT3:
      return Args{kMkfsExt3, device, "-F", "-P"};
    case ORVA_FS_EXT4:
      if (OLIBCSupportGet(kReservedGdtKey)) return Args{kMkfsExt4, device, "-a", "8189", "-F", "-P"};
      return Args{kMkfsExt4, device, "-F", "-P"};
    case ORVA_FS_BTRFS:
      return Args{kMkfsBtrfs, device, "--nodiscard", "--force", "--label", BtrfsLabel()};
    case ORVA_FS_EXFAT:
      return Args{kMkfsExfat, device};
    default:
      return std::nullopt;
  }
}

// The id in the output of "btrfs subvolume show": the text after the tag on the first line that holds it.
std::optional<std::string> SubvolumeIdOf(std::string_view show) {
  for (const std::string& line : orva::Split(show, '\n')) {
    const auto at = line.find(kSubvolumeIdTag);
    if (at == std::string::npos) continue;
    const std::string_view id = orva::TrimLine(std::string_view(line).substr(at + kSubvolumeIdTag.size()));
    if (id.empty()) return std::nullopt;
    return std::string(id);
  }
  return std::nullopt;
}

// Mounted at the folder: makes the default subvolume and sets it as the default. True when all of it was done.
bool MakeDefaultSubvolume(const std::string& folder) {
  const std::string subvolume = folder + "/" + kDefaultSubvolume;
  if (orva::RunCommand({orva::btrfs::kBtrfsTool, "subvolume", "create", subvolume}) != 0) {
    REPORT_WITH(OLIBC_ERR_REGISTRY, "Failed to create subvolume: %s, err=%m", subvolume.c_str());
    return false;
  }
  const auto show = orva::ReadProgram({orva::btrfs::kBtrfsTool, "subvolume", "show", subvolume});
  if (!show) {
    LOG(LOG_ERR, "Failed to to subvol show, err=%m");
    return false;
  }
  if (show->status < 0) LOG(LOG_ERR, "OLIBCPclose failed, %m");
  const auto id = SubvolumeIdOf(show->text);
  if (!id) {
    REPORT_WITH(OLIBC_ERR_REGISTRY, "Failed to get subvolme id");
    return false;
  }
  if (orva::RunCommand({orva::btrfs::kBtrfsTool, "subvolume", "set-default", *id, folder}) != 0) {
    REPORT_WITH(OLIBC_ERR_REGISTRY, "Failed to set default: %s, err=%m", subvolume.c_str());
    return false;
  }
  return true;
}

// Mounts the new btrfs file system on a temporary folder to give it its default subvolume; the folder is always
// unmounted and removed again.
int BtrfsDefaultSubvolumeSet(const std::string& device) {
  std::string folder = kMountFolderTemplate;
  if (!mkdtemp(folder.data())) return FAIL("Failed to create directory: %s, err=%m", folder.c_str());
  orva::Guard remove([&] {
    if (rmdir(folder.c_str()) != 0) LOG(LOG_ERR, "Failed to rmdir %s, err=%m", folder.c_str());
  });
  if (orva::RunCommand({kMount, device, folder}) != 0)
    return FAIL("Failed to mount %s on %s, err=%m", device.c_str(), folder.c_str());
  const bool made = MakeDefaultSubvolume(folder);
  const bool unmounted = orva::RunCommand({kUmount, folder}) == 0;
  if (!unmounted) LOG(LOG_ERR, "Failed to umount %s", folder.c_str());
  return made && unmounted ? 0 : -1;
}

}  // namespace

int FSCreate(const char* szDevice, int type) try {
  if (!szDevice) return FAIL("Bad parameters");
  // The caller leaves the session of its terminal, so that a hang-up there cannot stop a mkfs halfway.
  setsid();

  const auto command = MkfsCommand(type, szDevice);
  if (!command) return FAIL("Unsupported file system: %d", type);
  if (type == ORVA_FS_EXFAT && OLIBCFileExist(kMkfsExfat) != 1) return FAIL("Mkfs tool [%s] not found", kMkfsExfat);
  if (orva::RunCommand(*command) != 0) return FAIL("Fail to do [%s]", orva::Join(*command, ' ').c_str());
  if (type == ORVA_FS_BTRFS) return BtrfsDefaultSubvolumeSet(szDevice);
  return 0;
}
CATCH_NO_MEMORY(-1)

int ORVAFSDefaultTypeGet(void) {
  char name[kDefaultFsSize] = "";
  if (OLIBCFileGetKeyValue(kModelDefaults, kDefaultFsKey, name, sizeof(name), 0) < 1 || name[0] == '\0')
    return ORVA_FS_EXT4;
  return ORVAFSGetFSIdByName(name);
}
