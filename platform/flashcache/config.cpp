// The configuration half of the flash-cache library: its only state is /usr/orva/etc/flashcache.conf, which writers
// replace whole, by rename, under a lock of their own, so that readers need none.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include <orva/platform/flashcache.h>
#include <orva/platform/locks.h>

#include "base/file.h"
#include "base/guard.h"
#include "base/log.h"
#include "base/no_memory.h"
#include "base/owned.h"
#include "flashcache/config_codec.h"

namespace {

namespace fc = orva::platform::flashcache;

constexpr const char* kConfigFile = "/usr/orva/etc/flashcache.conf";
// Writers lock a file of their own: the configuration itself is replaced by each write, so a lock on it would be
// held on a file that no longer has the name.
constexpr const char* kLockFile = "/usr/orva/etc/.flashcache.conf.lock";
constexpr int kExclusive = 1;
constexpr int kLockWaitSeconds = 30;
constexpr mode_t kConfigMode = 0644;

// The stored entries, or the error code that says why they cannot be had. A missing file stores nothing.
struct Stored {
  int error = 0;
  std::vector<fc::Entry> entries;
};

Stored Load() {
  errno = 0;
  const auto text = orva::ReadFile(kConfigFile);
  if (!text) {
    if (errno == ENOENT || errno == ENOTDIR) return {};
    LOG(LOG_ERR, "Failed to read [%s]: %m", kConfigFile);
    return {.error = OLIBC_ERR_READ};
  }
  auto entries = fc::Parse(*text);
  if (!entries) {
    LOG(LOG_ERR, "[%s] is damaged", kConfigFile);
    return {.error = OLIBC_ERR_STATE_FILE};
  }
  return {.entries = std::move(*entries)};
}

// Records are malloc'd, and so are their strings, because callers replace a string of a record with one of their own
// and free the old one.
orva::Owned<FlashCacheConfig> NewRecord() {
  auto* record = static_cast<FlashCacheConfig*>(std::calloc(1, sizeof(FlashCacheConfig)));
  if (!record) throw std::bad_alloc();
  return orva::Owned<FlashCacheConfig>(record);
}

orva::Owned<FlashCacheConfig> RecordOf(const fc::Entry& entry) {
  auto record = NewRecord();
  *record = entry.numbers;
  for (std::size_t field = 0; field < fc::kTextFields; ++field) {
    const auto& text = entry.texts[field];
    if (!text) continue;
    char* copy = ::strdup(text->c_str());
    if (!copy) throw std::bad_alloc();
    record.get()->*fc::kTextKeys[field].member = copy;
  }
  return record;
}

// Runs an edit of the stored entries under the writers' lock and writes them when the edit says so. Answers what
// the edit answers, or -1 with the error recorded.
template <class Edit>
int EditStored(Edit edit) {
  const int lock = OLIBCFileLockTimeByFile(kLockFile, kExclusive, kLockWaitSeconds);
  if (lock < 0) return FAIL_WITH(OLIBC_ERR_LOCK, "Failed to lock [%s]", kLockFile);
  const orva::Guard unlock([lock] { OLIBCFileUnlockByFile(lock); });
  Stored stored = Load();
  if (stored.error) return FAIL_WITH(stored.error, "Failed to load flash cache config");
  bool write = false;
  const int answer = edit(stored.entries, write);
  if (write && !orva::ReplaceFile(kConfigFile, fc::Format(stored.entries), kConfigMode)) {
    return FAIL_WITH(OLIBC_ERR_WRITE, "Failed to write [%s]: %m", kConfigFile);
  }
  return answer;
}

}  // namespace

int ORVAFlashCacheConfigGen(FlashCacheConfig** config) try {
  if (!config) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  *config = NewRecord().release();
  return 0;
}
CATCH_NO_MEMORY(-1)

int ORVAFlashCacheConfigSet(const FlashCacheConfig* config) try {
  if (!config) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  auto entry = fc::EntryOf(*config);
  if (!entry) {
    return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad flash cache config: no target UUID, or a text with a line break");
  }
  return EditStored([&](std::vector<fc::Entry>& entries, bool& write) {
    fc::Store(entries, std::move(*entry));
    write = true;
    return 0;
  });
}
CATCH_NO_MEMORY(-1)

int ORVAFlashCacheConfigGet(const FlashCacheConfigQuery* query, FlashCacheConfig** configs) try {
  if (!configs) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  *configs = nullptr;
  const auto selector = fc::SelectorOf(query);
  if (!selector) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad flash cache query, kind %u", query->kind);
  const Stored stored = Load();
  if (stored.error) return FAIL_WITH(stored.error, "Failed to load flash cache config");
  orva::Owned<FlashCacheConfig> chain;
  int count = 0;
  for (auto entry = stored.entries.rbegin(); entry != stored.entries.rend(); ++entry) {
    if (!fc::Selects(*selector, *entry)) continue;
    auto record = RecordOf(*entry);
    record->pNext = chain.release();
    chain = std::move(record);
    ++count;
  }
  *configs = chain.release();
  return count;
}
CATCH_NO_MEMORY(-1)

int ORVAFlashCacheConfigTmpGet(const FlashCacheConfigQuery* query, FlashCacheConfig** configs) {
  return ORVAFlashCacheConfigGet(query, configs);
}

int ORVAFlashCacheConfigDelete(const FlashCacheConfigQuery* query) try {
  const auto selector = query && query->kind != FLASHCACHE_QUERY_ALL ? fc::SelectorOf(query) : std::nullopt;
  if (!selector) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad flash cache query to delete");
  return EditStored([&](std::vector<fc::Entry>& entries, bool& write) {
    const auto removed = std::erase_if(entries, [&](const fc::Entry& entry) { return fc::Selects(*selector, entry); });
    write = removed > 0;
    return static_cast<int>(removed);
  });
}
CATCH_NO_MEMORY(-1)

void ORVAFlashCacheConfigFree(FlashCacheConfig* configs) {
  while (configs) {
    FlashCacheConfig* next = configs->pNext;
    for (const auto& text : fc::kTextKeys) std::free(configs->*text.member);
    std::free(configs);
    configs = next;
  }
}
