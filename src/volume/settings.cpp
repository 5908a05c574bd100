// The per-volume settings: two section files, one section per volume named by its file system's UUID, read and
// written under one lock so that a reader never sees one file written without the other.
#include <cstring>
#include <limits>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#include <orva/platform/containers.h>
#include <orva/platform/errors.h>
#include <orva/platform/files.h>
#include <orva/platform/fs.h>
#include <orva/platform/locks.h>
#include <orva/storage/volume_conf.h>

#include "base/log.h"
#include "base/no_memory.h"
#include "base/owned.h"
#include "base/text.h"
#include "base/umask_scope.h"

namespace {

constexpr const char* kConfFile = "/usr/orva/etc/volume.conf";
constexpr const char* kStateFile = "/var/lib/space/volume_state";
constexpr const char* kLockFile = "/run/lock/orva_vol_conf.lock";
// Room of a section name: the file-system UUID with its terminating zero.
constexpr std::size_t kUuidSize = 40;
// [<uuid>] then one line per key: key="value".
constexpr const char* kLinePattern = "%s=\"%s\"\n";
constexpr int kHashHint = 8;

constexpr std::string_view kTrue = "true";
constexpr std::string_view kFalse = "false";
constexpr std::string_view kReadOnly = "ro";
constexpr std::string_view kReadWrite = "rw";

// The two files. The settings are written with umask 022, so that every program may read them.
struct Store {
  const char* path;
  bool isConf;
};

constexpr Store kConf{kConfFile, true};
constexpr Store kState{kStateFile, false};

// How a field is kept as text.
enum class Kind {
  kText,    // atime_opt, as it stands
  kFlag,    // "true" or "false"; only "true" counts
  kAccess,  // access_type: "ro" or "rw"; only "ro" counts
  kCount,   // a decimal
};

struct Field {
  uint32_t bit;
  const Store* store;
  const char* key;
  Kind kind;
  int32_t VolumeConf::* number;  // unused for kText
  const char* byDefault;
};

constexpr Field kFields[] = {
    {VOLUME_CONF_ATIME_OPT, &kConf, "atime_opt", Kind::kText, nullptr, "relatime"},
    {VOLUME_CONF_ATIME_CHECKED, &kConf, "atime_checked", Kind::kFlag, &VolumeConf::atime_checked, "false"},
    {VOLUME_CONF_METADATA_CACHE, &kConf, "metadata_cache", Kind::kFlag, &VolumeConf::metadata_cache, "false"},
    {VOLUME_CONF_READ_ONLY, &kState, "access_type", Kind::kAccess, &VolumeConf::read_only, "rw"},
    {VOLUME_CONF_TRANS_RW_COUNT, &kState, "trans_rw_count", Kind::kCount, &VolumeConf::trans_rw_count, "0"},
};

// Sets a field from its text. A value that does not fit or parse is logged and leaves the field as it was.
void Apply(const Field& field, std::string_view value, VolumeConf& conf) {
  switch (field.kind) {
    case Kind::kText:
      if (!orva::CopyText(conf.atime_opt, value)) {
        LOG(LOG_ERR, "Failed to read %s %.*s", field.key, static_cast<int>(value.size()), value.data());
      }
      return;
    case Kind::kFlag:
      conf.*field.number = value == kTrue;
      return;
    case Kind::kAccess:
      conf.*field.number = value == kReadOnly;
      return;
    case Kind::kCount: {
      const auto count = orva::ParseInt(value);
      if (!count || *count < std::numeric_limits<int32_t>::min() || *count > std::numeric_limits<int32_t>::max()) {
        LOG(LOG_ERR, "Failed to read %s %.*s", field.key, static_cast<int>(value.size()), value.data());
        return;
      }
      conf.*field.number = static_cast<int32_t>(*count);
      return;
    }
  }
}

std::string TextOf(const Field& field, const VolumeConf& conf) {
  switch (field.kind) {
    case Kind::kText:
      return std::string(conf.atime_opt, ::strnlen(conf.atime_opt, sizeof conf.atime_opt));
    case Kind::kFlag:
      return std::string(conf.*field.number ? kTrue : kFalse);
    case Kind::kAccess:
      return std::string(conf.*field.number ? kReadOnly : kReadWrite);
    case Kind::kCount:
      return std::to_string(conf.*field.number);
  }
  return {};
}

VolumeConf Defaults() {
  VolumeConf conf{};
  for (const Field& field : kFields) Apply(field, field.byDefault, conf);
  return conf;
}

// The section of a volume in one file: 1 with its keys, 0 when the section or the whole file is missing, -1.
int ReadSection(const Store& store, const char* uuid, orva::Owned<OLIBCSzHash>& keys) {
  keys.reset();
  const int found = OLIBCFileGetSection(store.path, uuid, orva::Out(keys));
  if (found >= 0) return found;
  if (store.isConf) return FAIL("Failed to get section %s from config", uuid);
  return FAIL("Failed to get section %s from volume_state", uuid);
}

// Sets every field of the store from a section that exists, a key it lacks to its default.
int ReadStore(const Store& store, const char* uuid, VolumeConf& conf) {
  orva::Owned<OLIBCSzHash> keys;
  const int found = ReadSection(store, uuid, keys);
  if (found < 1) return found;
  for (const Field& field : kFields) {
    if (field.store != &store) continue;
    const char* value = OLIBCSzHashGetValue(keys.get(), field.key);
    Apply(field, value ? value : field.byDefault, conf);
  }
  return 1;
}

// The lock of both files, held for the scope.
class ConfLock {
 public:
  explicit ConfLock(bool exclusive) : fd_(OLIBCFileLockByFile(kLockFile, exclusive)) {}
  ConfLock(const ConfLock&) = delete;
  ConfLock& operator=(const ConfLock&) = delete;
  ~ConfLock() {
    if (fd_ >= 0 && OLIBCFileUnlockByFile(fd_) < 0) {
      LOG(LOG_WARNING, "Failed to unlock (%s) " ERRSLOT_FMT, kLockFile, ERRSLOT);
    }
  }
  bool Held() const { return fd_ >= 0; }

 private:
  int fd_;
};

// The section name of a device's volume.
std::optional<std::string> UuidOf(const char* device) {
  char uuid[kUuidSize] = "";
  if (ORVAFSUuidGetFromDisk(device, uuid, sizeof uuid) < 0) {
    LOG(LOG_ERR, "Failed to get UUID of volume %s", device);
    return std::nullopt;
  }
  return std::string(uuid);
}

uint32_t FieldsOf(const Store& store) {
  uint32_t bits = 0;
  for (const Field& field : kFields) {
    if (field.store == &store) bits |= field.bit;
  }
  return bits;
}

// Writes the masked fields of one file into the volume's section, adding the section when it is new. A mask that
// names none of the file's fields leaves the file alone: no empty section is made, and a file that cannot be read
// stands in the way of none of the other's fields.
int WriteStore(const Store& store, const char* uuid, const char* device, const VolumeConf& conf, uint32_t mask) {
  if (!(mask & FieldsOf(store))) return 0;
  orva::Owned<OLIBCSzHash> keys;
  const int found = ReadSection(store, uuid, keys);
  if (found < 0) return -1;
  if (!keys) keys.reset(OLIBCSzHashAlloc(kHashHint));
  if (!keys) throw std::bad_alloc();
  OLIBCSzHash* raw = keys.get();
  for (const Field& field : kFields) {
    if (field.store != &store || !(mask & field.bit)) continue;
    if (OLIBCSzHashSetValue(&raw, field.key, TextOf(field, conf).c_str()) < 0) throw std::bad_alloc();
  }

  std::optional<orva::UmaskScope> umask;
  if (store.isConf) umask.emplace(orva::kWriteMask);
  if (found == 0) {
    if (OLIBCFileAddSection(store.path, uuid, raw, kLinePattern) == 1) return 0;
    if (store.isConf) {
      return FAIL("Failed to add volume config section(%s), volume path %s " ERRSLOT_FMT, uuid, device, ERRSLOT);
    }
    return FAIL("Failed to add volume_state section(%s), volume path %s " ERRSLOT_FMT, uuid, device, ERRSLOT);
  }
  if (OLIBCFileSetSection(store.path, uuid, raw, kLinePattern) == 1) return 0;
  if (store.isConf) {
    return FAIL("Failed to update volume config section(%s), volume path %s " ERRSLOT_FMT, uuid, device, ERRSLOT);
  }
  return FAIL("Failed to update volume_sstate section(%s), volume path %s " ERRSLOT_FMT, uuid, device, ERRSLOT);
}

int RemoveStore(const Store& store, const char* uuid, const char* volume) {
  if (OLIBCFileRemoveSection(store.path, uuid) >= 0) return 0;
  if (store.isConf) return FAIL("Failed to remove volume conf of %s", volume);
  return FAIL("Failed to remove volume_state of %s", volume);
}

}  // namespace

int VolumeConfValueGet(const OLIBCSzHash* pHash, const char* szKey, char* szBuffer, size_t size,
                       const char* szDefault) try {
  if (!szKey || !szBuffer || !szDefault) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  const char* value = OLIBCSzHashGetValue(pHash, szKey);
  return orva::CopyOut(szBuffer, size, value ? value : szDefault);
}
CATCH_NO_MEMORY(-1)

int VolumeConfSectionRead(const char* szUUID, VolumeConf* pConf) try {
  if (!szUUID || !pConf) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  return ReadStore(kConf, szUUID, *pConf);
}
CATCH_NO_MEMORY(-1)

int VolumeStateSectionRead(const char* szUUID, VolumeConf* pConf) try {
  if (!szUUID || !pConf) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  return ReadStore(kState, szUUID, *pConf);
}
CATCH_NO_MEMORY(-1)

int ORVAVolumeConfGet(const char* szDevice, VolumeConf* pConf) try {
  if (!szDevice || !pConf) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  const auto uuid = UuidOf(szDevice);
  if (!uuid) return -1;

  const ConfLock lock(false);
  if (!lock.Held()) return FAIL_WITH(OLIBC_ERR_LOCK, "Failed to lock (%s)", kLockFile);

  VolumeConf conf = Defaults();
  const int inConf = ReadStore(kConf, uuid->c_str(), conf);
  if (inConf < 0) return -1;
  const int inState = ReadStore(kState, uuid->c_str(), conf);
  if (inState < 0) return -1;
  *pConf = conf;
  return inConf || inState ? 1 : 0;
}
CATCH_NO_MEMORY(-1)

int ORVAVolumeConfSet(const char* szDevice, const VolumeConf* pConf, uint32_t mask) try {
  if (!szDevice || !pConf || !mask) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  const auto uuid = UuidOf(szDevice);
  if (!uuid) return -1;

  const ConfLock lock(true);
  if (!lock.Held()) return FAIL_WITH(OLIBC_ERR_LOCK, "Failed to lock (%s)", kLockFile);

  // The state first: when it cannot be written, the settings stay as they were.
  for (const Store* store : {&kState, &kConf}) {
    if (WriteStore(*store, uuid->c_str(), szDevice, *pConf, mask) < 0) {
      return FAIL("Failed to set config : %s", store->path);
    }
  }
  return 0;
}
CATCH_NO_MEMORY(-1)

int ORVAVolumeConfRemove(const char* szDevice, const char* szUUID) try {
  if (!szDevice && !szUUID) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  std::optional<std::string> uuid;
  if (szUUID) {
    if (std::strlen(szUUID) >= kUuidSize) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad UUID [%s]", szUUID);
    uuid = szUUID;
  } else {
    uuid = UuidOf(szDevice);
    if (!uuid) return -1;
  }
  const char* volume = szDevice ? szDevice : uuid->c_str();

  const ConfLock lock(true);
  if (!lock.Held()) return FAIL_WITH(OLIBC_ERR_LOCK, "Failed to lock (%s)", kLockFile);

  for (const Store* store : {&kConf, &kState}) {
    if (RemoveStore(*store, uuid->c_str(), volume) < 0) return -1;
  }
  return 0;
}
CATCH_NO_MEMORY(-1)
