// What the benchmarks share: the guest's disks by serial and the machine's count of processes created.
#pragma once

#include <dirent.h>

#include <cstring>
#include <fstream>
#include <string>

#include <orva/platform/disk.h>

namespace bench {

// The kernel name ("sdb") of the disk with this serial, or "".
inline std::string DiskBySerial(const char* serial) {
  DIR* folder = opendir("/sys/block");
  if (!folder) return "";
  std::string found;
  while (const dirent* entry = readdir(folder)) {
    char name[128] = "";
    if (std::strncmp(entry->d_name, "sd", 2) == 0 && DiskSerialGet(entry->d_name, name, sizeof name) == 0 &&
        std::strcmp(name, serial) == 0) {
      found = entry->d_name;
    }
  }
  closedir(folder);
  return found;
}

// The "processes" line of /proc/stat: how many processes the machine has created since boot.
inline long long ProcessesCreated() {
  std::ifstream stat("/proc/stat");
  for (std::string word; stat >> word;) {
    if (word == "processes") {
      long long count = 0;
      stat >> count;
      return count;
    }
  }
  return -1;
}

}  // namespace bench
