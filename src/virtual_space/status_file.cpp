// The layer status file: one line per space naming the devices of its layers, guarded by a flock, copied to the
// archive after every change.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <orva/platform/containers.h>
#include <orva/platform/errors.h>
#include <orva/platform/files.h>
#include <orva/platform/process.h>
#include <orva/storage/virtual_space.h>

#include "base/file.h"
#include "base/log.h"
#include "base/no_memory.h"
#include "base/owned.h"
#include "base/text.h"
#include "util/hash_pairs.h"
#include "virtual_space/operations.h"
#include "virtual_space/status_line.h"

namespace orva::vspace {

namespace {

// The flock is tried this often, this far apart: about ten seconds in all.
constexpr int kLockTries = 201;
constexpr auto kLockRetryPause = std::chrono::milliseconds(50);

constexpr const char* kCopyProgram = "/bin/cp";
constexpr const char* kLinePattern = "%s=\"%s\"\n";
// A value read by UUID fits this buffer, its NUL included.
constexpr std::size_t kValueSize = 1024;
// What a value may not hold: it would split the entry into other pairs or end the line.
constexpr std::string_view kSeparators = ",\"\n";

constexpr uint32_t kNoRowType = static_cast<uint32_t>(-1);

// The effective group and user raised to root for as long as the scope lasts, so that a caller running with other
// ids can still open the lock file; each change goes to the authorisation log.
class EffectiveRoot {
 public:
  EffectiveRoot() : gid_(getegid()), uid_(geteuid()) {
    Logged("resgid", setresgid(-1, 0, -1), 0, "ENTER");
    Logged("resuid", setresuid(-1, 0, -1), 0, "ENTER");
  }
  EffectiveRoot(const EffectiveRoot&) = delete;
  EffectiveRoot& operator=(const EffectiveRoot&) = delete;
  // The group goes back first, while the effective user is still root: once it is not, a group that is neither the
  // real nor the saved one could no longer be set.
  ~EffectiveRoot() {
    const int saved = errno;
    Logged("resgid", setresgid(-1, gid_, -1), static_cast<int>(gid_), "LEAVE");
    Logged("resuid", setresuid(-1, uid_, -1), static_cast<int>(uid_), "LEAVE");
    errno = saved;
  }

 private:
  static void Logged(const char* call, int result, int id, const char* section) {
    if (result == 0) {
      LOG(LOG_AUTH | LOG_WARNING, "WARNING: set%s(%d, %d, %d)", call, -1, id, -1);
      return;
    }
    LOG(LOG_AUTH | LOG_ERR, "ERROR: set%s(%d, %d, %d) [%m]", call, -1, id, -1);
    LOG(LOG_AUTH | LOG_ERR, "ERROR: %sCriticalSection", section);
  }

  gid_t gid_;
  uid_t uid_;
};

uint32_t RowTypeOf(std::string_view name) {
  for (const VSpaceImp& row : Rows()) {
    if (name == row.name) return row.type;
  }
  return kNoRowType;
}

struct FreeEntryList {
  void operator()(VSpaceLayerEntry* list) const { ORVAVSpaceLayerConfFree(&list); }
};
using EntryList = std::unique_ptr<VSpaceLayerEntry, FreeEntryList>;

// A new node of an entry list; std::bad_alloc when memory runs out.
VSpaceLayerEntry* NewEntry(std::string_view name, std::string_view value) {
  EntryList node(static_cast<VSpaceLayerEntry*>(calloc(1, sizeof(VSpaceLayerEntry))));
  if (!node) throw std::bad_alloc();
  node->type = RowTypeOf(name);
  node->szName = strndup(name.data(), name.size());
  node->szValue = strndup(value.data(), value.size());
  if (!node->szName || !node->szValue) throw std::bad_alloc();
  return node.release();
}

// The UUID and entry of the first line whose SPACE value is the path. A line counts only when it has the form
// <UUID>="<entry>", its SPACE value is followed by a comma, and the entry is closed by a quote.
struct FoundLine {
  std::string uuid;
  std::string entry;
};
std::optional<FoundLine> FindBySpacePath(std::string_view content, std::string_view path) {
  const std::string spacePrefix = std::string(kSpaceKey) + ":";
  for (const std::string& line : Split(content, '\n')) {
    const auto open = line.find("=\"");
    if (open == std::string::npos) continue;
    const std::string_view rest = std::string_view(line).substr(open + 2);
    const auto close = rest.rfind('"');
    if (close == std::string_view::npos) continue;
    const std::string_view entry = rest.substr(0, close);
    const auto space = entry.find(spacePrefix);
    if (space == std::string_view::npos) continue;
    const auto valueAt = space + spacePrefix.size();
    const auto comma = entry.find(',', valueAt);
    if (comma == std::string_view::npos) continue;
    if (entry.substr(valueAt, comma - valueAt) == path) return FoundLine{line.substr(0, open), std::string(entry)};
  }
  return std::nullopt;
}

// The entry of a line read by UUID: 1 found, 0 no such line (0x2000), -1 (logged).
int EntryByUUID(const char* file, const char* uuid, std::string& entry) {
  char value[kValueSize] = {};
  const int got = OLIBCFileGetKeyValue(file, uuid, value, sizeof value, 0);
  if (got == 1) {
    entry = value;
    return 1;
  }
  if (got == 0) {
    SET_ERROR(OLIBC_ERR_NO_KEY);
    return 0;
  }
  return FAIL("failed to get key (%s) from %s. " ERRSLOT_FMT, uuid, file, ERRSLOT);
}

bool Given(const char* text) { return text && *text; }

}  // namespace

const char* LayerValue(const OLIBCSzHash* hash, const char* key) {
  const char* value = hash ? OLIBCSzHashGetValue(hash, key) : nullptr;
  return value && *value ? value : nullptr;
}

void SetLogged(OLIBCSzHash** hash, const char* key, const char* value) {
  if (OLIBCSzHashSetValue(hash, key, value) < 0) LOG(LOG_ERR, "Failed to set hash value %s: %s", key, value);
}

void ClearHash(OLIBCSzHash* hash) {
  std::vector<std::string> keys;
  ForEachPair(hash, [&](const char* key, const char*) { keys.emplace_back(key); });
  for (const auto& key : keys) OLIBCSzHashRemove(hash, key.c_str());
}

LayerLock TakeLayerLock(int operation) {
  FILE* lock = nullptr;
  if (LayerConfLock(operation, &lock) < 0) return {};
  return LayerLock(lock);
}

}  // namespace orva::vspace

using namespace orva;
using namespace orva::vspace;

int LayerConfLock(int operation, FILE** ppLock) {
  if ((operation != kLayerLockShared && operation != kLayerLockExclusive) || !ppLock) {
    return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  }
  Stream lock;
  int openErrno = 0;
  {
    const EffectiveRoot root;
    lock.reset(std::fopen(kLayerLockFile, "w"));
    openErrno = errno;
  }
  if (!lock) {
    errno = openErrno;
    return FAIL("failed to fopen %s, errno=%m", kLayerLockFile);
  }
  for (int attempt = 1;; ++attempt) {
    if (flock(fileno(lock.get()), operation | LOCK_NB) == 0) break;
    LOG(LOG_DEBUG, "failed to lock %s, errno=%m", kLayerLockFile);
    if (attempt == kLockTries) return FAIL_SILENT(OLIBC_ERR_LOCK);
    std::this_thread::sleep_for(kLockRetryPause);
  }
  *ppLock = lock.release();
  return 0;
}

void LayerConfUnLock(FILE** ppLock) {
  if (!ppLock || !*ppLock) return;
  if (flock(fileno(*ppLock), LOCK_UN) != 0) LOG(LOG_ERR, "failed to unlock, errno=%m");
  std::fclose(*ppLock);
  *ppLock = nullptr;
}

FILE* LayerConfOpen(FILE** ppLock, const char* szMode) {
  if (!ppLock || !szMode) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  if (LayerConfLock(kLayerLockExclusive, ppLock) < 0) return nullptr;
  FILE* file = std::fopen(VSPACE_LAYER_STATUS_FILE, szMode);
  if (!file) {
    SET_ERROR(OLIBC_ERR_OPEN);
    LayerConfUnLock(ppLock);
  }
  return file;
}

void LayerConfClose(FILE* pFile, FILE** ppLock) {
  if (pFile) {
    const int flags = fcntl(fileno(pFile), F_GETFL);
    const int access = flags < 0 ? O_RDONLY : flags & O_ACCMODE;
    const bool written = access == O_WRONLY || access == O_RDWR;
    if (std::fclose(pFile) != 0) LOG(LOG_ERR, "failed to close %s, errno=%m", VSPACE_LAYER_STATUS_FILE);
    if (written) LayerConfArchive();
  }
  LayerConfUnLock(ppLock);
}

int LayerConfArchive(void) {
  const int code =
      OLIBCExecl(kCopyProgram, OLIBC_EXEC_STORAGE, "-f", VSPACE_LAYER_STATUS_FILE, VSPACE_LAYER_ARCHIVE_FILE, nullptr);
  if (code != 0) {
    return FAIL_WITH(OLIBC_ERR_WRITE, "Failed to copy '%s' to '%s', err = %d", VSPACE_LAYER_STATUS_FILE,
                     VSPACE_LAYER_ARCHIVE_FILE, code);
  }
  return 0;
}

char* LayerConfEntryToStr(VSpaceLayerConf hash) try {
  if (!hash || OLIBCSzHashCount(hash) == 0) return nullptr;
  std::vector<std::string> pairs;
  const char* unsafe = nullptr;
  const auto add = [&](const char* name) {
    const char* value = OLIBCSzHashGetValue(hash, name);
    if (!value) return;
    if (std::string_view(value).find_first_of(kSeparators) != std::string_view::npos) unsafe = name;
    pairs.push_back(Format("%s:%s", name, value));
  };
  add(kSpaceKey);
  for (const VSpaceImp& row : Rows()) add(row.name);
  add(kReferenceKey);
  if (unsafe) {
    return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "The value of [%s] holds a comma, a quote or a line break", unsafe);
  }
  char* text = strdup(Join(pairs, ',').c_str());
  if (!text) return FAIL("failed to malloc, err=%m");
  return text;
}
CATCH_NO_MEMORY(nullptr)

int LayerConfEntryParse(const char* szEntry, VSpaceLayerConf* pHash, VSpaceLayerEntry** ppList) try {
  if (!szEntry || (pHash && !*pHash)) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  EntryList parsed;
  VSpaceLayerEntry* last = nullptr;
  for (const std::string& piece : Split(szEntry, ',')) {
    const auto colon = piece.find(':');
    if (colon == std::string::npos) {
      LOG(LOG_ERR, "bad entry [%s]", piece.c_str());
      break;
    }
    const std::string name = piece.substr(0, colon);
    const std::string value = piece.substr(colon + 1);
    if (pHash) SetLogged(pHash, name.c_str(), value.c_str());
    if (!ppList) continue;
    VSpaceLayerEntry* node = NewEntry(name, value);
    if (last) {
      last->pNext = node;
    } else {
      parsed.reset(node);
    }
    last = node;
  }
  if (ppList && parsed) {
    VSpaceLayerEntry** end = ppList;
    while (*end) end = &(*end)->pNext;
    *end = parsed.release();
  }
  return 0;
}
CATCH_NO_MEMORY(-1)

void ORVAVSpaceLayerConfFree(VSpaceLayerEntry** ppList) {
  if (!ppList) return;
  VSpaceLayerEntry* node = *ppList;
  while (node) {
    VSpaceLayerEntry* next = node->pNext;
    free(node->szName);
    free(node->szValue);
    free(node);
    node = next;
  }
  *ppList = nullptr;
}

int ORVAVSpaceLayerConfGet(const char* szFile, const VSpaceLayerKey* pKey, VSpaceLayerConf* pHash,
                           VSpaceLayerEntry** ppList) try {
  if (!szFile || !pKey || (!Given(pKey->szUUID) && !Given(pKey->szSpacePath)) || (pHash && !*pHash)) {
    return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  }
  if (!Exists(szFile)) return FAIL_SILENT(OLIBC_ERR_NO_KEY);
  const LayerLock lock = TakeLayerLock(kLayerLockShared);
  if (!lock) return FAIL_WITH(OLIBC_ERR_LOCK, "Failed to lock %s", kLayerLockFile);

  std::string uuid, entry;
  if (Given(pKey->szUUID)) {
    const int got = EntryByUUID(szFile, pKey->szUUID, entry);
    if (got <= 0) return -1;
  } else {
    const Stream file(std::fopen(szFile, "r"));
    if (!file) return FAIL_WITH(OLIBC_ERR_NO_KEY, "failed to fopen [%s], errno=%m", szFile);
    // A file that cannot be read is not a space without layers.
    const auto content = ReadStream(file.get());
    if (!content) return FAIL_WITH(OLIBC_ERR_READ, "failed to read [%s], errno=%m", szFile);
    auto found = FindBySpacePath(*content, pKey->szSpacePath);
    if (!found) return FAIL_SILENT(OLIBC_ERR_NO_KEY);
    uuid = std::move(found->uuid);
    entry = std::move(found->entry);
  }
  if (LayerConfEntryParse(entry.c_str(), pHash, ppList) < 0) return -1;
  if (pHash) SetLogged(pHash, kUUIDKey, uuid.c_str());
  return 0;
}
CATCH_NO_MEMORY(-1)

int ORVAVSpaceLayerConfSet(const char* szUUID, VSpaceLayerConf hash) try {
  if (!szUUID || !hash) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  if (OLIBCSzHashCount(hash) == 0) return 0;
  const std::unique_ptr<char, decltype(&free)> text(LayerConfEntryToStr(hash), &free);
  if (!text) return -1;
  const LayerLock lock = TakeLayerLock(kLayerLockExclusive);
  if (!lock) return -1;

  const bool layerless =
      OLIBCSzHashCount(hash) == 2 && OLIBCSzHashGetValue(hash, kSpaceKey) && OLIBCSzHashGetValue(hash, kReferenceKey);
  if (layerless) {
    // Without a status file there is no line to remove and nothing to archive.
    if (!Exists(VSPACE_LAYER_STATUS_FILE)) return 0;
    const int removed = OLIBCFileRemoveKey(VSPACE_LAYER_STATUS_FILE, szUUID);
    if (removed < 0) {
      return FAIL("failed to remove key (%s) of %s. ret = %d " ERRSLOT_FMT, szUUID, VSPACE_LAYER_STATUS_FILE, removed,
                  ERRSLOT);
    }
  } else if (OLIBCFileSetKeyValue(VSPACE_LAYER_STATUS_FILE, szUUID, text.get(), kLinePattern) != 1) {
    return FAIL("failed to set key value (%s/%s) into %s. " ERRSLOT_FMT, szUUID, text.get(), VSPACE_LAYER_STATUS_FILE,
                ERRSLOT);
  }
  // The copy is made under the lock, so that two writers never copy over each other.
  if (LayerConfArchive() < 0) return FAIL("failed to archive layer file for space[%s]. " ERRSLOT_FMT, szUUID, ERRSLOT);
  return 0;
}
CATCH_NO_MEMORY(-1)

int LayerConfDelete(const char* szUUID, int archive) {
  if (!Exists(VSPACE_LAYER_STATUS_FILE)) return 0;
  const LayerLock lock = TakeLayerLock(kLayerLockExclusive);
  if (!lock) return -1;
  if (szUUID) {
    const int removed = OLIBCFileRemoveKey(VSPACE_LAYER_STATUS_FILE, szUUID);
    if (removed < 0) {
      return FAIL("failed to remove key (%s) of %s. ret = %d " ERRSLOT_FMT, szUUID, VSPACE_LAYER_STATUS_FILE, removed,
                  ERRSLOT);
    }
  } else {
    LOG(LOG_INFO, "[INFO] to unlink [%s]", VSPACE_LAYER_STATUS_FILE);
    if (unlink(VSPACE_LAYER_STATUS_FILE) != 0 && errno != ENOENT) {
      return FAIL_WITH(OLIBC_ERR_WRITE, "failed to unlink [%s], errno=%m", VSPACE_LAYER_STATUS_FILE);
    }
    // The archive mirrors the status file: with the file gone there is nothing to copy, and an old copy left behind
    // would bring the removed layers back when it is restored.
    if (!archive) return 0;
    if (unlink(VSPACE_LAYER_ARCHIVE_FILE) != 0 && errno != ENOENT) {
      return FAIL_WITH(OLIBC_ERR_WRITE, "failed to unlink [%s], errno=%m", VSPACE_LAYER_ARCHIVE_FILE);
    }
    return 0;
  }
  // As for a write, the copy is made under the lock, so that two writers never copy over each other.
  return archive ? LayerConfArchive() : 0;
}

int LayerConfInit(const SpaceInfo* pSpace, VSpaceLayerConf* pHash) try {
  if (!pSpace || !pHash || !*pHash) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  ClearHash(*pHash);
  SetLogged(pHash, kReferenceKey, pSpace->szReference);
  SetLogged(pHash, kSpaceKey, pSpace->szPath);
  return 0;
}
CATCH_NO_MEMORY(-1)

int LayerConfWrite(FILE* stream, const char* szKey, VSpaceLayerConf hash) {
  if (!stream || !szKey || !hash) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  const std::unique_ptr<char, decltype(&free)> text(LayerConfEntryToStr(hash), &free);
  if (!text) return -1;
  if (std::fprintf(stream, "%s=%s\n", szKey, text.get()) < 0) {
    return FAIL_WITH(OLIBC_ERR_WRITE, "failed to write the line of %s, errno=%m", szKey);
  }
  return 0;
}
