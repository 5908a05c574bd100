// Whether a disk is, or was, recorded as a low-performance member of one of its arrays, decided from what was read.
#pragma once

#include <string>
#include <vector>

namespace orva::raid {

// One array the disk may belong to, md0 and md1 left out.
struct LowPerformanceArray {
  std::string uuid;
  bool holdsDisk = false;
};

// One array's record: its UUID and its lists of serials, the current one first.
struct LowPerformanceRecord {
  std::string uuid;
  std::vector<std::string> serialLists;  // each ","-separated
};

// A disk of the unit with the serial it reports.
struct SerialDisk {
  std::string name;  // "sda"
  std::string serial;
};

struct LowPerformanceStatus {
  std::string status = "normal";  // "normal", "now" or "past"
  std::string disks;              // for "now", the names of the disks of the current list, joined by ","
};

// The status of the disk with that serial. The arrays are looked at in order: the first whose record holds the disk
// in one of its lists decides. An empty serial is in no list.
LowPerformanceStatus JudgeLowPerformance(const std::string& serial, const std::vector<LowPerformanceArray>& arrays,
                                         const std::vector<LowPerformanceRecord>& records,
                                         const std::vector<SerialDisk>& disks);

}  // namespace orva::raid
