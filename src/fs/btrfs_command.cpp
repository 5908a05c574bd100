// The btrfs tool runner: the words of each operation code, the least number of paths it takes, and what the tool's
// exit status means for it.
#include "fs/btrfs_command.h"

#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <orva/platform/errors.h>
#include <orva/platform/files.h>
#include <orva/platform/process.h>

#include "base/log.h"
#include "base/owned.h"
#include "base/text.h"
#include "util/program.h"
#include "util/sz_list.h"

namespace orva::btrfs {
namespace {

// Output and errors come through one stream, so the first line is the tool's message when it fails.
constexpr const char* kPipeMode = "rB";
// Characters kept of the first output line, and room for its line end and terminating zero.
constexpr std::size_t kLineMax = 1023;
constexpr std::size_t kLineRoom = kLineMax + 2;
// Entries of the argument vector beside the caller's paths: the program, the words of a code, the end marker.
constexpr std::size_t kSpareEntries = 10;

// Exit statuses of the appliance's tool.
constexpr int kExitCannotGrow = 27;  // the trial resize found no room
constexpr int kExitNoSpace = 28;     // defragmentation ran out of space
// A scrub that ran to its end and found errors it could not correct (3), or was cancelled (125), did its part.
constexpr std::array<int, 2> kScrubExitAccepted{3, 125};

struct Operation {
  int code;
  std::array<std::string_view, 5> words;  // empty ones end the list
  int leastPaths;
};

// The code that no row names creates a subvolume.
constexpr Operation kCreate{BTRFS_CMD_SUBVOL_CREATE, {"subvolume", "create"}, 1};
constexpr Operation kOperations[] = {
    {BTRFS_CMD_SUBVOL_DELETE, {"subvolume", "delete"}, 1},
    {BTRFS_CMD_SUBVOL_SHOW, {"subvolume", "show"}, 1},
    {BTRFS_CMD_SNAPSHOT, {"subvolume", "snapshot"}, 2},
    {BTRFS_CMD_RESIZE_MAX, {"filesystem", "resize", "max"}, 1},
    {BTRFS_CMD_RESIZE_QUERY, {"filesystem", "resize", "+?128M"}, 1},
    {BTRFS_CMD_SCRUB_START, {"scrub", "start", "-B", "-c3", "-n7"}, 1},
    {BTRFS_CMD_SCRUB_CANCEL, {"scrub", "cancel"}, 1},
    {BTRFS_CMD_DEFRAG, {"filesystem", "defragment", "-r", "-E"}, 1},
    {BTRFS_CMD_SNAPSHOT_READ_ONLY, {"subvolume", "snapshot", "-r"}, 2},
    {BTRFS_CMD_SUBVOL_SIZE, {"subvolume", "size"}, 1},
    {BTRFS_CMD_SCRUB_RESUME, {"scrub", "resume", "-B", "-c3", "-n7"}, 1},
    {BTRFS_CMD_SNAPSHOT_QUOTA, {"subvolume", "snapshot", "-u"}, 3},
};

const Operation& OperationOf(int code) {
  for (const Operation& operation : kOperations) {
    if (operation.code == code) return operation;
  }
  return kCreate;
}

enum class Verdict { kSucceeded, kCannotGrow, kNoSpace, kFailed };

Verdict Judge(int code, int exitStatus) {
  if (exitStatus == 0) return Verdict::kSucceeded;
  if (code == BTRFS_CMD_RESIZE_QUERY && exitStatus == kExitCannotGrow) return Verdict::kCannotGrow;
  const bool scrub = code == BTRFS_CMD_SCRUB_START || code == BTRFS_CMD_SCRUB_RESUME;
  if (scrub && std::ranges::find(kScrubExitAccepted, exitStatus) != kScrubExitAccepted.end()) {
    return Verdict::kSucceeded;
  }
  if (code == BTRFS_CMD_DEFRAG && exitStatus == kExitNoSpace) return Verdict::kNoSpace;
  return Verdict::kFailed;
}

std::vector<std::string> CommandOf(const Operation& operation, const OLIBCSzList& paths) {
  std::vector<std::string> argv;
  argv.reserve(static_cast<std::size_t>(paths.count) + kSpareEntries);
  argv.emplace_back(kBtrfsTool);
  for (const std::string_view word : operation.words) {
    if (!word.empty()) argv.emplace_back(word);
  }
  for (int i = 0; i < paths.count; ++i) argv.emplace_back(paths.items[i]);
  return argv;
}

// The first line without its line end, the rest read and dropped; nothing when the first line cannot be read.
std::optional<std::string> FirstLineOf(FILE* stream) {
  std::array<char, kLineRoom> line{};
  const bool read = std::fgets(line.data(), static_cast<int>(kLineMax + 1), stream) != nullptr || !std::ferror(stream);
  std::array<char, kLineRoom> rest;
  while (std::fread(rest.data(), 1, rest.size(), stream) > 0) {
  }
  if (!read) return std::nullopt;
  std::string first(line.data());
  if (!first.empty() && first.back() == '\n') first.pop_back();
  return first;
}

}  // namespace

int BtrfsCmdExec(int op, const OLIBCSzList* paths, std::string* firstLine) {
  const Operation& operation = OperationOf(op);
  if (!paths || paths->count < operation.leastPaths) return FAIL_SILENT(OLIBC_ERR_BAD_PARAMETER);
  if (!OLIBCFileExist(kBtrfsTool)) return -1;

  std::vector<std::string> argv;
  std::vector<char*> vector;
  std::string line;
  try {
    argv = CommandOf(operation, *paths);
    vector.reserve(argv.size() + 1);
    for (std::string& word : argv) vector.push_back(word.data());
    vector.push_back(nullptr);
    line = Join(argv, ' ');
  } catch (const std::bad_alloc&) {
    return FAIL("Failed to allocate an array for command parameters, errno: %m");
  }
  if (line.size() > kLineMax) line.resize(kLineMax);

  std::unique_ptr<FILE, ClosePipe> stream(OLIBCPopenv(kBtrfsTool, kPipeMode, vector.data()));
  if (!stream) {
    if (OLIBCErrGet() == OLIBC_ERR_OPEN) {
      LOG(LOG_WARNING, "Faild to open pipe, errno:[%d], cmd:[%s] " ERRSLOT_FMT, errno, line.c_str(), ERRSLOT);
    }
    return -1;
  }
  std::string first;
  if (auto read = FirstLineOf(stream.get())) {
    first = std::move(*read);
  } else {
    REPORT_WITH(OLIBC_ERR_REGISTRY, "Failed to read pipe %s " ERRSLOT_FMT, line.c_str(), ERRSLOT);
  }
  const int status = OLIBCPclose(stream.release());
  if (status < 0 || !WIFEXITED(status)) return FAIL_SILENT(OLIBC_ERR_REGISTRY);

  const int exitStatus = WEXITSTATUS(status);
  switch (Judge(operation.code, exitStatus)) {
    case Verdict::kSucceeded:
      if (firstLine) *firstLine = std::move(first);
      return 0;
    case Verdict::kCannotGrow:
      return -1;
    case Verdict::kNoSpace:
      return FAIL_SILENT(OLIBC_ERR_NO_SPACE_LEFT);
    case Verdict::kFailed:
      break;
  }
  LOG(LOG_DEBUG, "Failed to run\"%s\". Output=\"%s\". ret=\"%d\"", line.c_str(), first.c_str(), exitStatus);
  return FAIL_SILENT(OLIBC_ERR_REGISTRY);
}

int BtrfsCmdPathExec(int op, const char* first, const char* second, const char* third) {
  std::vector<std::string> paths;
  for (const char* path : {first, second, third}) {
    if (path) paths.emplace_back(path);
  }
  const Owned<OLIBCSzList> list = ListOf(paths);
  return BtrfsCmdExec(op, list.get(), nullptr);
}

}  // namespace orva::btrfs
