// Member superblocks from recorded examine output, their cache files, the UUID of an array and the UUID hash.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <orva/platform/containers.h>
#include <orva/platform/errors.h>
#include <orva/platform/files.h>
#include <orva/storage/raid_superblock.h>

#include "base/file.h"
#include "base/owned.h"
#include "raid/superblock_codec.h"
#include "raid/superblock_store.h"
#include "support/scripted_tool.h"
#include "support/syslog_capture.h"

namespace orva::test {
namespace {

// The cache tests write to this directory themselves and look there for what a refresh leaves, so
// the path has to be the one the store uses. A cache file has the partition's name without /dev/.
constexpr const char* kCacheDirectory = "/run/orvastorage/raid_superblock_cache";
constexpr const char* kUUID12 = "dcdbafdd:e4abd723:47747331:af27cc27";
constexpr const char* kUUID090 = "94942962:1b27e270:685e6735:7bafb5f4";

// A fixture that cannot be read fails the test by name but does not stop it; the test goes on with
// empty text.
std::string Fixture(const char* name) {
  const auto text = ReadFile(std::string(ORVA_RAID_FIXTURES) + "/" + name);
  EXPECT_TRUE(text) << name;
  return text.value_or("");
}

// Replaces the first match. Text that does not contain it fails the test, so a case cannot pass
// unnoticed on output that was left undamaged.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  const auto at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

std::string CacheFileOf(const char* name) { return std::string(kCacheDirectory) + "/" + name; }

// Matches a piece anywhere in a captured line. Lines from earlier steps count too, so callers run
// ClearSyslog before the step they check.
bool LoggedWith(const std::string& piece) {
  for (const std::string& line : SyslogLines()) {
    if (line.find(piece) != std::string::npos) return true;
  }
  return false;
}

// mdadm -E that prints, for each device, the file /tmp/examine/<name> (nothing when it is missing) and exits 1, as
// it does on a blank disk: its status must not count.
ScriptedTool ExamineFromFiles() {
  // The directory and both logs outlive a test. Without this clearing, a device set up by an
  // earlier test would still show its superblock, and the count of calls would start too high.
  MakeDirectory("/tmp/examine", 0755);
  for (const std::string& name : EntriesOf("/tmp/examine")) std::remove(("/tmp/examine/" + name).c_str());
  std::remove("/tmp/examine.calls");
  std::remove("/tmp/zeroed");
  // The script cuts /dev/ off the device, so examining /dev/sda3 prints /tmp/examine/sda3. It also
  // records what was asked for: examined names in one file, wiped devices in the other.
  return ScriptTool("/sbin/mdadm", R"(
    case "$1" in
      -E) name=${2#/dev/}; echo "$name" >>/tmp/examine.calls; cat "/tmp/examine/$name" 2>/dev/null; exit 1 ;;
      --zero-superblock) echo "$2" >>/tmp/zeroed; exit 0 ;;
    esac
    exit 2)");
}

// A second call for the same name changes what the next examine of that device prints. The
// assertion leaves just this helper; the calling test carries on.
void Examines(const char* name, const std::string& output) {
  ASSERT_TRUE(ReplaceFile(std::string("/tmp/examine/") + name, output));
}

// The answer is 1 for a superblock, 0 for none and -1 for output that cannot be understood. The
// expected record is not looked at when the answer is -1.
struct ParseCase {
  const char* name;
  std::string output;
  int answer;
  RAIDSB expected;
};

TEST(Superblock, ParsesRecordedAndDamagedExamineOutput) {
  const std::string v12 = Fixture("examine_1.2.txt");
  const std::string v090 = Fixture("examine_0.90.txt");
  // The one name "guest:5" supplies both the md path /dev/md5 and the host guest; the case with
  // "nas:12" below gives /dev/md12 and nas in the same way.
  const RAIDSB active{1, 2, "dcdbafdd:e4abd723:47747331:af27cc27", "/dev/md5", "guest", RAID_LEVEL_RAID5, 3, 0, 0};
  RAIDSB spare = active;
  // A role that is not an active slot becomes a special slot value. For "Replacement device 1" the
  // device number 1 is dropped.
  spare.slot = RAID_SB_SLOT_SPARE;
  RAIDSB replacement = active;
  replacement.slot = RAID_SB_SLOT_REPLACEMENT;
  RAIDSB raid4 = active;  // an unknown level word reads as RAID5
  const RAIDSB noted{1, 2, "dcdbafdd:e4abd723:47747331:af27cc27", "/dev/md12", "nas", RAID_LEVEL_RAID5, 3, 0, 0};
  // The version splits at its dot, so 0.90 is major 0 and minor 90. No host name is expected from
  // this format.
  const RAIDSB old{0, 90, "94942962:1b27e270:685e6735:7bafb5f4", "/dev/md6", "", RAID_LEVEL_RAID1, 2, 0, 1};
  // Were the UUID line not found, substr would keep the whole text, and the case below would fail
  // because the parser then answers 1 instead of 0.
  const std::string beforeUUID = v12.substr(0, v12.find("     Array UUID"));

  // The cut output shows that an answer of 0 can still leave a partly filled record: version 1.2
  // was read before the text ended. Callers must go by the answer, not by the fields. A missing
  // dot, a name without a host and an unknown role are errors, whereas an unknown level is
  // accepted.
  const ParseCase cases[] = {
      {"1.2 active", v12, 1, active},
      {"1.2 spare", Replaced(v12, "Active device 0", "spare"), 1, spare},
      {"1.2 replacement", Replaced(v12, "Active device 0", "Replacement device 1"), 1, replacement},
      {"1.2 raid4", Replaced(v12, "raid5", "raid4"), 1, raid4},
      {"1.2 noted name", Replaced(v12, "guest:5  (local to host guest)", "nas:12 (local to host nas)"), 1, noted},
      {"0.90", v090, 1, old},
      {"blank disk", "mdadm: No md superblock detected on /dev/sdg.\n", 0, {}},
      {"cut before the UUID", beforeUUID, 0, {1, 2, "", "", 0, 0, 0, 0}},
      {"version without dot", Replaced(v12, "Version : 1.2", "Version : 12"), -1, {}},
      {"name without host", Replaced(v12, "guest:5  (local to host guest)", "5"), -1, {}},
      {"journal role", Replaced(v12, "Active device 0", "Journal"), -1, {}},
  };
  for (const auto& c : cases) {
    // Starts zeroed, because the blank disk case compares the record with an empty one.
    RAIDSB sb{};
    EXPECT_EQ(raid::ParseExamine(c.output, sb), c.answer) << c.name;
    if (c.answer < 0) continue;
    EXPECT_EQ(sb.major, c.expected.major) << c.name;
    EXPECT_EQ(sb.minor, c.expected.minor) << c.name;
    EXPECT_STREQ(sb.szUUID, c.expected.szUUID) << c.name;
    EXPECT_STREQ(sb.szMdPath, c.expected.szMdPath) << c.name;
    EXPECT_STREQ(sb.szHostName, c.expected.szHostName) << c.name;
    EXPECT_EQ(sb.level, c.expected.level) << c.name;
    EXPECT_EQ(sb.raidDisks, c.expected.raidDisks) << c.name;
    EXPECT_EQ(sb.slot, c.expected.slot) << c.name;
    EXPECT_EQ(sb.events, c.expected.events) << c.name;
  }
}

// The lookup is case-sensitive: "RAID1" is as unknown as "raid4" or a null pointer, and all three
// fall back to RAID5.
TEST(Superblock, LevelWords) {
  const std::pair<const char*, RAIDLevelMask> cases[] = {
      {"raid0", RAID_LEVEL_RAID0},   {"raid1", RAID_LEVEL_RAID1},   {"raid5", RAID_LEVEL_RAID5},
      {"raid6", RAID_LEVEL_RAID6},   {"raid10", RAID_LEVEL_RAID10}, {"linear", RAID_LEVEL_LINEAR},
      {"raidQ4", RAID_LEVEL_RAIDQ4}, {"raid4", RAID_LEVEL_RAID5},   {"RAID1", RAID_LEVEL_RAID5},
      {nullptr, RAID_LEVEL_RAID5},
  };
  for (const auto& [word, level] : cases) EXPECT_EQ(StrLvl2NumLvl(word), level) << (word ? word : "NULL");
  // The way back to a word has no such fallback: a value without a word of its own gives an empty
  // string.
  EXPECT_EQ(raid::LevelWordOf(RAID_LEVEL_RAIDQ4), "raidQ4");
  EXPECT_EQ(raid::LevelWordOf(RAID_LEVELS_PARITY), "");
}

// What is left after /dev/ must be one plain file name: not empty, no slash, not "..". Dots inside
// a name are harmless, so "sd..a1" passes, while "/dev/a/../b" is refused although it would stay
// below /dev.
TEST(Superblock, CacheNamesStayInTheCacheDirectory) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"/dev/sda3", "sda3"},
      {"sda3", "sda3"},
      {"/dev/nvme0n1p5", "nvme0n1p5"},
      {"/dev/../../../etc/fstab", {}},
      {"/dev/a/../b", {}},
      {"..", {}},
      {"/dev/", {}},
      {"/dev/sd..a1", "sd..a1"},
  };
  for (const auto& [partition, name] : cases) EXPECT_EQ(raid::CacheNameOf(partition), name) << partition;

  // The partition number gives way to a star. For NVMe the "p" stays in the pattern, which keeps
  // nvme0n1p* from matching nvme0n10p1. A name without a partition number has no pattern.
  EXPECT_EQ(raid::CachePatternOf("sda1"), "sda*");
  EXPECT_EQ(raid::CachePatternOf("nvme0n1p1"), "nvme0n1p*");
  EXPECT_EQ(raid::CachePatternOf("sdb"), std::nullopt);
}

TEST(SuperblockCache, RefreshWritesReadsAndDropsTheFile) {
  const auto mdadm = ExamineFromFiles();
  Examines("sda3", Fixture("examine_1.2.txt"));
  ASSERT_EQ(RAIDSBCacheUpdate("/dev/sda3"), 1);

  const auto content = ReadFile(CacheFileOf("sda3"));
  ASSERT_TRUE(content);
  // The whole text is compared, so key order, quotes and the spelling of the keys are fixed as
  // part of the format. The level is stored as its word and the version as one "major.minor"
  // string.
  EXPECT_EQ(*content,
            "[raid_superblock]\n"
            "version=\"1.2\"\nuuid=\"dcdbafdd:e4abd723:47747331:af27cc27\"\npath=\"/dev/md5\"\nhostname=\"guest\"\n"
            "level=\"raid5\"\ndisigned_disk_cnt=\"3\"\nslot=\"0\"\nevents=\"0\"\n");
  RAIDSB cached{};
  ASSERT_EQ(RAIDSBCacheGet("/dev/sda3", &cached), 1);
  EXPECT_STREQ(cached.szUUID, kUUID12);
  EXPECT_EQ(cached.level, RAID_LEVEL_RAID5);
  EXPECT_EQ(cached.minor, 2);

  // A spare is refreshed in place and keeps its negative slot.
  Examines("sda3", Replaced(Fixture("examine_1.2.txt"), "Active device 0", "spare"));
  ASSERT_EQ(RAIDSBCacheUpdate("/dev/sda3"), 1);
  ASSERT_EQ(RAIDSBCacheGet("/dev/sda3", &cached), 1);
  EXPECT_EQ(cached.slot, RAID_SB_SLOT_SPARE);

  // A garbled examine fails and leaves the file as it was.
  Examines("sda3", Replaced(Fixture("examine_1.2.txt"), "Active device 0", "Journal"));
  EXPECT_EQ(RAIDSBCacheUpdate("/dev/sda3"), -1);
  EXPECT_TRUE(Exists(CacheFileOf("sda3")));

  // No superblock: the file goes.
  Examines("sda3", "mdadm: No md superblock detected on /dev/sda3.\n");
  // 0 means that the examine worked and found nothing, and this answer deletes the file. The -1
  // above says nothing about the disk, so there the old file stays.
  EXPECT_EQ(RAIDSBCacheUpdate("/dev/sda3"), 0);
  EXPECT_FALSE(Exists(CacheFileOf("sda3")));
  EXPECT_EQ(RAIDSBCacheGet("/dev/sda3", &cached), 0);
}

TEST(SuperblockCache, AFileWithoutAKeyIsNoSuperblock) {
  // The strings and plain numbers here are all non-empty or non-zero, so a field lost on the way
  // shows up against the zeroed record it is read back into.
  RAIDSB sb{1, 2, "u", "/dev/md2", "h", RAID_LEVEL_RAID1, 2, 1, 7};
  std::map<std::string, std::string> entries;
  for (const auto& [key, value] : raid::CacheEntriesOf(sb)) entries[key] = value;
  // Stands in for the file: a null pointer means the key is missing. It captures the map by
  // reference, so the erase further down is seen by the second read.
  const auto lookup = [&](const char* key) {
    const auto found = entries.find(key);
    return found == entries.end() ? nullptr : found->second.c_str();
  };
  RAIDSB back{};
  ASSERT_EQ(raid::SuperblockFromEntries(lookup, back), 1);
  // This compares the bytes behind the end of the strings as well, so the reader must leave the
  // unused tail of its buffers zero.
  EXPECT_EQ(std::memcmp(&back, &sb, sizeof sb), 0);
  // One missing key is enough to give 0 instead of a partial record, so an incomplete cache file
  // reads like an absent one.
  entries.erase("events");
  RAIDSB partial{};
  EXPECT_EQ(raid::SuperblockFromEntries(lookup, partial), 0);
}

TEST(SuperblockCache, ANameThatLeadsOutOfTheCacheIsRefused) {
  // Appended to the cache directory, "/../../../etc/fstab" climbs three levels to the root and
  // ends at this file. Since the scripted mdadm finds no superblock, a refresh that accepted the
  // name would delete it.
  ASSERT_TRUE(ReplaceFile("/etc/fstab", "/dev/vg1/lv /volume1 btrfs 0 0\n"));
  const auto mdadm = ExamineFromFiles();  // prints nothing: no superblock
  char path[256];
  EXPECT_EQ(RAIDSBCacheFileGet("/dev/../../../etc/fstab", path, sizeof path), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_BAD_PARAMETER);
  EXPECT_EQ(RAIDSBCacheUpdate("/dev/../../../etc/fstab"), -1);
  // Removal works by pattern, so the trailing 1 matters: "fstab1" would turn into "fstab*" and
  // take the real file with it.
  RAIDSBCacheRemove("/dev/../../../etc/fstab1");
  EXPECT_EQ(ReadFile("/etc/fstab"), "/dev/vg1/lv /volume1 btrfs 0 0\n");
}

TEST(SuperblockCache, RemoveDropsEveryPartitionOfTheDisk) {
  for (const char* name : {"sdb1", "sdb2", "sdb5", "sdba1", "sdc1", "nvme0n1p1", "nvme0n1p3", "nvme0n10p1"}) {
    // The check at the end compares the whole directory, so a cache file left there by another
    // test would show up in it.
    ASSERT_TRUE(MakeDirectory(kCacheDirectory, 0755));
    ASSERT_TRUE(ReplaceFile(CacheFileOf(name), "[raid_superblock]\n"));
  }
  // One partition stands for its whole disk: naming sdb5 also drops sdb1 and sdb2.
  RAIDSBCacheRemove("/dev/sdb5");
  RAIDSBCacheRemove("/dev/nvme0n1p3");
  // sdba shares the pattern sdb*: its files come back with the next refresh.
  EXPECT_EQ(EntriesOf(kCacheDirectory), (std::vector<std::string>{"nvme0n10p1", "sdc1"}));
}

TEST(SuperblockCache, EnumStopsAtTheFirstDeviceWithoutASuperblock) {
  const auto mdadm = ExamineFromFiles();
  Examines("sda3", Fixture("examine_1.2.txt"));
  Examines("sdc3", Fixture("examine_0.90.txt"));
  Owned<OLIBCSzList> devices(OLIBCSzListAlloc(0));
  OLIBCSzList* raw = devices.get();
  for (const char* device : {"/dev/sda3", "/dev/sdb3", "/dev/sdc3"}) OLIBCSzListPush(&raw, device);

  RAIDSBList* list = nullptr;
  // sda3 is read and sdb3 ends the run, so sdc3 is not reached. The answer counts the superblocks
  // found before the stop, yet no list is handed out. A caller has to compare the count with the
  // number of devices and must not take 1 for a usable list.
  EXPECT_EQ(RAIDSBEnum(raw, &list), 1);
  EXPECT_EQ(list, nullptr);

  Examines("sdb3", Fixture("examine_0.90.txt"));
  ASSERT_EQ(RAIDSBEnum(raw, &list), 3);
  // Takes ownership once the call has filled the list, so the nodes are freed even if an assertion
  // below leaves the test.
  Owned<RAIDSBList> owned(list);
  // The first stays the head; later ones go right after it.
  ASSERT_NE(list, nullptr);
  EXPECT_STREQ(list->pSB->szUUID, kUUID12);
  ASSERT_NE(list->pNext, nullptr);
  // sdb3 and sdc3 print the same UUID, so this shows that sda3 stayed in front, not which of the
  // other two follows it.
  EXPECT_STREQ(list->pNext->pSB->szUUID, kUUID090);
  EXPECT_EQ(RAIDSBEnum(nullptr, &list), -1);
}

TEST(SuperblockCache, WaitGivesUpAfterFifteenAttempts) {
  const auto mdadm = ExamineFromFiles();
  ClearSyslog();
  EXPECT_EQ(RAIDSBCacheUpdateWait("/dev/sdf3"), 0);
  // Each examine appends "sdf3" and a line break, 5 bytes, so 15 attempts leave 75 bytes. The
  // answer after giving up is 0, as for a disk without a superblock.
  EXPECT_EQ(ReadFile("/tmp/examine.calls").value_or("").size(), std::string("sdf3\n").size() * 15);
  EXPECT_TRUE(LoggedWith("30 sec timeout and raid sb not found on /dev/sdf3"));
}

// An array record with members, as the readers hand it out.
Owned<RAIDInfo> ArrayOf(const char* mdPath, std::vector<const char*> members) {
  Owned<RAIDInfo> info(RAIDInfoAlloc());
  std::strcpy(info->szPath, mdPath);
  info->level = RAID_LEVEL_RAID5;
  for (auto member = members.rbegin(); member != members.rend(); ++member) {
    RAIDDisk* disk = RAIDDiskListAlloc();
    std::strcpy(disk->szPath, *member);
    RAIDDiskListPush(&info->pDisks, disk);
  }
  return info;
}

TEST(ArrayUUID, NeverAnswersAnEmptyUUID) {
  const auto mdadm = ExamineFromFiles();
  Examines("sda3", Replaced(Fixture("examine_1.2.txt"), "Active device 0", "Journal"));
  const auto info = ArrayOf("/dev/md5", {"/dev/sda3", "/dev/sdb3"});
  std::string uuid;

  ClearSyslog();
  // Neither member helps: the output for sda3 cannot be parsed and sdb3 has no superblock. The
  // lookup then turns to the raid table, and its failure is logged with the md path.
  EXPECT_EQ(raid::UUIDOfMembers(*info, RAIDSBGet, uuid), -1);
  EXPECT_TRUE(LoggedWith("Failed to get RAID [/dev/md5] UUID from raid table"));

  // A table without the array's line, or with an empty one, gives nothing either.
  ASSERT_TRUE(ReplaceFile("/run/orvastorage/raidtab", "[path-uuid-mapping]\n/dev/md2=\"x\"\n"));
  EXPECT_EQ(raid::UUIDOfMembers(*info, RAIDSBGet, uuid), -1);
  char buffer[64];
  EXPECT_EQ(RAIDTableUUIDGetByPath("/dev/md5", buffer, sizeof buffer), -1);
  ASSERT_TRUE(ReplaceFile("/run/orvastorage/raidtab", "[path-uuid-mapping]\n/dev/md5=\"\"\n"));
  EXPECT_EQ(raid::UUIDOfMembers(*info, RAIDSBGet, uuid), -1);
  // The failed lookups above left the caller's string untouched.
  EXPECT_TRUE(uuid.empty());

  // The table answers for an array whose members lost their superblocks.
  ASSERT_TRUE(ReplaceFile("/run/orvastorage/raidtab", "[path-uuid-mapping]\n/dev/md5=\"recorded\"\n"));
  EXPECT_EQ(raid::UUIDOfMembers(*info, RAIDSBGet, uuid), 1);
  EXPECT_EQ(uuid, "recorded");

  // A member that has one wins over the table.
  Examines("sdb3", Fixture("examine_1.2.txt"));
  // sda3 comes first and is still unreadable, so this also shows that a failing member does not
  // end the search.
  EXPECT_EQ(raid::UUIDOfMembers(*info, RAIDSBGet, uuid), 1);
  EXPECT_EQ(uuid, kUUID12);
  std::remove("/run/orvastorage/raidtab");
}

TEST(RaidTable, ArraysAreMergedAndNeverRemoved) {
  // The file is compared as a whole below, sections in the order they were first written, so the
  // test must start without one.
  std::remove("/run/orvastorage/raidtab");
  ASSERT_TRUE(MakeDirectory("/run/orvastorage", 0755));
  // The table stores disks, not partitions: /dev/sda3 becomes /dev/sda and /dev/nvme0n1p3 becomes
  // /dev/nvme0n1.
  ASSERT_TRUE(raid::RecordArray(*ArrayOf("/dev/md5", {"/dev/sda3", "/dev/nvme0n1p3"}), "first"));
  ASSERT_TRUE(raid::RecordArray(*ArrayOf("/dev/md2", {"/dev/sdb5"}), "other"));
  // A new array at the same md path takes the mapping line; the old one keeps its section.
  ASSERT_TRUE(raid::RecordArray(*ArrayOf("/dev/md5", {"/dev/sdc3"}), "second"));
  // Both "first" and "second" now claim /dev/md5 in dev_path. The mapping section alone tells
  // which array is there now, which is why a lookup by path must go through it.
  EXPECT_EQ(ReadFile("/run/orvastorage/raidtab"),
            "[first]\ndisk_list=\"/dev/sda,/dev/nvme0n1\"\ndev_path=\"/dev/md5\"\n"
            "[path-uuid-mapping]\n/dev/md5=\"second\"\n/dev/md2=\"other\"\n"
            "[other]\ndisk_list=\"/dev/sdb\"\ndev_path=\"/dev/md2\"\n"
            "[second]\ndisk_list=\"/dev/sdc\"\ndev_path=\"/dev/md5\"\n");
  char uuid[64];
  ASSERT_EQ(RAIDTableUUIDGetByPath("/dev/md5", uuid, sizeof uuid), 0);
  EXPECT_STREQ(uuid, "second");
  std::remove("/run/orvastorage/raidtab");
}

TEST(UUIDHash, OneUnreadablePartitionCostsTheOthersNothing) {
  const auto mdadm = ExamineFromFiles();
  const std::string member = Fixture("examine_1.2.txt");
  // sda2 and sdd have a good superblock too, so their absence from the hash comes from the rules
  // about partitions and not from a failed examine.
  for (const char* name : {"sda1", "sda2", "sdb1", "sdd"}) Examines(name, member);
  Examines("sdc1", Replaced(member, "guest:5  (local to host guest)", "5"));
  // A file left by an earlier refresh of the unreadable partition must not count.
  RAIDSB stale{1, 2, "dcdbafdd:e4abd723:47747331:af27cc27", "/dev/md5", "guest", RAID_LEVEL_RAID5, 3, 1, 0};
  char stalePath[256];
  ASSERT_EQ(RAIDSBCacheFileGet("/dev/sdc1", stalePath, sizeof stalePath), 0);
  ASSERT_EQ(RAIDSBToFile(&stale, stalePath), 0);

  // The swap partition stays out of the hash, but its cache is refreshed with the others.
  char swapPath[256];
  ASSERT_EQ(RAIDSBCacheFileGet("/dev/sda2", swapPath, sizeof swapPath), 0);
  // With the file gone beforehand, finding it after the call proves that the refresh wrote it.
  std::remove(swapPath);

  Owned<OLIBCSzHash> hash(OLIBCSzHashAlloc(0));
  raid::HashOfPartitions({"/dev/sda1", "/dev/sda2", "/dev/sdb1", "/dev/sdc1", "/dev/sdd"}, hash.get());
  EXPECT_TRUE(Exists(swapPath));
  std::remove(swapPath);
  Owned<OLIBCSzHash> swapOnly(OLIBCSzHashAlloc(0));
  raid::HashOfPartitions({"/dev/sda2"}, swapOnly.get());  // the parallel refresh, without a failure
  EXPECT_TRUE(Exists(swapPath));
  EXPECT_EQ(OLIBCSzHashCount(swapOnly.get()), 0);
  // Of the five devices, sda1 and sdb1 remain: sda2 is swap, sdc1 is unreadable and sdd names a
  // disk without a partition number.
  EXPECT_EQ(OLIBCSzHashCount(hash.get()), 2);
  EXPECT_STREQ(OLIBCSzHashGetValue(hash.get(), "/dev/sda1"), kUUID12);
  EXPECT_STREQ(OLIBCSzHashGetValue(hash.get(), "/dev/sdb1"), kUUID12);
  EXPECT_EQ(OLIBCSzHashGetValue(hash.get(), "/dev/sda2"), nullptr);  // the swap member
  EXPECT_EQ(OLIBCSzHashGetValue(hash.get(), "/dev/sdc1"), nullptr);

  // Wiping by UUID takes exactly the partitions of the hash that carry it.
  OLIBCSzHash* raw = hash.get();
  OLIBCSzHashSetValue(&raw, "/dev/sde1", "another");
  // The array is given no members, so the devices to wipe can come from nowhere but the hash. The
  // entry for sde1 has another UUID and must not show up among the wiped ones.
  const auto info = ArrayOf("/dev/md5", {});
  ASSERT_EQ(RAIDSBCleanByUUIDUsingHash(info.get(), kUUID12, hash.get()), 0);
  EXPECT_EQ(ReadFile("/tmp/zeroed"), "/dev/sda1\n/dev/sdb1\n");
}

}  // namespace
}  // namespace orva::test
