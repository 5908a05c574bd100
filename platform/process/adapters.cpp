#include "process/adapters.h"

#include <algorithm>
#include <utility>

#include "base/file.h"
#include "base/text.h"
#include "fs/mount_options.h"
#include "fs/mounts.h"

namespace orva::platform {

namespace {

constexpr std::string_view kDevPrefix = "/dev/";

bool IsAny(std::string_view argument, std::initializer_list<std::string_view> names) {
  return std::ranges::find(names, argument) != names.end();
}

// The value of an option given as "-n4", "-n 4", "--raid-devices=4" or "--raid-devices 4"; empty when absent.
std::string_view OptionValue(const Argv& argv, std::string_view shortName, std::string_view longName) {
  for (size_t i = 1; i < argv.size(); ++i) {
    const std::string_view argument = argv[i];
    const bool next = i + 1 < argv.size();
    if ((argument == shortName || argument == longName) && next) return argv[i + 1];
    if (argument.size() > shortName.size() && StartsWith(argument, shortName)) return argument.substr(shortName.size());
    if (StartsWith(argument, std::string(longName) + "=")) return argument.substr(longName.size() + 1);
  }
  return {};
}

// Stock mdadm differs from the appliance's: "-r" after an array removes nothing (it takes "--remove"); a member whose
// node has gone is named as the kernel names it; 1.x superblocks get the appliance's data offset; a RAID10 made with
// more devices than -n takes the rest as spares only when told with -x.
std::optional<Argv> Mdadm(Argv argv) {
  const bool manage = argv.size() > 1 && (StartsWith(argv[1], kDevPrefix) || argv[1] == "--manage");
  if (manage) {
    bool dropping = false;
    for (size_t i = 2; i < argv.size(); ++i) {
      std::string& argument = argv[i];
      if (argument == "-r") argument = "--remove";
      if (StartsWith(argument, "-")) {
        dropping = IsAny(argument, {"-f", "--fail", "--remove", "--set-faulty"});
      } else if (dropping && StartsWith(argument, kDevPrefix) && !Exists(argument)) {
        argument.erase(0, kDevPrefix.size());
      }
    }
    return argv;
  }
  const auto create = std::ranges::find_if(argv, [](const std::string& a) { return IsAny(a, {"-C", "--create"}); });
  if (create == argv.end() || create + 1 == argv.end()) return argv;
  const size_t device = static_cast<size_t>(create - argv.begin()) + 1;
  Argv added;
  const std::string_view metadata = OptionValue(argv, "-e", "--metadata");
  const bool dataOffset =
      std::ranges::any_of(argv, [](const std::string& a) { return StartsWith(a, "--data-offset"); });
  if ((metadata == "1.1" || metadata == "1.2") && !dataOffset) added.emplace_back("--data-offset=1024K");
  const auto devices = OptionValue(argv, "-n", "--raid-devices");
  const bool spares = !OptionValue(argv, "-x", "--spare-devices").empty();
  if (OptionValue(argv, "-l", "--level") == "10" && !spares) {
    const auto wanted = ParseUnsigned(devices);
    const auto given =
        std::ranges::count_if(argv.begin() + static_cast<long>(device) + 1, argv.end(),
                              [](const std::string& a) { return StartsWith(a, kDevPrefix) || a == "missing"; });
    if (wanted && static_cast<uint64_t>(given) > *wanted) added.push_back("-x" + std::to_string(given - *wanted));
  }
  argv.insert(argv.begin() + static_cast<long>(device) + 1, added.begin(), added.end());
  return argv;
}

// Stock btrfs's foreground scrub keeps no progress file and exits 1 when cancelled as when refused; a resume with
// nothing to resume exits 2. The appliance's scrub start and resume with -B, and its cancel, go to a helper of ours,
// which keeps the file and answers as the appliance's tool does; it knows a file system by where it is mounted, so a
// mounted device is given its mount point.
std::optional<Argv> BtrfsScrub(Argv argv) {
  constexpr size_t kOptions = 3;
  const bool scrub = argv.size() > kOptions && argv[1] == "scrub";
  const bool foreground = scrub && IsAny(argv[2], {"start", "resume"}) &&
                          std::ranges::find(argv.begin() + kOptions, argv.end() - 1, "-B") != argv.end() - 1;
  if (!foreground && !(scrub && argv[2] == "cancel")) return std::nullopt;
  if (StartsWith(argv.back(), kDevPrefix)) {
    if (auto mountPoint = fs::MountPointOfDevice(argv.back())) argv.back() = std::move(*mountPoint);
  }
  Argv helper{ORVA_LIBEXECDIR "/btrfs-scrub"};
  helper.insert(helper.end(), argv.begin() + 2, argv.end());
  return helper;
}

// Stock lvcreate stops to ask before it wipes a signature it finds; the appliance's wipes it.
std::optional<Argv> Lvcreate(Argv argv) {
  argv.insert(argv.begin() + 1, "-y");
  return argv;
}

// Drops an option and the value after it, or glued to it ("-T 30", "-T30"), wherever it appears.
void DropWithValue(Argv& argv, std::string_view option, std::string_view value = {}) {
  for (size_t i = 1; i < argv.size();) {
    const std::string& argument = argv[i];
    const bool separate = argument == option && i + 1 < argv.size() && (value.empty() || argv[i + 1] == value);
    const bool glued = argument.size() > option.size() && StartsWith(argument, option) &&
                       (value.empty() || std::string_view(argument).substr(option.size()) == value);
    if (separate) {
      argv.erase(argv.begin() + static_cast<long>(i), argv.begin() + static_cast<long>(i) + 2);
    } else if (glued) {
      argv.erase(argv.begin() + static_cast<long>(i));
    } else {
      ++i;
    }
  }
}

// Stock umount has no -k (the appliance's kills the users of the mount point first) and no -T <seconds> (it gives up
// after that long): both dropped, so a busy mount stays and fails at once. -l is never put in their place: a lazy
// unmount would report success while the file system is still in use.
std::optional<Argv> Umount(Argv argv) {
  std::erase(argv, "-k");
  DropWithValue(argv, "-T");
  return argv;
}

// The stock kernel refuses the appliance's own mount options, and the whole mount with them (see fs/mount_options.h):
// they leave every option list, of a mount and of a remount alike. A list of which nothing is left goes with its -o.
std::optional<Argv> Mount(Argv argv) {
  constexpr std::string_view kShort = "-o";
  constexpr std::string_view kLong = "--options";
  Argv kept{argv.front()};
  for (size_t i = 1; i < argv.size(); ++i) {
    const std::string& argument = argv[i];
    std::string_view flag;
    std::string_view list;
    if ((argument == kShort || argument == kLong) && i + 1 < argv.size()) {
      flag = argument;
      list = argv[++i];
    } else if (StartsWith(argument, std::string(kLong) + "=")) {
      flag = kLong;
      list = std::string_view(argument).substr(kLong.size() + 1);
    } else if (argument.size() > kShort.size() && StartsWith(argument, kShort) && !StartsWith(argument, "--")) {
      flag = kShort;
      list = std::string_view(argument).substr(kShort.size());
    } else {
      kept.push_back(argument);
      continue;
    }
    std::string options = fs::StockMountOptions(list);
    if (options.empty()) continue;
    kept.emplace_back(flag);
    kept.push_back(std::move(options));
  }
  return kept;
}

// Stock mke2fs has neither -P (the appliance's writes its progress to a file) nor -a <blocks> (the appliance's count
// of reserved group descriptor blocks): both dropped. Stock ext4 is made with the 64bit feature, and the stock kernel
// grows a file system online past its reserved blocks by turning it to meta_bg, so nothing is lost with them.
std::optional<Argv> MkfsExt(Argv argv) {
  std::erase(argv, "-P");
  DropWithValue(argv, "-a");
  return argv;
}

// The appliance's recursive defragmentation keeps a progress file (-E) and leaves black-listed folders out (-b
// <folder>); stock btrfs refuses both options. That one goes to a helper of ours, with the options as they stand.
std::optional<Argv> BtrfsDefragment(const Argv& argv) {
  constexpr size_t kOptions = 3;
  const bool defragment = argv.size() > kOptions && argv[1] == "filesystem" && argv[2] == "defragment";
  if (!defragment ||
      std::none_of(argv.begin() + kOptions, argv.end(), [](const std::string& a) { return IsAny(a, {"-E", "-b"}); })) {
    return std::nullopt;
  }
  Argv helper{ORVA_LIBEXECDIR "/btrfs-defrag"};
  helper.insert(helper.end(), argv.begin() + kOptions, argv.end());
  return helper;
}

// Stock btrfs resizes only through a path where the file system is mounted; the appliance's takes its device too: a
// "filesystem resize" of a device that is mounted is given its mount point (one that is not keeps the device, which
// stock btrfs refuses). Stock btrfs has no trial resize ("filesystem resize +?<size> <path>": could it grow by that
// much?): that one goes to a helper of ours, which answers it as the appliance's does (exit 0 yes, 27 no). Every
// other command line is stock btrfs's, which refuses what it does not know.
std::optional<Argv> Btrfs(Argv argv) {
  if (auto scrub = BtrfsScrub(argv)) return scrub;
  if (auto defragment = BtrfsDefragment(argv)) return defragment;
  constexpr std::string_view kTrial = "+?";
  const bool resize = argv.size() == 5 && argv[1] == "filesystem" && argv[2] == "resize";
  if (!resize) return argv;
  if (StartsWith(argv[4], kDevPrefix)) {
    if (auto mountPoint = fs::MountPointOfDevice(argv[4])) argv[4] = std::move(*mountPoint);
  }
  if (!StartsWith(argv[3], kTrial)) return argv;
  return Argv{ORVA_LIBEXECDIR "/btrfs-grow-trial", argv[3].substr(kTrial.size()), argv[4]};
}

// Rewrites a command line whose program is already the stock one; nothing when stock Linux cannot do what it asks.
using Rewrite = std::optional<Argv> (*)(Argv argv);

struct Adapter {
  std::string_view appliance;  // the program as the appliance names it
  std::string_view stock;      // the stock program, or a helper of ours under ORVA_LIBEXECDIR
  Rewrite rewrite = nullptr;   // the options, where the two dialects differ
};

// One row per program whose place or dialect differs here.
constexpr Adapter kAdapters[] = {
    {"/sbin/btrfs", "/bin/btrfs", Btrfs},
    {"/usr/local/bin/mkfs.exfat", "/sbin/mkfs.exfat"},
    {"/sbin/sfdisk", ORVA_LIBEXECDIR "/sfdisk"},
    {"/bin/orvadd", ORVA_LIBEXECDIR "/orvadd"},
    {"/sbin/mdadm", "/sbin/mdadm", Mdadm},
    {"/sbin/lvcreate", "/sbin/lvcreate", Lvcreate},
    {"/bin/umount", "/bin/umount", Umount},
    {"/bin/mount", "/bin/mount", Mount},
    {"/sbin/mkfs.ext3", "/sbin/mkfs.ext3", MkfsExt},
    {"/sbin/mkfs.ext4", "/sbin/mkfs.ext4", MkfsExt},
    {"/sbin/resize2fs", ORVA_LIBEXECDIR "/resize2fs"},
};

const Adapter* RowOf(std::string_view appliancePath) {
  const auto row = std::ranges::find(kAdapters, appliancePath, &Adapter::appliance);
  return row == std::end(kAdapters) ? nullptr : row;
}

}  // namespace

std::string StockPath(std::string_view appliancePath) {
  const Adapter* row = RowOf(appliancePath);
  return std::string(row ? row->stock : appliancePath);
}

std::optional<Argv> Adapt(Argv argv) {
  if (argv.empty()) return std::nullopt;
  const Adapter* row = RowOf(argv.front());
  if (!row) return argv;
  argv.front() = row->stock;
  return row->rewrite ? row->rewrite(std::move(argv)) : std::optional<Argv>(std::move(argv));
}

}  // namespace orva::platform
