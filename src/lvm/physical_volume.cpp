/*
 * Labels, unlabels, restores, resizes and rescans LVM physical volumes by running the LVM tools,
 * and judges success by their exit codes. Creating and removing are forced and ask no questions,
 * so the caller must be sure beforehand that what the device holds may go.
 */
#include <orva/platform/process.h>
#include <orva/storage/lvm.h>

#include "base/file.h"
#include "base/log.h"
#include "base/no_memory.h"
#include "base/text.h"
#include "lvm/parsers.h"
#include "lvm/tool.h"

using orva::lvm::CommandText;
using orva::lvm::Run;

int LVMPvCreate(const char* szDevPath) try {
  if (!szDevPath) return FAIL("Bad parameters");
  // A stale md superblock or label in the first sector would make pvcreate take the array for something else.
  if (orva::StartsWith(szDevPath, orva::lvm::kArrayPrefix) && orva::Exists(szDevPath)) {
    // The path is checked to exist first because dd would otherwise create a plain file there.
    const std::vector<std::string> wipe{"/bin/dd", "if=/dev/zero", std::string("of=") + szDevPath,
                                        "bs=512",  "count=1",      "status=none"};
    // A failed wipe does not stop the creation; the exit code of pvcreate decides.
    if (Run(wipe) != 0) LOG(LOG_ERR, "Failed to '%s'", CommandText(wipe).c_str());
  }
  const std::vector<std::string> pvcreate{"/sbin/pvcreate", "-ff", "-y", "--metadatasize", "512K", szDevPath};
  if (Run(pvcreate) != 0) return FAIL("Failed to '%s'", CommandText(pvcreate).c_str());
  return 0;
}
CATCH_NO_MEMORY(-1)

int LVMPvRemove(const char* szPvPath) try {
  if (!szPvPath) return FAIL("Bad parameters");
  if (Run({"/sbin/pvremove", "-ff", "-y", szPvPath}) != 0) return FAIL("Failed to pvremove '%s'", szPvPath);
  return 0;
}
CATCH_NO_MEMORY(-1)

int LVMPvMissingRestore(const char* szVgPath, const char* szPvPath) try {
  if (!szVgPath || !szPvPath) return FAIL("Bad parameters");
  // --restoremissing takes back a PV that the group has marked as missing, without labelling it
  // anew.
  if (Run({"/sbin/vgextend", "--restoremissing", szVgPath, szPvPath}) != 0) {
    return FAIL("Failed to do '%s --restoremissing %s %s'", "/sbin/vgextend", szVgPath, szPvPath);
  }
  return 0;
}
CATCH_NO_MEMORY(-1)

int LVMPvExpand(const LVMVgInfo* pVgInfo) try {
  if (!pVgInfo) return FAIL("Bad parameters");
  int result = 0;
  // A record without a PV list has nothing to resize and answers 0.
  const int count = pVgInfo->pPvList ? pVgInfo->pPvList->count : 0;
  for (int i = 0; i < count; ++i) {
    const char* pv = OLIBCSzListGet(pVgInfo->pPvList, i);
    if (Run({"/sbin/pvresize", pv}) != 0) {
      LOG(LOG_ERR, "Failed to do '%s'", orva::Format("/sbin/pvresize %s", pv).c_str());
      // One PV that cannot be resized does not hold up the others, but the answer stays -1
      // whatever follows.
      result = -1;
    }
  }
  return result;
}
CATCH_NO_MEMORY(-1)

int LVMPvScan(void) {
  // The null pointer ends the variable argument list.
  const int code = OLIBCExecl("/sbin/lvm", OLIBC_EXEC_STORAGE, "pvscan", nullptr);
  if (code != 0) return FAIL("Failed to '/sbin/lvm pvscan', errno=[%d]", code);
  return 0;
}
