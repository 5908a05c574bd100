// The volume table's reader.
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <orva/platform/volume_table.h>

#include "base/log.h"
#include "base/no_memory.h"
#include "base/text.h"
#include "files/access.h"

namespace files = orva::platform::files;

namespace {

struct Word {
  std::string_view text;
  uint32_t value;
};

constexpr Word kStatusWords[] = {
    {VOLUME_TABLE_WORD_NORMAL, VOLUME_TABLE_STATUS_NORMAL},
    {VOLUME_TABLE_WORD_NOT_SUPPORT, VOLUME_TABLE_STATUS_NORMAL},
    {VOLUME_TABLE_WORD_CRASHED, VOLUME_TABLE_STATUS_CRASHED},
};
constexpr Word kBuildWords[] = {
    {VOLUME_TABLE_WORD_NOT_BUILDING, VOLUME_TABLE_NOT_BUILDING},
    {VOLUME_TABLE_WORD_BUILDING, VOLUME_TABLE_BUILDING},
};
constexpr Word kLocationWords[] = {
    {VOLUME_TABLE_WORD_LOC_INTERNAL, VOLUME_TABLE_LOC_INTERNAL},
};
constexpr Word kContainerWords[] = {
    {VOLUME_TABLE_WORD_CNR_CROSS, VOLUME_TABLE_CNR_CROSS},
    {VOLUME_TABLE_WORD_CNR_INTERNAL, VOLUME_TABLE_CNR_INTERNAL},
    {VOLUME_TABLE_WORD_CNR_EUNIT, VOLUME_TABLE_CNR_EUNIT},
    {VOLUME_TABLE_WORD_CNR_NONE, VOLUME_TABLE_CNR_NONE},
};

// The fields of a line, in order.
enum Field : std::size_t { kDevice, kMountPath, kStatus, kBuildState, kLocation, kContainer };

template <std::size_t N>
uint32_t ValueOf(const Word (&words)[N], const std::vector<std::string>& fields, Field field) {
  if (fields.size() <= field) return 0;
  for (const auto& word : words) {
    if (word.text == fields[field]) return word.value;
  }
  return 0;
}

struct FreeEntry {
  void operator()(VolumeTableEntry* entry) const { std::free(entry); }
};
using EntryOwner = std::unique_ptr<VolumeTableEntry, FreeEntry>;

// The entry of one line; nothing for a line that names no volume.
EntryOwner EntryOf(const std::string& line) {
  const auto fields = orva::Fields(line);
  if (fields.size() <= kMountPath) return nullptr;
  EntryOwner entry(static_cast<VolumeTableEntry*>(std::calloc(1, sizeof(VolumeTableEntry))));
  if (!entry) throw std::bad_alloc();
  if (!orva::CopyText(entry->szDevice, fields[kDevice]) || !orva::CopyText(entry->szMountPath, fields[kMountPath])) {
    LOG(LOG_WARNING, "Skip a line of %s with a field too long: [%s]", VOLUME_TABLE_FILE, line.c_str());
    return nullptr;
  }
  entry->status = ValueOf(kStatusWords, fields, kStatus);
  entry->buildState = ValueOf(kBuildWords, fields, kBuildState);
  entry->location = ValueOf(kLocationWords, fields, kLocation);
  entry->containerType = ValueOf(kContainerWords, fields, kContainer);
  return entry;
}

}  // namespace

int OLIBVolumeTableEnum(VolumeTableEnumFilter filter, void* pArgument, VolumeTableEntry** ppList) try {
  if (!ppList || *ppList) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  const auto loaded = files::Load(VOLUME_TABLE_FILE);
  if (loaded.error == OLIBC_ERR_OPEN) return 0;
  if (loaded.error) return FAIL_WITH(loaded.error, "Failed to read '%s'", VOLUME_TABLE_FILE);

  std::vector<EntryOwner> kept;
  for (const auto& line : loaded.document.lines) {
    auto entry = EntryOf(line.text);
    if (entry && (!filter || filter(entry.get(), pArgument) == 0)) kept.push_back(std::move(entry));
  }
  VolumeTableEntry* head = nullptr;
  for (auto it = kept.rbegin(); it != kept.rend(); ++it) {
    (*it)->pNext = head;
    head = it->release();
  }
  *ppList = head;
  return static_cast<int>(kept.size());
}
CATCH_NO_MEMORY(-1)

void OLIBVolumeTableFree(VolumeTableEntry* pList) {
  while (pList) std::free(std::exchange(pList, pList->pNext));
}
