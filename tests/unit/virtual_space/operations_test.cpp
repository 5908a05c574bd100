// The layer operations over a table of fake kinds: each slot records its call and fails on demand, and the real
// status file shows what each operation left recorded.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <orva/platform/errors.h>
#include <orva/storage/raid.h>
#include <orva/storage/space.h>
#include <orva/storage/virtual_space.h>

#include "base/file.h"
#include "base/text.h"
#include "unit/util/test_helpers.h"

namespace orva::test {
namespace {

constexpr const char* kStatusFile = VSPACE_LAYER_STATUS_FILE;
constexpr const char* kSpace = "/dev/md2";
constexpr const char* kReference = "/volume1";
constexpr const char* kUUID = "space-uuid-1";

// The rows of the fake table, bottom first, as the real one orders its kinds.
enum Row { kFC, kHA, kMIG, kSO, kRows };
// Indexed by Row, as are kTypes and kDevices, so the three arrays must keep the enum's order.
// kRows is the number of kinds and also the index of the table slot after the last one.
constexpr std::array<const char*, kRows> kNames = {"FCACHE", "HA", "MIGRATION", "SNAPSHOT_ORG"};
constexpr std::array<uint32_t, kRows> kTypes = {VSPACE_FCACHE, VSPACE_HA, VSPACE_MIGRATION, VSPACE_SNAPSHOT_ORG};
// Each kind answers the same device whatever it is built on. What a layer stood on is therefore
// visible only in the recorded call, as in "Load HA on /dev/mapper/cache", not in the device it
// made.
constexpr std::array<const char*, kRows> kDevices = {"/dev/mapper/cache", "/dev/drbd1", "/dev/drbd2",
                                                     "/dev/mapper/origin"};

// What the fake slots were asked and how they answer.
struct Fake {
  // In call order, and compared as whole texts, so changing a slot's wording means changing the
  // expectations too. The questions (Applicable, Supported, Search, Config, Check) leave nothing
  // here.
  std::vector<std::string> calls;
  std::set<std::string> failing;  // "Load HA": that slot of that row fails
  // Masks of kinds, here and in supported: a kind whose bit is missing answers 0 to that question.
  // By default every kind is both supported and applicable.
  uint32_t applicable = VSPACE_ALL;
  // While this is false, Config gives null, so the operations have no handle to release and Search
  // has none to recognise. That keeps "Free ..." calls out of the expectations of tests that are
  // not about configurations.
  bool withConfig = false;
  std::array<int, kRows> confCheck = {VSPACE_NOT_IMPLEMENTED, VSPACE_NOT_IMPLEMENTED, VSPACE_NOT_IMPLEMENTED,
                                      VSPACE_NOT_IMPLEMENTED};
  std::function<void()> duringChange;              // runs inside every Change slot
  // Step runs this after recording the call and before looking at failing, so the hook sees its
  // own call in the list and could still change that call's answer.
  std::function<void(const std::string&)> onCall;  // runs inside every slot that records its call
  uint32_t supported = VSPACE_ALL;
  std::vector<std::string> queries;  // what IsApplicable was asked outside the capability check
  // Pushed before the slot decides whether it fails, so a failed Create or Load leaves its entry
  // here as well.
  std::vector<const void*> entries;  // the entries Create and Load were given
};
// Global because the table's slots are plain function pointers with nowhere to carry a test's
// state. Reset replaces the whole object, so a test sets its answers and hooks after Reset, not
// before.
Fake gFake;
// Only the addresses of these elements matter; their values are not read. One element per row lets
// a slot tell its own configuration or entry from another row's.
std::array<int, kRows> gConfigs{};
std::array<int, kRows> gEntries{};

// The common path of the slots that act: record, run the hook, then answer. The key in failing is
// slot and row without the device: Step<kHA>("Load HA on /dev/mapper/cache", "Load") fails when
// failing holds "Load HA", whatever the layer was to stand on.
template <int I>
int Step(const std::string& call, const char* slot) {
  gFake.calls.push_back(call);
  if (gFake.onCall) gFake.onCall(call);
  return gFake.failing.count(std::string(slot) + " " + kNames[I]) ? -1 : 0;
}
// The device is written only after Step succeeded, so a failed Create leaves the caller's buffer
// as it was. Load works the same way.
template <int I>
int Create(VSpaceBuildIn* in, char* out) {
  gFake.entries.push_back(in->pEntry);
  if (Step<I>(Format("Create %s on %s", kNames[I], in->szUnder), "Create") < 0) return -1;
  std::strcpy(out, kDevices[I]);
  return 0;
}
template <int I>
int Load(VSpaceBuildIn* in, char* out) {
  gFake.entries.push_back(in->pEntry);
  if (Step<I>(Format("Load %s on %s", kNames[I], in->szUnder), "Load") < 0) return -1;
  std::strcpy(out, kDevices[I]);
  return 0;
}
template <int I>
int Unload(VSpaceUnloadIn* in) {
  return Step<I>(Format("Unload %s %s", kNames[I], in->szDevice), "Unload");
}
// A null szUnder is recorded as "NULL", since passing null to %s is undefined. The fast flag is
// part of the text because the operations differ in it.
template <int I>
int Delete(VSpaceDeleteIn* in) {
  return Step<I>(Format("Delete %s %s under %s fast %u", kNames[I], in->szDevice, in->szUnder ? in->szUnder : "NULL",
                        in->blFastRemove),
                 "Delete");
}
// The hook runs before the call is recorded and also when the slot is about to fail, so a test can
// disturb the status file in the middle of a change.
template <int I>
int Change(VSpaceLayerChangeIn* in) {
  if (gFake.duringChange) gFake.duringChange();
  return Step<I>(Format("Change %s %u old %s", kNames[I], in->flags, in->szOldUUID), "Change");
}
template <int I>
int Resize(VSpaceResizeIn* in) {
  return Step<I>(Format("Resize %s on %s", kNames[I], in->szUnder), "Resize");
}
template <int I>
int Trigger(uint32_t event) {
  return Step<I>(Format("Event %s %u", kNames[I], event), "Event");
}
template <int I>
int Applicable(VSpaceLayerQuery* query) {
  // The last field is 1 only when the query carries this row's own entry; null and another row's
  // entry both read 0.
  gFake.queries.push_back(Format("%s space %u action %u create %u fs %u entry %d", kNames[I], query->spaceType,
                                 query->action, query->blCreate, query->fsType, query->pEntry == &gEntries[I]));
  return (gFake.applicable & kTypes[I]) ? 1 : 0;
}
template <int I>
int Supported() {
  return (gFake.supported & kTypes[I]) ? 1 : 0;
}
// Finds an entry only through this row's own handle. An operation that passed one row's
// configuration to another would get 0, and the missing entry would show in gFake.entries or in a
// query.
template <int I>
int Search(VSpaceConfSearchIn* in, void** entry) {
  if (in->pConfig != &gConfigs[I]) return 0;
  *entry = &gEntries[I];
  return 1;
}
template <int I>
void* Config() {
  return gFake.withConfig ? &gConfigs[I] : nullptr;
}
// A handle that is not this row's own, null included, is recorded with " foreign" and so fails an
// exact comparison of the calls.
template <int I>
void Release(void* config) {
  gFake.calls.push_back(Format("Free %s%s", kNames[I], config == &gConfigs[I] ? "" : " foreign"));
}
template <int I>
int Check() {
  return gFake.confCheck[I];
}
// Stands in the cache's row alone, so a "DeleteConfig" call can appear for FCACHE and for no other
// kind.
int DeleteCacheConfig(VSpaceDeleteConfIn* in) {
  gFake.calls.push_back(Format("DeleteConfig FCACHE %s", in->szUUID));
  return 0;
}
// The answer to whether loading goes on after this kind failed. The cache's row says 0, which ends
// a LoadAll at a failed cache; the others say 1, and the next kind is tried on the device below.
int StopOnFail() { return 0; }
int GoOnFail() { return 1; }
// A configured cache that did not load forbids the mount; the other kinds never do.
int CacheMount(VSpaceMountCheckIn* in) {
  gFake.calls.push_back(Format("Mount? FCACHE alive %u entry %d", in->alive, in->pEntry == &gEntries[kFC]));
  return in->alive ? 1 : 0;
}

// The initializers are positional and must follow the field order of VSpaceImp. Slots left null
// for a row count as operations that kind does not have, which is how the configuration removal
// and the mount check belong to the cache only.
template <int I>
VSpaceImp FakeRow() {
  return {kTypes[I],
          kNames[I],
          Create<I>,
          Delete<I>,
          Load<I>,
          Unload<I>,
          Change<I>,
          Resize<I>,
          nullptr,
          Trigger<I>,
          Applicable<I>,
          Supported<I>,
          Search<I>,
          Config<I>,
          Release<I>,
          Check<I>,
          I == kFC ? DeleteCacheConfig : nullptr,
          I == kFC ? StopOnFail : GoOnFail,
          I == kFC ? CacheMount : nullptr};
}

// The entry of a space's line with these layers, as the status file holds it.
std::string Entry(const std::vector<Row>& layers) {
  // Layers appear in the order given, bottom first, between the space and its reference.
  // Entry({kFC}) is "SPACE:/dev/md2,FCACHE:/dev/mapper/cache,REFERENCE:/volume1", and Entry({}) is
  // "SPACE:/dev/md2,REFERENCE:/volume1".
  std::string entry = Format("SPACE:%s,", kSpace);
  for (const Row row : layers) entry += Format("%s:%s,", kNames[row], kDevices[row]);
  return entry + "REFERENCE:" + kReference;
}

// The entry of a UUID's line in the status file, or nothing when it has none.
std::optional<std::string> LineOf(const std::string& uuid) {
  // Reads the file directly rather than through the library, so the answer does not depend on the
  // code under test. A file that cannot be read counts as having no line.
  const auto text = ReadFile(kStatusFile);
  if (!text) return std::nullopt;
  const std::string key = uuid + "=\"";
  for (const auto& line : Split(*text, '\n')) {
    if (StartsWith(line, key) && line.size() > key.size()) return line.substr(key.size(), line.size() - key.size() - 1);
  }
  return std::nullopt;
}

// Puts the fake rows into the library's global table for one test and offers a space record, an
// output buffer and readers of the status file. Table-driven tests call Reset again per case, then
// Recorded, then set the failures, because Reset removes the file and replaces gFake.
class LayerOperations : public testing::Test {
 protected:
  void SetUp() override {
    // The real rows must be saved before Reset, which overwrites them.
    std::copy(std::begin(gVSpaceImp), std::end(gVSpaceImp), saved_.begin());
    Reset();
  }
  // Runs also after a failed ASSERT, so neither fake rows nor a broken lock folder reach the next
  // test.
  void TearDown() override {
    std::copy(saved_.begin(), saved_.end(), std::begin(gVSpaceImp));
    MendStatusFile();
  }

  // The status file's lock cannot be taken, so that every read and write of the file fails, until it is mended.
  static void BreakStatusFile() { ASSERT_EQ(system("rm -rf /run/lock && touch /run/lock"), 0); }
  // Does nothing when the lock folder is there, so it can run whether or not a test broke it.
  // Otherwise it removes the plain file that BreakStatusFile left and makes the folder again.
  static void MendStatusFile() { ASSERT_EQ(system("test -d /run/lock || { rm -f /run/lock && mkdir /run/lock; }"), 0); }

  // A fresh table, no status file, and the record of a volume on /dev/md2.
  void Reset() {
    gVSpaceImp[kFC] = FakeRow<kFC>();
    gVSpaceImp[kHA] = FakeRow<kHA>();
    gVSpaceImp[kMIG] = FakeRow<kMIG>();
    gVSpaceImp[kSO] = FakeRow<kSO>();
    // Clears the row after the last kind, so the table ends where the fakes end.
    gVSpaceImp[kRows] = {};
    gFake = Fake{};
    // Made anew each time because one test removes /etc/space to make the archive copy fail.
    ASSERT_TRUE(MakeDirectory("/run/orvastorage", 0755));
    ASSERT_TRUE(MakeDirectory("/etc/space", 0755));
    unlink(kStatusFile);
    space_ = SpaceInfo{};
    CopyText(space_.szPath, kSpace);
    CopyText(space_.szReference, kReference);
    CopyText(space_.szUUID, kUUID);
    space_.type = SPACE_TYPE_VOLUME;
    // Clears the error slot, so that a code a test reads afterwards was not left by an earlier
    // test or case.
    OLIBCErrSetEx(OLIBC_ERR_NONE, "", 0);
  }

  // The space's line holds these layers; the record shows its top device as an enumeration would.
  void Recorded(const std::vector<Row>& layers) {
    // Replaces the whole file, so a second call in one test starts from a clean stack. The other
    // space's line comes first and shows whether an operation touches lines that are not its own.
    // Recorded calls and failures stay as they are; tests clear those themselves.
    ASSERT_TRUE(ReplaceFile(kStatusFile, Format("other-uuid=\"SPACE:/dev/md9,REFERENCE:/volume9\"\n%s=\"%s\"\n", kUUID,
                                                Entry(layers).c_str())));
    CopyText(space_.szTopDev, layers.empty() ? "" : kDevices[layers.back()]);
  }
  // Looks under the constant, not under space_.szUUID, so it still finds the original line after a
  // test emptied or changed the record's UUID.
  std::optional<std::string> Line() const { return LineOf(kUUID); }

  // Room for the four kinds and the row after them, which Reset overwrites as well.
  std::array<VSpaceImp, 5> saved_{};
  SpaceInfo space_{};
  // Not cleared by Reset. A loop that expects nothing to be answered has to clear it before each
  // case.
  char out_[VSPACE_DEVICE_SIZE] = {};
};

using Calls = std::vector<std::string>;

// One single-layer operation on a stack of FCACHE, HA and SNAPSHOT_ORG with one slot failing.
struct OneLayerCase {
  const char* name;
  // Takes the record and a buffer of VSPACE_DEVICE_SIZE bytes. The small functions below give the
  // library's operations this one shape, with the kind and flags fixed.
  std::function<int(SpaceInfo*, char*)> operation;
  const char* failing;  // empty: nothing fails
  int answer;
  std::optional<std::vector<Row>> line;  // nothing: no line
  Calls calls;
  const char* top;                // the record's top device afterwards
  const char* out;                // the device answered; empty: nothing answered
  // Compared only when the answer is negative; a case that succeeds says nothing about the slot.
  int error = OLIBC_ERR_NO_INFO;  // the error slot after a failure
};

int ReloadHA(SpaceInfo* space, char* out) { return ORVAVSpaceReload(space, VSPACE_HA, out, VSPACE_DEVICE_SIZE); }
int ReloadMigration(SpaceInfo* space, char* out) {
  return ORVAVSpaceReload(space, VSPACE_MIGRATION, out, VSPACE_DEVICE_SIZE);
}
// The null entry leaves it to the operation to look for the space's entry in the kind's
// configuration.
int CreateMigration(SpaceInfo* space, char* out) {
  return ORVAVSpaceCreate(space, VSPACE_MIGRATION, nullptr, out, VSPACE_DEVICE_SIZE);
}
int CreateHA(SpaceInfo* space, char* out) {
  return ORVAVSpaceCreate(space, VSPACE_HA, nullptr, out, VSPACE_DEVICE_SIZE);
}
int LoadMigration(SpaceInfo* space, char* out) {
  return ORVAVSpaceLoad(space, VSPACE_MIGRATION, nullptr, out, VSPACE_DEVICE_SIZE);
}
int LoadHA(SpaceInfo* space, char* out) { return ORVAVSpaceLoad(space, VSPACE_HA, nullptr, out, VSPACE_DEVICE_SIZE); }
// Asks for the fast removal, which is why the expected Delete calls end in "fast 1".
int DeleteCache(SpaceInfo* space, char* out) {
  return ORVAVSpaceDelete(space, VSPACE_FCACHE, out, VSPACE_DEVICE_SIZE, 1);
}
int UnloadOrigin(SpaceInfo* space, char* out) {
  return ORVAVSpaceUnload(space, VSPACE_SNAPSHOT_ORG, out, VSPACE_DEVICE_SIZE);
}

// Each operation takes the layers above its kind down from the top, acts, and brings them back
// from the bottom, each on the device that is now below it. Inserting MIGRATION over HA, for
// example, brings the origin back on /dev/drbd2 instead of /dev/drbd1. The failing slot cuts that
// path at one point, and the line must then name exactly the layers that still stand.
TEST_F(LayerOperations, OneLayerLeavesTheLineNamingWhatStands) {
  // MIGRATION is left out on purpose for the cases: it is the gap between HA and the origin that
  // the insert and load cases fill, and the kind that a reload does not find.
  const std::vector<Row> all = {kFC, kHA, kSO};
  constexpr const char* kOrigin = "/dev/mapper/origin";
  const OneLayerCase cases[] = {
      {"reload",
       ReloadHA,
       "",
       0,
       all,
       {"Unload SNAPSHOT_ORG /dev/mapper/origin", "Unload HA /dev/drbd1", "Load HA on /dev/mapper/cache",
        "Load SNAPSHOT_ORG on /dev/drbd1"},
       kOrigin,
       kOrigin},
      // The layers above stay where they were and recorded: nothing was taken down.
      {"reload, the layer above will not go",
       ReloadHA,
       "Unload SNAPSHOT_ORG",
       -1,
       all,
       {"Unload SNAPSHOT_ORG /dev/mapper/origin"},
       kOrigin,
       ""},
      {"reload, the layer will not go",
       ReloadHA,
       "Unload HA",
       -1,
       all,
       {"Unload SNAPSHOT_ORG /dev/mapper/origin", "Unload HA /dev/drbd1", "Load SNAPSHOT_ORG on /dev/drbd1"},
       kOrigin,
       kOrigin},
      // The upper layer comes back on the cache, and the line must not name the HA device that is gone.
      {"reload, the layer does not come back",
       ReloadHA,
       "Load HA",
       -1,
       std::vector<Row>{kFC, kSO},
       {"Unload SNAPSHOT_ORG /dev/mapper/origin", "Unload HA /dev/drbd1", "Load HA on /dev/mapper/cache",
        "Load SNAPSHOT_ORG on /dev/mapper/cache"},
       kOrigin,
       kOrigin},
      {"reload, the layer above does not come back",
       ReloadHA,
       "Load SNAPSHOT_ORG",
       -1,
       std::vector<Row>{kFC, kHA},
       {"Unload SNAPSHOT_ORG /dev/mapper/origin", "Unload HA /dev/drbd1", "Load HA on /dev/mapper/cache",
        "Load SNAPSHOT_ORG on /dev/drbd1"},
       "/dev/drbd1",
       "/dev/drbd1"},
      // Only a recorded kind is reloaded; the refusal carries no code of its own.
      {"reload of a kind that is not recorded", ReloadMigration, "", -1, all, {}, kOrigin, "", OLIBC_ERR_NONE},
      {"insert",
       CreateMigration,
       "",
       0,
       std::vector<Row>{kFC, kHA, kMIG, kSO},
       {"Unload SNAPSHOT_ORG /dev/mapper/origin", "Create MIGRATION on /dev/drbd1", "Load SNAPSHOT_ORG on /dev/drbd2"},
       kOrigin,
       kOrigin},
      {"insert, the layer is not made",
       CreateMigration,
       "Create MIGRATION",
       -1,
       all,
       {"Unload SNAPSHOT_ORG /dev/mapper/origin", "Create MIGRATION on /dev/drbd1", "Load SNAPSHOT_ORG on /dev/drbd1"},
       kOrigin,
       kOrigin},
      {"insert, the layer above does not come back",
       CreateMigration,
       "Load SNAPSHOT_ORG",
       -1,
       std::vector<Row>{kFC, kHA, kMIG},
       {"Unload SNAPSHOT_ORG /dev/mapper/origin", "Create MIGRATION on /dev/drbd1", "Load SNAPSHOT_ORG on /dev/drbd2"},
       "/dev/drbd2",
       "/dev/drbd2"},
      {"insert of a recorded kind", CreateHA, "", -1, all, {}, kOrigin, "", OLIBC_ERR_PRESENT},
      {"load",
       LoadMigration,
       "",
       0,
       std::vector<Row>{kFC, kHA, kMIG, kSO},
       {"Unload SNAPSHOT_ORG /dev/mapper/origin", "Load MIGRATION on /dev/drbd1", "Load SNAPSHOT_ORG on /dev/drbd2"},
       kOrigin,
       kOrigin},
      // The layer above comes back on the device the kind would have stood on.
      {"load, the layer does not come up",
       LoadMigration,
       "Load MIGRATION",
       -1,
       all,
       {"Unload SNAPSHOT_ORG /dev/mapper/origin", "Load MIGRATION on /dev/drbd1", "Load SNAPSHOT_ORG on /dev/drbd1"},
       kOrigin,
       kOrigin},
      {"load of a recorded kind", LoadHA, "", -1, all, {}, kOrigin, "", OLIBC_ERR_PRESENT},
      // The record is not refreshed by a removal: it keeps the top it had.
      {"remove",
       DeleteCache,
       "",
       0,
       std::vector<Row>{kHA, kSO},
       {"Unload SNAPSHOT_ORG /dev/mapper/origin", "Unload HA /dev/drbd1",
        "Delete FCACHE /dev/mapper/cache under /dev/md2 fast 1", "Load HA on /dev/md2",
        "Load SNAPSHOT_ORG on /dev/drbd1"},
       kOrigin,
       kOrigin},
      // The origin is down and must leave the line; HA would not go and still stands on the cache.
      {"remove, a layer above will not go",
       DeleteCache,
       "Unload HA",
       -1,
       std::vector<Row>{kFC, kHA},
       {"Unload SNAPSHOT_ORG /dev/mapper/origin", "Unload HA /dev/drbd1"},
       kOrigin,
       ""},
      {"remove, the layer is not removed",
       DeleteCache,
       "Delete FCACHE",
       -1,
       all,
       {"Unload SNAPSHOT_ORG /dev/mapper/origin", "Unload HA /dev/drbd1",
        "Delete FCACHE /dev/mapper/cache under /dev/md2 fast 1", "Load HA on /dev/mapper/cache",
        "Load SNAPSHOT_ORG on /dev/drbd1"},
       kOrigin,
       kOrigin},
      // Nothing stands over the space device any more, and that is the top answered.
      {"remove, a layer above does not come back",
       DeleteCache,
       "Load HA",
       -1,
       std::vector<Row>{},
       {"Unload SNAPSHOT_ORG /dev/mapper/origin", "Unload HA /dev/drbd1",
        "Delete FCACHE /dev/mapper/cache under /dev/md2 fast 1", "Load HA on /dev/md2"},
       kOrigin,
       kSpace},
      {"unload",
       UnloadOrigin,
       "",
       0,
       std::vector<Row>{kFC, kHA},
       {"Unload SNAPSHOT_ORG /dev/mapper/origin"},
       "/dev/drbd1",
       "/dev/drbd1"},
      {"unload, the layer will not go",
       UnloadOrigin,
       "Unload SNAPSHOT_ORG",
       -1,
       all,
       {"Unload SNAPSHOT_ORG /dev/mapper/origin"},
       kOrigin,
       kOrigin},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Reset();
    // Some cases expect an empty answer, which a device left by the previous case would hide.
    std::memset(out_, 0, sizeof out_);
    Recorded(all);
    // An empty text means no failure and is kept out of the set.
    if (*c.failing) gFake.failing = {c.failing};
    EXPECT_EQ(c.operation(&space_, out_), c.answer);
    if (c.answer < 0) {
      EXPECT_EQ(OLIBCErrGet(), c.error);
    }
    if (c.line && !c.line->empty()) {
      EXPECT_EQ(Line(), Entry(*c.line));
    } else if (c.line) {
      // No layer left: no line, or one that holds the space alone.
      EXPECT_EQ(Line().value_or(Entry({})), Entry({}));
    }
    EXPECT_EQ(gFake.calls, c.calls);
    EXPECT_STREQ(space_.szTopDev, c.top);
    // The top device is answered whenever the upper layers were brought back, also after a failed act.
    EXPECT_STREQ(out_, c.out);
    // The other space's line is never touched.
    EXPECT_EQ(LineOf("other-uuid"), "SPACE:/dev/md9,REFERENCE:/volume9");
  }
}

// The type has to match one row exactly; 0, 3 and 15 match none. The refusal must come before the
// upper layers are taken down, so neither a call nor a changed line may be left behind.
TEST_F(LayerOperations, OneLayerRefusesATypeWithoutARowBeforeTouchingAnything) {
  const std::function<int(uint32_t)> operations[] = {
      [&](uint32_t type) { return ORVAVSpaceCreate(&space_, type, nullptr, out_, VSPACE_DEVICE_SIZE); },
      [&](uint32_t type) { return ORVAVSpaceDelete(&space_, type, out_, VSPACE_DEVICE_SIZE, 0); },
      [&](uint32_t type) { return ORVAVSpaceLoad(&space_, type, nullptr, out_, VSPACE_DEVICE_SIZE); },
      [&](uint32_t type) { return ORVAVSpaceUnload(&space_, type, out_, VSPACE_DEVICE_SIZE); },
      [&](uint32_t type) { return ORVAVSpaceReload(&space_, type, out_, VSPACE_DEVICE_SIZE); },
  };
  for (const uint32_t type : {0U, 3U, 15U}) {
    for (const auto& operation : operations) {
      SCOPED_TRACE(type);
      gFake.calls.clear();
      Recorded({kFC, kHA, kSO});
      // The same code is expected in every round, so without clearing the slot a round could pass
      // on the code of the one before.
      OLIBCErrSetEx(OLIBC_ERR_NONE, "", 0);
      EXPECT_EQ(operation(type), -1);
      EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_NO_IMPLEMENTATION);
      EXPECT_EQ(gFake.calls, Calls{});
      EXPECT_EQ(Line(), Entry({kFC, kHA, kSO}));
    }
  }
}

TEST_F(LayerOperations, OneLayerRemoveOfASpaceWithoutUUIDDropsTheLineItWasReadUnder) {
  Recorded({kFC});
  // Emptied after Recorded wrote the line under kUUID. The operation can now find the line only by
  // its space device /dev/md2, and must remove it under the key it was found with.
  space_.szUUID[0] = '\0';
  EXPECT_EQ(DeleteCache(&space_, out_), 0);
  EXPECT_EQ(Line(), std::nullopt);
  EXPECT_EQ(LineOf("other-uuid"), "SPACE:/dev/md9,REFERENCE:/volume9");
}

TEST_F(LayerOperations, CreateAllBuildsTheApplicableKindsAndRecordsThem) {
  // HA and MIGRATION do not apply, so they are passed over and the origin is built straight on the
  // cache's device.
  gFake.applicable = VSPACE_FCACHE | VSPACE_SNAPSHOT_ORG;
  EXPECT_EQ(ORVAVSpaceCreateAll(&space_, 2, out_, VSPACE_DEVICE_SIZE), 0);
  EXPECT_EQ(gFake.calls, (Calls{"Create FCACHE on /dev/md2", "Create SNAPSHOT_ORG on /dev/mapper/cache"}));
  EXPECT_EQ(Line(), Entry({kFC, kSO}));
  EXPECT_STREQ(out_, "/dev/mapper/origin");
  EXPECT_STREQ(space_.szTopDev, "/dev/mapper/origin");
  EXPECT_STREQ(space_.szSnapOriginDev, "/dev/mapper/origin");

  // A space that has a layer already is refused and left alone.
  gFake.calls.clear();
  // The line written by the first call is what refuses the second. No slot that records a call may
  // have run.
  EXPECT_EQ(ORVAVSpaceCreateAll(&space_, 2, out_, VSPACE_DEVICE_SIZE), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_PRESENT);
  EXPECT_EQ(gFake.calls, Calls{});
  EXPECT_EQ(Line(), Entry({kFC, kSO}));
}

// Nothing to build is a success: the top is then the space's own device, and a line without layers
// is not worth writing.
TEST_F(LayerOperations, CreateAllWithNothingApplicableWritesNoLine) {
  gFake.applicable = 0;
  EXPECT_EQ(ORVAVSpaceCreateAll(&space_, 2, out_, VSPACE_DEVICE_SIZE), 0);
  EXPECT_STREQ(out_, kSpace);
  EXPECT_EQ(Line(), std::nullopt);
}

// Create MIGRATION fails with two layers built. They are deleted from the top down, each with the
// device it stands on: HA over /dev/mapper/cache, then the cache over /dev/md2. Both are gone, so
// no line may remain.
TEST_F(LayerOperations, CreateAllRollsBackOnTheDevicesUnderTheLayers) {
  gFake.failing = {"Create MIGRATION"};
  EXPECT_EQ(ORVAVSpaceCreateAll(&space_, 2, out_, VSPACE_DEVICE_SIZE), -1);
  EXPECT_EQ(gFake.calls, (Calls{"Create FCACHE on /dev/md2", "Create HA on /dev/mapper/cache",
                                "Create MIGRATION on /dev/drbd1", "Delete HA /dev/drbd1 under /dev/mapper/cache fast 0",
                                "Delete FCACHE /dev/mapper/cache under /dev/md2 fast 0"}));
  EXPECT_EQ(Line(), std::nullopt);
}

TEST_F(LayerOperations, CreateAllRemovesALineWrittenBeforeTheWriteFailed) {
  // Without the archive folder the line is written but its copy is not, and the write answers -1.
  ASSERT_EQ(system("rm -rf /etc/space"), 0);
  // A single kind keeps the roll-back to one Delete. What matters is that the line which did reach
  // the status file is taken out again, since it would name a layer that was just deleted.
  gFake.applicable = VSPACE_FCACHE;
  EXPECT_EQ(ORVAVSpaceCreateAll(&space_, 2, out_, VSPACE_DEVICE_SIZE), -1);
  EXPECT_EQ(gFake.calls, (Calls{"Create FCACHE on /dev/md2", "Delete FCACHE /dev/mapper/cache under /dev/md2 fast 0"}));
  EXPECT_EQ(Line(), std::nullopt);
}

// Every Delete gets the device of the layer below it, and the lowest gets the space device. Only
// the cache is removed with the fast flag here, unlike in the roll-back of CreateAll, where it is
// 0.
TEST_F(LayerOperations, DeleteAllRemovesTopDownAndKeepsOnlyWhatStandsOnFailure) {
  Recorded({kFC, kHA, kSO});
  EXPECT_EQ(ORVAVSpaceDeleteAll(&space_, out_, VSPACE_DEVICE_SIZE), 0);
  EXPECT_EQ(gFake.calls, (Calls{"Delete SNAPSHOT_ORG /dev/mapper/origin under /dev/drbd1 fast 0",
                                "Delete HA /dev/drbd1 under /dev/mapper/cache fast 0",
                                "Delete FCACHE /dev/mapper/cache under /dev/md2 fast 1"}));
  EXPECT_EQ(Line(), std::nullopt);
  EXPECT_STREQ(out_, kSpace);

  // A retry must not meet the devices already removed.
  Recorded({kFC, kHA, kSO});
  gFake.calls.clear();
  // The bottom layer refuses after the two above it are gone, so the line shrinks to the cache
  // alone.
  gFake.failing = {"Delete FCACHE"};
  EXPECT_EQ(ORVAVSpaceDeleteAll(&space_, out_, VSPACE_DEVICE_SIZE), -1);
  EXPECT_EQ(Line(), Entry({kFC}));

  // A kind that is not recorded has its left-over configuration removed.
  Recorded({kHA});
  gFake.calls.clear();
  gFake.failing.clear();
  // This operation takes a null buffer, since nothing has to be answered for it to do its work. HA
  // is now the lowest layer, so the device under it is /dev/md2.
  EXPECT_EQ(ORVAVSpaceDeleteAll(&space_, nullptr, 0), 0);
  EXPECT_EQ(gFake.calls, (Calls{"Delete HA /dev/drbd1 under /dev/md2 fast 0", "DeleteConfig FCACHE space-uuid-1"}));
}

// A failed cache ends the loading before HA is tried, yet LoadAll answers 0 with the bare space
// device as top. The refusal comes only from the mount check, so a caller has to ask it before
// mounting the volume.
TEST_F(LayerOperations, LoadAllStopsAtAFailedCacheAndTheVolumeIsThenRefused) {
  gFake.withConfig = true;
  gFake.failing = {"Load FCACHE"};
  EXPECT_EQ(ORVAVSpaceLoadAll(&space_, nullptr, out_, VSPACE_DEVICE_SIZE), 0);
  EXPECT_EQ(gFake.calls, (Calls{"Load FCACHE on /dev/md2", "Free FCACHE"}));
  EXPECT_STREQ(out_, kSpace);
  EXPECT_EQ(Line(), std::nullopt);

  gFake.calls.clear();
  // The cache has an entry in its configuration but no layer in the line, hence alive 0 and entry
  // 1, and the volume may not be mounted.
  EXPECT_EQ(ORVAVSpaceCanMountVolumeCheck(&space_), 0);
  EXPECT_EQ(gFake.calls, (Calls{"Mount? FCACHE alive 0 entry 1", "Free FCACHE"}));
}

// HA fails and is left out: MIGRATION is loaded on the cache's device, where HA would have stood,
// and the origin on MIGRATION's. The answer is still 0, and the line tells which kinds came up.
TEST_F(LayerOperations, LoadAllGoesOnPastOtherKindsAndTakesRecordedLayersAsLoaded) {
  gFake.failing = {"Load HA"};
  EXPECT_EQ(ORVAVSpaceLoadAll(&space_, nullptr, out_, VSPACE_DEVICE_SIZE), 0);
  EXPECT_EQ(gFake.calls, (Calls{"Load FCACHE on /dev/md2", "Load HA on /dev/mapper/cache",
                                "Load MIGRATION on /dev/mapper/cache", "Load SNAPSHOT_ORG on /dev/drbd2"}));
  EXPECT_EQ(Line(), Entry({kFC, kMIG, kSO}));
  EXPECT_STREQ(out_, "/dev/mapper/origin");
  EXPECT_EQ(ORVAVSpaceCanMountVolumeCheck(&space_), 1);

  // A stack recorded in full loads nothing and answers its top.
  gFake.calls.clear();
  // With every kind in the line there is nothing left to load, and the top comes from the line
  // instead of from a slot.
  Recorded({kFC, kHA, kMIG, kSO});
  EXPECT_EQ(ORVAVSpaceLoadAll(&space_, nullptr, out_, VSPACE_DEVICE_SIZE), 0);
  EXPECT_EQ(gFake.calls, Calls{});
  EXPECT_STREQ(out_, "/dev/mapper/origin");
}

TEST_F(LayerOperations, LoadAllUsesTheCallersConfigurationsAndLeavesThemToIt) {
  gFake.applicable = VSPACE_FCACHE;
  VSpaceConfList* list = nullptr;
  gFake.withConfig = true;
  // The count includes the end of the list: four kinds and one element with type 0, which makes 5.
  ASSERT_EQ(ORVAVSpaceConfEnum(&list), kRows + 1);
  EXPECT_EQ(list[kRows].type, 0U);
  EXPECT_EQ(list[kHA].type, VSPACE_HA);
  EXPECT_EQ(list[kHA].pConfig, &gConfigs[kHA]);
  // From here on Config gives null, so the handles that can be released are those in the list.
  // LoadAll must not release them: the expected calls hold no "Free", and the list's own release
  // comes later.
  gFake.withConfig = false;
  EXPECT_EQ(ORVAVSpaceLoadAll(&space_, list, out_, VSPACE_DEVICE_SIZE), 0);
  EXPECT_EQ(gFake.calls, Calls{"Load FCACHE on /dev/md2"});
  gFake.calls.clear();
  ORVAVSpaceConfFree(list);
  EXPECT_EQ(gFake.calls, (Calls{"Free FCACHE", "Free HA", "Free MIGRATION", "Free SNAPSHOT_ORG"}));
}

// The origin goes down and HA refuses, so HA and the cache under it stay in the line. The second
// run starts from that line and does not ask the origin again.
TEST_F(LayerOperations, UnloadAllKeepsTheLayersThatStayUp) {
  Recorded({kFC, kHA, kSO});
  gFake.failing = {"Unload HA"};
  EXPECT_EQ(ORVAVSpaceUnloadAll(&space_, out_, VSPACE_DEVICE_SIZE), -1);
  EXPECT_EQ(Line(), Entry({kFC, kHA}));

  gFake.failing.clear();
  gFake.calls.clear();
  EXPECT_EQ(ORVAVSpaceUnloadAll(&space_, out_, VSPACE_DEVICE_SIZE), 0);
  EXPECT_EQ(gFake.calls, (Calls{"Unload HA /dev/drbd1", "Unload FCACHE /dev/mapper/cache"}));
  EXPECT_EQ(Line(), std::nullopt);
  EXPECT_STREQ(out_, kSpace);
  // With no layer left the record's top is empty, while the buffer gets the space device. The two
  // are not interchangeable.
  EXPECT_STREQ(space_.szTopDev, "");
}

TEST_F(LayerOperations, InStageActsOnTheLayersOfTheStageOnly) {
  // Top-down, stage 1 is the layers above the target.
  Recorded({kFC, kHA, kSO});
  gFake.failing = {"Unload HA"};
  // Stages follow the direction of travel. Going down, the layers above the target come first and
  // are stage 1; going up they come after it and are stage 2. The target itself is in neither.
  EXPECT_EQ(ORVAVSpaceUnLoadInStage(&space_, 1, VSPACE_FCACHE, out_, VSPACE_DEVICE_SIZE), -1);
  EXPECT_EQ(Line(), Entry({kFC, kHA}));

  gFake.failing.clear();
  gFake.calls.clear();
  EXPECT_EQ(ORVAVSpaceUnLoadInStage(&space_, 1, VSPACE_FCACHE, out_, VSPACE_DEVICE_SIZE), 0);
  EXPECT_EQ(gFake.calls, Calls{"Unload HA /dev/drbd1"});
  EXPECT_EQ(Line(), Entry({kFC}));
  EXPECT_STREQ(out_, "/dev/mapper/cache");

  // Bottom-up, stage 2 is the layers above the target, loaded on its device.
  gFake.calls.clear();
  // HA and MIGRATION do not apply, so only the origin is loaded, directly on the target's device.
  gFake.applicable = VSPACE_SNAPSHOT_ORG;
  EXPECT_EQ(ORVAVSpaceLoadInStage(&space_, 2, VSPACE_FCACHE, nullptr, out_, VSPACE_DEVICE_SIZE), 0);
  EXPECT_EQ(gFake.calls, Calls{"Load SNAPSHOT_ORG on /dev/mapper/cache"});
  EXPECT_EQ(Line(), Entry({kFC, kSO}));
  EXPECT_STREQ(out_, "/dev/mapper/origin");

  // Without a buffer for the top nothing is loaded, since nothing could be recorded.
  gFake.calls.clear();
  EXPECT_EQ(ORVAVSpaceLoadInStage(&space_, 2, VSPACE_FCACHE, nullptr, nullptr, 0), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_BAD_PARAMETER);
  EXPECT_EQ(gFake.calls, Calls{});
}

struct ChangeCase {
  const char* name;
  // Says which of the two values are announced; reference and uuid below are then the values, null
  // when not part of the case.
  uint32_t flags;
  const char* reference;
  const char* uuid;
  const char* failing;
  bool breakStatusFile;  // the status file cannot be written while the layers change
  int answer;
  // Both flags are true when the UUID does not change, because the old and the new line are then
  // the same one.
  bool oldLine;  // the line under the old UUID is still there
  bool newLine;  // a line under the new UUID is there
};

// The line under the old UUID may go only after the new one was written; otherwise a failed write
// would lose the record of the layers. A failing layer makes the answer -1 but does not hold the
// line back.
TEST_F(LayerOperations, ChangeAllMovesTheLineOnlyWhenItWasWrittenElsewhere) {
  const ChangeCase cases[] = {
      {"new UUID", VSPACE_CHANGE_RAID_UUID, nullptr, "raid-uuid-2", "", false, 0, false, true},
      {"same UUID", VSPACE_CHANGE_RAID_UUID, nullptr, kUUID, "", false, 0, true, true},
      {"the write fails", VSPACE_CHANGE_RAID_UUID, nullptr, "raid-uuid-2", "", true, -1, true, false},
      {"a layer fails", VSPACE_CHANGE_RAID_UUID, nullptr, "raid-uuid-2", "Change HA", false, -1, false, true},
      {"new reference", VSPACE_CHANGE_REFERENCE, "/volume7", nullptr, "", false, 0, true, false},
      {"new reference, the write fails", VSPACE_CHANGE_REFERENCE, "/volume7", nullptr, "", true, -1, true, false},
      {"both", VSPACE_CHANGE_REFERENCE | VSPACE_CHANGE_RAID_UUID, "/volume7", "raid-uuid-2", "", false, 0, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Reset();
    // Two of the four kinds are recorded, while four Change calls are expected below: kinds
    // without a recorded layer are told as well.
    Recorded({kFC, kSO});
    RAIDInfo raid{};
    RAIDList raids{&raid, nullptr, 0};
    space_.pRaidList = &raids;
    if (*c.failing) gFake.failing = {c.failing};
    if (c.breakStatusFile) {
      // Breaking the lock from inside the Change slots, not before the call, lets whatever the
      // operation reads earlier succeed and makes the later write fail. It runs once per slot, and
      // repeating it does no harm.
      gFake.duringChange = [] { system("rm -rf /run/lock && touch /run/lock"); };
    }
    const VSpaceChangeInput input{c.flags, &space_, c.reference, c.uuid};
    EXPECT_EQ(ORVAVSpaceChangeAll(&input), c.answer);
    if (c.breakStatusFile) {
      // The folder has to be back before the next case, whose operation needs the lock.
      ASSERT_EQ(system("rm -f /run/lock && mkdir -p /run/lock"), 0);
    }

    // Every layer is told, whatever failed.
    EXPECT_EQ(std::count_if(gFake.calls.begin(), gFake.calls.end(),
                            [](const std::string& call) { return StartsWith(call, "Change "); }),
              kRows);
    const std::string reference = c.reference ? c.reference : kReference;
    // A line that could not be written keeps the reference it had.
    const std::string lineReference = c.breakStatusFile ? kReference : reference;
    // Written out instead of using Entry, which knows only the original reference.
    const std::string expected = Format("SPACE:%s,FCACHE:%s,SNAPSHOT_ORG:%s,REFERENCE:%s", kSpace, kDevices[kFC],
                                        kDevices[kSO], lineReference.c_str());
    EXPECT_EQ(Line().has_value(), c.oldLine);
    // With a new line expected, the contents are compared under c.uuid below, which covers the
    // unchanged UUID too.
    if (c.oldLine && !c.newLine) {
      EXPECT_EQ(Line(), expected);
    }
    if (c.uuid) {
      EXPECT_EQ(LineOf(c.uuid).has_value(), c.newLine);
      if (c.newLine) {
        EXPECT_EQ(LineOf(c.uuid), expected);
      }
      // The record and its first array carry the new UUID, so that a load from the record finds its layers.
      EXPECT_STREQ(space_.szUUID, c.uuid);
      EXPECT_STREQ(raid.szUUID, c.uuid);
    }
    // The record takes the new reference even when the status file could not be written, so after
    // a failure the record and the line can differ.
    EXPECT_STREQ(space_.szReference, reference.c_str());
    // The list lives in this round of the loop, while space_ outlives it, so the pointer must not
    // stay behind.
    space_.pRaidList = nullptr;
  }
}

// A flag needs its own value: the other value does not stand in for it. Two values without a flag
// are refused as well, and no layer may have been told by then.
TEST_F(LayerOperations, ChangeAllRefusesAnAnnouncedValueThatIsMissing) {
  Recorded({kFC});
  const VSpaceChangeInput inputs[] = {
      {VSPACE_CHANGE_RAID_UUID, &space_, "/volume7", nullptr},
      {VSPACE_CHANGE_REFERENCE, &space_, nullptr, "raid-uuid-2"},
      {0, &space_, "/volume7", "raid-uuid-2"},
  };
  for (const auto& input : inputs) {
    OLIBCErrSetEx(OLIBC_ERR_NONE, "", 0);
    EXPECT_EQ(ORVAVSpaceChangeAll(&input), -1);
    EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_BAD_PARAMETER);
  }
  EXPECT_EQ(gFake.calls, Calls{});
  EXPECT_EQ(Line(), Entry({kFC}));
}

// Growing starts at the bottom because a layer can only grow into what the device below it already
// offers. The top device is answered at the end.
TEST_F(LayerOperations, ResizeAllGrowsThePresentLayersBottomUp) {
  Recorded({kFC, kSO});
  const VSpaceResizeAllInput input{&space_, nullptr};
  EXPECT_EQ(ORVAVSpaceResizeAll(&input, out_, VSPACE_DEVICE_SIZE), 0);
  EXPECT_EQ(gFake.calls, (Calls{"Resize FCACHE on /dev/md2", "Resize SNAPSHOT_ORG on /dev/mapper/cache"}));
  EXPECT_STREQ(out_, "/dev/mapper/origin");

  gFake.calls.clear();
  // The input holds the address of space_, so the changed type takes effect without building a new
  // input. An SSD cache has no layers to grow, and that is a success, not an error.
  space_.type = SPACE_TYPE_SSD_CACHE;
  EXPECT_EQ(ORVAVSpaceResizeAll(&input, nullptr, 0), 0);
  EXPECT_EQ(gFake.calls, Calls{});
}

TEST_F(LayerOperations, QuestionsOfTheStack) {
  Recorded({kFC, kSO});
  char under[VSPACE_DEVICE_SIZE] = {};
  // Answers two devices from the line: the layer's own and the one it stands on. A kind that is
  // not recorded has neither and fails.
  EXPECT_EQ(ORVAVSpacePathInfoGet(&space_, VSPACE_SNAPSHOT_ORG, out_, sizeof out_, under, sizeof under), 0);
  EXPECT_STREQ(out_, "/dev/mapper/origin");
  EXPECT_STREQ(under, "/dev/mapper/cache");
  EXPECT_EQ(ORVAVSpacePathInfoGet(&space_, VSPACE_HA, out_, sizeof out_, under, sizeof under), -1);

  EXPECT_EQ(OLIBVSpaceUnderDevPathGet(&space_, VSPACE_SNAPSHOT_ORG, out_, sizeof out_), 0);
  EXPECT_STREQ(out_, "/dev/mapper/cache");
  // The lowest layer stands on the space itself, so the space device is the answer.
  EXPECT_EQ(OLIBVSpaceUnderDevPathGet(&space_, VSPACE_FCACHE, out_, sizeof out_), 0);
  EXPECT_STREQ(out_, kSpace);
  EXPECT_EQ(OLIBVSpaceUnderDevPathGet(&space_, VSPACE_HA, out_, sizeof out_), -1);
  EXPECT_EQ(OLIBVSpaceUnderDevPathGet(&space_, VSPACE_MIGRATION, out_, sizeof out_), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_BAD_PARAMETER);

  // The slots run bottom first, whatever the order in the mask. HA is told although it is not
  // recorded: the event goes by kind and takes no space. A mask without a kind is refused.
  EXPECT_EQ(ORVAVSpaceTriggerEvent(VSPACE_SNAPSHOT_ORG | VSPACE_HA, 1), 0);
  EXPECT_EQ(gFake.calls, (Calls{"Event HA 1", "Event SNAPSHOT_ORG 1"}));
  EXPECT_EQ(ORVAVSpaceTriggerEvent(0, 1), -1);

  // A LUN is not a volume, so the answer is no before any layer is considered.
  space_.type = SPACE_TYPE_LUN;
  EXPECT_EQ(ORVAVSpaceCanMountVolumeCheck(&space_), 0);
}

TEST_F(LayerOperations, ConfCheckFailsOnlyOnAKindThatDoesNotPass) {
  // The answers are what the Check slots give by row: 1 passes, 0 does not, and a missing
  // operation counts as passed. Mode 0 takes all kinds, mode 1 the named one, mode 2 a stage
  // around it. So {1, 0, VSPACE_HA} with {0, 1, 0, 0} gives 0, because only HA's 1 is read.
  struct {
    VSpaceConfCheckInput input;
    std::array<int, kRows> answers;
    int result;
  } cases[] = {
      {{1, 0, VSPACE_FCACHE}, {0, 0, 0, 0}, -1},
      {{1, 0, VSPACE_HA}, {0, 1, 0, 0}, 0},
      {{1, 0, VSPACE_FCACHE}, {VSPACE_NOT_IMPLEMENTED, 0, 0, 0}, 0},
      {{0, 0, VSPACE_ALL}, {1, 1, 1, 0}, -1},
      {{0, 0, VSPACE_ALL}, {1, 1, 1, 1}, 0},
      // Stage 3 of the cache holds the cache.
      {{2, 3, VSPACE_FCACHE}, {0, 1, 1, 1}, -1},
      // Once the stage reports done, at the first row past the cache, every later row is checked too.
      {{2, 3, VSPACE_FCACHE}, {1, 0, 1, 1}, 0},
      {{2, 3, VSPACE_FCACHE}, {1, 1, 0, 1}, -1},
      {{2, 3, VSPACE_FCACHE}, {1, 1, 1, 0}, -1},
      // Below the origin: every row under it, not the origin itself.
      {{2, 1, VSPACE_SNAPSHOT_ORG}, {1, 1, 1, 0}, 0},
      {{2, 1, VSPACE_SNAPSHOT_ORG}, {1, 0, 1, 1}, -1},
      // Above the cache: every row over it, not the cache itself.
      {{2, 2, VSPACE_FCACHE}, {0, 1, 1, 1}, 0},
      {{2, 2, VSPACE_FCACHE}, {1, 1, 1, 0}, -1},
      {{2, 4, VSPACE_FCACHE}, {1, 1, 1, 1}, -1},
      {{2, 1, VSPACE_HA}, {1, 1, 1, 1}, -1},
      {{1, 0, 0}, {1, 1, 1, 1}, -1},
  };
  for (const auto& c : cases) {
    // The cases have no names, so the input itself tells a failed one apart.
    SCOPED_TRACE(testing::Message() << c.input.mode << "/" << c.input.stage << "/" << c.input.types);
    gFake.confCheck = c.answers;
    EXPECT_EQ(ORVAVSpaceConfCheck(&c.input), c.result);
  }
}

// A line needs a UUID as its key. With none in the record and no line to take one from, a new
// layer could not be recorded, so the building and loading operations must refuse before calling a
// slot or creating the file.
TEST_F(LayerOperations, ASpaceWithNeitherUUIDNorLineGetsNoLayerItsLineCouldNotName) {
  space_.szUUID[0] = '\0';
  const std::function<int()> operations[] = {
      [&] { return ORVAVSpaceCreate(&space_, VSPACE_FCACHE, nullptr, out_, VSPACE_DEVICE_SIZE); },
      [&] { return ORVAVSpaceLoad(&space_, VSPACE_FCACHE, nullptr, out_, VSPACE_DEVICE_SIZE); },
      [&] { return ORVAVSpaceLoadAll(&space_, nullptr, out_, VSPACE_DEVICE_SIZE); },
      [&] { return ORVAVSpaceLoadInStage(&space_, 1, VSPACE_SNAPSHOT_ORG, nullptr, out_, VSPACE_DEVICE_SIZE); },
  };
  for (std::size_t i = 0; i < std::size(operations); ++i) {
    SCOPED_TRACE(i);
    gFake.calls.clear();
    OLIBCErrSetEx(OLIBC_ERR_NONE, "", 0);
    EXPECT_EQ(operations[i](), -1);
    EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_BAD_PARAMETER);
    EXPECT_EQ(gFake.calls, Calls{});
    EXPECT_NE(access(kStatusFile, F_OK), 0);
  }

  // A line found by the space device gives the key the new layer is recorded under.
  Recorded({kFC});
  gFake.calls.clear();
  // The record's UUID is still empty here. The line is found through /dev/md2, and the new layer
  // joins it under the UUID already there.
  EXPECT_EQ(ORVAVSpaceLoad(&space_, VSPACE_HA, nullptr, out_, VSPACE_DEVICE_SIZE), 0);
  EXPECT_EQ(gFake.calls, Calls{"Load HA on /dev/mapper/cache"});
  EXPECT_EQ(Line(), Entry({kFC, kHA}));
}

// Unlike with a lone cache, a layer remains: the origin comes back on /dev/md2. The line must be
// rewritten under the UUID it was found with, since the record has none to offer.
TEST_F(LayerOperations, OneLayerRemoveOfASpaceWithoutUUIDKeepsTheLineOfWhatStillStands) {
  Recorded({kFC, kSO});
  space_.szUUID[0] = '\0';
  EXPECT_EQ(DeleteCache(&space_, out_), 0);
  EXPECT_EQ(gFake.calls,
            (Calls{"Unload SNAPSHOT_ORG /dev/mapper/origin", "Delete FCACHE /dev/mapper/cache under /dev/md2 fast 1",
                   "Load SNAPSHOT_ORG on /dev/md2"}));
  EXPECT_EQ(Line(), Entry({kSO}));
  EXPECT_STREQ(out_, "/dev/mapper/origin");
}

TEST_F(LayerOperations, OneLayerTakesTheCallersEntryWithoutFetchingTheConfiguration) {
  Recorded({kFC});
  gFake.withConfig = true;
  // Only its address is used: the fakes store the entry pointer without looking at what it points
  // to.
  int given = 0;
  EXPECT_EQ(ORVAVSpaceCreate(&space_, VSPACE_HA, &given, out_, VSPACE_DEVICE_SIZE), 0);
  EXPECT_EQ(gFake.entries, std::vector<const void*>{&given});
  // The capability check fetches the kind's configuration once; the act does not.
  EXPECT_EQ(std::count(gFake.calls.begin(), gFake.calls.end(), "Free HA"), 1);

  // Without an entry, the act finds the space's in the kind's configuration.
  gFake.calls.clear();
  gFake.entries.clear();
  EXPECT_EQ(ORVAVSpaceLoad(&space_, VSPACE_MIGRATION, nullptr, out_, VSPACE_DEVICE_SIZE), 0);
  EXPECT_EQ(gFake.entries, std::vector<const void*>{&gEntries[kMIG]});
  // One release belongs to the capability check and one to the act, which fetched the
  // configuration itself this time because no entry was given.
  EXPECT_EQ(std::count(gFake.calls.begin(), gFake.calls.end(), "Free MIGRATION"), 2);
}

TEST_F(LayerOperations, OneLayerWhoseLineCannotBeWrittenFailsAndLeavesTheRecord) {
  Recorded({kFC, kHA, kSO});
  // The lock breaks while the origin is being unloaded, after the line was read and before the
  // shorter one can be written.
  gFake.onCall = [](const std::string& call) {
    if (call == "Unload SNAPSHOT_ORG /dev/mapper/origin") BreakStatusFile();
  };
  EXPECT_EQ(UnloadOrigin(&space_, out_), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_NO_INFO);
  MendStatusFile();
  // The layer is down but the record still names it as top, in step with the line that could not
  // be changed. Only the buffer tells the device that is on top now.
  EXPECT_STREQ(space_.szTopDev, "/dev/mapper/origin");
  EXPECT_STREQ(out_, "/dev/drbd1");
}

TEST_F(LayerOperations, AShortBufferDoesNotTurnAFinishedActIntoAFailure) {
  // A retry after a reported failure would be refused, or would undo layers that work.
  char small[8] = "stale";
  // The top will be /dev/mapper/cache, 17 characters and the terminator, which does not fit into 8
  // bytes. The buffer is emptied rather than filled with a cut-off path, and the error slot tells
  // why although the answer is 0.
  gFake.applicable = VSPACE_FCACHE;
  EXPECT_EQ(ORVAVSpaceCreateAll(&space_, 2, small, sizeof small), 0);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_NO_SPACE_LEFT);
  EXPECT_STREQ(small, "");
  EXPECT_EQ(Line(), Entry({kFC}));

  gFake.applicable = VSPACE_ALL;
  // Filled again so that the empty text below proves that the second operation cleared it.
  CopyText(small, "stale");
  OLIBCErrSetEx(OLIBC_ERR_NONE, "", 0);
  EXPECT_EQ(ORVAVSpaceCreate(&space_, VSPACE_SNAPSHOT_ORG, nullptr, small, sizeof small), 0);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_NO_SPACE_LEFT);
  EXPECT_STREQ(small, "");
  EXPECT_EQ(Line(), Entry({kFC, kSO}));
  EXPECT_STREQ(space_.szTopDev, "/dev/mapper/origin");
}

TEST_F(LayerOperations, CreateAllAsksEachSupportedKindWithTheCallersFileSystem) {
  gFake.withConfig = true;
  // An unsupported kind is not even asked whether it applies, so HA is missing from the queries.
  // MIGRATION is asked and declines, so it is missing only from the entries.
  gFake.supported = VSPACE_ALL & ~VSPACE_HA;
  gFake.applicable = VSPACE_FCACHE | VSPACE_SNAPSHOT_ORG;
  EXPECT_EQ(ORVAVSpaceCreateAll(&space_, 3, out_, VSPACE_DEVICE_SIZE), 0);
  Calls queries;
  for (const Row row : {kFC, kMIG, kSO}) {
    // The 3 is the file system passed to CreateAll above. Entry 1 shows that each kind was asked
    // with its own entry, found through its own configuration.
    queries.push_back(Format("%s space %u action 0 create 0 fs 3 entry 1", kNames[row], SPACE_TYPE_VOLUME));
  }
  EXPECT_EQ(gFake.queries, queries);
  EXPECT_EQ(gFake.entries, (std::vector<const void*>{&gEntries[kFC], &gEntries[kSO]}));
  EXPECT_EQ(Line(), Entry({kFC, kSO}));
}

TEST_F(LayerOperations, CreateAllRollBackStopsAtALayerThatWillNotGoAndRecordsWhatStands) {
  // HA will not go, so the roll-back must not try the cache under it. Both still stand, and the
  // line has to say so.
  gFake.failing = {"Create MIGRATION", "Delete HA"};
  EXPECT_EQ(ORVAVSpaceCreateAll(&space_, 2, out_, VSPACE_DEVICE_SIZE), -1);
  EXPECT_EQ(gFake.calls,
            (Calls{"Create FCACHE on /dev/md2", "Create HA on /dev/mapper/cache", "Create MIGRATION on /dev/drbd1",
                   "Delete HA /dev/drbd1 under /dev/mapper/cache fast 0"}));
  EXPECT_EQ(Line(), Entry({kFC, kHA}));

  // The layers still standing keep a retry from building over them.
  gFake.calls.clear();
  gFake.failing.clear();
  // The failures are gone, but the line is not, and it alone refuses the retry. The remaining
  // layers have to be removed first.
  EXPECT_EQ(ORVAVSpaceCreateAll(&space_, 2, out_, VSPACE_DEVICE_SIZE), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_PRESENT);
  EXPECT_EQ(gFake.calls, Calls{});
}

// The line is found by its space device and must go under the key it was read with; the empty UUID
// of the record would match nothing.
TEST_F(LayerOperations, DeleteAllOfASpaceWithoutUUIDRemovesTheLineItWasReadUnder) {
  Recorded({kFC, kSO});
  space_.szUUID[0] = '\0';
  EXPECT_EQ(ORVAVSpaceDeleteAll(&space_, out_, VSPACE_DEVICE_SIZE), 0);
  EXPECT_EQ(Line(), std::nullopt);
  EXPECT_STREQ(out_, kSpace);
  EXPECT_EQ(LineOf("other-uuid"), "SPACE:/dev/md9,REFERENCE:/volume9");
}

TEST_F(LayerOperations, ACacheThatDoesNotComeBackFromAReloadForbidsTheMount) {
  Recorded({kFC, kSO});
  gFake.failing = {"Load FCACHE"};
  // The reload fails, but the origin above is brought back without the cache, so the space has a
  // working top that bypasses it. The mount check below is what notices.
  EXPECT_EQ(ORVAVSpaceReload(&space_, VSPACE_FCACHE, out_, VSPACE_DEVICE_SIZE), -1);
  EXPECT_EQ(Line(), Entry({kSO}));
  EXPECT_STREQ(out_, "/dev/mapper/origin");

  gFake.calls.clear();
  EXPECT_EQ(ORVAVSpaceCanMountVolumeCheck(&space_), 0);
  // The entry is 0 because no configuration was set up for this test, and a cache that is not
  // alive is refused all the same.
  EXPECT_EQ(gFake.calls, Calls{"Mount? FCACHE alive 0 entry 0"});
}

TEST_F(LayerOperations, InStageGoesOnPastAFailedLoadAndStageThreeIsTheTargetAlone) {
  Recorded({kFC});
  gFake.failing = {"Load HA"};
  // A failed HA does not end the stage: the answer is 0, and MIGRATION takes the place above the
  // cache. A caller learns from the line, not from the answer, which kinds are up.
  EXPECT_EQ(ORVAVSpaceLoadInStage(&space_, 2, VSPACE_FCACHE, nullptr, out_, VSPACE_DEVICE_SIZE), 0);
  EXPECT_EQ(gFake.calls, (Calls{"Load HA on /dev/mapper/cache", "Load MIGRATION on /dev/mapper/cache",
                                "Load SNAPSHOT_ORG on /dev/drbd2"}));
  EXPECT_EQ(Line(), Entry({kFC, kMIG, kSO}));
  EXPECT_STREQ(out_, "/dev/mapper/origin");

  Recorded({kFC});
  gFake.calls.clear();
  gFake.failing.clear();
  // The target is loaded on the highest device recorded below it, here the cache, although HA and
  // MIGRATION are missing in between.
  EXPECT_EQ(ORVAVSpaceLoadInStage(&space_, 3, VSPACE_SNAPSHOT_ORG, nullptr, out_, VSPACE_DEVICE_SIZE), 0);
  EXPECT_EQ(gFake.calls, Calls{"Load SNAPSHOT_ORG on /dev/mapper/cache"});
  EXPECT_EQ(Line(), Entry({kFC, kSO}));

  Recorded({kFC, kHA, kSO});
  gFake.calls.clear();
  // Stage 3 takes HA out of the middle without touching the origin above it, so the call list
  // holds one Unload and the line keeps the other two.
  EXPECT_EQ(ORVAVSpaceUnLoadInStage(&space_, 3, VSPACE_HA, out_, VSPACE_DEVICE_SIZE), 0);
  EXPECT_EQ(gFake.calls, Calls{"Unload HA /dev/drbd1"});
  EXPECT_EQ(Line(), Entry({kFC, kSO}));
}

TEST_F(LayerOperations, ResizeAllFailsOnALayerThatDoesNotGrow) {
  Recorded({kFC, kSO});
  const VSpaceResizeAllInput input{&space_, nullptr};
  // The lower layer fails first, so the origin, which stands on it, is not asked at all.
  gFake.failing = {"Resize FCACHE"};
  EXPECT_EQ(ORVAVSpaceResizeAll(&input, out_, VSPACE_DEVICE_SIZE), -1);
  EXPECT_EQ(gFake.calls, Calls{"Resize FCACHE on /dev/md2"});

  // A present kind that cannot grow online.
  gFake.failing.clear();
  gFake.calls.clear();
  // Without the operation the origin cannot follow, but this shows only when its turn comes: the
  // cache has already grown by then. TearDown puts the real row back.
  gVSpaceImp[kSO].OnlineResize = nullptr;
  EXPECT_EQ(ORVAVSpaceResizeAll(&input, out_, VSPACE_DEVICE_SIZE), -1);
  EXPECT_EQ(gFake.calls, Calls{"Resize FCACHE on /dev/md2"});
}

// The old line is found by its space device and moves to the new UUID. The record had no UUID and
// gains one, so later operations can find the line by key.
TEST_F(LayerOperations, ChangeAllOfASpaceWithoutUUIDMovesTheLineItWasReadUnder) {
  Recorded({kFC});
  space_.szUUID[0] = '\0';
  const VSpaceChangeInput input{VSPACE_CHANGE_RAID_UUID, &space_, nullptr, "raid-uuid-2"};
  EXPECT_EQ(ORVAVSpaceChangeAll(&input), 0);
  EXPECT_EQ(Line(), std::nullopt);
  EXPECT_EQ(LineOf("raid-uuid-2"), Entry({kFC}));
  EXPECT_STREQ(space_.szUUID, "raid-uuid-2");
}

}  // namespace
}  // namespace orva::test
