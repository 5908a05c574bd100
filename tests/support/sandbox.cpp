#include "support/sandbox.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

#include "base/file.h"
#include "base/owned.h"
#include "base/text.h"

namespace orva::test {
namespace {

// The new root is put together on a tmpfs mounted over the host's /tmp in the new mount namespace only, so nothing is
// ever created on the host. The overlays' upper layers stay there after the pivot: they hold every write of the tests.
constexpr std::string_view kStage = "/tmp";

// What the sandbox has of its own instead of the host's, with everything below.
constexpr std::string_view kReplaced[] = {"/proc", "/sys", "/dev", "/tmp", "/run"};

// The host's character devices that a program may expect; every other node of the host's /dev stays out.
constexpr const char* kDevices[] = {"null", "zero", "full", "random", "urandom", "tty"};

// The directories that sysfs lists block devices in; each gets an empty tmpfs over it, in which a test may fake some.
constexpr const char* kBlockListings[] = {"/sys/block", "/sys/class/block", "/sys/dev/block"};

struct Mask {
  const char* path;
  std::string_view content;
};
// The files of /proc that name the host's block devices, each covered (where the host has it) by what a machine
// without disks shows.
constexpr Mask kProcMasks[] = {{"/proc/partitions", ""},
                               {"/proc/diskstats", ""},
                               {"/proc/swaps", "Filename\t\t\t\tType\t\tSize\t\tUsed\t\tPriority\n"},
                               {"/proc/mdstat", "Personalities : \nunused devices: <none>\n"}};

// Being root inside, with the host's root id, the process could still tune or trigger the host's kernel through these
// parts of /proc (sysfs is read-only as a whole); they are made read-only.
constexpr const char* kProcReadOnly[] = {"/proc/sys", "/proc/sysrq-trigger", "/proc/irq",  "/proc/bus",
                                         "/proc/fs",  "/proc/scsi",          "/proc/acpi", "/proc/driver"};

struct FreshDirectory {
  const char* path;
  mode_t mode;
};
// What the library expects of a freshly installed machine, and where the tests script tools. They are writable inside
// even when the host's ids have no map there.
constexpr FreshDirectory kFreshDirectories[] = {{"/run/lock", 01777},    {"/var/log", 0755},  {"/usr/orva/etc", 0755},
                                                {"/etc.defaults", 0755}, {"/usr/sbin", 0755}, {"/usr/bin", 0755}};

struct HostHandles {
  Fd root;
  Fd user;
  Fd mnt;
  Fd ipc;
};

HostHandles& Host() {
  static HostHandles host;
  return host;
}

class SandboxError : public std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Stops entering with the failed step and errno's text.
void Check(bool ok, const std::string& what) {
  if (!ok) throw SandboxError(what + ": " + std::strerror(errno));
}

void Mount(const std::string& source, const std::string& target, const char* type, unsigned long flags,
           const std::string& data = {}) {
  const bool ok = ::mount(source.empty() ? nullptr : source.c_str(), target.c_str(), type, flags,
                          data.empty() ? nullptr : data.c_str()) == 0;
  Check(ok, Format("mount %s on %s (%s)", source.empty() ? "-" : source.c_str(), target.c_str(), type ? type : "bind"));
}

void MakeReadOnly(const std::string& path) {
  mount_attr readOnly{};
  readOnly.attr_set = MOUNT_ATTR_RDONLY;
  Check(::mount_setattr(AT_FDCWD, path.c_str(), AT_RECURSIVE, &readOnly, sizeof readOnly) == 0,
        "make " + path + " read-only");
}

void MountTmpfs(const std::string& target, const char* mode) {
  Mount("tmpfs", target, "tmpfs", MS_NOSUID | MS_NODEV, std::string("mode=") + mode);
}

// A directory that exists already is left as it is.
void MakeDirectory(const std::string& path, mode_t mode) {
  if (::mkdir(path.c_str(), mode) != 0) {
    Check(errno == EEXIST, "mkdir " + path);
    return;
  }
  Check(::chmod(path.c_str(), mode) == 0, "chmod " + path);
}

void MakeDirectories(const std::string& path, mode_t mode) {
  for (auto slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
    const std::string parent = path.substr(0, slash);
    Check(::mkdir(parent.c_str(), 0755) == 0 || errno == EEXIST, "mkdir " + parent);
  }
  MakeDirectory(path, mode);
}

void MakeEmptyFile(const std::string& path, mode_t mode) {
  Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
  Check(static_cast<bool>(fd), "create " + path);
  Check(fd.Close(), "close " + path);
}

void MakeLink(const char* target, const std::string& path) {
  Check(::symlink(target, path.c_str()) == 0, "symlink " + path);
}

void WriteProcFile(const std::string& path, const std::string& text) {
  Fd fd(::open(path.c_str(), O_WRONLY | O_CLOEXEC));
  Check(static_cast<bool>(fd), "open " + path);
  const bool whole = ::write(fd.Get(), text.data(), text.size()) == static_cast<ssize_t>(text.size());
  Check(whole && fd.Close(), "write " + path);
}

void OpenHostNamespaces() {
  HostHandles& host = Host();
  const std::pair<Fd*, const char*> namespaces[] = {
      {&host.user, "/proc/self/ns/user"}, {&host.mnt, "/proc/self/ns/mnt"}, {&host.ipc, "/proc/self/ns/ipc"}};
  for (const auto& [fd, path] : namespaces) {
    *fd = Fd(::open(path, O_RDONLY | O_CLOEXEC));
    Check(static_cast<bool>(*fd), std::string("open ") + path);
  }
}

// A copy of the host's whole tree of mounts, taken before the sandbox changes any, detached and read-only: it shows the
// host's files as they are now and later, but even root cannot write them through it.
void KeepHostView() {
  Fd view(::open_tree(AT_FDCWD, "/", OPEN_TREE_CLONE | OPEN_TREE_CLOEXEC | AT_RECURSIVE));
  Check(static_cast<bool>(view), "copy the host's mounts");
  mount_attr readOnly{};
  readOnly.attr_set = MOUNT_ATTR_RDONLY;
  Check(::mount_setattr(view.Get(), "", AT_EMPTY_PATH | AT_RECURSIVE, &readOnly, sizeof readOnly) == 0,
        "make the copy of the host's mounts read-only");
  Host().root = std::move(view);
}

// The identity over every id of a map file ("inside outside count" lines), so that the files of other owners keep
// their owners inside.
std::string IdentityOver(const std::string& mapFile) {
  std::string identity;
  for (const auto& line : Split(ReadFile(mapFile).value_or(""), '\n')) {
    const auto fields = Fields(line);
    if (fields.size() == 3) identity += fields[0] + " " + fields[0] + " " + fields[2] + "\n";
  }
  return identity;
}

// Mapping more than one's own id takes a right over the parent user namespace, which a process loses when it leaves
// it. So root forks a helper that stays behind, waits until the caller has unshared and writes the caller's maps.
class OutsideMapper {
 public:
  OutsideMapper() {
    if (::geteuid() != 0) return;
    int ends[2];
    Check(::pipe2(ends, O_CLOEXEC) == 0, "pipe");
    Fd wait(ends[0]);
    go_ = Fd(ends[1]);
    const std::string uids = IdentityOver("/proc/self/uid_map"), gids = IdentityOver("/proc/self/gid_map");
    const pid_t caller = ::getpid();
    helper_ = ::fork();
    Check(helper_ >= 0, "fork");
    if (helper_ == 0) {
      go_.Close();
      char byte;
      if (::read(wait.Get(), &byte, 1) != 1) ::_exit(1);
      try {
        WriteProcFile(Format("/proc/%d/uid_map", caller), uids);
        WriteProcFile(Format("/proc/%d/gid_map", caller), gids);
      } catch (const SandboxError&) {
        ::_exit(1);
      }
      ::_exit(0);
    }
  }
  OutsideMapper(const OutsideMapper&) = delete;
  OutsideMapper& operator=(const OutsideMapper&) = delete;
  // A helper that was never told to go sees the pipe close and ends.
  ~OutsideMapper() {
    go_.Close();
    Reap();
  }

  // True when the helper mapped every id.
  bool MapAll() {
    if (helper_ <= 0) return false;
    const bool told = ::write(go_.Get(), "", 1) == 1;
    go_.Close();
    return Reap() && told;
  }

 private:
  bool Reap() {
    int status = 0;
    const bool reaped = helper_ > 0 && ::waitpid(std::exchange(helper_, -1), &status, 0) > 0;
    return reaped && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

  Fd go_;
  pid_t helper_ = -1;
};

bool IsEmptyFile(const char* path) { return ReadFile(path).value_or("x").empty(); }

// What is left unmapped after the helper (or without one): the caller's own ids, onto 0.
void MapOwnIds(uid_t uid, gid_t gid) {
  if (IsEmptyFile("/proc/self/uid_map")) WriteProcFile("/proc/self/uid_map", Format("0 %u 1\n", uid));
  if (!IsEmptyFile("/proc/self/gid_map")) return;
  // An unprivileged gid map is allowed only once setgroups is refused for good.
  WriteProcFile("/proc/self/setgroups", "deny");
  WriteProcFile("/proc/self/gid_map", Format("0 %u 1\n", gid));
}

// Octal escapes of blanks and backslashes in /proc/self/mountinfo.
std::string Unescape(std::string_view text) {
  std::string plain;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 3 < text.size()) {
      const auto code = text.substr(i + 1, 3);
      if (std::all_of(code.begin(), code.end(), [](char c) { return c >= '0' && c <= '7'; })) {
        plain += static_cast<char>((code[0] - '0') * 64 + (code[1] - '0') * 8 + (code[2] - '0'));
        i += 3;
        continue;
      }
    }
    plain += text[i];
  }
  return plain;
}

bool IsBelow(std::string_view path, std::string_view directory) {
  return path == directory || (StartsWith(path, directory) && path[directory.size()] == '/');
}

bool IsReplaced(std::string_view path) {
  return std::any_of(std::begin(kReplaced), std::end(kReplaced),
                     [&](std::string_view directory) { return IsBelow(path, directory); });
}

// The host's mount points, but its root and those that the sandbox replaces with everything below them.
std::vector<std::string> HostMountPoints() {
  const auto mountinfo = ReadFile("/proc/self/mountinfo");
  Check(mountinfo.has_value(), "read /proc/self/mountinfo");
  std::vector<std::string> points;
  for (const auto& line : Split(*mountinfo, '\n')) {
    const auto fields = Fields(line);
    if (fields.size() < 5) continue;
    std::string point = Unescape(fields[4]);
    if (point != "/" && !IsReplaced(point)) points.push_back(std::move(point));
  }
  return points;
}

struct CloseDirectory {
  void operator()(DIR* directory) const { ::closedir(directory); }
};

std::vector<std::string> EntriesOf(const std::string& directory) {
  std::unique_ptr<DIR, CloseDirectory> listing(::opendir(directory.c_str()));
  Check(listing != nullptr, "list " + directory);
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(listing.get())) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  return names;
}

std::string LinkTarget(const std::string& path) {
  std::string target(PATH_MAX, '\0');
  const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
  Check(length >= 0, "readlink " + path);
  target.resize(static_cast<std::size_t>(length));
  return target;
}

// Lays out the new root as a tmpfs whose directories are copy-on-write overlays of the host's. One overlay of the
// whole root is not possible: the kernel takes no lower layer with mounts of the host below it, since those are locked
// into a namespace of a less privileged user. So each directory without a mount below it is an overlay of its own,
// and the few directories on the way to a mount are copied as directories, with the links and files beside them.
class RootLayout {
 public:
  RootLayout(std::string stage, std::string root, std::vector<std::string> mountPoints)
      : stage_(std::move(stage)), root_(std::move(root)), mountPoints_(std::move(mountPoints)) {}

  void CopyDirectory(const std::string& directory) {
    for (const auto& name : EntriesOf(directory)) {
      const std::string path = (directory == "/" ? "" : directory) + "/" + name;
      const std::string copy = root_ + path;
      struct stat status;
      if (IsReplaced(path) || ::lstat(path.c_str(), &status) != 0) continue;
      if (S_ISDIR(status.st_mode)) {
        MakeDirectory(copy, status.st_mode & 07777);
        if (HasMountBelow(path)) {
          CopyDirectory(path);
        } else {
          Overlay(path, copy);
        }
      } else if (S_ISLNK(status.st_mode)) {
        MakeLink(LinkTarget(path).c_str(), copy);
      } else if (S_ISREG(status.st_mode)) {
        // What cannot be read cannot be copied; the sandbox then simply lacks it.
        const auto content = ReadFile(path);
        if (!content) continue;
        Check(ReplaceFile(copy, *content, status.st_mode & 07777), "copy " + path);
      } else {
        continue;
      }
      // Ids without a map (when not started by root) cannot be given; what the process made then stays its own.
      ::lchown(copy.c_str(), status.st_uid, status.st_gid);
    }
  }

  // A host tree that lies in a directory the sandbox replaces, already cloned out of the host's view: attached in the
  // stage and given its own copy-on-write overlay at its own path.
  void KeepTree(int clone, const std::string& tree) {
    const std::string lower = Format("%s/kept/%u", stage_.c_str(), ++kept_);
    MakeDirectories(lower, 0700);
    Check(::move_mount(clone, "", AT_FDCWD, lower.c_str(), MOVE_MOUNT_F_EMPTY_PATH) == 0, "keep " + tree);
    MakeDirectories(root_ + tree, 0755);
    Overlay(lower, root_ + tree);
  }

 private:
  // A directory that the library expects is made in the upper layer before the overlay is mounted, with the mode and
  // owner of the host's where it has one. Without a map for the host's ids (when not started by root) this is what
  // lets the process write there at all, since it owns what it made.
  static void Seed(const std::string& lower, const std::string& upper, const FreshDirectory& fresh) {
    const std::string_view relative = std::string_view(fresh.path).substr(lower.size());
    for (auto slash = relative.find('/', 1);; slash = relative.find('/', slash + 1)) {
      const std::string part(relative.substr(0, slash));
      struct stat status;
      if (::lstat((lower + part).c_str(), &status) != 0) {
        MakeDirectory(upper + part, fresh.mode);
      } else if (S_ISDIR(status.st_mode)) {
        CopyDirectoryAs(lower + part, upper + part);
      } else {
        return;  // a link or file there is the host's business: the directory is made later, or fails to be
      }
      if (slash == std::string_view::npos) return;
    }
  }

  // Makes a directory with the mode and owner of a host's one.
  static void CopyDirectoryAs(const std::string& host, const std::string& copy) {
    struct stat status;
    Check(::stat(host.c_str(), &status) == 0, "stat " + host);
    MakeDirectory(copy, status.st_mode & 07777);
    // Ids without a map (when not started by root) cannot be given; what the process made then stays its own.
    ::lchown(copy.c_str(), status.st_uid, status.st_gid);
  }

  bool HasMountBelow(const std::string& directory) const {
    return std::any_of(mountPoints_.begin(), mountPoints_.end(),
                       [&](const std::string& point) { return point != directory && IsBelow(point, directory); });
  }

  void Overlay(const std::string& lower, const std::string& target) {
    const std::string layer = Format("%s/layers/%u", stage_.c_str(), ++layers_);
    const std::string upper = layer + "/upper", work = layer + "/work";
    MakeDirectories(layer, 0700);
    MakeDirectory(work, 0700);
    // The merged directory takes the mode and owner of the upper one.
    CopyDirectoryAs(lower, upper);
    for (const auto& fresh : kFreshDirectories) {
      if (fresh.path != lower && IsBelow(fresh.path, lower)) Seed(lower, upper, fresh);
    }
    const std::string layers = Format("lowerdir=%s,upperdir=%s,workdir=%s", lower.c_str(), upper.c_str(), work.c_str());
    // Inside a user namespace the overlay may keep its marks only in user.* attributes; older kernels lack the option.
    for (const std::string& options : {layers + ",userxattr", layers}) {
      if (::mount("overlay", target.c_str(), "overlay", 0, options.c_str()) == 0) return;
    }
    // A file system that cannot be a lower layer is carried over as it is, but read-only, so it still cannot be
    // changed from inside.
    Mount(lower, target, nullptr, MS_BIND | MS_REC);
    MakeReadOnly(target);
  }

  std::string stage_;
  std::string root_;
  std::vector<std::string> mountPoints_;
  unsigned layers_ = 0;
  unsigned kept_ = 0;
};

void BuildDev(const std::string& dev) {
  MountTmpfs(dev, "0755");
  for (const char* name : kDevices) {
    const std::string host = std::string("/dev/") + name, node = dev + "/" + name;
    if (!Exists(host)) continue;  // a host without it has a sandbox without it
    MakeEmptyFile(node, 0666);
    Mount(host, node, nullptr, MS_BIND);
  }
  MakeLink("/proc/self/fd", dev + "/fd");
  MakeLink("/proc/self/fd/0", dev + "/stdin");
  MakeLink("/proc/self/fd/1", dev + "/stdout");
  MakeLink("/proc/self/fd/2", dev + "/stderr");
  MakeDirectory(dev + "/shm", 01777);
  MountTmpfs(dev + "/shm", "1777");
  // Terminals are a convenience for tools that want one; without a devpts of its own the sandbox simply has none.
  MakeDirectory(dev + "/pts", 0755);
  const std::string pts = dev + "/pts";
  if (::mount("devpts", pts.c_str(), "devpts", MS_NOSUID | MS_NOEXEC, "newinstance,ptmxmode=0666,mode=0620") == 0) {
    MakeLink("pts/ptmx", dev + "/ptmx");
  }
}

void MountKernelFileSystems(const std::string& root) {
  Mount("/proc", root + "/proc", nullptr, MS_BIND | MS_REC);
  Mount("/sys", root + "/sys", nullptr, MS_BIND | MS_REC);
  MakeReadOnly(root + "/sys");
  for (const char* listing : kBlockListings) MountTmpfs(root + listing, "0755");
  for (const char* part : kProcReadOnly) {
    const std::string path = root + part;
    if (!Exists(path, false)) continue;
    Mount(path, path, nullptr, MS_BIND | MS_REC);
    MakeReadOnly(path);
  }
  for (const auto& [part, content] : kProcMasks) {
    const std::string path = root + part;
    if (!Exists(path, false)) continue;
    const std::string_view name = std::string_view(part).substr(std::string_view(part).rfind('/') + 1);
    const std::string cover = std::string(kStage) + "/" + std::string(name);
    Check(ReplaceFile(cover, content, 0444), "write " + cover);
    Mount(cover, path, nullptr, MS_BIND);
    MakeReadOnly(path);
  }
}

// The project's source and build trees, and the working directory, stay visible (copy-on-write, like the host's
// other directories) when they lie in a directory that the sandbox replaces, as a checkout under /tmp does: the tests
// read their data there.
void KeepProjectTrees(RootLayout& layout, const std::string& workingDirectory) {
  std::vector<std::string> kept;
  for (const std::string& tree :
       {std::string(ORVA_PROJECT_SOURCE_DIR), std::string(ORVA_PROJECT_BINARY_DIR), workingDirectory}) {
    if (!IsReplaced(tree) ||
        std::any_of(kept.begin(), kept.end(), [&](const auto& outer) { return IsBelow(tree, outer); }))
      continue;
    std::erase_if(kept, [&](const std::string& inner) { return IsBelow(inner, tree); });
    kept.push_back(tree);
  }
  for (const auto& tree : kept) {
    Fd clone(::open_tree(Host().root.Get(), tree.c_str() + 1, OPEN_TREE_CLONE | OPEN_TREE_CLOEXEC | AT_RECURSIVE));
    if (clone) layout.KeepTree(clone.Get(), tree);  // else the host has no such tree either
  }
}

void PivotInto(const std::string& root) {
  // With the new root as both arguments, the old root ends up stacked on it and is detached from there.
  Check(::chdir(root.c_str()) == 0, "chdir " + root);
  Check(::syscall(SYS_pivot_root, ".", ".") == 0, "pivot_root " + root);
  Check(::umount2(".", MNT_DETACH) == 0, "detach the old root");
  Check(::chdir("/") == 0, "chdir /");
}

std::string CurrentDirectory() {
  std::string path(4096, '\0');
  if (!::getcwd(path.data(), path.size())) return "/";
  path.resize(std::strlen(path.c_str()));
  return path;
}

void Enter() {
  OpenHostNamespaces();
  const std::string workingDirectory = CurrentDirectory();
  const uid_t uid = ::geteuid();
  const gid_t gid = ::getegid();
  OutsideMapper mapper;
  Check(::unshare(CLONE_NEWUSER | CLONE_NEWNS | CLONE_NEWIPC) == 0, "unshare user, mount and IPC namespaces");
  if (!mapper.MapAll()) MapOwnIds(uid, gid);
  // Nothing done from here on may travel back to the host's namespace.
  Mount({}, "/", nullptr, MS_REC | MS_PRIVATE);
  KeepHostView();
  auto mountPoints = HostMountPoints();

  const std::string stage(kStage);
  MountTmpfs(stage, "0700");
  const std::string root = stage + "/root";
  MakeDirectory(root, 0755);
  MountTmpfs(root, "0755");
  RootLayout layout(stage, root, std::move(mountPoints));
  layout.CopyDirectory("/");
  for (std::string_view replaced : kReplaced) MakeDirectory(root + std::string(replaced), 0755);
  MountKernelFileSystems(root);
  BuildDev(root + "/dev");
  MountTmpfs(root + "/run", "0755");
  MountTmpfs(root + "/tmp", "1777");
  KeepProjectTrees(layout, workingDirectory);

  PivotInto(root);
  if (::chdir(workingDirectory.c_str()) != 0) Check(::chdir("/") == 0, "chdir /");
  for (const auto& [path, mode] : kFreshDirectories) MakeDirectories(path, mode);
}

}  // namespace

bool EnterSandbox(std::string* why) {
  try {
    Enter();
    return true;
  } catch (const SandboxError& error) {
    *why = error.what();
    return false;
  }
}

bool InsideSandbox() {
  struct stat host, own;
  return ::fstat(Host().mnt.Get(), &host) == 0 && ::stat("/proc/self/ns/mnt", &own) == 0 &&
         (host.st_dev != own.st_dev || host.st_ino != own.st_ino);
}

int HostRoot() { return Host().root.Get(); }

int HostNamespace(const std::string& kind) {
  HostHandles& host = Host();
  if (kind == "user") return host.user.Get();
  if (kind == "mnt") return host.mnt.Get();
  if (kind == "ipc") return host.ipc.Get();
  return -1;
}

}  // namespace orva::test
