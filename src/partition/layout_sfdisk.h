// Running the appliance's sfdisk to read a partition table.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace orva::partition {

// What sfdisk printed on its standard output, and whether it exited with 0.
struct SfdiskListing {
  std::string output;
  bool succeeded = false;
};

// Runs /sbin/sfdisk with the arguments through the platform's pipe and reads its output to the end; nothing when it
// cannot be started.
std::optional<SfdiskListing> RunSfdisk(const std::vector<std::string>& args);

}  // namespace orva::partition
