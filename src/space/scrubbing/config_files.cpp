// The scrubbing configuration and status files: one writer, two readers, one remover, their read copies, the copy
// kept for the HA peer and the md list.
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <new>
#include <string>
#include <string_view>

#include <orva/platform/containers.h>
#include <orva/platform/files.h>
#include <orva/platform/ha.h>
#include <orva/storage/data_scrubbing.h>
#include <orva/storage/lock.h>

#include "base/file.h"
#include "base/log.h"
#include "base/no_memory.h"
#include "base/owned.h"
#include "base/text.h"
#include "base/umask_scope.h"
#include "space/scrubbing/md_list.h"
#include "util/hash_pairs.h"
#include "util/storage_lock.h"

namespace {

// Writers change this file and the status file; the section readers below open only the copies
// under /run/space, so a change is visible to them once the copies are rewritten.
constexpr const char* kConfigFile = "/usr/orva/etc/datascrubbing.conf";
constexpr const char* kStatusFile = "/var/lib/datascrubbing/datascrubbing.status";
constexpr const char* kConfigCopy = "/run/space/datascrubbing.conf.tmp";
constexpr const char* kStatusCopy = "/run/space/datascrubbing.status.tmp";
constexpr const char* kHaCopy = "/var/lib/datascrubbing/datascrubbing.status.ha";
constexpr const char* kMdListFile = "/run/space/datascrubbingmd.conf";
constexpr const char* kMdListKey = "datascrubbingmdlist";
constexpr const char* kGeneralSection = "ScrubbingGeneral";
constexpr const char* kStatusKey = "scrubbingstatus";
constexpr std::string_view kMdPrefix = "md";
constexpr int kHashSize = 512;
// The md list is read into this much room.
constexpr size_t kMdListSize = 1024;
// "scrubbingstatus" is written with at most this many characters.
constexpr size_t kStatusDigitsMax = 3;
// Seven days of 24 hours: the default plan holds one character for each hour.
constexpr int kHoursOfTheWeek = 168;

// The keys that the configuration file holds; every other key belongs to the status file.
constexpr std::array<std::string_view, 7> kConfigKeys = {
    "scheduleplan",       "scheduleinterval",      "schedulestarttime", "raid5datascrubbingschedule",
    "scrubbingscheduled", "scheduleruntimeoption", "scheduleenabled"};

// Matches the whole key, case included. The writer and the single-value reader both choose the
// file by this test, so a key added to or taken from the table above is looked for in the other
// file from then on, and values stored earlier are no longer found.
bool IsConfigKey(std::string_view key) {
  return std::find(kConfigKeys.begin(), kConfigKeys.end(), key) != kConfigKeys.end();
}

// Tests only the start of the name: "md2" passes, while a space path such as "/volume1" does not.
// Sections that pass are also kept in the md list.
bool IsMdSection(const char* section) { return orva::StartsWith(section, kMdPrefix); }

// Never returns null: a failed allocation becomes an exception, which the public functions turn
// into -1 through CATCH_NO_MEMORY.
orva::Owned<OLIBCSzHash> NewHash() {
  orva::Owned<OLIBCSzHash> hash(OLIBCSzHashAlloc(kHashSize));
  if (!hash) throw std::bad_alloc();
  return hash;
}

// Any negative result is treated as lack of memory, so callers have no result to check.
void Set(orva::Owned<OLIBCSzHash>& hash, const char* key, const char* value) {
  OLIBCSzHash* raw = hash.get();
  if (OLIBCSzHashSetValue(&raw, key, value) < 0) throw std::bad_alloc();
}

bool FileExists(const char* file) {
  if (orva::Exists(file)) return true;
  LOG(LOG_ERR, "Scrubbing:File '%s' doesn't exist", file);
  return false;
}

// Merges keys into a section of one file, or adds the section when the file lacks it (`DataScrubbingFileSectionSet`).
bool DataScrubbingFileSectionSet(const char* file, const char* section, const OLIBCSzHash* keys) {
  // The mask stays in force until the function returns, so both the add and the set below run
  // under it.
  const orva::UmaskScope mask(orva::kWriteMask);
  auto stored = NewHash();
  OLIBCSzHash* raw = stored.get();
  // Negative is a read failure, 0 means the file has no such section, and anything above 0 means
  // that its keys are now in the hash.
  const int found = OLIBCFileGetSection(file, section, &raw);
  if (found < 0) {
    LOG(LOG_ERR, "Scrubbing:Failed to get section '%s'", section);
    return false;
  }
  if (found == 0) {
    if (OLIBCFileAddSection(file, section, keys, nullptr) < 1) {
      LOG(LOG_ERR, "Scrubbing:Failed to add section '%s' to file '%s'", section, file);
      return false;
    }
    return true;
  }
  // New values go over the stored ones and unnamed keys survive: a stored uuid=a,
  // scrubbingstatus=0 merged with scrubbingstatus=1 is written back as uuid=a, scrubbingstatus=1.
  // This is what lets ORVASpaceDataScrubbingConfigStatusSet pass a single key.
  orva::ForEachPair(keys, [&](const char* key, const char* value) { Set(stored, key, value); });
  if (OLIBCFileSetSection(file, section, stored.get(), nullptr) < 1) {
    LOG(LOG_ERR, "Scrubbing:Failed to set section '%s' of file '%s'", section, file);
    return false;
  }
  return true;
}

// Reads a section of one file into the caller's hash under lock 7 (`DataScrubbingFileSectionGet`).
bool DataScrubbingFileSectionGet(const char* file, const char* section, OLIBCSzHash** into) {
  const orva::StorageLock lock(SPACE_LOCK_DATA_SCRUBBING_CONF);
  if (!lock.Held()) {
    LOG(LOG_ERR, "Scrubbing:Failed to get lock when try to read section '%s' of file '%s'", section, file);
    return false;
  }
  // The section goes into a hash of its own first, so a failed read leaves the caller's hash as it
  // was.
  auto read = NewHash();
  OLIBCSzHash* raw = read.get();
  // Only a negative result fails. A section missing from this file adds no keys, which is normal
  // because a section may have keys in just one of the two files.
  if (OLIBCFileGetSection(file, section, &raw) < 0) {
    LOG(LOG_ERR, "Scrubbing:Failed to get section '%s'", section);
    return false;
  }
  orva::ForEachPair(read.get(), [&](const char* key, const char* value) {
    if (OLIBCSzHashSetValue(into, key, value) < 0) throw std::bad_alloc();
  });
  return true;
}

// Removes a section of one file; a section that is not there is no failure (`DataScrubbingFileSectionRemove`).
bool DataScrubbingFileSectionRemove(const char* file, const char* section) {
  // A missing file is a failure, in contrast to a missing section.
  if (!FileExists(file)) return false;
  const orva::UmaskScope mask(orva::kWriteMask);
  if (OLIBCFileRemoveSection(file, section) < 0) {
    LOG(LOG_ERR, "Scrubbing:Failed to remove section '%s' of file '%s'", section, file);
    return false;
  }
  return true;
}

bool Copy(const char* from, const char* to) {
  if (ORVAFileCopy(from, to) == 0) return true;
  LOG(LOG_ERR, "Scrubbing:Failed to ORVAFileCopy %s.", from);
  return false;
}

// Rewrites both read copies from the real files; the caller holds lock 7.
bool RefreshReadCopies() {
  // Has to run after the real files are written and before lock 7 is given back, since readers
  // take existing copies as they find them.
  if (Copy(kConfigFile, kConfigCopy) && Copy(kStatusFile, kStatusCopy)) return true;
  LOG(LOG_ERR, "Scrubbing:Failed to copy config file to tmp");
  return false;
}

// Makes the read copies when either is missing, under lock 7 of its own.
bool MakeReadCopies() {
  // Existing copies are used without comparing them to the real files. They stay current only
  // because the writer and the remover refresh them; code that changes a real file by another way
  // must refresh or delete them too.
  if (orva::Exists(kConfigCopy) && orva::Exists(kStatusCopy)) return true;
  LOG(LOG_INFO, "Scrubbing:Copy data scrubbing config to tmp");
  for (const char* file : {kConfigFile, kStatusFile}) {
    if (!orva::Exists(file)) {
      LOG(LOG_ERR, "Scrubbing:Failed to find file '%s'", file);
      LOG(LOG_ERR, "Scrubbing:Failed to copy config to tmp");
      return false;
    }
  }
  // The lock is taken here, so the readers call this function before they take lock 7 themselves.
  const orva::StorageLock lock(SPACE_LOCK_DATA_SCRUBBING_CONF);
  if (!lock.Held() || !Copy(kConfigFile, kConfigCopy) || !Copy(kStatusFile, kStatusCopy)) {
    LOG(LOG_ERR, "Scrubbing:Failed to copy config to tmp");
    return false;
  }
  return true;
}

// On the active node of an HA pair the peer gets a copy of the status file.
bool CopyForHaPeer() {
  // Any answer other than 1 means that there is no peer to serve, and skipping the copy counts as
  // success.
  if (ORVAHAIsActive() != 1 || ORVAFileCopy(kStatusFile, kHaCopy) == 0) return true;
  LOG(LOG_ERR, "Scrubbing:Failed to ORVAFileCopy %s for HA sync.", kStatusFile);
  return false;
}

// Rewrites the md list, when it exists, under lock 9.
bool EditMdList(const char* name, std::string (*edit)(std::string_view, std::string_view)) {
  // Without the file there is no list to keep, so both adding and removing succeed and the file is
  // not created here.
  if (!orva::Exists(kMdListFile)) return true;
  const orva::StorageLock lock(SPACE_LOCK_DATA_SCRUBBING_TMP_CONF);
  if (!lock.Held()) {
    LOG(LOG_ERR, "Scrubbing:Failed to get lock when try to modify '%s' in file '%s'", kMdListKey, kMdListFile);
    return false;
  }
  const orva::UmaskScope mask(orva::kWriteMask);
  // Starts as an empty string, so the edit gets an empty list if the read puts nothing into the
  // buffer.
  char list[kMdListSize] = "";
  if (OLIBCFileGetKeyValue(kMdListFile, kMdListKey, list, sizeof list, 0) < 0) {
    LOG(LOG_ERR, "Scrubbing:Failed to get key '%s' in file '%s'", kMdListKey, kMdListFile);
    return false;
  }
  const std::string edited = edit(list, name);
  // An edit that changes nothing ends here and spares the write.
  if (edited == list) return true;
  if (OLIBCFileSetKeyValue(kMdListFile, kMdListKey, edited.c_str(), nullptr) < 0) {
    LOG(LOG_ERR, "Scrubbing:Failed to set key '%s' in file '%s'", kMdListKey, kMdListFile);
    return false;
  }
  return true;
}

// The body of the writer, under lock 7.
bool WriteSection(const char* section, const OLIBCSzHash* keys) {
  // Both files must exist even when all keys belong to one of them, because the refresh below
  // copies both.
  if (!FileExists(kConfigFile) || !FileExists(kStatusFile)) return false;
  auto config = NewHash();
  auto status = NewHash();
  // Splits the caller's keys by file: "scheduleplan" goes to the configuration part,
  // "scrubbingstatus" to the status part.
  orva::ForEachPair(keys,
                    [&](const char* key, const char* value) { Set(IsConfigKey(key) ? config : status, key, value); });
  for (const auto& [file, part] : {std::pair{kConfigFile, config.get()}, std::pair{kStatusFile, status.get()}}) {
    // An empty part is skipped, so a file gets no section without keys; setting only
    // "scrubbingstatus" leaves the configuration file alone.
    if (OLIBCSzHashCount(part) > 0 && !DataScrubbingFileSectionSet(file, section, part)) {
      LOG(LOG_ERR, "Scrubbing:Failed to add section %s to file %s", section, file);
      return false;
    }
  }
  if (!RefreshReadCopies()) return false;
  // Takes lock 9 while lock 7 is still held. Code that holds lock 9 must therefore not wait for
  // lock 7, or the two could block each other. A failure here is only logged, since the section
  // itself is already stored.
  if (IsMdSection(section) && AddMdToTmpConf(section) < 0) {
    LOG(LOG_ERR, "Scrubbing:Failed to add md %s to file %s", section, kMdListFile);
  }
  return true;
}

}  // namespace

int ORVASpaceDataScrubbingSetSection(const char* szSection, const OLIBCSzHash* pHash) try {
  // Held until the function returns, so the real files, the read copies and the peer's copy are
  // all written within one hold of the lock.
  const orva::StorageLock lock(SPACE_LOCK_DATA_SCRUBBING_CONF);
  if (!lock.Held()) return FAIL("Scrubbing:Failed to get lock when try to copy config file to tmp");
  if (!szSection || !pHash) return FAIL("Scrubbing:Bad parameter");
  if (!WriteSection(szSection, pHash)) return FAIL("Scrubbing:Failed to add section '%s'", szSection);
  // Both files and both read copies hold the new keys even when the peer's copy fails.
  return CopyForHaPeer() ? 0 : -1;
}
CATCH_NO_MEMORY(-1)

int ORVASpaceDataScrubbingGetSection(const char* szSection, OLIBCSzHash** ppHash) try {
  if (!szSection || !ppHash || !*ppHash) return FAIL("Scrubbing:Bad parameter");
  if (!MakeReadCopies()) return -1;
  // Gathers the keys of both copies in the caller's hash, which is not emptied first: the count
  // returned includes whatever it held before. With an empty hash, 0 means that neither file has
  // keys for the section.
  for (const char* copy : {kConfigCopy, kStatusCopy}) {
    if (!DataScrubbingFileSectionGet(copy, szSection, ppHash)) return -1;
  }
  return OLIBCSzHashCount(*ppHash);
}
CATCH_NO_MEMORY(-1)

int ORVASpaceDataScrubbingGetSectionValue(const char* szSection, const char* szKey, char* szBuffer,
                                          size_t cbBuffer) try {
  if (!szSection || !szKey || !szBuffer || cbBuffer < 1) return FAIL("Scrubbing:Bad parameter");
  // Must come before the lock below, because this call may take lock 7 itself.
  if (!MakeReadCopies()) return -1;
  const char* copy = IsConfigKey(szKey) ? kConfigCopy : kStatusCopy;
  const orva::StorageLock lock(SPACE_LOCK_DATA_SCRUBBING_CONF);
  if (!lock.Held())
    return FAIL("Scrubbing:Failed to get lock when try to read key '%s' of section '%s'", szKey, szSection);
  // A result of 0 fails here as well, whereas the section reader accepts a section that is not
  // there.
  if (OLIBCFileGetSectionValue(copy, szSection, szKey, szBuffer, cbBuffer) < 1) {
    return FAIL("Scrubbing:Failed to get key '%s' of section '%s' from file '%s'", szKey, szSection, copy);
  }
  return 0;
}
CATCH_NO_MEMORY(-1)

int ORVASpaceDataScrubbingRemoveSection(const char* szSection) try {
  if (!szSection) return FAIL("Scrubbing:Bad parameter");
  {
    const orva::StorageLock lock(SPACE_LOCK_DATA_SCRUBBING_CONF);
    // Both removals come before the refresh, so the new read copies lack the section too. A
    // section found in only one file is removed without error.
    if (!lock.Held() || !DataScrubbingFileSectionRemove(kConfigFile, szSection) ||
        !DataScrubbingFileSectionRemove(kStatusFile, szSection) || !RefreshReadCopies()) {
      return FAIL("Scrubbing:Failed to remove section %s", szSection);
    }
  }
  // Lock 9 is taken only once lock 7 is given back.
  if (IsMdSection(szSection) && !EditMdList(szSection, orva::scrubbing::MdListWithout)) {
    LOG(LOG_ERR, "Scrubbing:Failed to remove '%s' from md list in data scrubbing tmp file", szSection);
    return FAIL("Scrubbing:Failed to remove md %s from file %s", szSection, kMdListFile);
  }
  return CopyForHaPeer() ? 0 : -1;
}
CATCH_NO_MEMORY(-1)

int ORVASpaceDataScrubbingConfigStatusSet(const char* szSection, int status) try {
  const std::string text = std::to_string(status);
  // The limit counts characters, sign included: 100 and -10 fit, 1000 and -100 are refused.
  if (!szSection || text.size() > kStatusDigitsMax) return FAIL("Scrubbing:Bad parameter");
  // One key is enough, because the writer merges it into the stored section.
  auto hash = NewHash();
  Set(hash, kStatusKey, text.c_str());
  return ORVASpaceDataScrubbingSetSection(szSection, hash.get());
}
CATCH_NO_MEMORY(-1)

int ORVASpaceDataScrubbingGeneralSectionReset(void) try {
  // The default plan is 168 times '1', one for each hour of the week.
  const std::string plan(kHoursOfTheWeek, '1');
  const std::string noSchedule = std::to_string(SCRUBBING_SCHEDULE_NONE);
  auto hash = NewHash();
  // Empties the queue of spaces, so a caller that wants spaces scrubbed has to queue them again.
  // Of the eight keys set here the writer puts six into the configuration file, and
  // "schedulenextstarttime" and "schedulestatus" into the status file.
  Set(hash, "raid5datascrubbingschedule", "");
  Set(hash, "schedulestarttime", "0");
  Set(hash, "schedulenextstarttime", "0");
  Set(hash, "scheduleplan", plan.c_str());
  Set(hash, "schedulestatus", noSchedule.c_str());
  Set(hash, "scheduleinterval", "");
  Set(hash, "scheduleruntimeoption", "run_all_time");
  Set(hash, "scheduleenabled", "0");
  if (ORVASpaceDataScrubbingSetSection(kGeneralSection, hash.get()) < 0) {
    return FAIL("Scrubbing:Failed to add section '%s'", kGeneralSection);
  }
  return 0;
}
CATCH_NO_MEMORY(-1)

int AddMdToTmpConf(const char* szMdName) try {
  // Takes only lock 9, which is why the writer can call it while holding lock 7.
  if (!szMdName) return FAIL("Scrubbing:Bad parameter");
  return EditMdList(szMdName, orva::scrubbing::MdListWith) ? 0 : -1;
}
CATCH_NO_MEMORY(-1)
