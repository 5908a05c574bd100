/*
 * Drives stock tools through the shell and reads sysfs, /proc and ini-style files, so that tests
 * can hold the library's answers against what the system itself shows. Disks are found by serial
 * at each lookup, because a pulled disk may return under another kernel name. DataPartitions
 * supplies the members, ListOf and CreateArgs turn them into a create call, WaitSync lets the
 * array settle and Checksum compares its data with what FillRandom wrote. Pull's answer must be
 * kept, since PutBack rescans that host. Helpers that return a value report trouble through
 * EXPECT, so the calling test runs on after a failure.
 */
#include "devices.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <orva/platform/disk.h>
#include <orva/storage/raid_wait.h>

#include "base/file.h"
#include "base/text.h"

namespace blockdev {
namespace {

// Must stay the position of the last partition in DataPartition's sfdisk script; PutBack waits for
// this number too.
constexpr int kDataPartition = 3;
constexpr const char* kRegistry = "/var/lib/space/space_resource";
constexpr const char* kMdSection = "[md_id]";
constexpr const char* kScrubbingFiles[] = {"/usr/orva/etc/datascrubbing.conf",
                                           "/var/lib/datascrubbing/datascrubbing.status"};

// Cuts blanks at both ends and keeps inner ones: " 12\n" has first 1 and last 2, giving "12". Text
// of blanks alone gives "".
std::string Trimmed(std::string text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return "";
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

// The lines of a section "[name]" of an ini-style file.
std::vector<std::string> SectionLines(const std::string& path, const std::string& header) {
  std::ifstream file(path);
  std::vector<std::string> lines;
  bool inside = false;
  for (std::string line; std::getline(file, line);) {
    line = Trimmed(line);
    if (line.starts_with("[")) {
      // Each header sets this anew, so the next section ends the wanted one, and a section that
      // occurs twice gives the lines of both.
      inside = line == header;
      continue;
    }
    if (inside) lines.push_back(line);
  }
  return lines;
}

// The machine as the appliance is installed: its scrubbing files exist, empty, before the first array is made.
class Installed : public testing::Environment {
 public:
  void SetUp() override {
    for (const char* path : kScrubbingFiles) {
      std::filesystem::create_directories(std::filesystem::path(path).parent_path());
      // A file that already exists keeps its content.
      if (!orva::Exists(path)) {
        ASSERT_TRUE(orva::ReplaceFile(path, "")) << path;
      }
    }
  }
};
// Registered during static initialization, before the tests run; gtest owns and deletes the
// object. The variable exists only to make that call happen.
[[maybe_unused]] testing::Environment* const kInstalled = testing::AddGlobalTestEnvironment(new Installed);

// "/sys/block/md<N>/md".
std::string MdFolder(const std::string& md) {
  return "/sys/block/" + std::filesystem::path(md).filename().string() + "/md";
}

}  // namespace

int Shell(const std::string& line) {
  // The parentheses make the redirection cover the whole line: without them "a; b" would silence
  // only b. A shell ended by a signal has no exit status and gives -1.
  const int status = std::system(("(" + line + ") >/dev/null 2>&1").c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The exit status is dropped, so a failed command gives whatever it printed, possibly nothing.
// Standard error is not captured; callers redirect it in their line.
std::string Output(const std::string& line) {
  std::string text;
  FILE* pipe = popen(line.c_str(), "r");
  if (!pipe) return text;
  char buffer[4096];
  for (size_t got; (got = fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, got);
  pclose(pipe);
  return text;
}

std::string DiskBySerial(const std::string& serial) {
  std::error_code error;
  // With the error code, a folder that cannot be opened gives an empty loop instead of an
  // exception.
  for (const auto& entry : std::filesystem::directory_iterator("/sys/block", error)) {
    const std::string name = entry.path().filename();
    if (!name.starts_with("sd")) continue;
    char found[128] = "";
    if (DiskSerialGet(name.c_str(), found, sizeof found) == 0 && serial == found) return name;
  }
  return "";
}

bool AwaitNode(const std::string& path) {
  return Await([&] { return orva::Exists(path); });
}

bool AwaitGone(const std::string& path) {
  return Await([&] { return !orva::Exists(path); });
}

std::string PartitionOf(const std::string& disk, int number) { return "/dev/" + disk + std::to_string(number); }

std::string DiskOf(const std::string& partition) {
  const std::string name = std::filesystem::path(partition).filename();
  // For "sdc3" the last non-digit is at 2, so the first 3 characters, "sdc", remain. This relies
  // on disk names that end in a letter.
  return name.substr(0, name.find_last_not_of("0123456789") + 1);
}

// Lines of the form "/dev/sdb5 : start=     9453280, size=      262144, type=fd".
Table Dump(const std::string& disk) {
  Table table;
  std::istringstream lines(Output("sfdisk --dump /dev/" + disk + " 2>/dev/null"));
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("label: ")) table.label = Trimmed(line.substr(7));
    const auto colon = line.find(" : ");
    if (!line.starts_with("/dev/") || colon == std::string::npos) continue;
    const std::string device = line.substr(0, colon);
    const auto digits = device.find_last_not_of("0123456789");
    // For "/dev/sdb5" the last non-digit is at 7, so the text from 8 on, "5", is the number.
    const int number = std::stoi(device.substr(digits + 1));
    Slice slice;
    for (const std::string& field : {std::string("start="), std::string("size="), std::string("type=")}) {
      // Searched from the colon on, so the device name cannot match. A field that is not listed
      // leaves the slice's default.
      const auto at = line.find(field, colon);
      if (at == std::string::npos) continue;
      // The value ends at the next comma. The last field has none: the count then becomes huge and
      // substr stops at the end of the line.
      const std::string value = Trimmed(line.substr(at + field.size(), line.find(',', at) - at - field.size()));
      if (field == "start=") slice.start = std::stoull(value);
      if (field == "size=") slice.size = std::stoull(value);
      if (field == "type=") slice.type = value;
    }
    table.partitions[number] = slice;
  }
  return table;
}

uint64_t SectorsOf(const std::string& device) {
  orva::Fd fd(open(device.c_str(), O_RDONLY | O_CLOEXEC));
  uint64_t bytes = 0;
  if (!fd || ioctl(fd.Get(), BLKGETSIZE64, &bytes) != 0) return 0;
  return bytes / kSectorSize;
}

std::string DataPartition(const std::string& serial) {
  const std::string disk = DiskBySerial(serial);
  EXPECT_NE(disk, "") << serial;
  const std::string partition = PartitionOf(disk, kDataPartition);
  // The partitions of layout 8 written by stock sfdisk, so that the array tests stand apart from partition creation.
  if (!orva::Exists(partition)) {
    // In sectors, the second partition starts where the first ends: 2048 + 4980480 = 4982528. The
    // third has no size and takes the rest from 9437184, which is 4608 MiB, so a disk of 4.5 GiB
    // and 256 MiB leaves about 256 MiB for it.
    EXPECT_EQ(Shell("printf 'label: dos\\nstart=2048, size=4980480, type=fd\\nstart=4982528, size=4194304, type=fd\\n"
                    "start=9437184, type=fd\\n' | sfdisk -q " +
                    DevOf(disk)),
              0)
        << disk;
  }
  // The node can appear a little after sfdisk has ended.
  EXPECT_TRUE(Await([&] { return orva::Exists(partition); })) << partition;
  return partition;
}

std::vector<std::string> DataPartitions(std::size_t count) {
  std::vector<std::string> partitions;
  // A count above the number of member disks is cut to it. The order is that of kMemberDisks, so a
  // test can use one index for a partition and its serial.
  for (std::size_t i = 0; i < count && i < std::size(kMemberDisks); ++i) {
    partitions.push_back(DataPartition(kMemberDisks[i]));
  }
  return partitions;
}

orva::Owned<OLIBCSzList> ListOf(const std::vector<std::string>& items) {
  OLIBCSzList* list = OLIBCSzListAlloc(static_cast<int>(items.size()) + 1);
  // Push gets the address of the pointer and may change it, so ownership is taken only after the
  // last push.
  for (const auto& item : items) OLIBCSzListPush(&list, item.c_str());
  return orva::Owned<OLIBCSzList>(list);
}

RAIDCreateArgs CreateArgs(const std::string& md, uint32_t level, const OLIBCSzList* members, int raidDevices,
                          uint64_t sizeMiB, int resync) {
  // Fields not set below are zero. The struct only points at the path and the member list, so the
  // list too must outlive it.
  RAIDCreateArgs args{};
  args.szMdPath = md.c_str();
  args.level = level;
  args.raidDevices = raidDevices;
  args.ullSize = sizeMiB * kMiB;
  args.pMembers = members;
  args.resync = resync;
  return args;
}

orva::Owned<RAIDInfo> Array(const std::string& md) {
  orva::Owned<RAIDInfo> info;
  // Any answer but 1 becomes null, so callers need to test only the pointer.
  if (RAIDInfoGet(md.c_str(), orva::Out(info)) != 1) info.reset();
  return info;
}

std::map<std::string, std::string> Detail(const std::string& md) {
  std::map<std::string, std::string> values;
  std::istringstream lines(Output("mdadm --detail --export " + md + " 2>/dev/null"));
  for (std::string line; std::getline(lines, line);) {
    const auto equal = line.find('=');
    // Split at the first equals sign, so a value may contain more of them.
    if (equal != std::string::npos) values[line.substr(0, equal)] = line.substr(equal + 1);
  }
  return values;
}

uint64_t DetailArraySizeKiB(const std::string& md) {
  std::istringstream lines(Output("mdadm --detail " + md + " 2>/dev/null"));
  for (std::string line; std::getline(lines, line);) {
    const auto at = line.find("Array Size : ");
    // The label is 13 characters long, and stoull stops at the first non-digit: "Array Size :
    // 196608 (192.00 MiB" gives 196608.
    if (at != std::string::npos) return std::stoull(line.substr(at + 13));
  }
  return 0;
}

std::map<std::string, std::string> MemberStates(const std::string& md) {
  std::map<std::string, std::string> states;
  const std::string folder = MdFolder(md);
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    const std::string name = entry.path().filename();
    if (!name.starts_with("dev-")) continue;
    const auto state = orva::ReadFile(entry.path() / "state");
    // The entries are named "dev-sdc3", and 4 characters are cut. A member whose state cannot be
    // read stays in the map with "".
    states[name.substr(4)] = state ? Trimmed(*state) : "";
  }
  return states;
}

std::string MdAttribute(const std::string& md, const char* attribute) {
  const auto value = orva::ReadFile(MdFolder(md) + "/" + attribute);
  return value ? Trimmed(*value) : "";
}

bool InMdstat(const std::string& md) {
  const auto mdstat = orva::ReadFile("/proc/mdstat");
  const std::string name = std::filesystem::path(md).filename();
  // The newline before and the " : " after the name make it match whole, so md2 is not found in
  // the line of md20.
  return mdstat && mdstat->find("\n" + name + " : ") != std::string::npos;
}

bool HasSuperblock(const std::string& device) { return Shell("mdadm -E " + device) == 0; }

bool WaitSync(const std::string& md) {
  // Levels without redundancy have no sync to wait for, and no sync_action to watch.
  char action[32] = "";
  if (RAIDSysfsGet(md.c_str(), "sync_action", action, sizeof action) == 1) return true;
  return RAIDRebuildingWait(md.c_str(), RAID_STATUS_NORMAL | RAID_STATUS_DEGRADED) == 0;
}

void Scrap(const std::string& md, const std::vector<std::string>& partitions) {
  // Stopped first, because mdadm cannot wipe members that a running array holds. Results are
  // ignored, so this also works when the array was never made or is already gone.
  Shell("mdadm --stop " + md);
  for (const auto& partition : partitions) Shell("mdadm --zero-superblock " + partition);
}

std::string FillRandom(const std::string& device, uint64_t mib) {
  // Direct writes and the final fsync put the data on the device itself before it is read back for
  // the sum.
  EXPECT_EQ(
      Shell("dd if=/dev/urandom of=" + device + " bs=1M count=" + std::to_string(mib) + " oflag=direct conv=fsync"), 0)
      << device;
  return Checksum(device, mib);
}

std::string Checksum(const std::string& device, uint64_t mib) {
  // Direct reads bypass the page cache, so the sum shows what the array delivers now and not what
  // memory still holds.
  const std::string sum =
      Output("dd if=" + device + " bs=1M count=" + std::to_string(mib) + " iflag=direct 2>/dev/null | sha256sum");
  return sum.substr(0, sum.find(' '));
}

std::string Pull(const std::string& disk) {
  std::string host;
  // The resolved sysfs path has the host as one of its folders. It must be read before the delete
  // below, which takes the path away.
  for (const auto& component : std::filesystem::canonical("/sys/block/" + disk + "/device")) {
    const std::string name = component.string();
    if (name.size() > 4 && name.starts_with("host")) host = name;
  }
  EXPECT_NE(host, "") << "no SCSI host for " << disk;
  EXPECT_EQ(Shell("echo 1 >/sys/block/" + disk + "/device/delete"), 0) << disk;
  EXPECT_TRUE(Await([&] { return !orva::Exists("/sys/block/" + disk); })) << disk;
  return host;
}

std::string PutBack(const std::string& host, const std::string& serial) {
  // The three dashes are wildcards for channel, target and LUN.
  Shell("echo '- - -' >/sys/class/scsi_host/" + host + "/scan");
  std::string disk;
  EXPECT_TRUE(Await([&] {
    // Looked up again at each try, as the name is not known beforehand. The partition is awaited
    // as well, because the disk can show up before it.
    disk = DiskBySerial(serial);
    return !disk.empty() && orva::Exists(PartitionOf(disk, kDataPartition));
  })) << serial;
  return disk;
}

// In "/dev/md40" the "md" is at 5, so parsing starts at 7 and gives 40. A path without a number
// after it makes stoi throw.
int MdNumber(const std::string& md) { return std::stoi(md.substr(md.find("md") + 2)); }

std::string RegistryMdOwner(int number) {
  for (const auto& line : SectionLines(kRegistry, kMdSection)) {
    const auto equal = line.find('=');
    // Ids are compared as whole text, so 2 does not match 20; lines without an equals sign are
    // passed over.
    if (equal == std::string::npos || Trimmed(line.substr(0, equal)) != std::to_string(number)) continue;
    std::string owner = Trimmed(line.substr(equal + 1));
    // Only a matching pair of quotes is removed; the size check keeps a single quote character
    // from counting as both.
    if (owner.size() >= 2 && owner.front() == '"' && owner.back() == '"') owner = owner.substr(1, owner.size() - 2);
    return owner;
  }
  return "";
}

// An entry with an empty owner counts as free, the same as no entry.
bool RegistryHoldsMd(int number) { return !RegistryMdOwner(number).empty(); }

bool ScrubbingHoldsMd(int number) {
  const std::string header = "[md" + std::to_string(number) + "]";
  for (const char* path : kScrubbingFiles) {
    std::ifstream file(path);
    for (std::string line; std::getline(file, line);) {
      // The whole line must match, so "[md20]" does not count for md 2. One file with the section
      // is enough.
      if (Trimmed(line) == header) return true;
    }
  }
  return false;
}

}  // namespace blockdev
