#include <string.h>

#include <algorithm>
#include <cstring>

#include "base/log.h"
#include "base/no_memory.h"
#include "base/text.h"
#include "containers/store.h"

namespace {

// A hint above this is taken for an entry size, or is simply large; either way it is not worth reserving for.
constexpr int kMostReserved = 1024;

std::unique_ptr<char[]> CopyOf(std::string_view text) {
  auto copy = std::make_unique<char[]>(text.size() + 1);
  std::memcpy(copy.get(), text.data(), text.size());
  copy[text.size()] = '\0';
  return copy;
}

bool ValidIndex(const OLIBCSzList* list, int index) { return list && index >= 0 && index < list->count; }

}  // namespace

void OLIBCSzListStore::Publish() {
  pointers.resize(entries.size() + 1);
  std::transform(entries.begin(), entries.end(), pointers.begin(), [](const auto& entry) { return entry.get(); });
  pointers.back() = nullptr;
  count = static_cast<int>(entries.size());
  capacity = static_cast<int>(std::min(entries.capacity(), pointers.capacity() - 1));
  items = pointers.data();
}

void OLIBCSzListStore::Append(std::string_view text) {
  entries.reserve(entries.size() + 1);
  pointers.reserve(entries.size() + 2);
  entries.push_back(CopyOf(text));
  Publish();
}

void OLIBCSzHash::Set(std::string_view key, std::string_view value) {
  if (const auto found = index.find(key); found != index.end()) {
    found->second->second.assign(value);
    return;
  }
  entries.emplace_back(std::string(key), std::string(value));
  const auto last = std::prev(entries.end());
  try {
    index.emplace(last->first, last);
  } catch (...) {
    entries.pop_back();
    throw;
  }
}

namespace orva::platform {

OLIBCSzListStore& StoreOf(OLIBCSzList& list) { return static_cast<OLIBCSzListStore&>(list); }

OLIBCSzListStore* ListToFill(OLIBCSzList** list) {
  if (!*list) *list = OLIBCSzListAlloc(0);
  if (!*list) throw std::bad_alloc();
  return &StoreOf(**list);
}

OLIBCSzHash* HashToFill(OLIBCSzHash** hash) {
  if (!*hash) *hash = new OLIBCSzHash;
  return *hash;
}

}  // namespace orva::platform

using orva::platform::StoreOf;

OLIBCSzList* OLIBCSzListAlloc(int sizeHint) try {
  auto list = std::make_unique<OLIBCSzListStore>();
  if (sizeHint > 0 && sizeHint <= kMostReserved) {
    list->entries.reserve(static_cast<std::size_t>(sizeHint));
    list->pointers.reserve(static_cast<std::size_t>(sizeHint) + 1);
  }
  list->Publish();
  return list.release();
}
CATCH_NO_MEMORY(nullptr)

void OLIBCSzListFree(OLIBCSzList* list) {
  if (list) delete &StoreOf(*list);
}

int OLIBCSzListPush(OLIBCSzList** list, const char* text) try {
  if (!list || !text) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  auto* store = orva::platform::ListToFill(list);
  store->Append(text);
  return store->count;
}
CATCH_NO_MEMORY(-1)

const char* OLIBCSzListGet(const OLIBCSzList* list, int index) {
  return ValidIndex(list, index) ? list->items[index] : nullptr;
}

int OLIBCSzListFind(const OLIBCSzList* list, const char* text) {
  if (!list || !text) return -1;
  for (int i = 0; i < list->count; ++i) {
    if (std::strcmp(list->items[i], text) == 0) return i;
  }
  return -1;
}

int OLIBCSzListRemove(OLIBCSzList* list, int index) {
  if (!ValidIndex(list, index)) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad index %d", index);
  auto& store = StoreOf(*list);
  store.entries.erase(store.entries.begin() + index);
  store.Publish();  // shrinks, so it cannot throw
  return store.count;
}

void OLIBCSzListRemoveAll(OLIBCSzList* list) {
  if (!list) return;
  auto& store = StoreOf(*list);
  store.entries.clear();
  store.Publish();
}

int OLIBCSzListDump2Str(const OLIBCSzList* list, const char* separator, char* buffer, size_t size) try {
  if (!list || !buffer) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  std::string joined;
  for (int i = 0; i < list->count; ++i) {
    if (i > 0 && separator) joined += separator;
    joined += list->items[i];
  }
  if (!orva::CopyText(buffer, size, joined)) return FAIL_SILENT(OLIBC_ERR_NO_SPACE_LEFT);
  return 0;
}
CATCH_NO_MEMORY(-1)

OLIBCSzHash* OLIBCSzHashAlloc(int /*sizeHint*/) try { return new OLIBCSzHash; }
CATCH_NO_MEMORY(nullptr)

void OLIBCSzHashFree(OLIBCSzHash* hash) { delete hash; }

int OLIBCSzHashSetValue(OLIBCSzHash** hash, const char* key, const char* value) try {
  if (!hash || !key || !value) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  orva::platform::HashToFill(hash)->Set(key, value);
  return 0;
}
CATCH_NO_MEMORY(-1)

const char* OLIBCSzHashGetValue(const OLIBCSzHash* hash, const char* key) {
  if (!hash || !key) return nullptr;
  const auto found = hash->index.find(key);
  return found == hash->index.end() ? nullptr : found->second->second.c_str();
}

int OLIBCSzHashRemove(OLIBCSzHash* hash, const char* key) {
  if (!hash || !key) return 0;
  const auto found = hash->index.find(key);
  if (found == hash->index.end()) return 0;
  const auto entry = found->second;
  hash->index.erase(found);
  hash->entries.erase(entry);
  return 1;
}

int OLIBCSzHashCount(const OLIBCSzHash* hash) { return hash ? static_cast<int>(hash->entries.size()) : 0; }

int OLIBCSzHashEnumKey(const OLIBCSzHash* hash, OLIBCSzList** keys) try {
  if (!keys) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  auto* store = orva::platform::ListToFill(keys);
  if (!hash) return 0;
  for (const auto& [key, value] : hash->entries) store->Append(key);
  return static_cast<int>(hash->entries.size());
}
CATCH_NO_MEMORY(-1)

OLIBCSzHashSet* OLIBCSzHashSetAlloc(int /*sizeHint*/) try { return new OLIBCSzHashSet; }
CATCH_NO_MEMORY(nullptr)

void OLIBCSzHashSetFree(OLIBCSzHashSet* set) { delete set; }

int OLIBCSzHashSetAdd(OLIBCSzHashSet* set, const char* text) try {
  if (!set || !text) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  return set->members.emplace(text).second ? 1 : 0;
}
CATCH_NO_MEMORY(-1)

int OLIBCSzHashSetContains(const OLIBCSzHashSet* set, const char* text) {
  return set && text && set->members.contains(text) ? 1 : 0;
}

int OLIBCSzHashSetToList(const OLIBCSzHashSet* set, OLIBCSzList** list) try {
  if (!set || !list) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  auto* store = orva::platform::ListToFill(list);
  for (const auto& member : set->members) store->Append(member);
  return static_cast<int>(set->members.size());
}
CATCH_NO_MEMORY(-1)
