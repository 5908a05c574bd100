// The queue of the schedule: the key "raid5datascrubbingschedule" of "ScrubbingGeneral", space paths one blank
// apart in the order of addition, each at most once.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "space/scrubbing/section_keys.h"

namespace orva::scrubbing {

// The queue is read and written with at most 1023 characters.
inline constexpr std::size_t kQueueRoom = 1024;
// The overview's target list reads up to 4095.
inline constexpr std::size_t kWideQueueRoom = 4096;

// The entries of a queue text, split at blanks, tabs and line ends; there are no empty entries.
std::vector<std::string> QueueEntries(std::string_view queue);
// The queue text of the entries: one blank between each two, none at either end.
std::string QueueText(const std::vector<std::string>& entries);
// The queue text with the path appended, unchanged when it holds the path already.
std::string QueueWith(std::string_view queue, std::string_view path);
// The queue text without any occurrence of the path, the other entries in their order.
std::string QueueWithout(std::string_view queue, std::string_view path);

// How a queue read treats a missing key (error slot 0x2000): as an empty queue, or as a failure.
enum class MissingQueue { kEmpty, kFailure };

// The stored queue, read with at most room - 1 characters; nothing when it cannot be read (the error slot tells
// why; no line is logged, the caller words its own).
std::optional<std::string> ReadQueue(MissingQueue missing, std::size_t room = kQueueRoom);
// The entries of the stored queue, as ReadQueue reads it.
std::optional<std::vector<std::string>> ReadQueueEntries(MissingQueue missing, std::size_t room = kQueueRoom);
// Stores the queue text; false when it is longer than 1023 characters ("Scrubbing:Queue of %zu characters does not
// fit") or the write fails (logged).
bool WriteQueue(const std::string& queue);

}  // namespace orva::scrubbing
