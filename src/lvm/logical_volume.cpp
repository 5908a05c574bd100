/*
 * Creates, grows, removes and renames logical volumes by running the LVM tools, and answers 0 or
 * -1. Sizes come in as MiB, and 0 asks for all the room there is. Creating first reads the group's
 * record to choose the size arguments; growing compares the request with the volume's present size
 * and does nothing when that is enough.
 */
#include <sys/stat.h>

#include <optional>
#include <string>
#include <vector>

#include <orva/storage/lvm.h>

#include "base/log.h"
#include "base/no_memory.h"
#include "base/owned.h"
#include "base/text.h"
#include "lvm/tool.h"

using orva::lvm::CommandText;
using orva::lvm::Run;

namespace {

constexpr uint64_t kMiB = uint64_t{1} << 20;
// Callers round sizes up, so a request slightly above the free room means "all of it".
constexpr uint64_t kSizeSlackMiB = 1024;
constexpr mode_t kGroupFolderMode = 0755;
constexpr const char* kAllFree = "-l100%FREE";

// The size arguments of lvcreate, or nothing when the group has too little room.
std::optional<std::vector<std::string>> SizeArgs(uint64_t wantedMiB, uint64_t freeMiB) {
  if (wantedMiB != 0 && wantedMiB <= freeMiB)
    return std::vector<std::string>{"--size", std::to_string(wantedMiB) + "M"};
  // With 5000 MiB free, a request of 4000 is passed on as it is, 5500 takes all the free room, and
  // 6025 is refused because it exceeds 5000 + 1024. A request of 0 lands here too.
  if (wantedMiB <= freeMiB + kSizeSlackMiB) return std::vector<std::string>{kAllFree};
  return std::nullopt;
}

}  // namespace

int LVMLvCreate(const char* szVgPath, const char* szLvName, uint64_t sizeMiB) try {
  if (!szVgPath || !szLvName) return FAIL("Bad parameters");

  orva::Owned<LVMVgSB> group;
  if (LVMVgSBGet(szVgPath, orva::Out(group)) < 1) return FAIL("failed to get vg info of [%s]", szVgPath);

  // ullFree is in bytes; the division rounds down, so a partly free MiB does not count.
  const auto size = SizeArgs(sizeMiB, group->ullFree / kMiB);
  if (!size) return FAIL("vg '%s' free size not enough for creating lv '%s'", szVgPath, szLvName);

  std::vector<std::string> lvcreate{"/sbin/lvcreate", szVgPath, "-n", szLvName};
  lvcreate.insert(lvcreate.end(), size->begin(), size->end());
  if (const int code = Run(lvcreate)) return FAIL("Failed to '%s', err='%d'", CommandText(lvcreate).c_str(), code);

  // The volume exists by now, so a failed chmod is logged and the call still succeeds.
  if (chmod(szVgPath, kGroupFolderMode) != 0) {
    LOG(LOG_ERR, "Failed to chmod '%s' to '%X', errno=%m", szVgPath, static_cast<unsigned>(kGroupFolderMode));
  }
  return 0;
}
CATCH_NO_MEMORY(-1)

int LVMLvExpand(const char* szVgPath, const char* szLvName, uint64_t sizeMiB) try {
  if (!szVgPath || !szLvName) return FAIL("Bad parameters");
  const std::string lvPath = std::string(szVgPath) + "/" + szLvName;
  if (sizeMiB == 0) {
    if (Run({"/sbin/lvextend", "--alloc", "inherit", lvPath, "-l100%VG"}) != 0) {
      return FAIL("Fail to extend [%s] with rest of space", lvPath.c_str());
    }
    return 0;
  }
  // LVMLvSizeGet answers 0 when it cannot read the size; lvextend then runs and decides by itself.
  if (sizeMiB <= LVMLvSizeGet(lvPath.c_str())) return 0;
  const std::string size = std::to_string(sizeMiB) + "M";
  if (Run({"/sbin/lvextend", "--alloc", "inherit", lvPath, "--size", size}) != 0) {
    return FAIL("Fail to extend [%s] to [%s]", lvPath.c_str(), size.c_str());
  }
  return 0;
}
CATCH_NO_MEMORY(-1)

int LVMLvRemove(const char* szVgPath, const char* szLvName) try {
  if (!szVgPath || !szLvName) return FAIL("Bad parameters");
  // -f spares the confirmation question that lvremove asks for an active volume.
  if (Run({"/sbin/lvremove", "-f", std::string(szVgPath) + "/" + szLvName}) != 0) {
    return FAIL("Failed to lvremove %s/%s", szVgPath, szLvName);
  }
  return 0;
}
CATCH_NO_MEMORY(-1)

int LVMLvRename(const char* szVg, const char* szOldName, const char* szNewName) try {
  if (!szVg || !szOldName || !szNewName) return FAIL("Bad parameters");
  const std::vector<std::string> lvrename{"/sbin/lvm", "lvrename", szVg, szOldName, szNewName};
  if (const int code = Run(lvrename)) return FAIL("Failed to '%s', err='%d'", CommandText(lvrename).c_str(), code);
  return 0;
}
CATCH_NO_MEMORY(-1)
