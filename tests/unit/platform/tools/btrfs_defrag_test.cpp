// The appliance's defragmentation pass, over folders of the sandbox with a stand-in for the kernel's defragmentation
// of a file; its progress file; and the helper run as the core runs it, on a folder that holds no btrfs.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <orva/platform/files.h>
#include <orva/platform/process.h>

#include "pass.h"
#include "progress.h"
#include "support/temp_dir.h"
#include "unit/util/test_helpers.h"

namespace orva::test {
namespace {

using defrag::End;

void MakeFile(const std::string& path) { std::ofstream(path) << "data"; }

std::string PathOfFd(int fd) { return std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd)).string(); }

// A pass whose defragmentation records the files it is given and answers what the test wants for each.
struct Recorder {
  std::vector<std::string> files;
  std::vector<std::string> reports;
  std::vector<uint64_t> counts;
  std::function<int(size_t call)> answer = [](size_t) { return 0; };
  std::function<bool()> stop = [] { return false; };

  defrag::Outcome Run(const defrag::Request& request) {
    return defrag::Run(request, {
                                    .defragment =
                                        [&](int fd) {
                                          files.push_back(PathOfFd(fd));
                                          return answer(files.size());
                                        },
                                    .counted = [&](uint64_t done) { counts.push_back(done); },
                                    .stopRequested = [&] { return stop(); },
                                    .report = [&](const std::string& line) { reports.push_back(line); },
                                });
  }
};

class DefragPass : public ::testing::Test {
 protected:
  // share: two files, one in a sub-folder, one in the black-listed folder, links to a file and a folder outside, a
  // FIFO, and a file system mounted inside.
  void SetUp() override {
    namespace fs = std::filesystem;
    fs::create_directories(Share() + "/sub");
    fs::create_directories(Share() + "/@HarborKeeper/deep");
    fs::create_directories(Outside());
    fs::create_directories(Share() + "/mounted");
    for (const char* name : {"a", "sub/b", "@HarborKeeper/deep/kept"}) MakeFile(Share() + "/" + name);
    MakeFile(Outside() + "/o");
    fs::create_symlink(Outside() + "/o", Share() + "/to-file");
    fs::create_symlink(Outside(), Share() + "/to-folder");
    ASSERT_EQ(::mkfifo((Share() + "/fifo").c_str(), 0600), 0);
    ASSERT_EQ(::mount("tmpfs", (Share() + "/mounted").c_str(), "tmpfs", 0, nullptr), 0);
    MakeFile(Share() + "/mounted/m");
  }
  void TearDown() override { ::umount((Share() + "/mounted").c_str()); }

  std::string Share() const { return top_.PathOf("share"); }
  std::string Outside() const { return top_.PathOf("outside"); }
  defrag::Request Whole() const { return {.path = Share(), .blackList = {Share() + "/@HarborKeeper"}}; }

  TempDir top_{"defrag"};
};

TEST_F(DefragPass, GoesOverEveryRegularFileOfTheFolderAndNothingElse) {
  Recorder recorder;
  auto request = Whole();
  request.blackList.push_back(Share() + "/not-there");
  const auto outcome = recorder.Run(request);

  EXPECT_EQ(outcome.end, End::kDone);
  EXPECT_EQ(outcome.files, 2u);
  EXPECT_EQ(outcome.failures, 0u);
  EXPECT_EQ(std::set<std::string>(recorder.files.begin(), recorder.files.end()),
            (std::set<std::string>{Share() + "/a", Share() + "/sub/b"}));
  EXPECT_EQ(recorder.counts, (std::vector<uint64_t>{1, 2}));
  EXPECT_TRUE(recorder.reports.empty());

  // Without a black list the folder is gone over too; a black-listed top leaves nothing to do.
  Recorder all;
  EXPECT_EQ(all.Run({.path = Share()}).files, 3u);
  Recorder none;
  EXPECT_EQ(none.Run({.path = Share(), .blackList = {Share()}}).files, 0u);
  EXPECT_TRUE(none.files.empty());
}

TEST_F(DefragPass, ARegularFileGivenIsDefragmentedAlone) {
  Recorder recorder;
  const auto outcome = recorder.Run({.path = Share() + "/sub/b"});
  EXPECT_EQ(outcome.end, End::kDone);
  EXPECT_EQ(recorder.files, (std::vector<std::string>{Share() + "/sub/b"}));
}

TEST_F(DefragPass, StopsAtOnceWhenTheFileSystemIsFull) {
  Recorder recorder;
  recorder.answer = [](size_t call) { return call == 1 ? ENOSPC : 0; };
  const auto outcome = recorder.Run({.path = Share()});
  EXPECT_EQ(outcome.end, End::kNoSpace);
  EXPECT_EQ(outcome.files, 1u);
  EXPECT_EQ(outcome.failures, 0u);
  EXPECT_EQ(recorder.files.size(), 1u);
  ASSERT_EQ(recorder.reports.size(), 1u);
  EXPECT_NE(recorder.reports[0].find("No space left on device"), std::string::npos);
}

TEST_F(DefragPass, AFileThatFailsIsReportedAndThePassGoesOn) {
  Recorder recorder;
  recorder.answer = [](size_t call) { return call == 1 ? EPERM : 0; };
  const auto outcome = recorder.Run(Whole());
  EXPECT_EQ(outcome.end, End::kDone);
  EXPECT_EQ(outcome.files, 2u);
  EXPECT_EQ(outcome.failures, 1u);
  ASSERT_EQ(recorder.reports.size(), 1u);
  EXPECT_EQ(recorder.reports[0], recorder.files[0] + ": Operation not permitted");
}

TEST_F(DefragPass, AStopEndsThePassAfterTheFileUnderWay) {
  Recorder recorder;
  recorder.stop = [&] { return !recorder.files.empty(); };
  const auto outcome = recorder.Run(Whole());
  EXPECT_EQ(outcome.end, End::kStopped);
  EXPECT_EQ(recorder.files.size(), 1u);
  EXPECT_TRUE(recorder.counts.empty());
}

TEST_F(DefragPass, APathThatIsNoFolderOrFileCannotStart) {
  for (const std::string& path : {Share() + "/missing", Share() + "/fifo"}) {
    SCOPED_TRACE(path);
    Recorder recorder;
    const auto outcome = recorder.Run({.path = path});
    EXPECT_EQ(outcome.end, End::kCannotStart);
    EXPECT_TRUE(recorder.files.empty());
    EXPECT_EQ(recorder.reports.size(), 1u);
  }
}

TEST(DefragArguments, TakeTheAppliancesOptions) {
  using Arguments = std::vector<std::string>;
  const auto request = defrag::ParseArguments({"-r", "-E", "-b", "/v/s/@a", "-b", "/v/s/@b", "/v/s"});
  ASSERT_TRUE(request);
  EXPECT_EQ(request->path, "/v/s");
  EXPECT_EQ(request->blackList, (Arguments{"/v/s/@a", "/v/s/@b"}));
  EXPECT_TRUE(defrag::ParseArguments({"-E", "/v/s", "-r"}));
  const Arguments refused[] = {
      {"-E", "/v/s"},                // only the recursive pass is the appliance's
      {"-r", "-E"},                  // no path
      {"-r", "-E", "/v/s", "/v/t"},  // one folder a run
      {"-r", "-E", "-b"},            // a black list without its folder
      {"-r", "-c", "/v/s"},          // stock options are not taken
      {"-r", "", "/v/s"},
  };
  for (const Arguments& arguments : refused) {
    SCOPED_TRACE(::testing::PrintToString(arguments));
    EXPECT_FALSE(defrag::ParseArguments(arguments));
  }
}

constexpr const char* kProgress = "/tmp/.btrfs_defrag.progress.test";

std::string ValueOf(const char* key) {
  char value[64] = {};
  return OLIBCFileGetKeyValue(kProgress, key, value, sizeof value, 0) == 1 ? value : "(none)";
}

class DefragProgress : public ::testing::Test {
 protected:
  void TearDown() override { ::unlink(kProgress); }
};

// A job defragments its shares one by one; each pass counts on from what the pass before it left.
TEST_F(DefragProgress, CountsOnFromTheFileAndSaysFinishedAtTheEnd) {
  ASSERT_EQ(OLIBCFileSetKeyValue(kProgress, "total_defragged_files", "5", nullptr), 1);
  ASSERT_EQ(OLIBCFileSetKeyValue(kProgress, "status", "finished", nullptr), 1);
  defrag::ProgressFile progress(kProgress);
  progress.Running();
  EXPECT_EQ(ValueOf("status"), "running");
  EXPECT_EQ(ValueOf("total_defragged_files"), "5");
  progress.Counted(2);  // within the second after the last write
  EXPECT_EQ(ValueOf("total_defragged_files"), "5");
  progress.Finished(3);
  EXPECT_EQ(ValueOf("total_defragged_files"), "8");
  EXPECT_EQ(ValueOf("status"), "finished");
  EXPECT_TRUE(progress.Written());

  ::unlink(kProgress);
  defrag::ProgressFile fresh(kProgress);
  fresh.Aborted(0);
  EXPECT_EQ(ValueOf("total_defragged_files"), "0");
  EXPECT_EQ(ValueOf("status"), "aborted");
}

// Whoever stops the pass removes the file: once SIGTERM has come nothing is written, and the helper ends by it.
TEST_F(DefragProgress, NothingIsWrittenAfterAStop) {
  const pid_t child = Spawn([] {
    defrag::ProgressFile progress(kProgress);
    defrag::CatchStop();
    progress.Running();
    ::raise(SIGTERM);
    if (defrag::StopSignal() != SIGTERM) return 1;
    ::unlink(kProgress);
    progress.Finished(1);
    defrag::EndByStop();
  });
  const int status = Reap(child);
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
  EXPECT_FALSE(std::filesystem::exists(kProgress));
}

// Where the adapter table sends it, on a folder of the sandbox, which holds no btrfs: it refuses before writing.
TEST(DefragHelper, RunsForTheAppliancesCommandLineAndRefusesAFolderOutsideBtrfs) {
  std::filesystem::create_directories(ORVA_LIBEXECDIR);
  std::filesystem::copy_file(BTRFS_DEFRAG_BUILD, ORVA_LIBEXECDIR "/btrfs-defrag",
                             std::filesystem::copy_options::overwrite_existing);
  const TempDir share("defrag-share");
  MakeFile(share.PathOf("a"));
  constexpr int kFailed = 1;
  EXPECT_EQ(OLIBCExecl("/sbin/btrfs", 0, "filesystem", "defragment", "-r", "-E", "-b", share.PathOf("@x").c_str(),
                       share.Path().c_str(), nullptr),
            kFailed);
  EXPECT_EQ(OLIBCExecl("/sbin/btrfs", 0, "filesystem", "defragment", "-E", share.Path().c_str(), nullptr), kFailed);
  for (const auto& entry : std::filesystem::directory_iterator("/tmp")) {
    EXPECT_EQ(entry.path().filename().string().rfind(".btrfs_defrag", 0), std::string::npos) << entry.path();
  }
}

}  // namespace
}  // namespace orva::test
