// The helpers that both libraries stand on: bounded text, big-endian fields, owners, list walking, whole files,
// positioned transfers, system calls through signals.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include <orva/platform/containers.h>
#include <orva/platform/errors.h>

#include "base/big_endian.h"
#include "base/file.h"
#include "base/list.h"
#include "base/owned.h"
#include "base/syscall.h"
#include "base/text.h"
#include "base/umask_scope.h"
#include "support/temp_dir.h"

namespace {

using orva::test::TempDir;
using testing::ElementsAre;

// The field has four bytes, so three characters and the NUL fit exactly, while "abcd" would need
// five. A refused copy must write nothing, which is why the field still reads "abc" after the
// second call.
TEST(Text, CopyTextFitsWithItsNulOrLeavesTheFieldAlone) {
  char field[4] = "old";
  EXPECT_TRUE(orva::CopyText(field, "abc"));
  EXPECT_STREQ(field, "abc");
  EXPECT_FALSE(orva::CopyText(field, "abcd"));  // no room for the NUL
  EXPECT_STREQ(field, "abc");
  // This form takes the size by hand, and a null destination is answered with false.
  EXPECT_FALSE(orva::CopyText(nullptr, 4, "a"));
}

TEST(Text, CopyOutFillsTheCallersBufferOrFailsWithNoSpaceLeft) {
  char buffer[4] = "old";
  // The error slot is emptied first, so that finding it empty after the good copy shows that
  // success leaves it alone.
  OLIBCErrSetEx(OLIBC_ERR_NONE, "", 0);
  EXPECT_EQ(orva::CopyOut(buffer, sizeof buffer, "abc"), 0);
  EXPECT_STREQ(buffer, "abc");
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_NONE);
  // Size 0 has no room even for the NUL. Size 3 would hold the three letters of "xyz" but not the
  // NUL behind them, so both must fail, although the real buffer has four bytes.
  for (const std::size_t size : {std::size_t{0}, std::size_t{3}}) {
    EXPECT_EQ(orva::CopyOut(buffer, size, "xyz"), -1) << size;
    EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_NO_SPACE_LEFT);
    EXPECT_STREQ(buffer, "abc") << "the buffer is left as it was";
  }
}

TEST(Text, TrimSplitFieldsAndNumbers) {
  EXPECT_EQ(orva::Trim(" \t a b \t"), "a b");
  EXPECT_EQ(orva::TrimLine(" a\r\n"), "a");
  EXPECT_EQ(orva::Trim(" \t "), "");
  // Split keeps empty pieces: three commas make four pieces, the last one empty. Fields, next,
  // treats a run of blanks, tabs or newlines as one gap and gives no empty words.
  EXPECT_THAT(orva::Split("a,,b,", ','), ElementsAre("a", "", "b", ""));
  EXPECT_THAT(orva::Fields("  md2 : active\traid5\n"), ElementsAre("md2", ":", "active", "raid5"));
  // Join writes its separator around an empty word too, hence the two spaces in the result.
  EXPECT_EQ(orva::Join({"md2", "", "md3"}, ' '), "md2  md3");
  EXPECT_EQ(orva::Join({}, ' '), "");
  EXPECT_EQ(orva::Format("%s-%03d", "x", 7), "x-007");
  EXPECT_EQ(orva::ParseInt("-42"), -42);
  // The whole text has to be the number: a blank on either side, a trailing letter or a hex prefix
  // is refused, not skipped. The last entry has twenty nines, more than 64 bits can hold, and must
  // give no value instead of a clamped one.
  for (const char* bad : {"", " 1", "1 ", "1x", "0x10", "99999999999999999999"}) {
    EXPECT_FALSE(orva::ParseInt(bad).has_value()) << bad;
  }
  // strtoul and its relatives accept a minus sign and wrap the value round, so the sign needs a
  // refusal of its own.
  EXPECT_FALSE(orva::ParseUnsigned("-1").has_value());
}

TEST(Text, StartsWithAndEndsWithCompareOnlyTheirEnd) {
  struct Case {
    const char* text;
    const char* piece;
    bool starts;
    bool ends;
  };
  // In the third row the text is shorter than the piece, so EndsWith has to compare lengths before
  // it steps back from the end. An empty piece matches at both ends.
  const Case cases[] = {
      {"lv1_cache_id", "lv1", true, false},
      {"lv1_cache_id", "_cache_id", false, true},
      {"id", "_cache_id", false, false},
      {"abc", "abc", true, true},
      {"abc", "", true, true},
      {"", "a", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(orva::StartsWith(c.text, c.piece), c.starts) << c.text << " " << c.piece;
    EXPECT_EQ(orva::EndsWith(c.text, c.piece), c.ends) << c.text << " " << c.piece;
  }
}

TEST(BigEndian, FieldsRoundTripMostSignificantByteFirst) {
  uint8_t bytes[8] = {};
  // Only the first four bytes are written by the 32-bit form; the type argument sets the width,
  // not the size of the buffer.
  orva::WriteBigEndian<uint32_t>(bytes, 0x12345678U);
  EXPECT_THAT(std::vector<uint8_t>(bytes, bytes + 4), ElementsAre(0x12, 0x34, 0x56, 0x78));
  EXPECT_EQ(orva::ReadBigEndian<uint32_t>(bytes), 0x12345678U);
  orva::WriteBigEndian<uint64_t>(bytes, 0x0102030405060708ULL);
  EXPECT_EQ(bytes[0], 0x01);
  EXPECT_EQ(bytes[7], 0x08);
  EXPECT_EQ(orva::ReadBigEndian<uint64_t>(bytes), 0x0102030405060708ULL);
  // The low byte 0xEF has its top bit set. A reader that widened it as a signed byte would get
  // 0xFFEF and spoil the upper half when joining the two.
  orva::WriteBigEndian<uint16_t>(bytes, 0xBEEF);
  EXPECT_EQ(orva::ReadBigEndian<uint16_t>(bytes), 0xBEEF);
}

// Each and CountOf get no more than the head of a list, so they reach the next node through the
// member pNext. Its name is part of what they need from a node type.
struct Node {
  int value;
  Node* pNext;
};

TEST(List, EachWalksAListWhoseNodesTheBodyFrees) {
  // The nodes are built from the last to the first, as each needs the address of its follower.
  auto* third = new Node{3, nullptr};
  auto* second = new Node{2, third};
  auto* first = new Node{1, second};
  std::vector<int> seen;
  for (auto& node : orva::Each(first)) {
    seen.push_back(node.value);
    delete &node;  // the walk has read the next node already
  }
  EXPECT_THAT(seen, ElementsAre(1, 2, 3));
  // A null head is an empty list. The node type has to be spelled out here because nullptr does
  // not carry it.
  EXPECT_EQ(orva::CountOf<Node>(nullptr), 0U);
}

// A C function that hands out a record through an out-parameter.
int MakeList(OLIBCSzList** list) {
  *list = OLIBCSzListAlloc(1);
  // The push gets the address of the pointer, so the caller's variable follows if the list is
  // moved. The test below takes an answer of at least 1 as success.
  return OLIBCSzListPush(list, "entry");
}

TEST(Owned, OutHandsTheResultToItsOwnerAndEmptiesItFirst) {
  // The owner starts out with a list on purpose. MakeList overwrites the pointer without looking
  // at it, so Out has to release the old list first or it would leak.
  orva::Owned<OLIBCSzList> list(OLIBCSzListAlloc(1));
  ASSERT_GE(MakeList(orva::Out(list)), 1);
  ASSERT_TRUE(list);
  EXPECT_STREQ(OLIBCSzListGet(list.get(), 0), "entry");
  EXPECT_EQ(list->count, 1);
}

TEST(UmaskScope, SetsTheMaskForTheScopeAndPutsTheOneBeforeBack) {
  // umask returns the mask it replaces, and there is no other call to ask for it; so each check
  // here sets a mask in order to read the one before.
  const mode_t before = umask(077);
  {
    const orva::UmaskScope mask(orva::kWriteMask);
    // Setting the same mask again reads it without changing what the scope has set up.
    EXPECT_EQ(umask(orva::kWriteMask), orva::kWriteMask);
  }
  // The scope has ended, so 077 must be in force again. The call also gives the process back the
  // mask it had when the test began.
  EXPECT_EQ(umask(before), 077);
}

TEST(File, ReplaceFileWritesWholeWithTheModeAndNeverThroughALink) {
  const TempDir directory("base");
  const std::string path = directory.PathOf("state");
  const std::string victim = directory.PathOf("victim");
  ASSERT_TRUE(orva::ReplaceFile(victim, "untouched\n"));
  // The link sits at the temporary name that ReplaceFile uses next to its target. Opening that
  // name without clearing it first would write "one" into the victim.
  ASSERT_EQ(symlink(victim.c_str(), (path + ".tmp").c_str()), 0);

  ASSERT_TRUE(orva::ReplaceFile(path, "one\n", 0600));
  EXPECT_EQ(orva::ReadFile(path), "one\n");
  EXPECT_EQ(orva::ReadFile(victim), "untouched\n");
  EXPECT_FALSE(orva::Exists(path + ".tmp", false));
  struct stat status;
  ASSERT_EQ(stat(path.c_str(), &status), 0);
  // The mask 07777 cuts off the file type bits of st_mode and leaves the permissions with the
  // set-id and sticky bits.
  EXPECT_EQ(status.st_mode & 07777, 0600U);

  // When the temporary name cannot be used (a non-empty directory there), the old content stays.
  ASSERT_EQ(mkdir((path + ".tmp").c_str(), 0755), 0);
  // The inner directory matters: an empty one could be removed with a plain rmdir, and the
  // temporary name would be free again.
  ASSERT_EQ(mkdir((path + ".tmp/full").c_str(), 0755), 0);
  EXPECT_FALSE(orva::ReplaceFile(path, "two\n"));
  EXPECT_EQ(orva::ReadFile(path), "one\n");
}

TEST(File, ReplaceFileAtTellsTheStepThatFailed) {
  const TempDir directory("base");
  const std::string path = directory.PathOf("state");
  // The parent directory does not exist, so the temporary file cannot even be created.
  EXPECT_EQ(orva::ReplaceFileAt(directory.PathOf("missing/state"), "x"), orva::ReplaceStep::kOpen);

  // A write beyond the file-size limit fails (the signal it raises is ignored), the rename onto a non-empty directory.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // By default SIGXFSZ ends the process. With the signal ignored, the write returns an error
    // that ReplaceFileAt can report.
    signal(SIGXFSZ, SIG_IGN);
    // The limit is set in a child because it holds for the whole process, and a lowered hard limit
    // cannot be raised again without privilege. The text has 16 bytes and the limit lets 4
    // through.
    const rlimit small{4, 4};
    setrlimit(RLIMIT_FSIZE, &small);
    // _exit leaves at once, without unwinding the test or running the exit handlers inherited from
    // the parent. The verdict travels in the exit code, and it includes that the half-written
    // temporary file is gone.
    _exit(orva::ReplaceFileAt(path, "longer than four") == orva::ReplaceStep::kWrite && !orva::Exists(path + ".tmp")
              ? 0
              : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  // Now the target itself is a non-empty directory: the temporary file can be written, but not
  // renamed over it.
  ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
  ASSERT_EQ(mkdir((path + "/full").c_str(), 0755), 0);
  EXPECT_EQ(orva::ReplaceFileAt(path, "x"), orva::ReplaceStep::kRename);
  EXPECT_FALSE(orva::Exists(path + ".tmp"));
  EXPECT_EQ(orva::ReplaceFileAt(directory.PathOf("other"), "x"), orva::ReplaceStep::kDone);
}

TEST(File, ReadAtAndWriteAtMoveTheWholeSpanOrTellWhereTheyStopped) {
  const TempDir directory("base");
  const std::string path = directory.PathOf("disk");
  ASSERT_TRUE(orva::ReplaceFile(path, "0123456789"));
  const orva::Fd fd(open(path.c_str(), O_RDWR | O_CLOEXEC));
  ASSERT_TRUE(fd);
  // The arguments are the bytes, their count and the offset: the file becomes 0123ab6789, and six
  // bytes from offset 2 are then 23ab67.
  EXPECT_EQ(orva::WriteAt(fd.Get(), "ab", 2, 4), 2U);
  char bytes[8] = {};
  EXPECT_EQ(orva::ReadAt(fd.Get(), bytes, 6, 2), 6U);
  EXPECT_EQ(std::string(bytes, 6), "23ab67");
  // A stale errno is planted because a short count alone does not say why the read stopped. Eight
  // bytes from offset 7 find only 7, 8 and 9, so the count is 3 and errno must be reset to 0.
  errno = EIO;
  EXPECT_EQ(orva::ReadAt(fd.Get(), bytes, 8, 7), 3U);
  EXPECT_EQ(errno, 0) << "the end of the file is no failure";
  EXPECT_EQ(orva::ReadAt(-1, bytes, 8, 0), 0U);
  EXPECT_EQ(errno, EBADF);

  // The limit lets the first call move part of the span; the next one fails and the count tells how far it came.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);
    // Six bytes from offset 8 meet a limit of 12: four are moved, the next call at offset 12 fails
    // with EFBIG, and the answer is 4.
    const rlimit small{12, 12};
    setrlimit(RLIMIT_FSIZE, &small);
    _exit(orva::WriteAt(fd.Get(), "abcdef", 6, 8) == 4 && errno == EFBIG ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // The child wrote to the same file, so the parent sees its four bytes: "ab" replaced "89" and
  // "cd" was added behind.
  EXPECT_EQ(orva::ReadFile(path), "0123ab67abcd");
}

TEST(File, ReadStreamReadsToTheEndOrTellsTheReadError) {
  const TempDir directory("stream");
  const std::string path = directory.PathOf("text");
  const std::string content = std::string(20000, 'x') + "end\n";  // more than one read
  ASSERT_TRUE(orva::ReplaceFile(path, content));
  const orva::Stream file(std::fopen(path.c_str(), "r"));
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(orva::ReadStream(file.get()), content);

  // A directory opens as a stream, but every read of it fails.
  const orva::Stream folder(std::fopen(directory.Path().c_str(), "r"));
  ASSERT_NE(folder, nullptr);
  // errno is cleared so that EISDIR can only come from the read. The missing value keeps a failed
  // read apart from an empty file.
  errno = 0;
  EXPECT_EQ(orva::ReadStream(folder.get()), std::nullopt);
  EXPECT_EQ(errno, EISDIR);
}

TEST(File, ReadOwnFileRefusesWhatIsNotAPlainFileOfOurs) {
  const TempDir directory("base");
  const std::string own = directory.PathOf("own"), link = directory.PathOf("link");
  ASSERT_TRUE(orva::ReplaceFile(own, "mine\n"));
  // The link leads to a file that would be accepted under its own name, so the refusal is about
  // the link itself. errno separates a refusal, EPERM, from an absent file, ENOENT.
  ASSERT_EQ(symlink(own.c_str(), link.c_str()), 0);
  EXPECT_EQ(orva::ReadOwnFile(own), "mine\n");
  EXPECT_FALSE(orva::ReadOwnFile(link).has_value());
  EXPECT_EQ(errno, EPERM);
  EXPECT_FALSE(orva::ReadOwnFile(directory.PathOf("absent")).has_value());
  EXPECT_EQ(errno, ENOENT);
}

TEST(File, MakeDirectoryGivesTheExactModeAndRefusesALink) {
  const TempDir directory("base");
  // Under this mask a plain mkdir with 01777 would give only 01700, so MakeDirectory has to set
  // the mode apart from the creation.
  const mode_t umaskBefore = umask(077);
  const std::string made = directory.PathOf("made"), link = directory.PathOf("link");
  EXPECT_TRUE(orva::MakeDirectory(made, 01777));
  struct stat status;
  ASSERT_EQ(stat(made.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 01777U);

  ASSERT_EQ(chmod(made.c_str(), 0700), 0);
  EXPECT_TRUE(orva::MakeDirectory(made, 0755));  // an existing one is kept as it is...
  ASSERT_EQ(stat(made.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0700U);
  EXPECT_TRUE(orva::MakeDirectory(made, 0755, true));  // ...unless its mode is to be put right
  ASSERT_EQ(stat(made.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0755U);

  ASSERT_EQ(symlink(made.c_str(), link.c_str()), 0);
  // The link leads to a good directory and is still refused.
  EXPECT_FALSE(orva::MakeDirectory(link, 0755));
  // The mask belongs to the whole process, so it is put back for the tests that follow.
  umask(umaskBefore);
  EXPECT_EQ(orva::DirectoryOf("/run/space/x"), "/run/space");
  EXPECT_EQ(orva::DirectoryOf("/x"), "/");
  EXPECT_EQ(orva::DirectoryOf("x"), ".");
}

TEST(File, DevPathPutsTheDeviceFolderBeforeABareNameOnly) {
  EXPECT_EQ(orva::DevPath("sda"), "/dev/sda");
  EXPECT_EQ(orva::DevPath("/dev/sda"), "/dev/sda");
  // A slash in the middle does not make a full path; the name still gets the folder.
  EXPECT_EQ(orva::DevPath("vg1/lv1"), "/dev/vg1/lv1");
}

TEST(File, EntriesOfNamesEverythingButTheDotsSorted) {
  const TempDir directory("base");
  // The names are made out of order, so a sorted answer is not just the order of creation. The
  // comparison goes by bytes: the dot comes before the letters, and "sda" before the longer
  // "sda1".
  for (const char* name : {"sdb", ".hidden", "sda1", "sda"}) {
    ASSERT_TRUE(orva::ReplaceFile(directory.PathOf(name), "x"));
  }
  ASSERT_TRUE(orva::MakeDirectory(directory.PathOf("holders"), 0755));
  EXPECT_THAT(orva::EntriesOf(directory.Path()), ElementsAre(".hidden", "holders", "sda", "sda1", "sdb"));
  // A directory that is missing gives an empty list, the same answer as an empty directory.
  EXPECT_TRUE(orva::EntriesOf(directory.PathOf("missing")).empty());
}

TEST(Syscall, RetryOnInterruptRepeatsOnlyAnInterruptedCall) {
  struct Case {
    std::vector<int> errnos;  // one per call: 0 answers success, another answers -1 with that errno
    int answer;
    int lastErrno;
    std::size_t calls;
  };
  // In the last row the first EINTR is repeated, but EAGAIN ends the loop after two calls, and the
  // 0 behind it is not reached.
  const Case cases[] = {
      {{0}, 0, 0, 1},
      {{EINTR, EINTR, 0}, 0, 0, 3},
      {{EIO, 0}, -1, EIO, 1},
      {{EINTR, EAGAIN, 0}, -1, EAGAIN, 2},
  };
  for (const Case& c : cases) {
    std::size_t calls = 0;
    errno = 0;
    const int answer = orva::RetryOnInterrupt([&] {
      errno = c.errnos[calls++];
      return errno == 0 ? 0 : -1;
    });
    EXPECT_EQ(answer, c.answer);
    EXPECT_EQ(errno, c.lastErrno);
    EXPECT_EQ(calls, c.calls);
  }
}

// A real handler is needed although it does nothing: a signal set to SIG_IGN is discarded and
// would not interrupt waitpid.
void Ignore(int) {}

TEST(Syscall, WaitStatusWaitsThroughSignalsAndFailsForAStranger) {
  constexpr int kExitCode = 7;
  constexpr useconds_t kChildMicroseconds = 300000;
  constexpr suseconds_t kTickMicroseconds = 20000;
  struct sigaction interrupting{};  // no SA_RESTART: each tick interrupts waitpid
  interrupting.sa_handler = Ignore;
  struct sigaction before{};
  ASSERT_EQ(sigaction(SIGALRM, &interrupting, &before), 0);
  // A tick every 20 ms against a child that lives 300 ms interrupts the wait about fifteen times.
  // A child does not inherit interval timers, so its usleep is not cut short.
  const itimerval ticks{.it_interval = {0, kTickMicroseconds}, .it_value = {0, kTickMicroseconds}};
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    usleep(kChildMicroseconds);
    _exit(kExitCode);
  }
  ASSERT_EQ(setitimer(ITIMER_REAL, &ticks, nullptr), 0);
  const int status = orva::WaitStatus(pid);
  // A zero timer value disarms it. This has to come before the old handler is put back, since a
  // late SIGALRM with the default action would end the test process.
  const itimerval off{};
  setitimer(ITIMER_REAL, &off, nullptr);
  sigaction(SIGALRM, &before, nullptr);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), kExitCode);

  errno = 0;
  EXPECT_EQ(orva::WaitStatus(pid), -1);  // reaped already
  EXPECT_EQ(errno, ECHILD);
}

}  // namespace
