// The progress report that the operations adding disks hand to their caller's callback.
#pragma once

#include <orva/storage/space_create.h>

namespace orva::space {

// Tells the callback, when set, the step with a list holding the device (empty for NULL) and the third word of the
// report (NULL, or the space record where the operation hands it along); a list that cannot be made is only logged.
void NotifyProgress(AddDiskProgressFn progress, int step, const char* device, void* extra);

}  // namespace orva::space
