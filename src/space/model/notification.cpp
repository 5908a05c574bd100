// Notifications whose values carry localisable names: each placeholder token used brings its localisation key.
#include <cstdarg>
#include <cstring>

#include <orva/platform/containers.h>
#include <orva/platform/errors.h>
#include <orva/platform/notify.h>
#include <orva/storage/space_names.h>

#include "base/log.h"
#include "base/no_memory.h"
#include "base/owned.h"
#include "space/model/name_words.h"

namespace {

using orva::space::names::kPlaceholders;

constexpr int kHashBuckets = 512;
constexpr std::size_t kPlaceholderCount = std::size(kPlaceholders);

// The list is key, value, key, value, closed by a null key; a null value after a key fails the
// whole call. Nothing is sent unless the full list was stored.
int Send(const char* tag, va_list pairs, bool hyperlink) try {
  if (!tag) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  orva::Owned<OLIBCSzHash> hash(OLIBCSzHashAlloc(kHashBuckets));
  if (!hash) return FAIL_WITH(OLIBC_ERR_NO_MEMORY, "Out of memory");
  OLIBCSzHash* raw = hash.get();
  bool used[kPlaceholderCount] = {};
  while (const char* key = va_arg(pairs, const char*)) {
    const char* value = va_arg(pairs, const char*);
    if (!value) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameter: has key %s but no value", key);
    if (OLIBCSzHashSetValue(&raw, key, value) < 0) return -1;
    for (std::size_t row = 0; row < kPlaceholderCount; ++row) {
      // The token may stand anywhere in the value: "%_VOLUME% 1" marks the volume row, and the
      // loop below then adds "%_VOLUME%" with "kov:volume:volume". Several uses of one token still
      // give one entry.
      if (std::strstr(value, kPlaceholders[row].token)) used[row] = true;
    }
  }
  if (hyperlink && OLIBCSzHashSetValue(&raw, "DESKTOP_NOTIFY_HTML_ENCODE", "false") < 0) return -1;
  for (std::size_t row = 0; row < kPlaceholderCount; ++row) {
    if (used[row] && OLIBCSzHashSetValue(&raw, kPlaceholders[row].token, kPlaceholders[row].l10nKey) < 0) return -1;
  }
  if (ORVASysNotifySendNotifiction(tag, raw) < 0) {
    return FAIL("Failed to send notification [%s] " ERRSLOT_FMT, tag, ERRSLOT);
  }
  return 0;
}
CATCH_NO_MEMORY(-1)

}  // namespace

// The arguments after the tag are read as C string pointers, so the list must be closed with a
// null pointer; a plain 0 would be passed as an int.
int ORVASpaceL10nSendNotification(const char* szTag, ...) {
  va_list pairs;
  va_start(pairs, szTag);
  const int result = Send(szTag, pairs, false);
  va_end(pairs);
  return result;
}

// Takes the same list, but also sets the HTML encoding entry to "false", after the caller's pairs.
int ORVASpaceL10nSendNotificationWithHyperLink(const char* szTag, ...) {
  va_list pairs;
  va_start(pairs, szTag);
  const int result = Send(szTag, pairs, true);
  va_end(pairs);
  return result;
}
