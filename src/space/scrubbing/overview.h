// The overview of the schedule that the user interface shows, and the parts of it that are decided without files.
#pragma once

#include <json-c/json.h>

#include <functional>
#include <optional>
#include <string_view>

namespace orva::scrubbing {

// The status word of the overview from "schedulestatus", "scheduleenabled" and the hour lookup, which is asked only
// when the word depends on it: whether the current hour is allowed, or nothing when the lookup fails.
const char* OverviewStatusWord(std::string_view scheduleStatus, std::string_view enabled,
                               const std::function<std::optional<bool>()>& hourAllowed);

// Appends to the array, in queue order, the pool's reuse-id text of every queued space that exists and is normal
// ("" for a space without one, such as a single disk). Answers the number appended, or -1 when the queue cannot be
// read.
int DataScrubbingScheTargetListGet(json_object* targets);

}  // namespace orva::scrubbing
