#include <string>

#include <orva/platform/process.h>
#include <orva/storage/support.h>

#include "base/file.h"
#include "base/log.h"
#include "base/no_memory.h"

namespace {

constexpr const char* kSync = "/bin/sync";

bool Sync(const std::string& path) {
  if (OLIBCExec(kSync, path.c_str(), nullptr, nullptr, nullptr) == 0) return true;
  LOG(LOG_ERR, "Failed to sync %s", path.c_str());
  return false;
}

}  // namespace

void ORVAStgCoreFileSync(const char* szPath) try {
  if (!szPath || !orva::Exists(szPath)) return;
  if (Sync(szPath)) Sync(orva::DirectoryOf(szPath));
}
CATCH_NO_MEMORY()
