// The sandbox that every unit test stands on: each test here fails when run outside it.
#include "support/sandbox.h"

#include <dirent.h>
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/sem.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <syslog.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/file.h"
#include "base/owned.h"
#include "base/text.h"
#include "support/scripted_tool.h"
#include "support/syslog_capture.h"

namespace orva::test {
namespace {

using testing::AllOf;
using testing::AnyOf;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::IsSupersetOf;
using testing::Not;
using testing::StartsWith;

struct CloseDirectory {
  void operator()(DIR* directory) const { ::closedir(directory); }
};

// The names in a directory; a relative path is taken from the directory descriptor, so HostRoot() reads the host's.
std::vector<std::string> EntriesAt(int directory, const std::string& path) {
  // A directory that cannot be opened gives the same empty list as an empty one, so an expectation
  // of no names proves little unless another path is seen to give some.
  std::vector<std::string> names;
  const int fd = ::openat(directory, path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return names;
  std::unique_ptr<DIR, CloseDirectory> listing(::fdopendir(fd));
  if (!listing) return names;
  while (const dirent* entry = ::readdir(listing.get())) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  return names;
}

// Answers nullopt when the file cannot be opened. ReadFile takes a path, so it gets
// /proc/self/fd/N, which leads to the file opened here; fd must stay open until ReadFile returns.
std::optional<std::string> ReadAt(int directory, const std::string& path) {
  Fd fd(::openat(directory, path.c_str(), O_RDONLY | O_CLOEXEC));
  return fd ? ReadFile(Format("/proc/self/fd/%d", fd.Get())) : std::nullopt;
}

// Runs a program and answers its exit status, or -1 when it did not exit.
int RunProgram(const std::vector<std::string>& command) {
  const pid_t child = ::fork();
  if (child == 0) {
    std::vector<char*> argv;
    for (const auto& argument : command) argv.push_back(const_cast<char*>(argument.c_str()));
    // execv stops at the null pointer and searches no PATH, so command[0] must be a path. A
    // program that cannot be started answers 127, not -1.
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  // The failed fork is tested first because waitpid(-1) would wait for any child. One killed by a
  // signal also answers -1, as WIFEXITED is false for it.
  if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

TEST(Sandbox, IsRootInNamespacesOfItsOwnWithRealSemaphores) {
  EXPECT_EQ(::getuid(), 0u);
  EXPECT_EQ(::geteuid(), 0u);
  for (const char* kind : {"user", "mnt", "ipc"}) {
    struct stat host, own;
    // Processes in the same namespace see the same inode number behind its file, so a differing
    // st_ino shows that this process has left the host's.
    ASSERT_EQ(::fstat(HostNamespace(kind), &host), 0) << kind;
    ASSERT_EQ(::stat(Format("/proc/self/ns/%s", kind).c_str(), &own), 0) << kind;
    EXPECT_NE(host.st_ino, own.st_ino) << kind;
  }

  // A fresh IPC namespace lists no set but the one made here, whatever the host holds.
  const key_t key = 0x0A5E0001;
  const int set = ::semget(key, 1, IPC_CREAT | IPC_EXCL | 0600);
  ASSERT_GE(set, 0) << std::strerror(errno);
  sembuf up{0, 1, 0};
  // Linux starts a new semaphore at 0, so adding 1 must read back as 1.
  EXPECT_EQ(::semop(set, &up, 1), 0);
  EXPECT_EQ(::semctl(set, 0, GETVAL), 1);
  std::vector<std::string> keys;
  for (const auto& line : Split(ReadFile("/proc/sysvipc/sem").value_or(""), '\n')) {
    const auto fields = Fields(line);
    // The heading row starts with "key"; each row below it starts with the set's key in decimal,
    // hence to_string in the comparison.
    if (!fields.empty() && fields[0] != "key") keys.push_back(fields[0]);
  }
  EXPECT_THAT(keys, ElementsAre(std::to_string(key)));
  EXPECT_EQ(::semctl(set, 0, IPC_RMID), 0);
}

TEST(Sandbox, ShowsNoBlockDeviceOfTheHost) {
  // No leading slash here, because openat ignores its descriptor for an absolute path: "sys/block"
  // can be the host's, "/sys/block" is the sandbox's.
  for (const std::string listing : {"sys/block", "sys/class/block", "sys/dev/block"}) {
    EXPECT_THAT(EntriesAt(AT_FDCWD, "/" + listing), IsEmpty()) << listing;
    EXPECT_THAT(EntriesAt(HostRoot(), listing), Not(IsEmpty())) << "the host's " << listing;
  }
  for (const std::string listing : {"proc/partitions", "proc/diskstats"}) {
    // The file must be there and empty: a missing one gives nullopt, which is not equal to the
    // empty string.
    EXPECT_EQ(ReadFile("/" + listing), "") << listing;
    EXPECT_NE(ReadAt(HostRoot(), listing).value_or(""), "") << "the host's " << listing;
  }

  std::vector<std::string> blockNodes;
  for (const auto& entry : std::filesystem::recursive_directory_iterator("/dev")) {
    if (entry.is_block_file()) blockNodes.push_back(entry.path());
  }
  EXPECT_THAT(blockNodes, IsEmpty());
  for (const char* device : {"null", "zero", "full", "random", "urandom", "tty"}) {
    EXPECT_TRUE(std::filesystem::is_character_file(Format("/dev/%s", device))) << device;
  }
  EXPECT_EQ(ReadFile("/dev/null"), "");
}

TEST(Sandbox, LeavesTheHostsKernelAlone) {
  // Every mount through which the host's kernel could be tuned is read-only; only the emptied block listings are not.
  const std::set<std::string> listings = {"/sys/block", "/sys/class/block", "/sys/dev/block"};
  const auto guarded = [](const std::string& point) {
    return point == "/sys" || orva::StartsWith(point, "/sys/") || point == "/proc/sys" ||
           orva::StartsWith(point, "/proc/sys/") || point == "/proc/sysrq-trigger";
  };
  std::vector<std::string> seen, writable;
  for (const auto& line : Split(ReadFile("/proc/self/mountinfo").value_or(""), '\n')) {
    const auto fields = Fields(line);
    if (fields.size() < 6 || !guarded(fields[4]) || listings.count(fields[4])) continue;
    seen.push_back(fields[4]);
    // Field 4 of mountinfo is the mount point and field 5 its own options, led by ro or rw. The
    // line "36 35 0:20 / /sys ro,nosuid" gives "/sys" and "ro,nosuid", so it does not count as
    // writable.
    if (!orva::StartsWith(fields[5], "ro")) writable.push_back(fields[4]);
  }
  // If mountinfo could not be read, writable would be empty too; this keeps the test from passing
  // on nothing.
  EXPECT_THAT(seen, IsSupersetOf({"/sys", "/proc/sys"}));
  EXPECT_THAT(writable, IsEmpty());
}

TEST(Sandbox, KeepsEveryWriteInside) {
  // Must stop the test outside the sandbox: the loop below replaces /etc/fstab.
  ASSERT_TRUE(InsideSandbox());
  const std::string paths[] = {"/etc/fstab",
                               "/etc.defaults/sandbox_test",
                               "/usr/orva/etc/sandbox_test",
                               "/usr/sbin/sandbox_test",
                               "/var/log/sandbox_test",
                               "/run/lock/sandbox_test",
                               "/tmp/sandbox_test",
                               std::filesystem::current_path() / "sandbox_test.written"};
  for (const std::string& path : paths) {
    // Kept as an optional, so a file the host lacks must still be missing afterwards, not just
    // empty. Dropping the slash makes the path relative to HostRoot().
    const auto hostBefore = ReadAt(HostRoot(), path.substr(1));
    const std::string content = "written inside the sandbox to " + path + "\n";
    ASSERT_TRUE(ReplaceFile(path, content)) << path << ": " << std::strerror(errno);
    EXPECT_EQ(ReadFile(path), content) << path;
    EXPECT_EQ(ReadAt(HostRoot(), path.substr(1)), hostBefore) << path;
  }
  EXPECT_EQ(::openat(HostRoot(), "etc/fstab", O_WRONLY | O_CLOEXEC), -1);
  EXPECT_THAT(errno, AnyOf(EROFS, EACCES));  // an ordinary user is refused before the mount's read-only flag is seen
}

TEST(SyslogCapture, SeesTheProcessAndTheChildrenItForks) {
  ClearSyslog();
  syslog(LOG_ERR, "from the test process");
  const pid_t child = ::fork();
  if (child == 0) {
    syslog(LOG_WARNING, "from a forked child");
    ::_exit(0);
  }
  int status = 0;
  // Once the child has been waited for, its line is logged and comes second.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // The number is facility times 8 plus severity. The default facility, user, is 1, so LOG_ERR (3)
  // gives 11 and LOG_WARNING (4) gives 12.
  EXPECT_THAT(SyslogLines(), ElementsAre(AllOf(StartsWith("<11>"), HasSubstr(": from the test process")),
                                         AllOf(StartsWith("<12>"), HasSubstr(": from a forked child"))));
  ClearSyslog();
  EXPECT_THAT(SyslogLines(), IsEmpty());
}

// What a path holds: its kind, mode and content, or a link's target.
struct Look {
  bool exists = false;
  mode_t mode = 0;
  std::string content;
  bool operator==(const Look&) const = default;
};

Look LookAt(const std::string& path) {
  struct stat status;
  // lstat describes a link itself. With stat, a link replaced by a copy of its target would look
  // unchanged.
  if (::lstat(path.c_str(), &status) != 0) return {};
  if (S_ISLNK(status.st_mode)) return {true, status.st_mode, std::filesystem::read_symlink(path)};
  return {true, status.st_mode, ReadFile(path).value_or("")};
}

TEST(ScriptTool, RunsAtTheToolsPathAndPutsBackWhatWasThere) {
  ASSERT_TRUE(InsideSandbox());
  enum class Before { kNothing, kFile, kLink };
  const std::string linkTarget = "/usr/bin/true";
  // Writing through the link would change this target, and LookAt(path) would miss it, since it
  // records only where the link points.
  const auto targetBefore = ReadFile(linkTarget);
  const std::pair<const char*, Before> cases[] = {{"/usr/sbin/orva-absent-tool", Before::kNothing},
                                                  {"/sbin/orva-file-tool", Before::kFile},
                                                  {"/usr/bin/orva-link-tool", Before::kLink}};
  for (const auto& [path, before] : cases) {
    SCOPED_TRACE(path);
    if (before == Before::kFile) {
      ASSERT_TRUE(ReplaceFile(path, "#!/bin/sh\nexit 7\n", 0750));
    } else if (before == Before::kLink) {
      ASSERT_EQ(::symlink(linkTarget.c_str(), path), 0);
    }
    const Look original = LookAt(path);
    {
      // The tool lives until the inner scope closes, and only then is the path compared with
      // original. Its exit status 3 differs from the planted file's 7.
      const auto tool = ScriptTool(path, R"(echo "$@" >/tmp/tool.args; exit 3)");
      EXPECT_EQ(RunProgram({path, "--detail", "/dev/md9"}), 3);
      EXPECT_EQ(ReadFile("/tmp/tool.args"), "--detail /dev/md9\n");
    }
    EXPECT_EQ(LookAt(path), original);
  }
  EXPECT_EQ(ReadFile(linkTarget), targetBefore);
}

}  // namespace
}  // namespace orva::test
