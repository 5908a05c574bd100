// Checking and repairing the file system of a device: a read-only pass first, a repairing pass only when it found
// errors.
#include <orva/platform/errors.h>
#include <orva/platform/fs.h>
#include <orva/platform/process.h>
#include <orva/storage/fs.h>

#include "base/log.h"
#include "base/text.h"

namespace {

// What ORVAFSCheck answers.
enum CheckVerdict {
  kClean = 0,
  kFixed = 1,
  kNotFixed = 2,
};

// The room callers give FSCheckToolPathGet.
constexpr std::size_t kToolPathRoom = 32;

// e2fsck's exit bits 1 (errors corrected) and 2 (corrected, reboot wanted) still mean a repaired file system; from 4
// on something is left uncorrected or the check itself failed.
constexpr int kExtLastRepairedExit = 3;

const char* ToolOf(int type) {
  switch (type) {
    case ORVA_FS_EXT3:
      return "/sbin/fsck.ext3";
    case ORVA_FS_EXT4:
      return "/sbin/fsck.ext4";
    case ORVA_FS_HFSPLUS:
      return "/sbin/fsck.hfsplus";
    default:
      return nullptr;
  }
}

bool Repaired(int type, int exitCode) {
  if (type == ORVA_FS_EXT3 || type == ORVA_FS_EXT4) return exitCode <= kExtLastRepairedExit;
  return exitCode == 0;
}

}  // namespace

int FSCheckToolPathGet(int type, char* szBuffer) {
  const char* tool = ToolOf(type);
  if (!tool || !szBuffer) return -1;
  return orva::CopyText(szBuffer, kToolPathRoom, tool) ? 0 : -1;
}

int ORVAFSCheck(const char* szDevPath) {
  if (!szDevPath) {
    return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Invaild Argument (%s)=[%d]\n", "((void *)0) != szDevPath", 0);
  }
  const int type = ORVAFSTypeGetFromDisk(szDevPath);
  if (type == ORVA_FS_UNKNOWN) return -1;
  if (type == ORVA_FS_BTRFS) return kClean;
  const char* tool = ToolOf(type);
  if (!tool) return FAIL_WITH(OLIBC_ERR_FS_UNSUPPORTED, "No check for file system type %d of [%s]", type, szDevPath);

  const char* readOnlyOption = type == ORVA_FS_HFSPLUS ? "-q" : "-n";
  const int found = OLIBCExec(tool, readOnlyOption, szDevPath, nullptr, nullptr);
  if (found < 1) return found;

  LOG(LOG_WARNING, "Found error on file system of [%s].", szDevPath);
  const int repair = OLIBCExec(tool, "-fy", szDevPath, nullptr, nullptr);
  if (repair < 0) return repair;
  if (!Repaired(type, repair)) {
    LOG(LOG_ERR, "Failed to fsck [%s].", szDevPath);
    return kNotFixed;
  }
  LOG(LOG_NOTICE, "fsck fixed [%s].", szDevPath);
  return kFixed;
}
