/*
 * Walks a folder tree and hands each regular file it may touch, as an open descriptor, to the
 * caller's defragment action. Run opens the top path, turns the black list into device and inode
 * pairs, and starts a Walk, in which Folder and Entry call each other down the tree and File
 * handles each file. The Walk's one Outcome is shared by all levels: once its end is no longer
 * kDone, every Folder loop returns and the recursion unwinds. Other failures are reported and
 * counted, and the walk goes on.
 */
#include "pass.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string_view>

#include "base/owned.h"

namespace orva::defrag {
namespace {

constexpr std::string_view kRecursive = "-r";
constexpr std::string_view kProgressFile = "-E";
constexpr std::string_view kBlackListed = "-b";

// Files and folders are opened where they stand, never through a link; a FIFO or device planted in place of a file
// between its stat and its open must not hang the pass.
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
constexpr int kFileFlags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
constexpr int kPathFlags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

// Device and inode together identify a file whatever path leads to it, so a black-listed folder is
// recognised even when its path is spelled differently.
struct Identity {
  dev_t device;
  ino_t inode;
  bool operator==(const Identity&) const = default;
};

Identity IdentityOf(const struct stat& status) { return {status.st_dev, status.st_ino}; }

// An entry deleted or replaced while the pass runs is no failure; the callers pass over it
// silently.
bool IsGone(int error) { return error == ENOENT || error == ENOTDIR; }

struct CloseFolder {
  void operator()(DIR* folder) const { ::closedir(folder); }
};

// Keeps a reference to the actions, which must outlive the walk.
class Walk {
 public:
  Walk(const Actions& actions, dev_t device, std::vector<Identity> skipped)
      : actions_(actions), device_(device), skipped_(std::move(skipped)) {}

  const Outcome& outcome() const { return outcome_; }

  bool Over() const { return outcome_.end != End::kDone; }

  void File(int fd, const std::string& path) {
    if (actions_.stopRequested()) {
      outcome_.end = End::kStopped;
      return;
    }
    const int error = actions_.defragment(fd);
    ++outcome_.files;
    // Asked again because the signal may have cut this file's defragmentation short. The file is
    // in the total, but its error is not reported and counted is not called.
    if (actions_.stopRequested()) {
      outcome_.end = End::kStopped;
      return;
    }
    // Lack of room ends the pass and is reported through Failed, which leaves it out of the
    // failures since the end value already tells it.
    if (error == ENOSPC) outcome_.end = End::kNoSpace;
    if (error) Failed(path, error);
    actions_.counted(outcome_.files);
  }

  // Every entry of a folder, in the order the folder lists them, each folder gone through before the next entry.
  void Folder(const Fd& folder, const std::string& path) {
    std::vector<std::string> names;
    // The names are read in full and the directory stream closed before descending, so each level
    // of depth holds only its folder's descriptor. A listing that fails midway leaves the folder's
    // entries untouched.
    if (!NamesIn(folder, path, names)) return;
    for (const std::string& name : names) {
      if (Over()) return;
      std::string entry = path;
      entry.append("/").append(name);
      Entry(folder, entry, name);
    }
  }

 private:
  bool Skipped(const struct stat& status) const {
    // A mount or a btrfs subvolume shows a device number of its own, so this one comparison keeps
    // the walk out of both.
    return status.st_dev != device_ || std::ranges::find(skipped_, IdentityOf(status)) != skipped_.end();
  }

  void Failed(const std::string& path, int error) {
    if (error != ENOSPC) ++outcome_.failures;
    actions_.report(path + ": " + std::strerror(error));
  }

  bool NamesIn(const Fd& folder, const std::string& path, std::vector<std::string>& names) {
    // closedir closes the descriptor it was given, and the folder's own is still needed to open
    // its entries.
    const int copy = ::dup(folder.Get());
    if (copy < 0) {
      Failed(path, errno);
      return false;
    }
    std::unique_ptr<DIR, CloseFolder> entries(::fdopendir(copy));
    if (!entries) {
      ::close(copy);
      Failed(path, errno);
      return false;
    }
    // readdir returns null at the end and on failure alike; only an errno cleared before each call
    // tells them apart.
    errno = 0;
    while (const dirent* entry = ::readdir(entries.get())) {
      const std::string_view name = entry->d_name;
      if (name != "." && name != "..") names.emplace_back(name);
      errno = 0;
    }
    if (errno) {
      Failed(path, errno);
      return false;
    }
    return true;
  }

  // One entry, checked again once open, since it may have been replaced after it was listed.
  void Entry(const Fd& folder, const std::string& path, const std::string& name) {
    struct stat listed;
    if (::fstatat(folder.Get(), name.c_str(), &listed, AT_SYMLINK_NOFOLLOW) != 0) {
      if (!IsGone(errno)) Failed(path, errno);
      return;
    }
    const bool isFolder = S_ISDIR(listed.st_mode);
    if ((!isFolder && !S_ISREG(listed.st_mode)) || Skipped(listed)) return;
    Fd opened(::openat(folder.Get(), name.c_str(), isFolder ? kFolderFlags : kFileFlags));
    struct stat status;
    if (!opened || ::fstat(opened.Get(), &status) != 0) {
      // ELOOP means that a link has taken the entry's place and O_NOFOLLOW refused it.
      if (!IsGone(errno) && errno != ELOOP) Failed(path, errno);
      return;
    }
    // The same identity means that the decision made by Skipped on the listed entry holds for what
    // was opened.
    if (IdentityOf(status) != IdentityOf(listed)) return;
    if (isFolder) {
      Folder(opened, path);
    } else {
      File(opened.Get(), path);
    }
  }

  const Actions& actions_;
  const dev_t device_;
  const std::vector<Identity> skipped_;
  Outcome outcome_;
};

}  // namespace

std::optional<Request> ParseArguments(const std::vector<std::string>& arguments) {
  Request request;
  bool recursive = false;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (argument == kRecursive) {
      recursive = true;
    } else if (argument == kProgressFile) {
      // The progress file is always kept.
    } else if (argument == kBlackListed && i + 1 < arguments.size()) {
      request.blackList.push_back(arguments[++i]);
    } else if (argument.empty() || argument.front() == '-' || !request.path.empty()) {
      // Also reached by a "-b" without a folder after it and by a second path. A path that starts
      // with "-" has to be given as "./-name".
      return std::nullopt;
    } else {
      request.path = argument;
    }
  }
  if (!recursive || request.path.empty()) return std::nullopt;
  return request;
}

Outcome Run(const Request& request, const Actions& actions) {
  // The caller names the path; a link there is followed, as the tool follows the path it is given.
  Fd top(::open(request.path.c_str(), kPathFlags));
  struct stat status;
  if (!top || ::fstat(top.Get(), &status) != 0) {
    actions.report(request.path + ": " + std::strerror(errno));
    return {.end = End::kCannotStart, .failures = 1};
  }
  if (!S_ISDIR(status.st_mode) && !S_ISREG(status.st_mode)) {
    actions.report(request.path + ": neither a folder nor a regular file");
    return {.end = End::kCannotStart, .failures = 1};
  }
  std::vector<Identity> skipped;
  for (const std::string& path : request.blackList) {
    struct stat left;
    // lstat takes a black-listed link as the link itself, not its target. An entry that cannot be
    // looked up is dropped without a message.
    if (::lstat(path.c_str(), &left) == 0) skipped.push_back(IdentityOf(left));
  }
  // A black-listed top path is a finished pass over 0 files, not an error.
  if (std::ranges::find(skipped, IdentityOf(status)) != skipped.end()) return {};
  Walk walk(actions, status.st_dev, std::move(skipped));
  if (S_ISDIR(status.st_mode)) {
    walk.Folder(top, request.path);
  } else {
    walk.File(top.Get(), request.path);
  }
  return walk.outcome();
}

}  // namespace orva::defrag
