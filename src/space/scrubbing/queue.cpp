/*
 * Turns the stored queue text into entries and back, and reads and writes it through the section
 * functions. The text helpers touch no file: a change is made by reading the queue, passing it
 * through QueueWith or QueueWithout and writing the result. Nothing here locks the queue between
 * the read and the write.
 */
#include "space/scrubbing/queue.h"

#include <algorithm>
#include <new>

#include <orva/platform/errors.h>
#include <orva/storage/data_scrubbing.h>

#include "base/error_slot.h"
#include "base/log.h"
#include "base/owned.h"

namespace orva::scrubbing {
namespace {

constexpr std::string_view kSeparators = " \t\n";
constexpr int kHashSize = 512;

}  // namespace

std::vector<std::string> QueueEntries(std::string_view queue) {
  std::vector<std::string> entries;
  std::size_t at = queue.find_first_not_of(kSeparators);
  while (at != std::string_view::npos) {
    const std::size_t end = queue.find_first_of(kSeparators, at);
    // The last entry has no separator behind it, so it runs to the end of the text. For "/a  /b"
    // the entries start at 0 and 4; the second search then gets npos and ends the loop.
    entries.emplace_back(queue.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at));
    at = queue.find_first_not_of(kSeparators, end);
  }
  return entries;
}

std::string QueueText(const std::vector<std::string>& entries) {
  std::string text;
  for (const std::string& entry : entries) {
    if (!text.empty()) text += ' ';
    text += entry;
  }
  return text;
}

std::string QueueWith(std::string_view queue, std::string_view path) {
  auto entries = QueueEntries(queue);
  // Whole entries are compared, so "/volume1" is still added to a queue that holds "/volume10".
  // The text is joined afresh either way, which also evens out its blanks.
  if (std::find(entries.begin(), entries.end(), path) == entries.end()) entries.emplace_back(path);
  return QueueText(entries);
}

std::string QueueWithout(std::string_view queue, std::string_view path) {
  auto entries = QueueEntries(queue);
  std::erase(entries, path);
  return QueueText(entries);
}

std::optional<std::string> ReadQueue(MissingQueue missing, std::size_t room) {
  std::string buffer(room, '\0');
  // Only this read's own "no key" means an empty queue: a code left from an earlier step, with a read that failed
  // for another reason, would have the queue written over with one path.
  const SavedErrorSlot before;
  OLIBCErrSetEx(OLIBC_ERR_NONE, nullptr, 0);
  if (ORVASpaceDataScrubbingGetSectionValue(kGeneralSection, kQueueKey, buffer.data(), buffer.size()) < 0) {
    if (missing == MissingQueue::kEmpty && OLIBCErrGet() == OLIBC_ERR_NO_KEY) {
      // The missing key was expected, so the caller gets back the code it had before. The failure
      // below leaves the slot alone, since it tells the reason.
      before.Restore();
      return std::string();
    }
    return std::nullopt;
  }
  before.Restore();
  buffer.resize(buffer.find('\0'));
  return buffer;
}

std::optional<std::vector<std::string>> ReadQueueEntries(MissingQueue missing, std::size_t room) {
  const auto queue = ReadQueue(missing, room);
  if (!queue) return std::nullopt;
  return QueueEntries(*queue);
}

bool WriteQueue(const std::string& queue) {
  // Readers would see it cut, and a cut path names another space, or none.
  if (queue.size() >= kQueueRoom) {
    LOG(LOG_ERR, "Scrubbing:Queue of %zu characters does not fit", queue.size());
    return false;
  }
  Owned<OLIBCSzHash> hash(OLIBCSzHashAlloc(kHashSize));
  if (!hash) {
    LOG(LOG_ERR, "Scrubbing:Failed to allocate hash" ERRSLOT_FMT, ERRSLOT);
    return false;
  }
  OLIBCSzHash* raw = hash.get();
  if (OLIBCSzHashSetValue(&raw, kQueueKey, queue.c_str()) < 0) {
    LOG(LOG_ERR, "Scrubbing:Failed to set hash value of '%s' to '%s'", kQueueKey, queue.c_str());
    return false;
  }
  if (ORVASpaceDataScrubbingSetSection(kGeneralSection, hash.get()) < 0) {
    LOG(LOG_ERR, "Scrubbing:Fail to modify section '%s'", kGeneralSection);
    return false;
  }
  return true;
}

}  // namespace orva::scrubbing
