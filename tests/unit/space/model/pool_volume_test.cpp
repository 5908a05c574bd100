#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <orva/platform/containers.h>
#include <orva/platform/errors.h>
#include <orva/storage/lock.h>
#include <orva/storage/lvm.h>
#include <orva/storage/pool_meta.h>
#include <orva/storage/pool_volume.h>
#include <orva/storage/space.h>
#include <orva/storage/space_block.h>
#include <orva/storage/space_map.h>
#include <orva/storage/virtual_space.h>

#include "base/file.h"
#include "base/owned.h"
#include "base/text.h"
#include "space/model/pool_lv_names.h"
#include "support/scripted_tool.h"
#include "support/syslog_capture.h"
#include "unit/util/test_helpers.h"

namespace orva::test {
namespace {

namespace lvn = space::pool_lv;

// SetUp creates this as an ordinary directory, so tests can place plain files in it that pass for
// device nodes.
constexpr const char* kVg = "/dev/vg1";
constexpr const char* kArea = "/dev/vg1/orva_vg_reserved_area";
constexpr const char* kArgs = "/tmp/tool.args";

// What the space model's listings and blocks show in place of the library's; every test starts with nothing.
struct Model {
  std::vector<SpaceInfo> spaces;                           // listed by path and by type
  // A path without an entry gets no group info from this map, which is how a test describes a
  // space that is not a volume group.
  std::map<std::string, std::vector<std::string>> groups;  // a pool's path: the logical volumes of its group
  std::optional<std::pair<uint32_t, std::string>> block;   // type and reference on the members; nothing: no block
  // Tested before the block itself, so a read failure wins even when a block is set.
  bool blockReadFails = false;
  // Affects the listing by type alone; the lookup by path still answers.
  bool enumFails = false;
};
Model gModel;

// Appends a line to the runs that the scripted tools record, so that calls and commands show in their order, also
// from a child.
void Record(const std::string& line) {
  // Opening and closing for each line puts it on disk before the next tool starts, so lines from
  // scripts and from this process cannot swap places through buffering.
  if (FILE* file = std::fopen(kArgs, "a")) {
    std::fputs((line + "\n").c_str(), file);
    std::fclose(file);
  }
}

// Sets the error code as well as answering -1, because callers log the code along with their
// message.
int ReadFailure() {
  OLIBCErrSetEx(OLIBC_ERR_READ, __FILE__, __LINE__);
  return -1;
}

// Builds a separately allocated space for each answer, so that the code under test can own and
// free it without touching the model. The group, if the model has one for this path, is built anew
// for each copy too.
SpaceInfo* CopyOf(const SpaceInfo& space) {
  SpaceInfo* copy = ORVASpaceInfoAlloc();
  *copy = space;
  // The assignment above also copied the link, and a single answer must not drag a list behind it.
  copy->pNext = nullptr;
  // Without an entry the pointer stays as the model's space had it, which is null for spaces made
  // by SpaceAt or ChildOf.
  if (const auto group = gModel.groups.find(space.szPath); group != gModel.groups.end()) {
    copy->pVgInfo = LVMVgInfoAlloc();
    for (const auto& name : group->second) {
      LVMLv* lv = LVMLvAlloc();
      CopyText(lv->szName, name);
      LVMLvListPush(&copy->pVgInfo->pLvList, lv);
    }
  }
  return copy;
}

}  // namespace
}  // namespace orva::test

// The space model's listings and blocks, the map and the layers, in place of the library's.
int ORVASpaceInfoGet(const char* szPath, SpaceInfo** ppList) {
  // The path must match exactly and the first match wins. Answers 1 with one new copy, or 0 with
  // the caller's pointer left as it was.
  for (const auto& space : orva::test::gModel.spaces) {
    if (std::string(space.szPath) != szPath) continue;
    *ppList = orva::test::CopyOf(space);
    return 1;
  }
  return 0;
}
int ORVASpaceInfoEnum(unsigned int typeMask, SpaceInfo** list) {
  // Fails before anything is pushed, so the caller's list is unchanged on -1.
  if (orva::test::gModel.enumFails) return orva::test::ReadFailure();
  int count = 0;
  for (const auto& space : orva::test::gModel.spaces) {
    // Types are tested as bits, so one call can ask for several of them, such as volumes and LUNs
    // together.
    if (!(space.type & typeMask)) continue;
    ORVASpaceInfoPush(list, orva::test::CopyOf(space));
    ++count;
  }
  return count;
}
// Gives the same block for whichever space is asked about. The three answers are -1 for a failed
// read, 0 for no block and 1 for a block, and callers have to tell the first two apart.
int ORVASpaceBlockGet(const SpaceInfo*, SpaceBlock* pBlock) {
  if (orva::test::gModel.blockReadFails) return orva::test::ReadFailure();
  if (!orva::test::gModel.block) return 0;
  pBlock->spaceType = orva::test::gModel.block->first;
  orva::CopyText(pBlock->szReference, orva::test::gModel.block->second);
  return 1;
}
// Fills the block from the space it is given, so the later block-set line shows whether the space
// already bore the new reference at this point.
int ORVASpaceBlockInit(const SpaceBlockInitInput* pInput, SpaceBlock* pBlock) {
  orva::test::Record(orva::Format("block-init %d %s", pInput->kind, pInput->pSpace->szPath));
  pBlock->spaceType = pInput->pSpace->type;
  orva::CopyText(pBlock->szReference, pInput->pSpace->szReference);
  return 0;
}
// Prints the space's reference beside the block's own, so a test sees both of them change, and the
// size, which tells a fresh record from the caller's. The model's block is not updated, so a later
// read still gives the old one.
int ORVASpaceBlockSet(const SpaceInfo* pSpace, const SpaceBlock* pBlock) {
  orva::test::Record(orva::Format("block-set %s %s %llu: %u %s", pSpace->szPath, pSpace->szReference,
                                  static_cast<unsigned long long>(pSpace->ullSize), pBlock->spaceType,
                                  pBlock->szReference));
  return 0;
}
int ORVASpaceMapFileDump() {
  orva::test::Record("dump");
  return 0;
}
// The path printed is that of the space as the caller passed it. After a pool volume is renamed,
// that is still the old path next to the new reference.
int ORVAVSpaceChangeAll(const VSpaceChangeInput* pInput) {
  orva::test::Record(orva::Format("change %u %s %s", pInput->flags, pInput->pSpace->szPath, pInput->szNewReference));
  return 0;
}

namespace orva::test {
namespace {

// Each scripted tool appends its name and arguments, one line per run.
std::string Recorder(const char* name) { return std::string("echo \"") + name + " $*\" >>" + kArgs + "; "; }
// A missing file reads as an empty string, so comparing with "" means that nothing was recorded
// since the last unlink.
std::string Runs() { return ReadFile(kArgs).value_or(""); }

// An area with these records in slot order, laid out from the documented offsets, and room for a few more.
void WriteArea(const std::vector<std::pair<std::string, std::string>>& records, std::size_t spareSlots = 8) {
  // A header of 72 bytes is followed by slots of 2048 bytes, each with the key at its start and
  // the value 1024 bytes further on. Three records with the usual eight spare slots make 72 + 2048
  // * 11 = 22600 bytes.
  std::string bytes(72 + 2048 * (records.size() + spareSlots), '\0');
  bytes.replace(0, 30, "ORVANITE_POOL_META_SUPER_BLOCK");
  bytes[67] = 1;
  // The count goes into a single byte, which is enough for the handful of records that the tests
  // write.
  bytes[71] = static_cast<char>(records.size());
  for (std::size_t i = 0; i < records.size(); ++i) {
    // Exactly as many bytes are replaced as are written, so the string keeps its length and the
    // later slots stay in place. The zeros that remain behind the text end it.
    bytes.replace(72 + 2048 * i, records[i].first.size(), records[i].first);
    bytes.replace(72 + 2048 * i + 1024, records[i].second.size(), records[i].second);
  }
  // ASSERT_TRUE returns from the function that holds it, which is why this helper has to return
  // void.
  ASSERT_TRUE(ReplaceFile(kArea, bytes));
}

// Reads the area back through the library rather than from raw bytes, so tests compare what a
// later caller would find. The result is a sorted map, so the order of slots plays no part in a
// comparison.
std::map<std::string, std::string> Records() {
  OLIBCSzHash* raw = OLIBCSzHashAlloc(0);
  EXPECT_EQ(ORVASpacePoolMetaEnum(kVg, &raw), 0);
  const Owned<OLIBCSzHash> hash(raw);
  Owned<OLIBCSzList> keys(OLIBCSzListAlloc(0));
  // The call below takes the address of the list pointer and may hand back another one. Ownership
  // is given up for that time and taken again by the reset, so the list is freed once, at whatever
  // address it ends up.
  OLIBCSzList* list = keys.release();
  EXPECT_GE(OLIBCSzHashEnumKey(hash.get(), &list), 0);
  keys.reset(list);
  std::map<std::string, std::string> pairs;
  for (int i = 0; i < keys->count; ++i) pairs[keys->items[i]] = OLIBCSzHashGetValue(hash.get(), keys->items[i]);
  return pairs;
}

// The LVM tools of a group with plenty of room; lvs lists the volumes named in /tmp/lvs.names.
class PoolVolume : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ReplaceFile("/etc/orvainfo.conf", "support_raid=\"yes\"\n"));
    ASSERT_TRUE(MakeDirectory(kVg, 0755));
    // The run file and the names for lvs lie in /tmp and outlive a test, so each test has to start
    // by removing what an earlier one left. That either may be missing is fine.
    unlink(kArgs);
    unlink("/tmp/lvs.names");
    ClearSyslog();
    gModel = Model{};
  }
  // Takes the text just as lvs would print it, leading blanks and line ends included. Without this
  // call the scripted lvs prints nothing and still exits with 0, which reads as a group without
  // volumes.
  void LvsLists(const std::string& names) { ASSERT_TRUE(ReplaceFile("/tmp/lvs.names", names)); }

  // Answers by the fields asked for: a query with the extent size gets the line of sizes, one with
  // pv_name gets the member device, and others get empty output with success. The two larger sizes
  // are whole multiples of the last one, 255 and 205 times 4194304.
  ScriptedTool vgs_ = ScriptTool("/sbin/vgs", R"(case "$*" in
  *vg_extent_size*) printf '  vg1|u1|1069547520B|859832320B|4194304B\n' ;;
  *pv_name*) printf '  /dev/md2\n' ;;
esac)");
  ScriptedTool lvs_ = ScriptTool("/sbin/lvs", "cat /tmp/lvs.names 2>/dev/null; exit 0");
  // These members are built before SetUp runs, so the tools are in place for the whole test. A
  // test that needs a failing tool scripts the same path again in a local variable, often by
  // adding an exit to the recorder's text, which ends in a semicolon for that purpose.
  ScriptedTool lvcreate_ = ScriptTool("/sbin/lvcreate", Recorder("lvcreate"));
  ScriptedTool lvremove_ = ScriptTool("/sbin/lvremove", Recorder("lvremove"));
  ScriptedTool lvextend_ = ScriptTool("/sbin/lvextend", Recorder("lvextend"));
  ScriptedTool lvm_ = ScriptTool("/sbin/lvm", Recorder("lvm"));
  ScriptedTool dmsetup_ = ScriptTool("/sbin/dmsetup", Recorder("dmsetup"));
};

TEST(PoolLvNames, ReferencesKindsAndCacheKeys) {
  EXPECT_EQ(lvn::NameOfReference("/volume12"), "volume_12");
  EXPECT_EQ(lvn::NameOfReference("lv"), "lv");
  // A LUN's reference says nothing about its volume, so no name can be worked out from it; the
  // records have to be searched instead.
  EXPECT_EQ(lvn::NameOfReference("iqn.lun-1"), std::nullopt);
  EXPECT_EQ(lvn::NameOfReference("lv2"), std::nullopt);

  // The prefixes count with their underscore: "volume_" is a volume even without a number, while
  // "volume" is unknown. "lv" has to match as a whole, so "lvx" is unknown too.
  const struct {
    const char* name;
    lvn::NameKind kind;
  } kinds[] = {{"lv", lvn::NameKind::kSingle},
               {"volume_", lvn::NameKind::kVolume},
               {"volume_3", lvn::NameKind::kVolume},
               {"iscsi_x", lvn::NameKind::kLun},
               {"orva_vg_reserved_area", lvn::NameKind::kMetaArea},
               {"lvx", lvn::NameKind::kUnknown},
               {"volume", lvn::NameKind::kUnknown},
               {"iscsi", lvn::NameKind::kUnknown}};
  for (const auto& row : kinds) EXPECT_EQ(lvn::KindOf(row.name), row.kind) << row.name;

  for (const char* key : {"volume_1_cache_uuid", "iscsi_2_cache_mode", "volume_1_cache_size", "volume_1_cache_id",
                          "volume_1_skip_seq_io", "volume_1_max_degrade_flush", "iscsi_0_apm_flush_done"}) {
    EXPECT_TRUE(lvn::IsCacheKey(key)) << key;
  }
  // A cache key needs a volume name in front and the setting's name at the very end. "_cache_uuid"
  // lacks the first, and "iscsi_cache_uuid_2" goes on after the second.
  for (const char* key : {"iscsi_2", "_cache_uuid", "volume_1_cache", "iscsi_cache_uuid_2"}) {
    EXPECT_FALSE(lvn::IsCacheKey(key)) << key;
  }
  // These are the volume's own record and its seven settings. Renaming a volume has to carry all
  // of them, so a setting missing here would stay behind under the old name.
  EXPECT_EQ(lvn::KeysOf("volume_1"),
            (std::vector<std::string>{"volume_1", "volume_1_cache_uuid", "volume_1_cache_mode", "volume_1_cache_size",
                                      "volume_1_cache_id", "volume_1_skip_seq_io", "volume_1_max_degrade_flush",
                                      "volume_1_apm_flush_done"}));
}

TEST(PoolLvNames, ALunIsFoundOnlyByItsOwnRecord) {
  // A volume's description and a cache value equal to the LUN's path come first and must not name it.
  const lvn::Records records = {{"volume_1", "lun-a"}, {"iscsi_1_cache_id", "lun-a"}, {"iscsi_4", "lun-a"}};
  EXPECT_EQ(lvn::LunOfPath(records, "lun-a"), "iscsi_4");
  // With no LUN record left, the matches in a description and in a cache value still give nothing,
  // rather than a wrong volume.
  EXPECT_EQ(lvn::LunOfPath({{"volume_1", "lun-a"}, {"iscsi_1_cache_id", "lun-a"}}, "lun-a"), std::nullopt);
  // Fills the lowest gap: 0 and 2 are taken, so 1 is next, and "lv" does not count.
  EXPECT_EQ(lvn::FreeLunName({"iscsi_0", "iscsi_2", "lv"}), "iscsi_1");
  std::vector<std::string> all;
  all.reserve(1000);
  // With 0 to 999 taken there is no number left, and the answer is empty instead of iscsi_1000.
  for (int n = 0; n < 1000; ++n) all.push_back("iscsi_" + std::to_string(n));
  EXPECT_EQ(lvn::FreeLunName(all), std::nullopt);
}

// Deleting may unlink a node directly, without LVM, so the path is held to /dev/vg with digits and
// the name to one component. A name such as ".." or one with a slash would reach outside the
// group's directory.
TEST(PoolLvNames, OnlyAGroupPathAndOneNodeNameMayBeRemovedByHand) {
  for (const char* path : {"/dev/vg1", "/dev/vg1024"}) EXPECT_TRUE(lvn::IsGroupPath(path)) << path;
  for (const char* path : {"/dev/vg", "/dev/vg1/", "/dev/../volume1", "/dev/vg1/..", "/dev/vgx", "dev/vg1", "/dev"}) {
    EXPECT_FALSE(lvn::IsGroupPath(path)) << path;
  }
  for (const char* name : {"", ".", "..", "a/b"}) EXPECT_FALSE(lvn::IsNodeName(name)) << name;
  EXPECT_TRUE(lvn::IsNodeName("iscsi_1"));
  EXPECT_EQ(lvn::LastComponent("/dev/vg1/volume_2"), "volume_2");
  EXPECT_EQ(lvn::LastComponent("volume_2"), "volume_2");
  // Device mapper joins group and volume with one hyphen, so a hyphen inside a name is doubled to
  // keep the two parts apart.
  EXPECT_EQ(lvn::MapperName("vg1", "my-lun"), "vg1-my--lun");
}

TEST_F(PoolVolume, NameOfAReferencePath) {
  WriteArea({{"volume_1", "lun-a"}, {"iscsi_1_cache_id", "lun-a"}, {"iscsi_4", "lun-b"}});
  const struct {
    const char* reference;
    const char* preferred;
    const char* name;
  } cases[] = {
      {"/volume3", nullptr, "volume_3"},
      {"lv", nullptr, "lv"},
      {"lun-b", "iscsi_9", "iscsi_4"},
      {"lun-a", "iscsi_7", "iscsi_7"},
  };
  for (const auto& row : cases) {
    char name[64] = "";
    SpacePoolLvNameInput input{const_cast<char*>(row.reference), const_cast<char*>(kVg),
                               const_cast<char*>(row.preferred)};
    EXPECT_EQ(ORVASpacePoolLvNameGet(&input, name, sizeof(name)), 0) << row.reference;
    EXPECT_STREQ(name, row.name) << row.reference;
  }
  char name[64];
  // A LUN's name is looked up in its group's records, so without a group the request cannot be
  // answered.
  SpacePoolLvNameInput noGroup{const_cast<char*>("lun-b"), nullptr, nullptr};
  EXPECT_EQ(ORVASpacePoolLvNameGet(&noGroup, name, sizeof(name)), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_BAD_PARAMETER);
}

// Starts from a zeroed struct, so size, UUID and pointers are empty unless a test sets them.
// Top-level spaces are given their own path as parent.
SpaceInfo SpaceAt(const char* path, const char* parent, uint32_t type, const char* reference) {
  SpaceInfo space{};
  CopyText(space.szPath, path);
  CopyText(space.szParent, parent);
  CopyText(space.szReference, reference);
  space.type = type;
  return space;
}

// The reference has no record and no name is preferred, so the choice depends on the volumes
// listed for the group. With iscsi_0 and iscsi_2 present the answer is iscsi_1; if the group
// cannot be learned, the call fails instead of risking a name in use.
TEST_F(PoolVolume, ANewLunTakesTheFirstNumberThatTheGroupLacks) {
  WriteArea({{"iscsi_0", "lun-a"}});
  SpacePoolLvNameInput input{const_cast<char*>("lun-new"), const_cast<char*>(kVg), nullptr};
  const struct {
    const char* what;
    bool listed;
    bool hasGroup;
    const char* name;
    const char* logged;
  } cases[] = {
      {"a free number between two", true, true, "iscsi_1", nullptr},
      {"a pool that is not listed", false, false, "untouched", "Failed to get space info: space path='/dev/vg1'"},
      {"a pool without group", true, false, "untouched", "No vg info: is it VG? '/dev/vg1'"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.what);
    gModel = Model{};
    ClearSyslog();
    if (row.listed) gModel.spaces.push_back(SpaceAt(kVg, kVg, SPACE_TYPE_POOL, "@storage_pool"));
    if (row.hasGroup) gModel.groups[kVg] = {"iscsi_0", "volume_1", "iscsi_2"};
    char name[64] = "untouched";
    // The expected log text also tells the outcome: a row that has one must fail and leave the
    // name untouched.
    EXPECT_EQ(ORVASpacePoolLvNameGet(&input, name, sizeof(name)), row.logged ? -1 : 0);
    EXPECT_STREQ(name, row.name);
    if (row.logged) {
      EXPECT_EQ(LinesWith(row.logged).size(), 1u);
    }
  }
}

// Each kind of name gets its path from another source: "lv" from the block's reference, "volume_5"
// from the name itself, and "iscsi_4" from its record.
TEST_F(PoolVolume, PathAndKindOfALogicalVolume) {
  WriteArea({{"iscsi_4", "lun-b"}});
  SpaceBlock block{};
  CopyText(block.szReference, "/volume7");
  const struct {
    const char* lv;
    int answer;
    const char* path;
    int kind;
  } cases[] = {
      {"lv", 0, "/volume7", POOL_LV_KIND_VOLUME},    {"volume_5", 0, "/volume5", POOL_LV_KIND_VOLUME},
      {"iscsi_4", 0, "lun-b", POOL_LV_KIND_LUN},     {"iscsi_9", 0, "untouched", POOL_LV_KIND_LUN},
      {"orva_vg_reserved_area", 0, "untouched", -9}, {"snap_1", -1, "untouched", -9},
  };
  for (const auto& row : cases) {
    char path[64] = "untouched";
    int kind = -9;
    SpacePoolLvParseInput input{&block, const_cast<char*>(row.lv), const_cast<char*>(kVg)};
    EXPECT_EQ(ORVASpacePoolLvNameParse(&input, path, sizeof(path), &kind), row.answer) << row.lv;
    EXPECT_STREQ(path, row.path) << row.lv;
    EXPECT_EQ(kind, row.kind) << row.lv;
  }
  char path[64];
  int kind = 0;
  // The name "lv" carries no number, so without a block there is nothing to take its path from.
  SpacePoolLvParseInput noBlock{nullptr, const_cast<char*>("lv"), const_cast<char*>(kVg)};
  EXPECT_EQ(ORVASpacePoolLvNameParse(&noBlock, path, sizeof(path), &kind), -1);
}

TEST_F(PoolVolume, AddMakesTheVolumeAndRecordsIt) {
  WriteArea({{"volume_2", "stale description"}});
  char path[64] = "";
  // A size of 100 becomes "--size 100M", while the 0 in the next request takes the rest of the
  // group with "-l100%FREE". The LUN's record holds its reference and the volume's holds its
  // description.
  SpacePoolLvAddInput lun{
      const_cast<char*>(kVg), const_cast<char*>("lun-new"), nullptr, 100, const_cast<char*>("iscsi_3"), 0};
  ASSERT_EQ(ORVASpacePoolLvAdd(&lun, path, sizeof(path)), 0);
  EXPECT_STREQ(path, "/dev/vg1/iscsi_3");
  SpacePoolLvAddInput volume{
      const_cast<char*>(kVg), const_cast<char*>("/volume2"), const_cast<char*>("my data"), 0, nullptr, 0};
  ASSERT_EQ(ORVASpacePoolLvAdd(&volume, path, sizeof(path)), 0);
  EXPECT_STREQ(path, "/dev/vg1/volume_2");
  EXPECT_EQ(Runs(), "lvcreate -y /dev/vg1 -n iscsi_3 --size 100M\nlvcreate -y /dev/vg1 -n volume_2 -l100%FREE\n");
  // The stale record of the name is replaced, not doubled.
  EXPECT_EQ(Records(), (std::map<std::string, std::string>{{"iscsi_3", "lun-new"}, {"volume_2", "my data"}}));

  // The last field set to 1 makes the volume but leaves its record out.
  SpacePoolLvAddInput unrecorded{
      const_cast<char*>(kVg), const_cast<char*>("/volume5"), const_cast<char*>("d"), 0, nullptr, 1};
  ASSERT_EQ(ORVASpacePoolLvAdd(&unrecorded, path, sizeof(path)), 0);
  EXPECT_EQ(Records().count("volume_5"), 0u);
}

// Bad input has to be found before lvcreate runs, since a volume made first would need to be
// removed again. The empty run file at the end proves that order for every row.
TEST_F(PoolVolume, AddChecksBeforeItMakesAVolume) {
  WriteArea({});
  char path[64] = "untouched";
  const struct {
    const char* why;
    SpacePoolLvAddInput input;
    std::size_t room;
  } cases[] = {
      {"a volume without description",
       {const_cast<char*>(kVg), const_cast<char*>("/volume2"), nullptr, 0, nullptr, 0},
       sizeof(path)},
      {"a name that serves nothing",
       {const_cast<char*>(kVg), const_cast<char*>("lun"), nullptr, 0, const_cast<char*>("snap_1"), 0},
       sizeof(path)},
      {"no room for the path",
       {const_cast<char*>(kVg), const_cast<char*>("/volume2"), const_cast<char*>("d"), 0, nullptr, 0},
       17},
  };
  for (const auto& row : cases) {
    EXPECT_EQ(ORVASpacePoolLvAdd(&row.input, path, row.room), -1) << row.why;
    EXPECT_STREQ(path, "untouched") << row.why;
  }
  EXPECT_EQ(Runs(), "");
}

TEST_F(PoolVolume, ALunWhoseRecordCannotBeWrittenIsRemovedAgain) {
  // The area can be read for the name, but not written once the volume is made.
  WriteArea({});
  // The scripted tool cuts the area to 10 bytes, less than its 72-byte header. Looking up the name
  // happens before that and works; writing the record comes after and fails.
  const auto lvcreate = ScriptTool("/sbin/lvcreate", Recorder("lvcreate") + "truncate -s 10 " + kArea);
  char path[64] = "untouched";
  SpacePoolLvAddInput lun{
      const_cast<char*>(kVg), const_cast<char*>("lun-new"), nullptr, 0, const_cast<char*>("iscsi_3"), 0};
  EXPECT_EQ(ORVASpacePoolLvAdd(&lun, path, sizeof(path)), -1);
  EXPECT_STREQ(path, "untouched");
  // A LUN whose path is not recorded could not be found again, so the new volume is taken back
  // with lvremove and the caller gets no path.
  EXPECT_EQ(Runs(), "lvcreate -y /dev/vg1 -n iscsi_3 -l100%FREE\nlvremove -f /dev/vg1/iscsi_3\n");

  // A volume's record is optional: outside pools "lv" may fill the group before any area exists.
  unlink(kArgs);
  SpacePoolLvAddInput single{const_cast<char*>(kVg), const_cast<char*>("lv"), const_cast<char*>(""), 0, nullptr, 0};
  EXPECT_EQ(ORVASpacePoolLvAdd(&single, path, sizeof(path)), 0);
  EXPECT_STREQ(path, "/dev/vg1/lv");
  EXPECT_EQ(Runs(), "lvcreate -y /dev/vg1 -n lv -l100%FREE\n");
}

TEST_F(PoolVolume, AddWaitsForLockOneAndGivesUp) {
  WriteArea({});
  const StorageLockHolder holder(SPACE_LOCK_LVM_VG);
  // Without the lock in other hands the call below could succeed, and the test would show nothing
  // about waiting.
  ASSERT_TRUE(holder.Held());
  char path[64] = "untouched";
  SpacePoolLvAddInput volume{
      const_cast<char*>(kVg), const_cast<char*>("/volume2"), const_cast<char*>("d"), 0, nullptr, 0};
  EXPECT_EQ(ORVASpacePoolLvAdd(&volume, path, sizeof(path)), -1);
  // The lock is needed before any tool runs, so giving up leaves the group as it was.
  EXPECT_EQ(Runs(), "");
  EXPECT_EQ(LinesWith("lock 'storage manager failed, orvaerr=[0x2E00").size(), 1u);
}

// Uses real files as bait: after every refused call both must still exist, and no tool may have
// been started.
TEST_F(PoolVolume, DeleteRefusesWhatIsNotOneNodeOfAGroup) {
  ASSERT_TRUE(MakeDirectory("/dev/victim", 0755));
  ASSERT_TRUE(ReplaceFile("/dev/victim/x", "data"));
  ASSERT_TRUE(ReplaceFile("/dev/vg1/x", "data"));
  const struct {
    const char* vg;
    const char* lv;
  } cases[] = {{"/dev/../dev/victim", "x"}, {"/dev/victim", "x"},      {"/dev/vg1", ""}, {"/dev/vg1", "."},
               {"/dev/vg1", ".."},          {"/dev/vg1", "/dev/vg1/"}, {"/dev", "vg1"},  {"/dev/vg1/..", "victim"}};
  for (const auto& row : cases) {
    EXPECT_EQ(ORVASpacePoolLvDelete(row.vg, row.lv), -1) << row.vg << " " << row.lv;
    EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_BAD_PARAMETER);
  }
  EXPECT_EQ(Runs(), "");
  EXPECT_TRUE(Exists("/dev/victim/x"));
  EXPECT_TRUE(Exists("/dev/vg1/x"));
}

// When lvremove fails, lvs decides whether the volume is gone. If it lists the volume, or fails
// itself, node and record have to stay; an empty list from a failed lvs is no proof of absence.
TEST_F(PoolVolume, DeleteKeepsAVolumeThatLvmStillHoldsOrCannotTellOf) {
  const struct {
    const char* what;
    const char* lvs;
    const char* logged;
  } cases[] = {
      {"lvs lists it", R"(printf '  iscsi_1\n  orva_vg_reserved_area\n')", "is still there, keep its node and meta"},
      {"lvs fails and lists nothing", "exit 5", "LVM cannot tell whether lv 'iscsi_1' of space /dev/vg1 still exists"},
  };
  const auto lvremove = ScriptTool("/sbin/lvremove", Recorder("lvremove") + "exit 5");
  for (const auto& row : cases) {
    SCOPED_TRACE(row.what);
    unlink(kArgs);
    ClearSyslog();
    WriteArea({{"iscsi_1", "lun-a"}});
    ASSERT_TRUE(ReplaceFile("/dev/vg1/iscsi_1", "node"));
    // Declared inside the loop so that each row brings its own lvs, in place of the fixture's.
    const auto lvs = ScriptTool("/sbin/lvs", row.lvs);
    EXPECT_EQ(ORVASpacePoolLvDelete(kVg, "/dev/vg1/iscsi_1"), -1);
    EXPECT_EQ(Runs(), "lvremove -f /dev/vg1/iscsi_1\n") << "no dmsetup";
    EXPECT_TRUE(Exists("/dev/vg1/iscsi_1"));
    EXPECT_EQ(Records(), (std::map<std::string, std::string>{{"iscsi_1", "lun-a"}}));
    EXPECT_EQ(LinesWith(row.logged).size(), 1u);
  }
}

TEST_F(PoolVolume, DeleteCleansUpAVolumeThatLvmNoLongerKnows) {
  WriteArea({{"iscsi_1", "lun-a"}, {"iscsi_2", "lun-b"}});
  ASSERT_TRUE(ReplaceFile("/dev/vg1/iscsi_1", "node"));
  // A successful listing that names other volumes but not iscsi_1 settles that LVM has lost it.
  // What remains is then cleared by hand: the mapping through dmsetup, the node and the record,
  // and the delete counts as a success in spite of lvremove.
  LvsLists("  iscsi_2\n  orva_vg_reserved_area\n");
  const auto lvremove = ScriptTool("/sbin/lvremove", Recorder("lvremove") + "exit 5");
  EXPECT_EQ(ORVASpacePoolLvDelete(kVg, "iscsi_1"), 0);
  EXPECT_EQ(Runs(), "lvremove -f /dev/vg1/iscsi_1\ndmsetup remove /dev/mapper/vg1-iscsi_1\n");
  EXPECT_FALSE(Exists("/dev/vg1/iscsi_1"));
  EXPECT_EQ(Records(), (std::map<std::string, std::string>{{"iscsi_2", "lun-b"}}));
}

// When lvremove succeeds there is no need for dmsetup, and the record goes along with the volume.
// The volume is given here by its full path, while the test above uses the bare name; both are
// accepted.
TEST_F(PoolVolume, DeleteRemovesTheVolumeAndItsRecord) {
  WriteArea({{"volume_1", "desc"}, {"iscsi_2", "lun-b"}});
  EXPECT_EQ(ORVASpacePoolLvDelete(kVg, "/dev/vg1/volume_1"), 0);
  EXPECT_EQ(Runs(), "lvremove -f /dev/vg1/volume_1\n");
  EXPECT_EQ(Records(), (std::map<std::string, std::string>{{"iscsi_2", "lun-b"}}));
}

TEST_F(PoolVolume, ExpandGrowsTheNamedVolume) {
  // A size of 0 grows the volume to the whole group, "-l100%VG".
  EXPECT_EQ(ORVASpacePoolLvExpand(kVg, "/dev/vg1/volume_1", 0), 0);
  EXPECT_EQ(Runs(), "lvextend --alloc inherit /dev/vg1/volume_1 -l100%VG\n");
  const auto lvextend = ScriptTool("/sbin/lvextend", "exit 3");
  EXPECT_EQ(ORVASpacePoolLvExpand(kVg, "volume_1", 0), -1);
  EXPECT_EQ(LinesWith("failed to expand lv 'volume_1' of space: /dev/vg1").size(), 1u);
}

// Makes a space inside the pool: its parent is the group, not its own path, and that leads a
// rename to the pool's records instead of a block on the members.
SpaceInfo ChildOf(const char* lv, uint32_t type, const char* reference) {
  SpaceInfo space{};
  CopyText(space.szPath, std::string(kVg) + "/" + lv);
  CopyText(space.szParent, kVg);
  CopyText(space.szReference, reference);
  space.type = type;
  return space;
}

TEST_F(PoolVolume, RenamingAPoolVolumeMovesItsRecordsAlong) {
  WriteArea({{"volume_1", "desc"},
             {"volume_1_cache_uuid", "c-uuid"},
             {"volume_10_cache_uuid", "other"},
             {"volume_1_apm_flush_done", "1"},
             {"volume_3_cache_mode", "stale"},
             {"iscsi_0", "lun"}});
  SpaceInfo space = ChildOf("volume_1", SPACE_TYPE_VOLUME, "/volume1");
  ASSERT_EQ(ORVASpaceReferencePathChg(&space, "/volume3", 0), 0);
  // The flag passed is 0, so the layers are told of the change but no map dump follows.
  EXPECT_EQ(Runs(), "lvm lvrename /dev/vg1 volume_1 volume_3\nchange 1 /dev/vg1/volume_1 /volume3\n");
  // The new name holds exactly what the old one held: a setting left by an earlier volume_3 is gone.
  EXPECT_EQ(Records(), (std::map<std::string, std::string>{{"volume_3", "desc"},
                                                           {"volume_3_cache_uuid", "c-uuid"},
                                                           {"volume_10_cache_uuid", "other"},
                                                           {"volume_3_apm_flush_done", "1"},
                                                           {"iscsi_0", "lun"}}));
}

// Runs the body in a child whose files cannot grow past a size, so that a record can be rewritten in place but none
// can be added. The body's answer: 0, or -1.
int WithFilesLimitedTo(std::size_t size, const std::function<int()>& body) {
  // A resource limit would stay in force for the rest of the test program, so it is set in a
  // child. Changes to the caller's variables are lost with the child; what it writes to files
  // remains.
  const int status = Reap(Spawn([&] {
    // Going past the limit raises SIGXFSZ, which by default ends the process. Ignored, it lets the
    // write fail with an error that the code under test can handle.
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{size, size};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 100;
    return body() == -1 ? 1 : 0;
  }));
  // The exit status is negated to give the body's answer back: 1 becomes -1. A limit that could
  // not be set shows as -100, as does a child that did not exit normally, so neither passes for a
  // plain failure.
  return WIFEXITED(status) ? -WEXITSTATUS(status) : -100;
}

TEST_F(PoolVolume, AVolumeWhoseRecordsCannotMoveIsRenamedBack) {
  // volume_3's stale record can be overwritten in place; adding volume_3_cache_uuid needs room the area lacks.
  const std::vector<std::pair<std::string, std::string>> records = {
      {"volume_1", "desc"}, {"volume_1_cache_uuid", "c-uuid"}, {"volume_3", "stale"}};
  // Three records make 72 + 2048 * 3 = 6216 bytes. The area is written without spare slots and the
  // limit is set to the same figure, so the first added record has no room.
  const std::size_t areaSize = 72 + 2048 * records.size();
  const std::map<std::string, std::string> before(records.begin(), records.end());
  SpaceInfo space = ChildOf("volume_1", SPACE_TYPE_VOLUME, "/volume1");
  // Runs in a child each time, so the space here keeps its old reference and the second attempt
  // starts from the same state.
  const auto rename = [&] { return ORVASpaceReferencePathChg(&space, "/volume3", 0); };

  WriteArea(records, 0);
  EXPECT_EQ(WithFilesLimitedTo(areaSize, rename), -1);
  EXPECT_EQ(Runs(), "lvm lvrename /dev/vg1 volume_1 volume_3\nlvm lvrename /dev/vg1 volume_3 volume_1\n");
  EXPECT_EQ(Records(), before) << "what was moved is put back";

  // When the volume keeps its new name, layers and map are told so, also without the dump flag.
  unlink(kArgs);
  WriteArea(records, 0);
  // The third argument is the name to rename from, so the first rename succeeds and just the one
  // that should undo it fails.
  const auto lvm = ScriptTool("/sbin/lvm", Recorder("lvm") + R"([ "$3" = volume_3 ] && exit 5; exit 0)");
  EXPECT_EQ(WithFilesLimitedTo(areaSize, rename), -1);
  EXPECT_EQ(Runs(),
            "lvm lvrename /dev/vg1 volume_1 volume_3\nlvm lvrename /dev/vg1 volume_3 volume_1\n"
            "change 1 /dev/vg1/volume_1 /volume3\ndump\n");
  // The volume is still called volume_3 at this point, so the record already moved to that name
  // must not be put back.
  EXPECT_EQ(Records().at("volume_3"), "desc");
}

TEST_F(PoolVolume, AFailedRenameChangesNothing) {
  WriteArea({{"volume_1", "desc"}});
  const auto lvm = ScriptTool("/sbin/lvm", Recorder("lvm") + "exit 5");
  SpaceInfo space = ChildOf("volume_1", SPACE_TYPE_VOLUME, "/volume1");
  // The dump flag is set, yet neither a change nor a dump is recorded: a failed lvrename ends the
  // call before records, layers or map are touched.
  EXPECT_EQ(ORVASpaceReferencePathChg(&space, "/volume3", 1), -1);
  EXPECT_EQ(Runs(), "lvm lvrename /dev/vg1 volume_1 volume_3\n");
  EXPECT_EQ(Records(), (std::map<std::string, std::string>{{"volume_1", "desc"}}));
  EXPECT_EQ(LinesWith("failed to rename lv: (/dev/vg1, volume_1, volume_3)").size(), 1u);
}

TEST_F(PoolVolume, RenamingATopLevelSpaceRewritesItsBlockFromAFreshRecord) {
  const struct {
    const char* what;
    bool hasBlock;
    const char* runs;
  } cases[] = {
      {"a space with its block", true,
       "block-set /dev/md2 /volume4 42: 1 /volume4\nchange 1 /dev/md2 /volume4\ndump\n"},
      {"a space without block", false,
       "block-init 0 /dev/md2\nblock-set /dev/md2 /volume4 42: 1 /volume4\nchange 1 /dev/md2 /volume4\ndump\n"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.what);
    unlink(kArgs);
    ClearSyslog();
    gModel = Model{};
    // The listed record is the fresh one: it alone knows the size.
    SpaceInfo fresh = SpaceAt("/dev/md2", "/dev/md2", SPACE_TYPE_VOLUME, "/volume1");
    fresh.ullSize = 42;
    gModel.spaces.push_back(fresh);
    if (row.hasBlock) gModel.block = std::pair<uint32_t, std::string>{SPACE_TYPE_VOLUME, "/volume1"};
    // Passed without a size, which stays 0. The 42 in the expected lines can therefore come from
    // the listed record alone.
    SpaceInfo space = SpaceAt("/dev/md2", "/dev/md2", SPACE_TYPE_VOLUME, "/volume1");
    EXPECT_EQ(ORVASpaceReferencePathChg(&space, "/volume4", 1), 0);
    EXPECT_EQ(Runs(), row.runs);
    const auto success = LinesWith("[Info] Success to set ORVA-block space: '/dev/md2' ");
    ASSERT_EQ(success.size(), 1u);
    EXPECT_EQ(success[0].priority, "<12>");
  }
  unlink(kArgs);
  gModel.spaces.clear();
  // A readable block is provided, so the failure can be due to nothing but the missing listing.
  gModel.block = std::pair<uint32_t, std::string>{SPACE_TYPE_VOLUME, "/volume1"};
  SpaceInfo unlisted = SpaceAt("/dev/md2", "/dev/md2", SPACE_TYPE_VOLUME, "/volume1");
  EXPECT_EQ(ORVASpaceReferencePathChg(&unlisted, "/volume4", 1), -1);
  EXPECT_EQ(Runs(), "") << "nothing written for a space that is not listed";
  EXPECT_EQ(LinesWith("Failed to get space info: /dev/md2").size(), 1u);
}

TEST_F(PoolVolume, RenamingAPoolLunRewritesOnlyItsRecord) {
  WriteArea({{"iscsi_0", "lun-old"}});
  SpaceInfo lun = ChildOf("iscsi_0", SPACE_TYPE_LUN, "lun-old");
  ASSERT_EQ(ORVASpaceReferencePathChg(&lun, "lun-new", 1), 0);
  // No lvrename appears: a LUN's volume name does not depend on its reference, so iscsi_0 stays
  // and just the record's value changes.
  EXPECT_EQ(Runs(), "change 1 /dev/vg1/iscsi_0 lun-new\ndump\n");
  EXPECT_EQ(Records(), (std::map<std::string, std::string>{{"iscsi_0", "lun-new"}}));

  // A LUN without a record gets one: its path is kept nowhere else.
  SpaceInfo unrecorded = ChildOf("iscsi_5", SPACE_TYPE_LUN, "lun-5");
  ASSERT_EQ(ORVASpaceReferencePathChg(&unrecorded, "lun-6", 0), 0);
  EXPECT_EQ(Records().at("iscsi_5"), "lun-6");
}

TEST_F(PoolVolume, RenamingFailsForPoolsOtherTypesAndUnwritableRecords) {
  SpaceInfo pool{};
  CopyText(pool.szPath, kVg);
  CopyText(pool.szParent, kVg);
  pool.type = SPACE_TYPE_POOL;
  EXPECT_EQ(ORVASpaceReferencePathChg(&pool, "/volume2", 0), -1);
  SpaceInfo cache = ChildOf("cache_1", SPACE_TYPE_SSD_CACHE, "u");
  EXPECT_EQ(ORVASpaceReferencePathChg(&cache, "x", 0), -1);
  // An area filled with 'x' lacks the header that WriteArea puts at its start, so its records can
  // be neither read nor changed.
  ASSERT_TRUE(ReplaceFile(kArea, std::string(4096, 'x')));
  SpaceInfo lun = ChildOf("iscsi_0", SPACE_TYPE_LUN, "lun-old");
  EXPECT_EQ(ORVASpaceReferencePathChg(&lun, "lun-new", 0), -1);
  SpaceInfo volume = ChildOf("volume_1", SPACE_TYPE_VOLUME, "/volume1");
  // The records are read before lvrename runs; otherwise the volume would bear a new name with no
  // way to move its records.
  EXPECT_EQ(ORVASpaceReferencePathChg(&volume, "/volume2", 0), -1) << "records that cannot be read: no rename";
  EXPECT_EQ(ORVASpaceReferencePathChg(nullptr, "lun-new", 0), -1);
  EXPECT_EQ(Runs(), "");
}

// The model has no block here, so the call succeeds by changing the caller's struct alone.
TEST_F(PoolVolume, UpdateSetsTypeAndReferenceOfARecordWithoutBlock) {
  SpaceInfo space = ChildOf("lv", SPACE_TYPE_UNUSED, "@unused");
  EXPECT_EQ(ORVASpaceReferencePathUpdate(&space, SPACE_TYPE_VOLUME, "/volume4"), 0);
  EXPECT_EQ(space.type, static_cast<uint32_t>(SPACE_TYPE_VOLUME));
  EXPECT_STREQ(space.szReference, "/volume4");
  EXPECT_EQ(ORVASpaceReferencePathUpdate(&space, SPACE_TYPE_UNUSED, std::string(300, 'r').c_str()), -1);
  EXPECT_STREQ(space.szReference, "/volume4") << "a reference that does not fit changes nothing";
  EXPECT_EQ(ORVASpaceReferencePathUpdate(nullptr, SPACE_TYPE_VOLUME, "/volume4"), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_BAD_PARAMETER);
}

TEST_F(PoolVolume, UpdateRewritesTheBlockOnTheMembersAndDumpsTheMap) {
  gModel.block = std::pair<uint32_t, std::string>{SPACE_TYPE_UNUSED, "@unused"};
  SpaceInfo space = SpaceAt("/dev/md2", "/dev/md2", SPACE_TYPE_UNUSED, "@unused");
  EXPECT_EQ(ORVASpaceReferencePathUpdate(&space, SPACE_TYPE_VOLUME, "/volume4"), 0);
  // The size is 0, that of the struct passed in: unlike a rename, an update does not fetch a fresh
  // record. The dump comes after the block is written.
  EXPECT_EQ(Runs(), "block-set /dev/md2 /volume4 0: 1 /volume4\ndump\n");

  unlink(kArgs);
  // A block that cannot be read is an error, not the same as having none, so nothing may be
  // written and no dump made.
  gModel.blockReadFails = true;
  EXPECT_EQ(ORVASpaceReferencePathUpdate(&space, SPACE_TYPE_UNUSED, "@unused"), -1);
  EXPECT_EQ(Runs(), "");
  EXPECT_EQ(LinesWith("Failed to get orva-block of space [/dev/md2/@unused] [0x0A00").size(), 1u);
}

TEST_F(PoolVolume, ACacheTargetIsTheVolumeOrLunOfItsReference) {
  SpaceInfo volume = ChildOf("volume_1", SPACE_TYPE_VOLUME, "/volume1");
  SpaceInfo* target = nullptr;
  // Asking for the target of something that is not a cache is an error, while a cache that serves
  // nothing gives 0.
  EXPECT_EQ(ORVASpaceReferenceGetByCache(&volume, &target), -1);
  EXPECT_EQ(target, nullptr);
  SpaceInfo cache = ChildOf("cache", SPACE_TYPE_SSD_CACHE, "");
  EXPECT_EQ(ORVASpaceReferenceGetByCache(&cache, &target), 0) << "an empty reference serves nothing";

  // A pool bearing the UUID is not what a cache serves.
  const std::tuple<const char*, uint32_t, const char*> listed[] = {{"/dev/vg1", SPACE_TYPE_POOL, "u-2"},
                                                                   {"/dev/vg1/volume_1", SPACE_TYPE_VOLUME, "u-1"},
                                                                   {"/dev/vg1/iscsi_0", SPACE_TYPE_LUN, "u-2"}};
  for (const auto& [path, type, uuid] : listed) {
    SpaceInfo space = SpaceAt(path, kVg, type, "");
    CopyText(space.szUUID, uuid);
    gModel.spaces.push_back(space);
  }
  CopyText(cache.szReference, "u-2");
  ASSERT_EQ(ORVASpaceReferenceGetByCache(&cache, &target), 1);
  // The caller owns the space that was found. Its link must be null, cut off from the other listed
  // spaces, so that freeing it concerns this one alone.
  const Owned<SpaceInfo> found(target);
  EXPECT_STREQ(found->szPath, "/dev/vg1/iscsi_0");
  EXPECT_EQ(found->pNext, nullptr);
  // The space found above now belongs to its owner, so the pointer is cleared to show that the
  // next calls leave it null.
  target = nullptr;
  CopyText(cache.szReference, "u-9");
  EXPECT_EQ(ORVASpaceReferenceGetByCache(&cache, &target), 0);
  gModel.enumFails = true;
  // A listing that fails gives -1, so a caller can tell it from a UUID that no space has, which
  // gives 0.
  EXPECT_EQ(ORVASpaceReferenceGetByCache(&cache, &target), -1);
  EXPECT_EQ(target, nullptr);
}

}  // namespace
}  // namespace orva::test
