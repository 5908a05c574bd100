// Disks that the kernel seems to have, for the layout and root block tests: /proc/partitions, the disks' sysfs
// folders, the device as a sparse regular file, and sfdisk answering from what a test set.
#pragma once

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "base/text.h"
#include "support/scripted_tool.h"

namespace orva::test {

// One partition, in sectors.
struct FakePartition {
  int number;
  uint64_t start;
  uint64_t size;
  unsigned type = 0xFD;
};

class FakeDisks {
 public:
  // sfdisk answers listings from the disks a test added; a test of the commands that write tables gives its own.
  explicit FakeDisks(std::string_view sfdiskScript = kSfdiskScript)
      : sfdisk_(ScriptTool(ORVA_LIBEXECDIR "/sfdisk", sfdiskScript)) {
    std::filesystem::create_directories(kRoot);
    // /proc/partitions is a file of the kernel: a file of ours is put over it.
    WriteFile(kPartitions, "");
    if (::mount(kPartitions, "/proc/partitions", nullptr, MS_BIND, nullptr) != 0) {
      ADD_FAILURE() << "cannot bind /proc/partitions";
    }
    Publish();
  }
  ~FakeDisks() {
    ::umount("/proc/partitions");
    for (const auto& [name, disk] : disks_) RemoveSysfs(name, disk);
    std::error_code ignored;
    std::filesystem::remove_all(kRoot, ignored);
  }
  FakeDisks(const FakeDisks&) = delete;
  FakeDisks& operator=(const FakeDisks&) = delete;

  // A disk of that many sectors with those partitions; its device is a sparse file at /dev/<name>.
  void Add(const std::string& name, uint64_t sectors, const std::vector<FakePartition>& partitions) {
    disks_[name] = {sectors, partitions};
    const std::string sys = "/sys/block/" + name;
    std::filesystem::create_directories(sys);
    WriteFile(sys + "/size", std::to_string(sectors) + "\n");
    Link(sys, "/sys/class/block/" + name);
    std::filesystem::create_directories(SfdiskDir(name));
    WriteFile(SfdiskDir(name) + "/sectors", std::to_string(sectors));
    for (const auto& part : partitions) {
      const std::string partName = PartName(name, part.number);
      const std::string folder = sys + "/" + partName;
      std::filesystem::create_directories(folder);
      WriteFile(folder + "/start", std::to_string(part.start) + "\n");
      WriteFile(folder + "/size", std::to_string(part.size) + "\n");
      WriteFile(folder + "/partition", std::to_string(part.number) + "\n");
      Link(folder, "/sys/class/block/" + partName);
      WriteFile(SfdiskDir(name) + "/" + std::to_string(part.number),
                Format("/dev/%s %llu %llu %llu %x Linux raid autodetect\n", partName.c_str(),
                       static_cast<unsigned long long>(part.start),
                       static_cast<unsigned long long>(part.start + part.size - 1),
                       static_cast<unsigned long long>(part.size), part.type));
    }
    std::filesystem::resize_file(Device(name), 0);
    std::filesystem::resize_file(Device(name), sectors * kSector);
    Publish();
  }

  static std::string Device(const std::string& name) {
    const std::string path = "/dev/" + name;
    if (!std::filesystem::exists(path)) WriteFile(path, "");
    return path;
  }
  static std::string PartName(const std::string& disk, int number) {
    return disk + (std::isdigit(static_cast<unsigned char>(disk.back())) ? "p" : "") + std::to_string(number);
  }

 private:
  static constexpr const char* kRoot = "/tmp/orva-fake-disks";
  static constexpr const char* kPartitions = "/tmp/orva-fake-disks/partitions";
  static constexpr uint64_t kSector = 512;
  // The platform's sfdisk dialect: "-l -uS -N<n> <disk>" prints the partition's one line or fails; "-l <disk>"
  // prints the "Disk" line, then one line per partition.
  static constexpr const char* kSfdiskScript = R"(
n=""; disk=""
for a in "$@"; do case "$a" in -N*) n="${a#-N}";; /dev/*) disk="$a";; esac; done
dir=/tmp/orva-fake-disks/sfdisk/$(basename "$disk")
[ -d "$dir" ] || exit 1
if [ -n "$n" ]; then [ -f "$dir/$n" ] || exit 1; cat "$dir/$n"; exit 0; fi
echo "Disk $disk: $(cat "$dir/sectors") sectors"
for f in "$dir"/[0-9]*; do [ -f "$f" ] && cat "$f"; done
exit 0
)";

  struct Disk {
    uint64_t sectors;
    std::vector<FakePartition> partitions;
  };

  static std::string SfdiskDir(const std::string& name) { return std::string(kRoot) + "/sfdisk/" + name; }
  static void WriteFile(const std::string& path, const std::string& content) {
    std::ofstream(path, std::ios::trunc) << content;
  }
  static void Link(const std::string& target, const std::string& link) {
    std::error_code ignored;
    std::filesystem::remove(link, ignored);
    std::filesystem::create_directory_symlink(target, link);
  }
  static void RemoveSysfs(const std::string& name, const Disk& disk) {
    std::error_code ignored;
    for (const auto& part : disk.partitions)
      std::filesystem::remove("/sys/class/block/" + PartName(name, part.number), ignored);
    std::filesystem::remove("/sys/class/block/" + name, ignored);
    std::filesystem::remove_all("/sys/block/" + name, ignored);
    std::filesystem::remove("/dev/" + name, ignored);
  }
  // /proc/partitions as the kernel writes it: a heading, a blank line, then "major minor #blocks name".
  void Publish() {
    std::string text = "major minor  #blocks  name\n\n";
    int minor = 0;
    for (const auto& [name, disk] : disks_) {
      text += Format("   8 %5d %10llu %s\n", minor++, static_cast<unsigned long long>(disk.sectors / 2), name.c_str());
      for (const auto& part : disk.partitions) {
        text += Format("   8 %5d %10llu %s\n", minor++, static_cast<unsigned long long>(part.size / 2),
                       PartName(name, part.number).c_str());
      }
    }
    WriteFile(kPartitions, text);
  }

  ScriptedTool sfdisk_;
  std::map<std::string, Disk> disks_;
};

}  // namespace orva::test
