// The record of how fragmented a btrfs volume's free space is. It lives on the volume, in the section named by the
// file-system UUID of "<volume>/@eaDir/frag_analysis", so that it follows the volume and a new file system starts
// without one; a lock per UUID keeps its writers apart from each other and from its readers.
#include <sys/stat.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include <orva/platform/containers.h>
#include <orva/platform/errors.h>
#include <orva/platform/files.h>
#include <orva/platform/fs.h>
#include <orva/platform/locks.h>
#include <orva/platform/notify.h>
#include <orva/storage/btrfs_free_space.h>

#include "base/file.h"
#include "base/log.h"
#include "base/no_memory.h"
#include "base/owned.h"
#include "base/text.h"

namespace {

// Sections of the record file are named by the UUID; its keys are the fields' names, their values decimal text.
constexpr const char* kRecordFile = "/@eaDir/frag_analysis";
constexpr const char* kMetadataFolder = "/@eaDir";
constexpr mode_t kRecordMode = 0644;
constexpr const char* kLockFolder = "/run/lock/frag_analysis/";
constexpr const char* kLockFile = "/run/lock/frag_analysis/vol_%s.lock";
constexpr mode_t kLockFolderMode = 0755;
constexpr int kLockWaitSeconds = 5;
constexpr int kShared = 0;
constexpr int kExclusive = 1;
constexpr int kHashSizeHint = 16;
constexpr std::size_t kStatusRoom = 256;

constexpr const char* kStatusKey = "status";
constexpr const char* kNotifyingTimeKey = "last_notifying_time";

constexpr const char* kNotification = "volume_free_space_frag_notification";
constexpr const char* kVolumeIdKey = "%VOLUME_ID%";
constexpr const char* kMailTypeKey = "MAIL_TYPE";
constexpr const char* kMailType = "html";
constexpr int kEventLog = 1;
constexpr unsigned int kFragmentedEvent = 0x13000130;
constexpr int kFirstVolumeId = 1;

// One field of the record: its key, its text and how its text is read back.
struct Key {
  const char* name;
  std::string (*text)(const FragAnalysis&);
  bool (*read)(std::string_view, FragAnalysis&);
  bool keptWhenZero;  // a time that an update of 0 leaves as stored
};

template <auto Member>
std::string TextOf(const FragAnalysis& record) {
  return std::to_string(record.*Member);
}

template <auto Member>
bool Read(std::string_view text, FragAnalysis& record) {
  using Field = std::remove_reference_t<decltype(record.*Member)>;
  if constexpr (std::is_signed_v<Field>) {
    const auto value = orva::ParseInt(text);
    if (!value || *value < std::numeric_limits<Field>::min() || *value > std::numeric_limits<Field>::max()) {
      return false;
    }
    record.*Member = static_cast<Field>(*value);
  } else {
    const auto value = orva::ParseUnsigned(text);
    if (!value || *value > std::numeric_limits<Field>::max()) return false;
    record.*Member = static_cast<Field>(*value);
  }
  return true;
}

template <auto Member>
constexpr Key KeyOf(const char* name, bool keptWhenZero = false) {
  return {name, TextOf<Member>, Read<Member>, keptWhenZero};
}

// In the order in which they are read and written.
constexpr Key kKeys[] = {
    KeyOf<&FragAnalysis::status>(kStatusKey),
    KeyOf<&FragAnalysis::frag_degree>("frag_degree"),
    KeyOf<&FragAnalysis::cont_count>("cont_count"),
    KeyOf<&FragAnalysis::frag_count>("frag_count"),
    KeyOf<&FragAnalysis::total_cont_size>("total_cont_size"),
    KeyOf<&FragAnalysis::total_frag_size>("total_frag_size"),
    KeyOf<&FragAnalysis::last_checking_time>("last_checking_time", true),
    KeyOf<&FragAnalysis::last_analyzing_time>("last_analyzing_time", true),
    KeyOf<&FragAnalysis::last_notifying_time>(kNotifyingTimeKey, true),
};

std::string RecordFileOf(const char* volumePath) { return std::string(volumePath) + kRecordFile; }

using Uuid = char[FRAG_ANALYSIS_UUID_SIZE];

bool ReadUuid(const char* volumePath, Uuid& uuid) {
  if (ORVAFSGetBTRFSUuid(volumePath, uuid, sizeof uuid) == 0) return true;
  LOG(LOG_ERR, "Failed to get btrfs UUID of %s " ERRSLOT_FMT, volumePath, ERRSLOT);
  return false;
}

// The UUID field of a caller's record: nothing when it is empty or has no terminator within its room.
std::optional<std::string> UuidField(const FragAnalysis& record) {
  const auto* end = static_cast<const char*>(std::memchr(record.uuid, '\0', sizeof record.uuid));
  if (!end || end == record.uuid) return std::nullopt;
  return std::string(record.uuid, end);
}

bool MakeLockFolder() {
  if (orva::MakeDirectory(kLockFolder, kLockFolderMode)) return true;
  LOG(LOG_ERR, "Failed to mkdir %s. (%m)", kLockFolder);
  return false;
}

// The lock of one file system's record, held while the owner lives.
class RecordLock {
 public:
  RecordLock(const char* uuid, int exclusive) : path_(orva::Format(kLockFile, uuid)) {
    fd_ = OLIBCFileLockTimeByFile(path_.c_str(), exclusive, kLockWaitSeconds);
    if (fd_ < 0) LOG(LOG_ERR, "Failed to lock file: %s " ERRSLOT_FMT, path_.c_str(), ERRSLOT);
  }
  RecordLock(const RecordLock&) = delete;
  RecordLock& operator=(const RecordLock&) = delete;
  ~RecordLock() {
    if (fd_ >= 0 && OLIBCFileUnlockByFile(fd_) < 0) {
      LOG(LOG_ERR, "Failed to unlock file: %s " ERRSLOT_FMT, path_.c_str(), ERRSLOT);
    }
  }
  bool Held() const { return fd_ >= 0; }

 private:
  std::string path_;
  int fd_ = -1;
};

orva::Owned<OLIBCSzHash> NewHash() {
  orva::Owned<OLIBCSzHash> hash(OLIBCSzHashAlloc(kHashSizeHint));
  if (!hash) LOG(LOG_ERR, "Failed to allocate memory for hash " ERRSLOT_FMT, ERRSLOT);
  return hash;
}

bool Put(orva::Owned<OLIBCSzHash>& hash, const char* key, const std::string& value) {
  OLIBCSzHash* raw = hash.release();
  const bool put = OLIBCSzHashSetValue(&raw, key, value.c_str()) == 0;
  hash.reset(raw);
  if (!put) LOG(LOG_ERR, "Failed to set hash (%s) " ERRSLOT_FMT, key, ERRSLOT);
  return put;
}

void SetRecordMode(const std::string& file) {
  if (::chmod(file.c_str(), kRecordMode) != 0) LOG(LOG_ERR, "failed to chmod %s, %m", file.c_str());
}

}  // namespace

int ORVABtrfsFreeSpaceAnalysisLoad(const char* szVolumePath, FragAnalysis* pAnalysis) try {
  if (!szVolumePath || !pAnalysis) {
    return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Invaild Argument (%s)=[%d]", szVolumePath ? "pAnalysis" : "szVolumePath",
                     0);
  }
  auto section = NewHash();
  if (!section) return -1;
  *pAnalysis = FragAnalysis{};
  if (!ReadUuid(szVolumePath, pAnalysis->uuid) || !MakeLockFolder()) return -1;
  const RecordLock lock(pAnalysis->uuid, kShared);
  if (!lock.Held()) return -1;

  const std::string file = RecordFileOf(szVolumePath);
  if (!orva::Exists(file)) return 0;
  OLIBCSzHash* raw = section.release();
  const int found = OLIBCFileGetSection(file.c_str(), pAnalysis->uuid, &raw);
  section.reset(raw);
  if (found < 1) {
    return FAIL("Failed to get section: %s from file: %s " ERRSLOT_FMT, pAnalysis->uuid, file.c_str(), ERRSLOT);
  }
  for (const Key& key : kKeys) {
    const char* value = OLIBCSzHashGetValue(section.get(), key.name);
    if (!value) return FAIL("Failed to get value. key: %s, path: %s " ERRSLOT_FMT, key.name, file.c_str(), ERRSLOT);
    if (!key.read(orva::Trim(value), *pAnalysis)) {
      return FAIL("Failed to sscanf. key: %s, path: %s [%s]", key.name, file.c_str(), value);
    }
  }
  return 0;
}
CATCH_NO_MEMORY(-1)

int ORVABtrfsFreeSpaceAnalysisUpdate(const char* szVolumePath, const FragAnalysis* pAnalysis) try {
  if (!szVolumePath || !pAnalysis) {
    return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Invaild Argument (%s)=[%d]", szVolumePath ? "pAnalysis" : "szVolumePath",
                     0);
  }
  const auto uuid = UuidField(*pAnalysis);
  if (!uuid) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Invaild Argument (%s)=[%d]", "pAnalysis->uuid", 0);
  auto values = NewHash();
  auto stored = NewHash();
  if (!values || !stored) return -1;
  for (const Key& key : kKeys) {
    if (!Put(values, key.name, key.text(*pAnalysis))) return -1;
  }

  if (!MakeLockFolder()) return -1;
  const RecordLock lock(uuid->c_str(), kExclusive);
  if (!lock.Held()) return -1;
  const std::string folder = std::string(szVolumePath) + kMetadataFolder;
  if (ORVAEAMKDir(folder.c_str()) < 0) return FAIL("Failed to create %s " ERRSLOT_FMT, folder.c_str(), ERRSLOT);

  const std::string file = RecordFileOf(szVolumePath);
  int found = 0;
  if (orva::Exists(file)) {
    OLIBCSzHash* raw = stored.release();
    found = OLIBCFileGetSection(file.c_str(), uuid->c_str(), &raw);
    stored.reset(raw);
    if (found < 0) {
      return FAIL("Failed to get section: %s from file: %s " ERRSLOT_FMT, uuid->c_str(), file.c_str(), ERRSLOT);
    }
  }
  if (found > 0) {
    for (const Key& key : kKeys) {
      const char* kept = OLIBCSzHashGetValue(stored.get(), key.name);
      if (key.keptWhenZero && kept && key.text(*pAnalysis) == "0" && !Put(values, key.name, kept)) return -1;
    }
    if (OLIBCFileSetSection(file.c_str(), uuid->c_str(), values.get(), nullptr) < 1) {
      return FAIL("Failed to set section: %s to file: %s " ERRSLOT_FMT, uuid->c_str(), file.c_str(), ERRSLOT);
    }
  } else if (OLIBCFileAddSection(file.c_str(), uuid->c_str(), values.get(), nullptr) < 1) {
    return FAIL("Failed to add section: %s to file: %s " ERRSLOT_FMT, uuid->c_str(), file.c_str(), ERRSLOT);
  }
  SetRecordMode(file);
  return 0;
}
CATCH_NO_MEMORY(-1)

int ORVABtrfsFreeSpaceAnalysisUpdateNotificationTime(const char* szVolumePath, long time) try {
  if (!szVolumePath) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Invaild Argument (%s)=[%d]", "szVolumePath", 0);
  auto section = NewHash();
  if (!section) return -1;
  Uuid uuid{};
  if (!ReadUuid(szVolumePath, uuid)) return -1;
  // The load made the lock folder; without it there is no record either.
  const RecordLock lock(uuid, kExclusive);
  if (!lock.Held()) return -1;

  const std::string file = RecordFileOf(szVolumePath);
  OLIBCSzHash* raw = section.release();
  const int found = OLIBCFileGetSection(file.c_str(), uuid, &raw);
  section.reset(raw);
  if (found < 1) return FAIL("Failed to get section: %s from %s " ERRSLOT_FMT, uuid, file.c_str(), ERRSLOT);
  if (!Put(section, kNotifyingTimeKey, std::to_string(time))) return -1;
  if (OLIBCFileSetSection(file.c_str(), uuid, section.get(), nullptr) < 1) {
    return FAIL("Failed to set section: %s to file: %s " ERRSLOT_FMT, uuid, file.c_str(), ERRSLOT);
  }
  SetRecordMode(file);
  return 0;
}
CATCH_NO_MEMORY(-1)

int ORVABtrfsIsFreeSpaceFragmented(const char* szVolumePath, int* pFlag) try {
  if (!szVolumePath || !pFlag) {
    return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Invaild Argument (%s)=[%d]", szVolumePath ? "pFlag" : "szVolumePath", 0);
  }
  *pFlag = 0;
  Uuid uuid{};
  if (!ReadUuid(szVolumePath, uuid) || !MakeLockFolder()) return -1;
  const RecordLock lock(uuid, kShared);
  if (!lock.Held()) return -1;

  const std::string file = RecordFileOf(szVolumePath);
  if (!orva::Exists(file)) return 0;
  char status[kStatusRoom] = {};
  if (OLIBCFileGetSectionValue(file.c_str(), uuid, kStatusKey, status, sizeof status) < 1) {
    return FAIL("Failed to get value. key: %s, path: %s " ERRSLOT_FMT, kStatusKey, file.c_str(), ERRSLOT);
  }
  const auto value = orva::ParseInt(orva::Trim(status));
  if (!value) return FAIL("Failed to sscanf. key: %s, path: %s [%s]", kStatusKey, file.c_str(), status);
  *pFlag = *value == FRAG_ANALYSIS_FRAGMENTED ? 1 : 0;
  return 0;
}
CATCH_NO_MEMORY(-1)

int ORVABtrfsFreeSpaceAnalysisNotify(const char* szVolumePath) try {
  if (!szVolumePath) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Invaild Argument (%s)=[%d]", "szVolumePath", 0);
  auto pairs = NewHash();
  if (!pairs) return -1;
  const int volumeId = ORVAVolIDParse(szVolumePath);
  if (volumeId < kFirstVolumeId) {
    return FAIL("Failed to parse volume ID. path: %s " ERRSLOT_FMT, szVolumePath, ERRSLOT);
  }
  const std::string id = std::to_string(volumeId);
  if (!Put(pairs, kVolumeIdKey, id) || !Put(pairs, kMailTypeKey, kMailType)) return -1;

  if (ORVALogSet1(kEventLog, ORVA_LOG_WARN, kFragmentedEvent, id.c_str(), nullptr, nullptr, nullptr) < 0) {
    LOG(LOG_WARNING, "Failed to write the event of fragmented free space. path: %s " ERRSLOT_FMT, szVolumePath,
        ERRSLOT);
  }
  if (ORVASysNotifySendNotifiction(kNotification, pairs.get()) < 0) {
    return FAIL("Failed to send a notification. path: %s " ERRSLOT_FMT, szVolumePath, ERRSLOT);
  }
  return 0;
}
CATCH_NO_MEMORY(-1)

int ORVABtrfsFreeSpaceAnalyze(void) {
  return FAIL_WITH(OLIBC_ERR_NOT_SUPPORTED, "Analysing the free space of btrfs is not supported");
}
