// The wait of the fast-repair child for a RAID Q4 array's first repair stage.
#pragma once

#include <functional>

#include <orva/storage/raid.h>

namespace orva::space::fast_repair {

// What the child does between two looks at the array: it sleeps 30 seconds.
using Pause = std::function<void()>;

// Waits until no member of the array is marked "replacement" any more. An array that cannot be read or is not
// rebuilding is looked at again up to five times, and so is a member state that cannot be read. Answers 0, or -1.
int WaitFirstRepairStage(const RAIDInfo& array, const Pause& pause);

}  // namespace orva::space::fast_repair
