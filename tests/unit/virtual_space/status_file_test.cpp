// The layer status file: its line, its parser, its readers and writers, its lock and the queries over it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <orva/platform/errors.h>
#include <orva/storage/virtual_space.h>

#include "base/list.h"
#include "support/syslog_capture.h"
#include "unit/util/test_helpers.h"
#include "unit/virtual_space/fake_layers.h"
#include "virtual_space/status_line.h"

namespace orva::test {
namespace {

using StatusFile = FakeTable;
using Text = std::unique_ptr<char, decltype(&free)>;

// The holder process in the lock test takes this file with flock directly, so it competes with
// LayerConfLock without going through it.
constexpr const char* kLock = "/run/lock/vspace_layer.lock";

// Two spaces: a single-disk space whose UUID is its path, and an md space with a cache and an origin.
constexpr const char* kTwoLines =
    "/dev/sdb=\"SPACE:/dev/sdb,HA:/dev/drbd1,REFERENCE:/volumeUSB1\"\n"
    "uuid-md2=\"SPACE:/dev/md2,FCACHE:/dev/fc2,SNAPSHOT_ORG:/dev/so2,REFERENCE:/volume1\"\n";

// A missing key becomes a visible word, because a std::string must not be built from a null
// pointer.
std::string Get(const OLIBCSzHash* hash, const char* key) {
  const char* value = OLIBCSzHashGetValue(hash, key);
  return value ? value : "<absent>";
}

// The order in the line comes from the table and not from the hash. The keys are set in a mixed
// order, and still SPACE comes first, then the rows from the bottom up, then REFERENCE.
TEST_F(StatusFile, TheLineListsSpaceRowsInTableOrderAndReference) {
  // Setting a value may replace the hash pointer. The owner therefore lets go of it first and
  // takes back whatever pointer the calls have left.
  OLIBCSzHash* raw = hash_.release();
  OLIBCSzHashSetValue(&raw, "SNAPSHOT_ORG", "/dev/so2");
  OLIBCSzHashSetValue(&raw, "REFERENCE", "/volume1");
  OLIBCSzHashSetValue(&raw, "FCACHE", "/dev/fc2");
  // UUID is not written as a pair: the key of the line comes from the argument of the call.
  OLIBCSzHashSetValue(&raw, "UUID", "ignored");
  OLIBCSzHashSetValue(&raw, "SPACE", "/dev/md2");
  hash_.reset(raw);
  const std::string line = "uuid-md2=\"SPACE:/dev/md2,FCACHE:/dev/fc2,SNAPSHOT_ORG:/dev/so2,REFERENCE:/volume1\"\n";
  ASSERT_EQ(ORVAVSpaceLayerConfSet("uuid-md2", hash_.get()), 0);
  EXPECT_EQ(StatusText(), line);
  EXPECT_EQ(ReadFile(VSPACE_LAYER_ARCHIVE_FILE).value_or(""), line);

  // A key holding "/" is replaced in place; the other line stays.
  ASSERT_TRUE(ReplaceFile(VSPACE_LAYER_STATUS_FILE, kTwoLines));
  ASSERT_EQ(ORVAVSpaceLayerConfSet("/dev/sdb", Layers({"FCACHE"})), 0);
  EXPECT_EQ(StatusText(),
            "/dev/sdb=\"SPACE:/dev/md2,FCACHE:/dev/layer-FCACHE,REFERENCE:/volume1\"\n"
            "uuid-md2=\"SPACE:/dev/md2,FCACHE:/dev/fc2,SNAPSHOT_ORG:/dev/so2,REFERENCE:/volume1\"\n");

  {
    // The block closes the stream before the file is read, as buffered text would otherwise not
    // have reached it yet.
    const Stream stream(std::fopen("/tmp/layers.txt", "w"));
    ASSERT_TRUE(stream);
    // LayerConfWrite puts the pairs down without quotes, unlike ORVAVSpaceLayerConfSet, whose
    // lines carry them.
    ASSERT_EQ(LayerConfWrite(stream.get(), "k", hash_.get()), 0);
  }
  EXPECT_EQ(ReadFile("/tmp/layers.txt").value_or(""), "k=SPACE:/dev/md2,FCACHE:/dev/layer-FCACHE,REFERENCE:/volume1\n");
}

TEST_F(StatusFile, AValueThatWouldSplitTheEntryIsRefused) {
  // Each value breaks another border of the format: the comma starts a new pair, the quote ends
  // the entry, and the line break begins a line for another key.
  for (const char* value : {"lun,FCACHE:/dev/sda", "lun\"x", "lun\nuuid=\"SPACE:/dev/sda"}) {
    Reset();
    Layers({"FCACHE"});
    OLIBCSzHash* raw = hash_.release();
    OLIBCSzHashSetValue(&raw, "REFERENCE", value);
    hash_.reset(raw);
    // The code is cleared so that the one read afterwards must come from this conversion and not
    // from the value before.
    OLIBCErrSetEx(OLIBC_ERR_NONE, "", 0);
    EXPECT_EQ(Text(LayerConfEntryToStr(hash_.get()), &free), nullptr) << value;
    EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_BAD_PARAMETER) << value;
    EXPECT_EQ(ORVAVSpaceLayerConfSet("uuid-md2", hash_.get()), -1) << value;
    // A refused value must not even create the file, so the check comes before the file is
    // written.
    EXPECT_EQ(StatusText(), "<none>") << value;
  }
  EXPECT_EQ(Text(LayerConfEntryToStr(nullptr), &free), nullptr);
  // A hash without entries is no error for the writer, but it leaves no line and no file behind.
  EXPECT_EQ(ORVAVSpaceLayerConfSet("uuid-md2", Owned<OLIBCSzHash>(OLIBCSzHashAlloc(4)).get()), 0);
  EXPECT_EQ(StatusText(), "<none>");
}

TEST_F(StatusFile, OnlySpaceAndReferenceRemoveTheLine) {
  // No status file yet: nothing to remove and nothing to archive.
  ASSERT_EQ(ORVAVSpaceLayerConfSet("uuid-md2", Layers({})), 0);
  EXPECT_EQ(StatusText(), "<none>");
  EXPECT_FALSE(Exists(VSPACE_LAYER_ARCHIVE_FILE));

  // Layers with an empty list leaves only SPACE and REFERENCE in the hash. Such a record has no
  // layers, so writing it removes the line of that key and keeps the other one.
  ASSERT_TRUE(ReplaceFile(VSPACE_LAYER_STATUS_FILE, kTwoLines));
  ASSERT_EQ(ORVAVSpaceLayerConfSet("uuid-md2", Layers({})), 0);
  EXPECT_EQ(StatusText(), "/dev/sdb=\"SPACE:/dev/sdb,HA:/dev/drbd1,REFERENCE:/volumeUSB1\"\n");
  // A removal changes the file too, so the archive has to follow it.
  EXPECT_EQ(ReadFile(VSPACE_LAYER_ARCHIVE_FILE).value_or(""), StatusText());
  // A line that is already gone is no failure.
  ASSERT_EQ(ORVAVSpaceLayerConfSet("uuid-md2", Layers({})), 0);

  // With its UUID key the same hash is written, as a line without layers.
  OLIBCSzHash* raw = hash_.release();
  // The UUID entry alone changes the outcome: with it the same two pairs are written as a line and
  // not taken as a request to remove one.
  OLIBCSzHashSetValue(&raw, "UUID", "uuid-md2");
  hash_.reset(raw);
  ASSERT_EQ(ORVAVSpaceLayerConfSet("uuid-md2", hash_.get()), 0);
  EXPECT_NE(StatusText().find("uuid-md2=\"SPACE:/dev/md2,REFERENCE:/volume1\"\n"), std::string::npos);
}

// Parsing stops at the first bad piece but still returns 0 with what it has. SPACE, FCACHE and
// REFERENCE are kept, junk is logged, and HA behind it is not read although it is well formed.
TEST_F(StatusFile, ParseKeepsThePairsBeforeABadPiece) {
  VSpaceLayerEntry* list = nullptr;
  OLIBCSzHash* raw = hash_.release();
  ASSERT_EQ(LayerConfEntryParse("SPACE:/dev/md2,FCACHE:/dev/fc2,REFERENCE:/a:b,junk,HA:/dev/drbd1", &raw, &list), 0);
  hash_.reset(raw);
  EXPECT_EQ(Get(hash_.get(), "SPACE"), "/dev/md2");
  // Only the first colon separates key and value, so /a:b keeps its own colon.
  EXPECT_EQ(Get(hash_.get(), "REFERENCE"), "/a:b");
  EXPECT_EQ(Get(hash_.get(), "HA"), "<absent>");
  EXPECT_FALSE(LinesWith("bad entry [junk]").empty());
  std::vector<std::pair<uint32_t, std::string>> nodes;
  for (auto* node = list; node; node = node->pNext) nodes.emplace_back(node->type, node->szName);
  // The list keeps the order of the line. SPACE and REFERENCE are no table rows, and their type is
  // therefore -1 converted to unsigned.
  EXPECT_EQ(nodes, (std::vector<std::pair<uint32_t, std::string>>{{static_cast<uint32_t>(-1), "SPACE"},
                                                                  {VSPACE_FCACHE, "FCACHE"},
                                                                  {static_cast<uint32_t>(-1), "REFERENCE"}}));
  ORVAVSpaceLayerConfFree(&list);
  EXPECT_EQ(list, nullptr);

  OLIBCSzHash* none = nullptr;
  EXPECT_EQ(LayerConfEntryParse("SPACE:/dev/md2", &none, nullptr), -1);
  EXPECT_EQ(LayerConfEntryParse(nullptr, nullptr, nullptr), -1);
}

TEST_F(StatusFile, ALineIsReadByUUIDOrBySpaceDevice) {
  ASSERT_TRUE(ReplaceFile(VSPACE_LAYER_STATUS_FILE, kTwoLines));
  // The first member of the key is compared with the key of the line, which for the single-disk
  // space is a device path.
  const VSpaceLayerKey byUUID{"/dev/sdb", nullptr};
  OLIBCSzHash* raw = hash_.release();
  ASSERT_EQ(ORVAVSpaceLayerConfGet(VSPACE_LAYER_STATUS_FILE, &byUUID, &raw, nullptr), 0);
  hash_.reset(raw);
  EXPECT_EQ(Get(hash_.get(), "HA"), "/dev/drbd1");
  EXPECT_EQ(Get(hash_.get(), "UUID"), "");

  Reset();
  ASSERT_TRUE(ReplaceFile(VSPACE_LAYER_STATUS_FILE, kTwoLines));
  // With only the second member set, the line is found by its SPACE value. The key of the line is
  // then stored as UUID, so the caller learns it.
  const VSpaceLayerKey byPath{nullptr, "/dev/md2"};
  VSpaceLayerEntry* list = nullptr;
  raw = hash_.release();
  ASSERT_EQ(ORVAVSpaceLayerConfGet(VSPACE_LAYER_STATUS_FILE, &byPath, &raw, &list), 0);
  hash_.reset(raw);
  EXPECT_EQ(Get(hash_.get(), "SNAPSHOT_ORG"), "/dev/so2");
  EXPECT_EQ(Get(hash_.get(), "UUID"), "uuid-md2");
  // The four nodes are SPACE, FCACHE, SNAPSHOT_ORG and REFERENCE. The UUID is added to the hash
  // only and has no node.
  EXPECT_EQ(CountOf(list), 4U);
  ORVAVSpaceLayerConfFree(&list);

  struct Missing {
    std::string content;  // empty: no file
    VSpaceLayerKey key;
  };
  // A missing file, an unknown key and a malformed line all count as no such line. The path
  // /dev/md must not match /dev/md2, so a value is compared up to its end and not just as a
  // prefix.
  const std::vector<Missing> missing{
      {"", {nullptr, "/dev/md2"}},
      {kTwoLines, {"uuid-md9", nullptr}},
      {kTwoLines, {nullptr, "/dev/md9"}},
      {kTwoLines, {nullptr, "/dev/md"}},
      // no comma after the SPACE value, or no closing quote
      {"uuid-md2=\"SPACE:/dev/md2\"\n", {nullptr, "/dev/md2"}},
      {"uuid-md2=\"SPACE:/dev/md2,REFERENCE:/volume1\n", {nullptr, "/dev/md2"}},
      {"uuid-md2 SPACE:/dev/md2,REFERENCE:/volume1\n", {nullptr, "/dev/md2"}},
  };
  for (const auto& m : missing) {
    // The file of the case before is removed, because the first case needs it to be absent.
    unlink(VSPACE_LAYER_STATUS_FILE);
    if (!m.content.empty()) {
      ASSERT_TRUE(ReplaceFile(VSPACE_LAYER_STATUS_FILE, m.content));
    }
    EXPECT_EQ(ORVAVSpaceLayerConfGet(VSPACE_LAYER_STATUS_FILE, &m.key, nullptr, nullptr), -1) << m.content;
    EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_NO_KEY) << m.content;
  }
  // A key without either member cannot select a line. That is an error of the caller and is
  // reported differently from a line that is not found.
  const VSpaceLayerKey empty{nullptr, nullptr};
  EXPECT_EQ(ORVAVSpaceLayerConfGet(VSPACE_LAYER_STATUS_FILE, &empty, nullptr, nullptr), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_BAD_PARAMETER);
}

TEST_F(StatusFile, DeleteRemovesOneLineOrTheWholeFile) {
  // Without a status file there is nothing to remove, and this counts as success.
  EXPECT_EQ(LayerConfDelete("uuid-md2", 1), 0);
  ASSERT_TRUE(ReplaceFile(VSPACE_LAYER_STATUS_FILE, kTwoLines));
  EXPECT_EQ(LayerConfDelete("/dev/sdb", 1), 0);
  EXPECT_EQ(StatusText(), "uuid-md2=\"SPACE:/dev/md2,FCACHE:/dev/fc2,SNAPSHOT_ORG:/dev/so2,REFERENCE:/volume1\"\n");
  EXPECT_EQ(ReadFile(VSPACE_LAYER_ARCHIVE_FILE).value_or(""), StatusText());
  // A space without a line is nothing to do.
  EXPECT_EQ(LayerConfDelete("/dev/sdb", 0), 0);
  EXPECT_EQ(LayerConfDelete(nullptr, 0), 0);
  EXPECT_FALSE(Exists(VSPACE_LAYER_STATUS_FILE));

  // With the whole file gone its archive goes too: an old copy would bring the removed layers back.
  ASSERT_TRUE(ReplaceFile(VSPACE_LAYER_STATUS_FILE, kTwoLines));
  // This is the archive written when the single line was removed. It survived the deletion of the
  // whole file with 0 as the second argument, and only the call with 1 takes it away.
  ASSERT_TRUE(Exists(VSPACE_LAYER_ARCHIVE_FILE));
  EXPECT_EQ(LayerConfDelete(nullptr, 1), 0);
  EXPECT_FALSE(Exists(VSPACE_LAYER_STATUS_FILE));
  EXPECT_FALSE(Exists(VSPACE_LAYER_ARCHIVE_FILE));
}

TEST_F(StatusFile, TheArchiveFollowsEveryWriteAndOnlyWrites) {
  ASSERT_TRUE(ReplaceFile(VSPACE_LAYER_STATUS_FILE, kTwoLines));
  FILE* lock = nullptr;
  // Opening also takes the lock and hands it out through the first argument, so the file and the
  // lock have to be given back together with LayerConfClose.
  FILE* file = LayerConfOpen(&lock, "r");
  ASSERT_NE(file, nullptr);
  LayerConfClose(file, &lock);
  EXPECT_EQ(lock, nullptr);
  EXPECT_FALSE(Exists(VSPACE_LAYER_ARCHIVE_FILE));

  // For a file opened to append, the copy is made when it is closed, after the new line has been
  // written.
  file = LayerConfOpen(&lock, "a");
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(LayerConfWrite(file, "uuid-md3", Layers({"HA"})), 0);
  LayerConfClose(file, &lock);
  EXPECT_EQ(ReadFile(VSPACE_LAYER_ARCHIVE_FILE).value_or(""), StatusText());
  EXPECT_NE(StatusText().find("uuid-md3=SPACE:"), std::string::npos);

  // No place for the copy: the line is written, the write is still a failure.
  unlink(VSPACE_LAYER_ARCHIVE_FILE);
  // The directory can be removed only when it is empty, which is why the archive was deleted
  // before.
  ASSERT_EQ(rmdir("/etc/space"), 0);
  ClearSyslog();
  // A return of -1 does not mean that nothing was written: the status file already has the new
  // line and only the copy failed.
  EXPECT_EQ(ORVAVSpaceLayerConfSet("uuid-md2", Layers({"FCACHE"})), -1);
  EXPECT_FALSE(LinesWith("failed to archive layer file for space[uuid-md2]").empty());
  EXPECT_NE(StatusText().find("uuid-md2=\"SPACE:/dev/md2,FCACHE:/dev/layer-FCACHE,REFERENCE:/volume1\""),
            std::string::npos);
}

TEST_F(StatusFile, AFileThatCannotBeReadIsNoMissingLine) {
  // A directory in place of the file makes every read fail, even for root, whom file permissions
  // would not stop.
  ASSERT_EQ(mkdir(VSPACE_LAYER_STATUS_FILE, 0755), 0);
  const VSpaceLayerKey byPath{nullptr, "/dev/md2"};
  EXPECT_EQ(ORVAVSpaceLayerConfGet(VSPACE_LAYER_STATUS_FILE, &byPath, nullptr, nullptr), -1);
  // A read error must not look like a missing line, because a missing line means a space without
  // layers. The lookups by device and by reference keep the same code.
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_READ);
  char out[VSPACE_DEVICE_SIZE] = {};
  EXPECT_EQ(ORVAVSpaceLayerSpacePathGet("/dev/md2", out, sizeof out), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_READ);
  const VSpaceLayerKey byReference{"/volume1", nullptr};
  EXPECT_EQ(ORVAVSpaceLayerPathGet(VSPACE_FCACHE, &byReference, out, sizeof out), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_READ);
  EXPECT_EQ(ORVAVSpaceInfoCheck(&space_), -1);
}

TEST_F(StatusFile, TheLockGivesTheCallersIdsBack) {
  // A caller whose effective ids are neither root nor its saved ones: both must be its own again once the lock is
  // taken, the group too.
  const pid_t child = Spawn([] {
    // The group is changed first, while the process still has the rights of root. The real and
    // saved ids stay 0, so the effective ones can be raised again for the lock. This runs in a
    // child, since the ids would otherwise stay changed for the other tests.
    if (setresgid(0, 1000, 0) != 0 || setresuid(0, 1000, 0) != 0) return 77;
    FILE* lock = nullptr;
    // Each exit code names one failure: 1 for the lock, 2 for the group and 3 for the user. The
    // parent sees nothing but this number.
    if (LayerConfLock(vspace::kLayerLockShared, &lock) != 0) return 1;
    LayerConfUnLock(&lock);
    if (getegid() != 1000) return 2;
    if (geteuid() != 1000) return 3;
    return 0;
  });
  const int status = Reap(child);
  // The exit status is only meaningful if the child ended by itself and not by a signal.
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "ids 1000 are not mapped in this sandbox";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(StatusFile, TheLockIsTriedABoundedNumberOfTimes) {
  // The holder writes a byte once it has the lock, and the parent waits for it. Without that the
  // parent could come first and never meet a held lock.
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  // A holder that keeps the lock for a second lets the waiter in; one that keeps it for good makes it give up after
  // every try has failed.
  for (const int holdSeconds : {1, 30}) {
    const pid_t holder = Spawn([&] {
      const int fd = open(kLock, O_CREAT | O_RDWR, 0644);
      if (fd < 0 || flock(fd, LOCK_EX) != 0) return 1;
      if (write(ready[1], "y", 1) != 1) return 1;
      // The holder does not unlock. Its lock ends when the process does and its descriptor is
      // closed.
      sleep(holdSeconds);
      return 0;
    });
    char held = 0;
    ASSERT_EQ(read(ready[0], &held, 1), 1);
    ClearSyslog();
    FILE* lock = nullptr;
    const auto start = std::chrono::steady_clock::now();
    // Against a holder that never lets go, a reader of a line is the one that waits.
    int ret = 0;
    if (holdSeconds == 1) {
      // The holder has an exclusive lock, so even a shared one has to wait until it is gone.
      ret = LayerConfLock(vspace::kLayerLockShared, &lock);
    } else {
      ASSERT_TRUE(ReplaceFile(VSPACE_LAYER_STATUS_FILE, kTwoLines));
      const VSpaceLayerKey key{"uuid-md2", nullptr};
      ret = ORVAVSpaceLayerConfGet(VSPACE_LAYER_STATUS_FILE, &key, nullptr, nullptr);
    }
    const double seconds = SecondsSince(start);
    const auto tries = LinesWith("failed to lock /run/lock/vspace_layer.lock").size();
    if (holdSeconds == 1) {
      EXPECT_EQ(ret, 0);
      EXPECT_NE(lock, nullptr);
      // The holder sleeps for one second, so a waiter that keeps trying is in well before five,
      // while the full series of tries would take more than nine.
      EXPECT_LT(seconds, 5.0);
      // The lock file is opened with root's effective ids, each change in the authorisation log.
      const auto raised = LinesWith("WARNING: setresgid(-1, 0, -1)");
      ASSERT_FALSE(raised.empty());
      EXPECT_EQ(raised.front().priority, "<" + std::to_string(LOG_AUTH | LOG_WARNING) + ">");
      LayerConfUnLock(&lock);
      EXPECT_EQ(lock, nullptr);
    } else {
      EXPECT_EQ(ret, -1);
      // A lock that could not be had is reported as such, so the reader does not take it for a
      // missing line although the line is there.
      EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_LOCK);
      // 201 failed tries in 9 to 15 seconds are roughly 45 to 75 milliseconds for each, so the
      // waiter pauses between them and gives up long before the 30 seconds of the holder.
      EXPECT_EQ(tries, 201U);
      EXPECT_GT(seconds, 9.0);
      EXPECT_LT(seconds, 15.0);
      // The holder would sleep on, and Reap would have to wait for it.
      kill(holder, SIGKILL);
    }
    Reap(holder);
  }
  close(ready[0]);
  close(ready[1]);

  // Readers share the lock.
  FILE* first = nullptr;
  FILE* second = nullptr;
  ASSERT_EQ(LayerConfLock(vspace::kLayerLockShared, &first), 0);
  // The child takes the lock while the parent still holds its own shared one. It reports success
  // through its exit code, because its copy of the pointer is not seen by the parent.
  const pid_t reader = Spawn([&] { return LayerConfLock(vspace::kLayerLockShared, &second) == 0 ? 0 : 1; });
  EXPECT_EQ(Reap(reader), 0);
  LayerConfUnLock(&first);
  // A mode that names no kind of lock is refused.
  EXPECT_EQ(LayerConfLock(0, &first), -1);
}

TEST_F(StatusFile, ADeviceMapsToItsSpaceAndALayerToItsDevice) {
  char out[VSPACE_DEVICE_SIZE] = {};
  // Without a status file the answer is that there is no information. Once a file exists, an
  // unknown device is reported as not found.
  EXPECT_EQ(ORVAVSpaceLayerSpacePathGet("/dev/so2", out, sizeof out), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_NO_INFO);

  ASSERT_TRUE(ReplaceFile(VSPACE_LAYER_STATUS_FILE, kTwoLines));
  // Any value of a line leads to its space, also the SPACE device itself and the reference path.
  for (const char* device : {"/dev/so2", "/dev/fc2", "/dev/md2", "/volume1"}) {
    ASSERT_EQ(ORVAVSpaceLayerSpacePathGet(device, out, sizeof out), 0) << device;
    EXPECT_STREQ(out, "/dev/md2") << device;
  }
  ASSERT_EQ(ORVAVSpaceLayerSpacePathGet("/dev/drbd1", out, sizeof out), 0);
  EXPECT_STREQ(out, "/dev/sdb");
  EXPECT_EQ(ORVAVSpaceLayerSpacePathGet("/dev/md9", out, sizeof out), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_NOT_FOUND);

  struct Case {
    uint32_t type;
    VSpaceLayerKey key;
    int ret;
    uint32_t error;  // or the device answered
    std::string device;
  };
  // Here the first member of the key is a reference path and not a UUID. For HA with /volumeUSB1
  // and /dev/md2 the answer is /dev/drbd1, although the line of md2 has no HA. If the space is
  // found but lacks the layer the code is NO_KEY, and if no line has the reference it is
  // NOT_FOUND.
  const std::vector<Case> cases{
      {VSPACE_SNAPSHOT_ORG, {"/volume1", nullptr}, 0, 0, "/dev/so2"},
      {VSPACE_FCACHE, {nullptr, "/dev/md2"}, 0, 0, "/dev/fc2"},
      {VSPACE_HA, {"/volumeUSB1", "/dev/md2"}, 0, 0, "/dev/drbd1"},  // the reference wins
      {VSPACE_HA, {nullptr, "/dev/md2"}, -1, OLIBC_ERR_NO_KEY, ""},
      {VSPACE_HA, {"/volume9", nullptr}, -1, OLIBC_ERR_NOT_FOUND, ""},
      {VSPACE_ALL, {"/volume1", nullptr}, -1, OLIBC_ERR_BAD_PARAMETER, ""},
      {VSPACE_HA, {nullptr, nullptr}, -1, OLIBC_ERR_BAD_PARAMETER, ""},
  };
  for (const auto& c : cases) {
    char device[VSPACE_DEVICE_SIZE] = {};
    ASSERT_EQ(ORVAVSpaceLayerPathGet(c.type, &c.key, device, sizeof device), c.ret) << c.type;
    if (c.ret == 0) {
      EXPECT_EQ(std::string(device), c.device);
    } else {
      EXPECT_EQ(OLIBCErrGet(), c.error) << c.type;
    }
  }
}

TEST_F(StatusFile, ARecordLearnsItsLayersFromTheFile) {
  // Both fields start with old paths. Without a line this check empties the two of them, whereas
  // FillVSpace keeps an origin that is not recorded.
  CopyText(space_.szTopDev, "/dev/stale");
  CopyText(space_.szSnapOriginDev, "/dev/stale");
  ASSERT_EQ(ORVAVSpaceInfoCheck(&space_), 0);
  EXPECT_STREQ(space_.szTopDev, "");
  EXPECT_STREQ(space_.szSnapOriginDev, "");
  // The start value differs from the expected 0, so the call must have written it.
  uint32_t types = 99;
  ASSERT_EQ(ORVAVSpaceLayerNumGet(&space_, &types), 0);
  EXPECT_EQ(types, 0U);

  ASSERT_TRUE(ReplaceFile(VSPACE_LAYER_STATUS_FILE, kTwoLines));
  ASSERT_EQ(ORVAVSpaceInfoCheck(&space_), 0);
  // SNAPSHOT_ORG is the highest recorded row, so its device is both the top and the origin.
  EXPECT_STREQ(space_.szTopDev, "/dev/so2");
  EXPECT_STREQ(space_.szSnapOriginDev, "/dev/so2");
  ASSERT_EQ(ORVAVSpaceLayerNumGet(&space_, &types), 0);
  // The answer is a mask of the recorded types and not a count of layers.
  EXPECT_EQ(types, static_cast<uint32_t>(VSPACE_FCACHE | VSPACE_SNAPSHOT_ORG));
  // A null record is accepted as nothing to do, so a return of 0 does not prove that a record was
  // filled.
  EXPECT_EQ(ORVAVSpaceInfoCheck(nullptr), 0);
}

}  // namespace
}  // namespace orva::test
