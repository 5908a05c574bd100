#include <dirent.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <orva/platform/disk.h>
#include <orva/platform/model.h>
#include <orva/platform/process.h>
#include <orva/storage/lvm.h>
#include <orva/storage/partition.h>
#include <orva/storage/resource.h>

#include "base/file.h"
#include "base/list.h"
#include "base/log.h"
#include "base/no_memory.h"
#include "base/owned.h"
#include "base/text.h"
#include "lvm/parsers.h"
#include "lvm/tool.h"

using orva::lvm::Run;

namespace {

constexpr const char* kMapperFolder = "/dev/mapper";
constexpr const char* kMounts = "/proc/mounts";
constexpr const char* kUnionType = "aufs";
// Lets the kernel let go of a device after its last unmount before it is removed.
constexpr auto kSettleAfterUnmount = std::chrono::seconds(1);
constexpr std::size_t kDiskNameRoom = 64;

// The names in /dev/mapper, or nothing (with errno set) when the folder cannot be read.
std::optional<std::vector<std::string>> MapperEntries() {
  const orva::Directory listing(::opendir(kMapperFolder));
  if (!listing) return std::nullopt;
  return orva::EntriesOf(kMapperFolder);
}

int RemoveRecursively(const std::string& path) {
  return OLIBCExecl("/bin/rm", OLIBC_EXEC_STORAGE, "-rf", path.c_str(), nullptr);
}

int Unmount(const std::string& mountPoint) { return Run({"/bin/umount", "-R", "-A", "-k", mountPoint}); }

// Mounted file systems other than union mounts, innermost first, so that what is stacked goes before what it
// stands on.
std::optional<std::vector<orva::lvm::Mount>> MountsInnermostFirst() {
  const auto text = orva::ReadFile(kMounts);
  if (!text) return std::nullopt;
  std::vector<orva::lvm::Mount> mounts;
  for (auto& mount : orva::lvm::ParseMounts(*text)) {
    if (mount.type != kUnionType) mounts.insert(mounts.begin(), std::move(mount));
  }
  return mounts;
}

bool MayClean(const char* pvPath) {
  return orva::lvm::MayCleanOnPort(ORVADiskPortCheck(pvPath), [&] {
    char disk[kDiskNameRoom] = {};
    if (ORVADiskPartitionNumGet(pvPath, disk, sizeof(disk)) < 0) return false;
    return BlORVACheckPartitionLayout(disk, OLIBCSupportRAID() > 0 ? 1 : 0, nullptr) == 1;
  });
}

}  // namespace

int LVMStop(const char* szVgName) try {
  if (!szVgName) {
    LOG(LOG_ERR, "Invaild Argument (%s)=[%d]\n", "(((void *)0) != szVgName)", 0);
    return FAIL_SILENT(OLIBC_ERR_BAD_PARAMETER);
  }
  const auto entries = MapperEntries();
  if (!entries) return FAIL("read error: %s", strerror(errno));
  const std::string prefix = std::string(szVgName) + "-";
  int result = 0;
  bool any = false;
  for (const std::string& name : *entries) {
    if (!orva::StartsWith(name, prefix)) continue;
    any = true;
    const std::string device = std::string(kMapperFolder) + "/" + name;
    if (Run({"/sbin/dmsetup", "remove", device}) != 0) {
      LOG(LOG_ERR, "Fail to dmsetup remove [%s]", device.c_str());
      result = 1;
    }
  }
  if (!any) LOG(LOG_INFO, "vg [%s] no found, success", szVgName);
  return result;
}
CATCH_NO_MEMORY(-1)

int LVMVgRemove(const char* szVgPath) try {
  if (!szVgPath || !orva::lvm::IsGroupFolder(szVgPath)) return FAIL("Bad parameters");
  if (Run({"/sbin/vgremove", "-f", szVgPath}) != 0) return FAIL("Failed to vgremove '%s'", szVgPath);
  if (RemoveRecursively(szVgPath) != 0) return FAIL("Failed to rm -rf '%s'", szVgPath);
  return 0;
}
CATCH_NO_MEMORY(-1)

void LVMRemoveDev(const char* szVgPath) try {
  if (!szVgPath || !orva::lvm::IsGroupFolder(szVgPath)) return;
  LVMPathInfo info{};
  if (LVMPathParse(szVgPath, &info) < 0) {
    LOG(LOG_ERR, "Failed to parse '%s'", szVgPath);
    return;
  }
  const std::string prefix = std::string(info.szVgName) + "-";
  const auto entries = MapperEntries();
  if (!entries) LOG(LOG_ERR, "Failed to opendir %s, errno=%m", kMapperFolder);
  for (const std::string& name : entries.value_or(std::vector<std::string>{})) {
    if (!orva::StartsWith(name, prefix)) continue;
    if (Run({"/sbin/dmsetup", "remove", name}) != 0) {
      LOG(LOG_ERR, "Failed to [/sbin/dmsetup remove %s] " ERRSLOT_FMT, name.c_str(), ERRSLOT);
    }
    const std::string node = std::string(kMapperFolder) + "/" + name;
    OLIBCExecl("/bin/rm", OLIBC_EXEC_STORAGE, "-f", node.c_str(), nullptr);
  }
  if (RemoveRecursively(szVgPath) != 0) LOG(LOG_ERR, "Failed to rm -rf '%s'", szVgPath);
}
CATCH_NO_MEMORY()

int LVMRemove(const char* szVgPath, const OLIBCSzList* pPvList) try {
  if (!szVgPath) return FAIL("Bad parameters");
  orva::Owned<LVMVgSB> group;
  if (LVMVgSBGet(szVgPath, orva::Out(group)) == 1) {
    if (ORVAStgCoreResourceReleaseVG(szVgPath, group->szUUID) < 0) {
      LOG(LOG_ERR, "Failed to register lvm path %s", szVgPath);
    }
  } else {
    LOG(LOG_ERR, "failed to get VG superblock: %s", szVgPath);
  }
  if (LVMVgRemove(szVgPath) < 0) LOG(LOG_ERR, "failed to remove VG %s", szVgPath);
  const int count = pPvList ? pPvList->count : 0;
  for (int i = 0; i < count; ++i) LVMPvRemove(OLIBCSzListGet(pPvList, i));
  LVMRemoveDev(szVgPath);
  return 0;
}
CATCH_NO_MEMORY(-1)

int LVMRemoveLV(const char* szPvPath) try {
  if (!szPvPath || !*szPvPath) return FAIL_SILENT(OLIBC_ERR_BAD_PARAMETER);
  constexpr std::size_t kLvPathRoom = 512;
  char lvPathBuffer[kLvPathRoom] = {};
  if (LVMGetLVPath(szPvPath, lvPathBuffer, sizeof(lvPathBuffer)) < 0) return 0;
  const std::string lvPath = lvPathBuffer;
  const std::size_t slash = lvPath.rfind('/');
  if (slash == std::string::npos || slash == 0) return FAIL("szLVPath=[%s]", lvPath.c_str());
  const std::string vgPath = lvPath.substr(0, slash);
  const std::string mapperPath = orva::lvm::MapperPath(vgPath.substr(vgPath.rfind('/') + 1), lvPath.substr(slash + 1));

  const auto mounts = MountsInnermostFirst();
  if (!mounts) return FAIL("Failed to open %s", kMounts);
  for (const auto& mount : *mounts) {
    if (!orva::StartsWith(mount.device, lvPath) && !orva::StartsWith(mount.device, mapperPath)) continue;
    if (Unmount(mount.mountPoint) != 0) LOG(LOG_ERR, "Failed to /bin/umount -f -k %s", mount.mountPoint.c_str());
    std::this_thread::sleep_for(kSettleAfterUnmount);
    if (rmdir(mount.mountPoint.c_str()) != 0) LOG(LOG_ERR, "Failed to rmdir(%s)", mount.mountPoint.c_str());
    if (Run({"/sbin/lvremove", "-f", mount.device}) != 0) {
      LOG(LOG_ERR, "Failed to /sbin/lvremove -f %s", mount.device.c_str());
    }
  }
  if (Run({"/sbin/lvremove", "-f", lvPath}) != 0) LOG(LOG_ERR, "Failed to /sbin/lvremove -f %s", lvPath.c_str());
  if (Run({"/sbin/vgremove", "-f", vgPath}) != 0) LOG(LOG_ERR, "Failed to /sbin/vgremove -f %s", vgPath.c_str());
  if (Run({"/sbin/pvremove", "-f", szPvPath}) != 0) LOG(LOG_ERR, "Failed to /sbin/pvremove -f %s", szPvPath);
  return 0;
}
CATCH_NO_MEMORY(-1)

int LVMPoweroff(void) try {
  const auto mounts = MountsInnermostFirst();
  if (!mounts) return FAIL("Failed to open %s", kMounts);
  for (const auto& mount : *mounts) {
    if (!orva::lvm::IsGroupDevice(mount.device)) continue;
    if (Unmount(mount.mountPoint) > 0) LOG(LOG_ERR, "Failed to /bin/umount -f -k %s", mount.mountPoint.c_str());
  }
  if (Run({"/sbin/vgchange", "-an"}) > 0) LOG(LOG_ERR, "Failed to /sbin/vgchange -an");
  return 0;
}
CATCH_NO_MEMORY(-1)

int LVMCleanIllegal(void) try {
  const auto list = []() -> std::optional<std::vector<orva::lvm::LeftoverPv>> {
    if (LVMPvScan() < 0) return std::nullopt;
    orva::Owned<LVMPvSBList> pvs;
    if (LVMPvSBEnum(orva::Out(pvs)) < 0) return std::nullopt;
    std::vector<orva::lvm::LeftoverPv> leftovers;
    for (auto& node : orva::Each(pvs.get())) leftovers.push_back({node.pPvSB->szPvName, node.pPvSB->szVgPath});
    return leftovers;
  };
  const auto wipe = [](const orva::lvm::LeftoverPv& pv) {
    if (orva::StartsWith(pv.groupPath, orva::lvm::kGroupPrefix)) LVMRemove(pv.groupPath.c_str(), nullptr);
    LVMPvRemove(pv.name.c_str());
  };
  return orva::lvm::CleanLeftovers(list, [](const auto& pv) { return MayClean(pv.name.c_str()); }, wipe) ? 0 : -1;
}
CATCH_NO_MEMORY(-1)
