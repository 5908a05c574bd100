// The order of devices by the wear of their disks.
#pragma once

#include <climits>
#include <string>
#include <utility>
#include <vector>

namespace orva::space {

// A remaining life that cannot be read, or reads below 1, counts as almost unworn.
constexpr int kUnknownLife = INT_MAX - 1;

// Each device with the remaining life of its disk, in the given order, into the order in which they are tried: each
// device whose disk is more worn than every earlier one goes to the head, the others are appended.
inline std::vector<std::string> OrderByLife(const std::vector<std::pair<std::string, int>>& devices) {
  std::vector<std::string> order;
  int least = INT_MAX;
  for (const auto& [device, life] : devices) {
    const int figure = life < 1 ? kUnknownLife : life;
    if (figure < least) {
      order.insert(order.begin(), device);
      least = figure;
    } else {
      order.push_back(device);
    }
  }
  return order;
}

}  // namespace orva::space
