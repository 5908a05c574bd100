// The stack operations over a table of fake layers.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include <orva/platform/errors.h>
#include <orva/storage/virtual_space.h>

#include "support/syslog_capture.h"
#include "unit/util/test_helpers.h"
#include "unit/virtual_space/fake_layers.h"

namespace orva::test {
namespace {

using Stack = FakeTable;
using Strings = std::vector<std::string>;

// The fixture records each layer under a device path built from its row name, so "FCACHE" stands
// as /dev/layer-FCACHE on top of the space device /dev/md2. The table runs from bottom to top as
// FCACHE, HA, MIGRATION, SNAPSHOT_ORG, and an expected path below therefore tells which layer was
// found.
const std::string kFc = FakeDevice("FCACHE");
const std::string kHa = FakeDevice("HA");
const std::string kMig = FakeDevice("MIGRATION");
const std::string kSnap = FakeDevice("SNAPSHOT_ORG");

// The answer depends on table order and on what is recorded, not on whether the asked type is
// recorded itself. With FCACHE and SNAPSHOT_ORG recorded, MIGRATION is absent, yet it gets the
// FCACHE device, because HA is skipped as a gap. When no recorded layer is left below, the space
// device answers.
TEST_F(Stack, UnderDeviceIsTheNextRecordedLayerBelow) {
  struct Case {
    Strings layers;
    uint32_t type;
    std::string under;
  };
  const std::vector<Case> cases{
      {{"FCACHE", "SNAPSHOT_ORG"}, VSPACE_FCACHE, "/dev/md2"},
      {{"FCACHE"}, VSPACE_SNAPSHOT_ORG, kFc},
      {{"FCACHE", "HA", "SNAPSHOT_ORG"}, VSPACE_SNAPSHOT_ORG, kHa},
      {{"FCACHE", "SNAPSHOT_ORG"}, VSPACE_MIGRATION, kFc},
      {{"HA", "MIGRATION"}, VSPACE_SNAPSHOT_ORG, kMig},
      {{"SNAPSHOT_ORG"}, VSPACE_HA, "/dev/md2"},
      {{"FCACHE", "HA"}, 3, "/dev/md2"},  // a mask names no row
  };
  for (const auto& c : cases) {
    Reset();
    char out[VSPACE_DEVICE_SIZE] = {};
    ASSERT_EQ(GetUnderDevPath(c.type, Layers(c.layers), out, sizeof out), 0) << c.type;
    EXPECT_EQ(std::string(out), c.under) << c.type << " over " << Join(c.layers, '+');
  }
  // FCACHE is the lowest row, so only the SPACE entry can answer for it. Without that entry the
  // lookup has to fail instead of answering a path.
  OLIBCSzHashRemove(hash_.get(), "SPACE");
  char out[VSPACE_DEVICE_SIZE] = {};
  EXPECT_EQ(GetUnderDevPath(VSPACE_FCACHE, hash_.get(), out, sizeof out), -1);
}

// The type of a fake row by its name.
uint32_t TypeOf(const std::string& name) {
  for (const VSpaceImp& row : gVSpaceImp) {
    // A row may have no name, and comparing a std::string with a null pointer is undefined, so the
    // name is tested first.
    if (row.name && name == row.name) return row.type;
  }
  // Zero has no bit in common with any mask, so an unknown name counts as a layer that was not
  // taken down.
  return 0;
}

// The stage decides which base is answered once the layers above are gone: stage 1 gives the
// device below the type, stage 2 the type's own device. For FCACHE under SNAPSHOT_ORG both stages
// unload the snapshot layer, then stage 1 answers /dev/md2 and stage 2 the FCACHE device.
TEST_F(Stack, UnloadTopTakesDownOnlyTheLayersAboveAndAnswersTheBase) {
  struct Case {
    Strings layers;
    uint32_t type;
    int stage;
    Strings unloaded;
    uint32_t down;
    std::string out;
  };
  const std::vector<Case> cases{
      {{"FCACHE", "SNAPSHOT_ORG"}, VSPACE_FCACHE, 1, {"Unload SNAPSHOT_ORG " + kSnap}, VSPACE_SNAPSHOT_ORG, "/dev/md2"},
      {{"FCACHE", "SNAPSHOT_ORG"}, VSPACE_FCACHE, 2, {"Unload SNAPSHOT_ORG " + kSnap}, VSPACE_SNAPSHOT_ORG, kFc},
      {{"FCACHE", "HA", "SNAPSHOT_ORG"}, VSPACE_HA, 1, {"Unload SNAPSHOT_ORG " + kSnap}, VSPACE_SNAPSHOT_ORG, kFc},
      {{"FCACHE", "HA", "SNAPSHOT_ORG"},
       VSPACE_FCACHE,
       2,
       {"Unload SNAPSHOT_ORG " + kSnap, "Unload HA " + kHa},
       VSPACE_SNAPSHOT_ORG | VSPACE_HA,
       kFc},
      // The type is not recorded: what stands below it is the base, not the raw space device.
      {{"FCACHE", "SNAPSHOT_ORG"}, VSPACE_MIGRATION, 2, {"Unload SNAPSHOT_ORG " + kSnap}, VSPACE_SNAPSHOT_ORG, kFc},
      {{"FCACHE", "HA"}, VSPACE_SNAPSHOT_ORG, 2, {}, 0, kHa},
      {{}, VSPACE_FCACHE, 2, {}, 0, "/dev/md2"},
  };
  for (const auto& c : cases) {
    Reset();
    Layers(c.layers);
    char out[VSPACE_DEVICE_SIZE] = {};
    // The mask starts with bits set, so the cases that unload nothing show that the call writes 0
    // itself and does not merely add bits to the caller's value.
    uint32_t down = 0xFF;
    // The layer operations take the address of the hash pointer, because changing an entry may
    // replace the pointer. WithHash lends the fixture's hash in that form for one call.
    ASSERT_EQ(WithHash([&](VSpaceLayerConf* h) {
                return UnloadTopLayer("uuid-md2", &space_, c.type, h, c.stage, out, sizeof out, &down);
              }),
              0);
    // The whole list is compared, which pins the order as well as the set: the top layer goes
    // first, since a layer below is still in use by the one above it.
    EXPECT_EQ(gFakes.Of("Unload"), c.unloaded) << c.type << " stage " << c.stage;
    EXPECT_EQ(down, c.down) << c.type << " stage " << c.stage;
    EXPECT_EQ(std::string(out), c.out) << c.type << " stage " << c.stage;
    for (const auto& layer : c.layers) {
      // Both sides have to agree for each layer: its entry is gone exactly when its bit is in the
      // mask. With SNAPSHOT_ORG down over FCACHE, the snapshot entry is missing and the FCACHE
      // entry is still there.
      EXPECT_EQ(Value(layer.c_str()) == nullptr, (TypeOf(layer) & c.down) != 0)
          << "recorded while it stands: " << layer;
    }
  }
}

// Unloading goes from the top, so a failure leaves a whole lower stack and a mask of what had
// already gone. If HA fails, SNAPSHOT_ORG and MIGRATION are down, while HA and FCACHE stay
// recorded.
TEST_F(Stack, UnloadTopStopsAtTheFirstLayerThatFails) {
  struct Case {
    std::string failing;
    uint32_t down;  // the layers above the failing one
  };
  const std::vector<Case> cases{
      {"SNAPSHOT_ORG", 0},
      {"MIGRATION", VSPACE_SNAPSHOT_ORG},
      {"HA", VSPACE_SNAPSHOT_ORG | VSPACE_MIGRATION},
  };
  for (const auto& c : cases) {
    Reset();
    // All four rows are recorded, so each case meets its failing layer at a different depth.
    // FCACHE is the target and is itself not to be unloaded at stage 1.
    Layers({"FCACHE", "HA", "MIGRATION", "SNAPSHOT_ORG"});
    gFakes.fails.insert("Unload " + c.failing);
    // A known text in the buffer shows that a failed call answers no base. The caller must not
    // read a device from it after -1.
    char out[VSPACE_DEVICE_SIZE] = "untouched";
    uint32_t down = 0;
    EXPECT_EQ(WithHash([&](VSpaceLayerConf* h) {
                return UnloadTopLayer("uuid-md2", &space_, VSPACE_FCACHE, h, 1, out, sizeof out, &down);
              }),
              -1);
    const auto unloads = gFakes.Of("Unload");
    // Calling back() on an empty vector is undefined, so an empty list has to end the test here.
    ASSERT_FALSE(unloads.empty());
    // The failing layer is the last one asked, which proves that the walk did not go on to the
    // layers below it.
    EXPECT_TRUE(unloads.back().starts_with("Unload " + c.failing)) << c.failing;
    EXPECT_STREQ(out, "untouched");
    // The mask is filled in on failure too. It has the form that ReloadTopLayer takes, so it tells
    // which layers would have to be brought back.
    EXPECT_EQ(down, c.down) << c.failing;
    EXPECT_NE(Value(c.failing.c_str()), nullptr) << "a layer that would not go stays recorded: " << c.failing;
    for (const char* name : kRowNames) {
      EXPECT_EQ(Value(name) == nullptr, (TypeOf(name) & c.down) != 0) << name << " after " << c.failing;
    }
  }
}

// Each loaded layer becomes the base of the next one. HA is loaded on /dev/new-base and answers
// its own device, SNAPSHOT_ORG is then loaded on that device, and the last device is the new top.
TEST_F(Stack, ReloadTopBringsBackTheLayersDownOnTheNewBase) {
  Layers({"FCACHE"});
  // HA has a configuration but no entry in it, while SNAPSHOT_ORG has both. The two rows thus
  // cover a search that finds nothing and one that succeeds in a single reload.
  gFakes.configs = {"HA", "SNAPSHOT_ORG"};
  gFakes.entries = {"SNAPSHOT_ORG"};
  char out[VSPACE_DEVICE_SIZE] = {};
  ASSERT_EQ(WithHash([&](VSpaceLayerConf* h) {
              return ReloadTopLayer(VSPACE_FCACHE, "/dev/new-base", "uuid-md2", &space_, h,
                                    VSPACE_HA | VSPACE_SNAPSHOT_ORG, out, sizeof out);
            }),
            0);
  // HA is loaded with no entry, so a search without a result is logged but does not stop the
  // reload.
  EXPECT_EQ(gFakes.Of("Load"), (Strings{"Load HA on /dev/new-base entry none",
                                        "Load SNAPSHOT_ORG on " + kHa + " entry entry-SNAPSHOT_ORG"}));
  // Every configuration that was obtained is released once, also the one of HA in which no entry
  // was found.
  EXPECT_EQ(gFakes.Of("FreeConfig"), (Strings{"FreeConfig HA", "FreeConfig SNAPSHOT_ORG"}));
  EXPECT_EQ(std::string(out), kSnap);
  EXPECT_FALSE(LinesWith("Failed to find config of [HA] on space [/dev/md2]").empty());
  // The target's own record is not rewritten: the base passed in only serves the first layer above
  // it.
  EXPECT_STREQ(Value("FCACHE"), kFc.c_str());
  EXPECT_STREQ(Value("HA"), kHa.c_str());
  EXPECT_STREQ(Value("SNAPSHOT_ORG"), kSnap.c_str());
  // MIGRATION lies between the two reloaded rows but is not in the mask, so it must not be built
  // on the way up.
  EXPECT_EQ(Value("MIGRATION"), nullptr);

  // A failed load leaves it and the layers above down, and the device standing on top is answered.
  struct Case {
    std::string failing;
    std::string top;
  };
  // When HA fails, nothing new stands and the top is the base passed in, kFc. When SNAPSHOT_ORG
  // fails, HA has already been loaded, so the top is kHa.
  for (const auto& c : std::vector<Case>{{"HA", kFc}, {"SNAPSHOT_ORG", kHa}}) {
    Reset();
    Layers({"FCACHE"});
    // Only the failing row gets a configuration. In the second case HA therefore loads without
    // one, which shows that a row needs no configuration to come back.
    gFakes.configs = {c.failing};
    gFakes.fails.insert("Load " + c.failing);
    // Unlike UnloadTopLayer, this call overwrites the buffer even when it returns -1, because the
    // caller needs to know what the space now stands on.
    char top[VSPACE_DEVICE_SIZE] = "untouched";
    EXPECT_EQ(WithHash([&](VSpaceLayerConf* h) {
                return ReloadTopLayer(VSPACE_FCACHE, kFc.c_str(), "uuid-md2", &space_, h,
                                      VSPACE_HA | VSPACE_SNAPSHOT_ORG, top, sizeof top);
              }),
              -1);
    EXPECT_TRUE(gFakes.Of("Load").back().starts_with("Load " + c.failing)) << c.failing;
    // The configuration is released on the failure path as well, exactly once.
    EXPECT_EQ(gFakes.Of("FreeConfig"), Strings{"FreeConfig " + c.failing});
    EXPECT_EQ(std::string(top), c.top) << c.failing;
    // SNAPSHOT_ORG is down in both cases: either its own load failed, or the reload stopped at HA
    // below it.
    EXPECT_EQ(Value("SNAPSHOT_ORG"), nullptr) << c.failing;
    EXPECT_EQ(Value("HA") != nullptr, c.failing == "SNAPSHOT_ORG") << "a layer that came back is recorded";
  }
}

// A null answer has several causes, and the list of searches tells them apart. A search that finds
// nothing has called the slot, whereas a missing configuration, a missing slot or a type without a
// row returns before any search.
TEST_F(Stack, AnEntryIsSearchedOnlyInAConfigurationOfARowWithTheSlot) {
  char config[] = "config";
  struct Case {
    uint32_t type;
    bool withConfig;
    bool found;  // the row's search finds an entry
    bool slot;   // the row has a ConfSearch slot
    const char* entry;
    Strings searched;
  };
  const std::vector<Case> cases{
      {VSPACE_HA, true, true, true, "entry-HA", {"ConfSearch HA config"}},
      {VSPACE_HA, true, false, true, nullptr, {"ConfSearch HA config"}},
      {VSPACE_HA, false, true, true, nullptr, {}},
      {VSPACE_HA, true, true, false, nullptr, {}},
      {3, true, true, true, nullptr, {}},  // a mask names no row
  };
  for (const auto& c : cases) {
    Reset();
    if (c.found) gFakes.entries = {"HA"};
    // Index 1 is the HA row. The table is shared by all tests, so the slot stays empty until Reset
    // restores the row.
    if (!c.slot) gVSpaceImp[1].ConfSearch = nullptr;
    VSpaceConfSearchIn in{&space_, c.withConfig ? config : nullptr};
    const void* entry = FindConfig(c.type, &in);
    // Building a std::string from a null pointer is undefined, so both sides turn null into a word
    // before they are compared.
    EXPECT_EQ(entry ? std::string(static_cast<const char*>(entry)) : "none", c.entry ? c.entry : "none")
        << c.type << " config " << c.withConfig << " slot " << c.slot;
    EXPECT_EQ(gFakes.Of("ConfSearch"), c.searched);
  }
  // A null input is answered like a search without a result, even for a row that has the slot.
  EXPECT_EQ(FindConfig(VSPACE_HA, nullptr), nullptr);
}

// The four calls work on one hash and rely on each other's records: the snapshot layer is loaded
// on the device that the create recorded, and each removal finds the device below through the
// entries still there.
TEST_F(Stack, OneLayerIsBuiltLoadedUnloadedAndDeletedWithItsRecord) {
  char out[VSPACE_DEVICE_SIZE] = {};
  Layers({});
  ASSERT_EQ(WithHash([&](VSpaceLayerConf* h) {
              return CreateLayer(VSPACE_FCACHE, "/dev/md2", &space_, nullptr, h, out, sizeof out);
            }),
            0);
  EXPECT_EQ(std::string(out), kFc);
  EXPECT_STREQ(Value("FCACHE"), kFc.c_str());

  ASSERT_EQ(WithHash([&](VSpaceLayerConf* h) {
              return LoadLayer(VSPACE_SNAPSHOT_ORG, &space_, kFc.c_str(), nullptr, h, out, sizeof out);
            }),
            0);
  EXPECT_STREQ(Value("SNAPSHOT_ORG"), kSnap.c_str());

  // The answer of an unload is the device that is left on top. SNAPSHOT_ORG had FCACHE as the next
  // recorded layer below, so kFc comes back.
  ASSERT_EQ(WithHash([&](VSpaceLayerConf* h) {
              return UnLoadLayer(VSPACE_SNAPSHOT_ORG, kSnap.c_str(), &space_, h, out, sizeof out);
            }),
            0);
  EXPECT_EQ(Value("SNAPSHOT_ORG"), nullptr);
  EXPECT_EQ(std::string(out), kFc);

  // The last argument reaches the slot as the fast flag, which the fake writes at the end of its
  // call text. FCACHE is the lowest layer, so its base is the space device.
  ASSERT_EQ(WithHash([&](VSpaceLayerConf* h) {
              return DeleteLayer(VSPACE_FCACHE, kFc.c_str(), &space_, h, out, sizeof out, 1);
            }),
            0);
  EXPECT_EQ(gFakes.Of("Delete"), Strings{"Delete FCACHE " + kFc + " on /dev/md2 fast"});
  EXPECT_EQ(Value("FCACHE"), nullptr);
  EXPECT_STREQ(out, "/dev/md2");
}

// The record has to describe what really stands. A layer that could not be built gets no entry,
// and one that could not be removed keeps its entry with the same device.
TEST_F(Stack, AFailedOrMissingLayerLeavesTheRecordAlone) {
  char out[VSPACE_DEVICE_SIZE] = {};
  Layers({"FCACHE"});
  // All four failures can be set at once, because each is matched by slot and row name. Create HA
  // does not disturb the later Delete FCACHE.
  gFakes.fails = {"Create HA", "Load HA", "Delete FCACHE", "Unload FCACHE"};
  EXPECT_EQ(WithHash([&](VSpaceLayerConf* h) {
              return CreateLayer(VSPACE_HA, kFc.c_str(), &space_, nullptr, h, out, sizeof out);
            }),
            -1);
  EXPECT_EQ(Value("HA"), nullptr);

  EXPECT_EQ(WithHash([&](VSpaceLayerConf* h) {
              return LoadLayer(VSPACE_HA, &space_, kFc.c_str(), nullptr, h, out, sizeof out);
            }),
            -1);
  EXPECT_EQ(Value("HA"), nullptr);

  EXPECT_EQ(WithHash([&](VSpaceLayerConf* h) {
              return DeleteLayer(VSPACE_FCACHE, kFc.c_str(), &space_, h, out, sizeof out, 0);
            }),
            -1);
  // A failed delete answers the layer's own device, since that is still the one on top.
  EXPECT_EQ(std::string(out), kFc);
  EXPECT_STREQ(Value("FCACHE"), kFc.c_str());

  EXPECT_EQ(WithHash([&](VSpaceLayerConf* h) {
              return UnLoadLayer(VSPACE_FCACHE, kFc.c_str(), &space_, h, out, sizeof out);
            }),
            -1);
  EXPECT_STREQ(Value("FCACHE"), kFc.c_str());

  // A mask names no row.
  EXPECT_EQ(
      WithHash([&](VSpaceLayerConf* h) { return CreateLayer(3, "/dev/md2", &space_, nullptr, h, out, sizeof out); }),
      -1);
  // A type without a row is reported as not implemented, which sets it apart from a layer that was
  // asked and failed.
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_NO_IMPLEMENTATION);
  EXPECT_EQ(FindImp(3), nullptr);
}

// Loading is tried first and creating is the second choice. IsApplicable is asked with action 2
// for a load and with action 0 for a create. If only action 2 is refused the layer is created, if
// both are refused nothing is built, and an unsupported kind ends in -1 as well.
TEST_F(Stack, LoadOrCreateLoadsWhatAppliesElseCreatesElseNothing) {
  char config[] = "config";  // the caller's configuration of the kind
  struct Case {
    std::set<std::string> refuses;
    std::string called;  // the one build slot called, or empty
    int ret;
  };
  const std::vector<Case> cases{
      {{}, "Load", 0},
      {{"IsApplicable HA 2"}, "Create", 0},
      {{"IsApplicable HA 2", "IsApplicable HA 0"}, "", -1},
      {{"IsSupported HA"}, "", -1},
  };
  for (const auto& c : cases) {
    Reset();
    Layers({"FCACHE"});
    gFakes.refuses = c.refuses;
    // An entry is available in all cases, so the build call must carry entry-HA whether it is a
    // load or a create.
    gFakes.entries = {"HA"};
    char out[VSPACE_DEVICE_SIZE] = {};
    EXPECT_EQ(WithHash([&](VSpaceLayerConf* h) {
                return LoadOrCreateLayer(&gVSpaceImp[1], kFc.c_str(), &space_, config, h, out, sizeof out);
              }),
              c.ret);
    // Loads and creates are joined in one list, so comparing it with a single call also proves
    // that the other slot was not used.
    Strings built = gFakes.Of("Load");
    for (const auto& call : gFakes.Of("Create")) built.push_back(call);
    if (c.called.empty()) {
      EXPECT_TRUE(built.empty());
      EXPECT_EQ(Value("HA"), nullptr);
    } else {
      EXPECT_EQ(built, Strings{c.called + " HA on " + kFc + " entry entry-HA"});
      EXPECT_STREQ(Value("HA"), kHa.c_str());
      EXPECT_EQ(std::string(out), kHa);
    }
  }

  // Without a configuration the kind has no entry to search.
  Reset();
  Layers({"FCACHE"});
  gFakes.entries = {"HA"};
  // A null buffer of size 0 is accepted when the caller does not want the device. The layer is
  // loaded all the same.
  EXPECT_EQ(WithHash([&](VSpaceLayerConf* h) {
              return LoadOrCreateLayer(&gVSpaceImp[1], kFc.c_str(), &space_, nullptr, h, nullptr, 0);
            }),
            0);
  EXPECT_EQ(gFakes.Of("Load"), Strings{"Load HA on " + kFc + " entry none"});
  // The configuration is null, so ConfSearch is not called even though the fake has an entry to
  // offer.
  EXPECT_TRUE(gFakes.Of("ConfSearch").empty());
}

// A load that was allowed and then failed does not fall back to a create: in the first case only
// action 2 is asked. A create is reached only after IsApplicable has refused the load, which gives
// the actions 2 and 0.
TEST_F(Stack, LoadOrCreateFailuresRecordNothing) {
  char config[] = "config";  // the caller's configuration of the kind
  struct Case {
    std::set<std::string> refuses, fails, lacks;
    bool noCreate;    // the row has no Create slot
    std::string log;  // the failure logged
    Strings asked;    // the actions IsApplicable was asked
  };
  // The return value at the end of the line tells the causes apart. The fake's failure gives -1,
  // while a slot that answers as not implemented and a row without the slot both give -99.
  const std::string created = "Failed to create layer [HA] on device [" + kFc + "] of space [/dev/md2], ret=";
  const std::vector<Case> cases{
      {{}, {"Load HA"}, {}, false, "Failed to load virtual space of space [/dev/md2]", {"2"}},
      {{"IsApplicable HA 2"}, {"Create HA"}, {}, false, created + "-1", {"2", "0"}},
      {{"IsApplicable HA 2"}, {}, {"Create HA"}, false, created + "-99", {"2", "0"}},
      {{"IsApplicable HA 2"}, {}, {}, true, created + "-99", {"2", "0"}},
  };
  for (const auto& c : cases) {
    Reset();
    Layers({"FCACHE"});
    // The type is set to a recognisable value so that the queries below can show that it is taken
    // from the space.
    space_.type = 5;
    gFakes.refuses = c.refuses;
    gFakes.fails = c.fails;
    gFakes.lacks = c.lacks;
    gFakes.entries = {"HA"};
    if (c.noCreate) gVSpaceImp[1].Create = nullptr;
    // The last two cases expect the same log line, so a line left by the earlier one would let the
    // later one pass.
    ClearSyslog();
    char out[VSPACE_DEVICE_SIZE] = "untouched";
    EXPECT_EQ(WithHash([&](VSpaceLayerConf* h) {
                return LoadOrCreateLayer(&gVSpaceImp[1], kFc.c_str(), &space_, config, h, out, sizeof out);
              }),
              -1)
        << c.log;
    EXPECT_FALSE(LinesWith(c.log).empty()) << c.log;
    EXPECT_EQ(Value("HA"), nullptr) << c.log;
    EXPECT_STREQ(out, "untouched");
    Strings asked;
    // Every query of the run is checked, so the one before a load and the one before a create must
    // carry the same space, entry and file system choice and differ only in the action.
    for (const auto& [row, query] : gFakes.queries) {
      EXPECT_EQ(row, "HA");
      EXPECT_EQ(query.spaceType, 5U);
      EXPECT_STREQ(static_cast<const char*>(query.pEntry), "entry-HA");
      EXPECT_EQ(query.blCreate, 0U);
      EXPECT_EQ(query.pSpace, &space_);
      EXPECT_EQ(query.fsType, static_cast<uint32_t>(VSPACE_FS_FROM_DEVICE));
      asked.push_back(std::to_string(query.action));
    }
    EXPECT_EQ(asked, c.asked) << c.log;
  }

  // A layer that stands is recorded even when its device does not fit the caller's buffer.
  Reset();
  Layers({"FCACHE"});
  // The HA device has 13 characters and needs 14 bytes with its terminator, so 4 bytes cannot hold
  // it.
  char small[4] = "abc";
  EXPECT_EQ(WithHash([&](VSpaceLayerConf* h) {
              return LoadOrCreateLayer(&gVSpaceImp[1], kFc.c_str(), &space_, nullptr, h, small, sizeof small);
            }),
            0);
  EXPECT_STREQ(Value("HA"), kHa.c_str());
  EXPECT_STREQ(small, "");
  // The return value is 0 and the error code is set at the same time. A caller that needs the path
  // has to notice the emptied buffer, because success only says that the layer stands.
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_NO_SPACE_LEFT);
}

// LoadLayer supplies a code of its own only if the layer left none. A slot that answers as not
// implemented and a row without a Load slot both end in OLIBC_ERR_NO_INFO, while a code set by the
// layer is kept.
TEST_F(Stack, AFailedLoadWithoutItsOwnCodeLeavesNoInfo) {
  for (const bool slot : {true, false}) {
    Reset();
    Layers({"FCACHE"});
    gFakes.lacks = {"Load HA"};
    if (!slot) gVSpaceImp[1].Load = nullptr;
    // The error code outlives a call, so it is cleared first. Otherwise the second round could
    // read the code left by the first one.
    OLIBCErrSetEx(OLIBC_ERR_NONE, "", 0);
    char out[VSPACE_DEVICE_SIZE] = {};
    EXPECT_EQ(WithHash([&](VSpaceLayerConf* h) {
                return LoadLayer(VSPACE_HA, &space_, kFc.c_str(), nullptr, h, out, sizeof out);
              }),
              -1);
    EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_NO_INFO) << slot;
    EXPECT_EQ(Value("HA"), nullptr);
  }
  // A layer's own code stands.
  Reset();
  Layers({"FCACHE"});
  gFakes.fails = {"Load HA"};
  char out[VSPACE_DEVICE_SIZE] = {};
  EXPECT_EQ(WithHash([&](VSpaceLayerConf* h) {
              return LoadLayer(VSPACE_HA, &space_, kFc.c_str(), nullptr, h, out, sizeof out);
            }),
            -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_STORAGE);
}

// The unload by row asks IsApplicable before it calls the slot, and it drops the entry only after
// the slot has succeeded.
TEST_F(Stack, UnloadByRowAsksTheKindAndDropsOnlyWhatWentDown) {
  Layers({"FCACHE", "HA"});
  space_.type = 5;
  ASSERT_EQ(WithHash([&](VSpaceLayerConf* h) { return UnLoadLayerByImp(&gVSpaceImp[1], kHa.c_str(), &space_, h); }), 0);
  // The size is asserted first, because front() on an empty list is undefined. It also shows that
  // the kind is asked only once.
  ASSERT_EQ(gFakes.queries.size(), 1U);
  const VSpaceLayerQuery& query = gFakes.queries.front().query;
  EXPECT_EQ(gFakes.queries.front().row, "HA");
  EXPECT_EQ(query.spaceType, 5U);
  // Taking a layer down needs no configuration entry, so the query carries none, unlike the
  // queries before a load or a create.
  EXPECT_EQ(query.pEntry, nullptr);
  EXPECT_EQ(query.action, static_cast<uint32_t>(VSPACE_ACTION_UNLOAD));
  EXPECT_EQ(query.blCreate, 0U);
  EXPECT_EQ(query.pSpace, &space_);
  EXPECT_EQ(query.fsType, static_cast<uint32_t>(VSPACE_FS_FROM_DEVICE));
  EXPECT_EQ(gFakes.Of("Unload"), Strings{"Unload HA " + kHa});
  EXPECT_EQ(Value("HA"), nullptr);
  EXPECT_STREQ(Value("FCACHE"), kFc.c_str());

  struct Case {
    std::string refuse, fail, log;
    uint32_t error;
  };
  // Action 3 is the unload. A refusal is reported as not allowed, and a failure of the slot keeps
  // the layer's own storage error.
  const std::vector<Case> cases{
      {"IsApplicable HA 3", "", "Not allow to to unload [HA] on [/dev/md2] [0x0300", OLIBC_ERR_NOT_ALLOWED},
      {"", "Unload HA", "Failed to unload [HA] of [/dev/md2]", OLIBC_ERR_STORAGE},
  };
  for (const auto& c : cases) {
    Reset();
    Layers({"FCACHE", "HA"});
    gFakes.refuses = {c.refuse};
    gFakes.fails = {c.fail};
    ClearSyslog();
    EXPECT_EQ(WithHash([&](VSpaceLayerConf* h) { return UnLoadLayerByImp(&gVSpaceImp[1], kHa.c_str(), &space_, h); }),
              -1);
    EXPECT_EQ(OLIBCErrGet(), c.error) << c.log;
    EXPECT_FALSE(LinesWith(c.log).empty()) << c.log;
    EXPECT_STREQ(Value("HA"), kHa.c_str()) << c.log;
    // After a refusal the slot must not be called at all. The failing case has exactly one call,
    // so there is no second try.
    EXPECT_EQ(gFakes.Of("Unload").size(), c.fail.empty() ? 0U : 1U) << c.log;
  }
}

TEST_F(Stack, ATypeWithoutARowStandsOnTheSpaceDevice) {
  // Nothing ends the walk, so every recorded layer comes down and the space device is the base.
  for (const int stage : {1, 2}) {
    Reset();
    Layers({"FCACHE", "HA"});
    char out[VSPACE_DEVICE_SIZE] = {};
    uint32_t down = 0;
    // Type 3 equals no row type, so the walk never meets its target. Both stages then give the
    // same result: HA and FCACHE come down in that order and /dev/md2 is left.
    ASSERT_EQ(WithHash([&](VSpaceLayerConf* h) {
                return UnloadTopLayer("uuid-md2", &space_, 3, h, stage, out, sizeof out, &down);
              }),
              0);
    EXPECT_STREQ(out, "/dev/md2") << stage;
    EXPECT_EQ(down, VSPACE_FCACHE | VSPACE_HA) << stage;
    EXPECT_EQ(gFakes.Of("Unload"), (Strings{"Unload HA " + kHa, "Unload FCACHE " + kFc})) << stage;
  }

  Reset();
  Layers({"FCACHE"});
  char out[VSPACE_DEVICE_SIZE] = {};
  EXPECT_EQ(WithHash([&](VSpaceLayerConf* h) { return DeleteLayer(3, kFc.c_str(), &space_, h, out, sizeof out, 0); }),
            -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_NO_IMPLEMENTATION);
  // The buffer was empty before the call, so the path comes from DeleteLayer itself. Without a row
  // it answers the device it was given, because that layer still stands.
  EXPECT_EQ(std::string(out), kFc);
  EXPECT_TRUE(gFakes.Of("Delete").empty());
  EXPECT_STREQ(Value("FCACHE"), kFc.c_str());
}

// The change goes to all four rows, whether or not a layer is recorded, since the call takes no
// hash. A row that does not implement the change counts as success.
TEST_F(Stack, ChangeAllAsksEveryLayerAndReportsAFailure) {
  gFakes.lacks = {"Change FCACHE"};
  EXPECT_EQ(DoChangeAll(&space_, VSPACE_CHANGE_REFERENCE, "/volume2", "uuid-md2", nullptr), 0);
  EXPECT_EQ(gFakes.Of("Change").size(), 4U);

  // Assigning an empty state drops the recorded calls together with the settings, so the next
  // count covers only the next run.
  gFakes = {};
  gFakes.fails = {"Change HA"};
  EXPECT_EQ(DoChangeAll(&space_, VSPACE_CHANGE_RAID_UUID, nullptr, "uuid-md2", "raid-uuid"), -1);
  // HA is the second row, and still four calls are made. A failure is remembered for the return
  // value but does not keep the later rows from being told.
  EXPECT_EQ(gFakes.Of("Change").size(), 4U);

  // Each value reaches its own field of the slot's input.
  gFakes = {};
  EXPECT_EQ(
      DoChangeAll(&space_, VSPACE_CHANGE_REFERENCE | VSPACE_CHANGE_RAID_UUID, "/volume2", "old-uuid", "raid-uuid"), 0);
  // The two change flags are combined to 3, and four different texts are passed, so two swapped
  // arguments would show up in the call text.
  EXPECT_EQ(gFakes.Of("Change").front(),
            "Change FCACHE flags 3 space /dev/md2 old old-uuid raid raid-uuid reference /volume2");
}

// A layer can only grow into space that its base already has, so the order is from bottom to top.
// SNAPSHOT_ORG is resized on the FCACHE device, and the device of the last resized layer is
// answered.
TEST_F(Stack, ResizeAllGrowsTheMaskedLayersBottomUp) {
  Layers({"FCACHE", "SNAPSHOT_ORG"});
  char out[VSPACE_DEVICE_SIZE] = {};
  ASSERT_EQ(DoOnlineResizeAll(&space_, VSPACE_FCACHE | VSPACE_SNAPSHOT_ORG, hash_.get(), out, sizeof out), 0);
  EXPECT_EQ(gFakes.Of("OnlineResize"),
            (Strings{"OnlineResize FCACHE on /dev/md2", "OnlineResize SNAPSHOT_ORG on " + kFc}));
  EXPECT_EQ(std::string(out), kSnap);

  // An empty mask resizes nothing and answers the space device, not the recorded top: the answer
  // follows the mask.
  ASSERT_EQ(DoOnlineResizeAll(&space_, 0, hash_.get(), out, sizeof out), 0);
  EXPECT_STREQ(out, "/dev/md2");

  // A masked layer has to be recorded. HA is not, so the call fails and the log names the space by
  // its reference path.
  EXPECT_EQ(DoOnlineResizeAll(&space_, VSPACE_HA, hash_.get(), out, sizeof out), -1);
  EXPECT_FALSE(LinesWith("vspace [HA] is not alive in space [/volume1]").empty());

  gFakes.fails = {"OnlineResize FCACHE"};
  // The failure set just before must remain, so only the list of calls is emptied and not the
  // whole state.
  gFakes.calls.clear();
  EXPECT_EQ(DoOnlineResizeAll(&space_, VSPACE_FCACHE | VSPACE_SNAPSHOT_ORG, hash_.get(), out, sizeof out), -1);
  // The failure of FCACHE ends the walk, so SNAPSHOT_ORG is not resized on a base that did not
  // grow.
  EXPECT_EQ(gFakes.Of("OnlineResize").size(), 1U);

  EXPECT_EQ(CanOnlineResizeAll(VSPACE_ALL), 1);
  // Index 2 is the MIGRATION row. Only rows in the mask count: the check still passes for FCACHE
  // with SNAPSHOT_ORG and fails as soon as MIGRATION is included.
  gVSpaceImp[2].OnlineResize = nullptr;
  EXPECT_EQ(CanOnlineResizeAll(VSPACE_FCACHE | VSPACE_SNAPSHOT_ORG), 1);
  EXPECT_EQ(CanOnlineResizeAll(VSPACE_MIGRATION | VSPACE_FCACHE), 0);
}

TEST_F(Stack, UnloadAllTakesDownTopFirstAndNamesWhatFailed) {
  Layers({"FCACHE", "HA", "SNAPSHOT_ORG"});
  char out[VSPACE_DEVICE_SIZE] = {};
  uint32_t unloaded = 0;
  ASSERT_EQ(WithHash([&](VSpaceLayerConf* h) { return DoUnloadLayerAll(&space_, h, out, sizeof out, &unloaded); }), 0);
  EXPECT_EQ(gFakes.Of("Unload"), (Strings{"Unload SNAPSHOT_ORG " + kSnap, "Unload HA " + kHa, "Unload FCACHE " + kFc}));
  EXPECT_EQ(unloaded, static_cast<uint32_t>(VSPACE_FCACHE | VSPACE_HA | VSPACE_SNAPSHOT_ORG));
  EXPECT_STREQ(out, "/dev/md2");
  // The two entries left are SPACE and REFERENCE, which describe the space itself and are not
  // layers.
  EXPECT_EQ(OLIBCSzHashCount(hash_.get()), 2);

  Reset();
  Layers({"FCACHE", "HA", "SNAPSHOT_ORG"});
  gFakes.fails = {"Unload HA"};
  // The mask still holds all three bits of the first run. That only SNAPSHOT_ORG is set afterwards
  // shows that the call starts it afresh.
  EXPECT_EQ(WithHash([&](VSpaceLayerConf* h) { return DoUnloadLayerAll(&space_, h, out, sizeof out, &unloaded); }), -1);
  // HA refused to go, so its device is the top that is answered, and FCACHE below it is not
  // touched.
  EXPECT_EQ(std::string(out), kHa);
  EXPECT_EQ(unloaded, static_cast<uint32_t>(VSPACE_SNAPSHOT_ORG));
  EXPECT_STREQ(Value("HA"), kHa.c_str());
  EXPECT_STREQ(Value("FCACHE"), kFc.c_str());
}

// The two fields are treated differently. The top device is rewritten on every call and is emptied
// without layers, whereas the snapshot origin changes only if SNAPSHOT_ORG is recorded.
TEST_F(Stack, FillSetsTheTopAndKeepsAnAbsentOrigin) {
  CopyText(space_.szSnapOriginDev, "/dev/old-origin");
  CopyText(space_.szTopDev, "/dev/old-top");
  ASSERT_EQ(FillVSpace(Layers({}), &space_), 0);
  EXPECT_STREQ(space_.szTopDev, "");
  EXPECT_STREQ(space_.szSnapOriginDev, "/dev/old-origin");

  ASSERT_EQ(FillVSpace(Layers({"FCACHE", "HA"}), &space_), 0);
  EXPECT_EQ(std::string(space_.szTopDev), kHa);
  EXPECT_STREQ(space_.szSnapOriginDev, "/dev/old-origin");

  // SNAPSHOT_ORG is the highest row, so its device becomes both the top and the origin.
  ASSERT_EQ(FillVSpace(Layers({"FCACHE", "SNAPSHOT_ORG"}), &space_), 0);
  EXPECT_EQ(std::string(space_.szTopDev), kSnap);
  EXPECT_EQ(std::string(space_.szSnapOriginDev), kSnap);

  char out[VSPACE_DEVICE_SIZE] = {};
  // HA was recorded by an earlier step but not by the last one, which shows that Layers replaces
  // the record and does not add to it.
  EXPECT_EQ(GetLayerPath(hash_.get(), VSPACE_HA, out, sizeof out), -1);
  EXPECT_EQ(GetLayerPath(hash_.get(), 3, out, sizeof out), -1);
  EXPECT_EQ(FillVSpace(nullptr, &space_), -1);
}

// Which rows a walk over the table in an order keeps for a stage, as the walkers do: stop at the first row that does
// not match once done is set, skip it before.
Strings Walk(int stage, uint32_t target, bool topDown) {
  // The walk uses pointers to the rows, so it can be reversed without moving anything in the
  // shared table.
  std::vector<const VSpaceImp*> rows{&gVSpaceImp[0], &gVSpaceImp[1], &gVSpaceImp[2], &gVSpaceImp[3]};
  if (topDown) std::reverse(rows.begin(), rows.end());
  Strings kept;
  // IsMatchStage keeps its progress in these two values between rows. They belong to one walk and
  // must start at 0 for each.
  int seen = 0, done = 0;
  for (const VSpaceImp* row : rows) {
    // A row that does not match is not always the end. For stage 2 with HA from the bottom, FCACHE
    // and HA are skipped first and MIGRATION and SNAPSHOT_ORG are kept afterwards, so only done
    // may stop the loop.
    if (IsMatchStage(stage, row->type, target, &seen, &done)) {
      kept.emplace_back(row->name);
    } else if (done) {
      break;
    }
  }
  return kept;
}

// Stage 1 keeps the rows before the target, stage 2 those after it and stage 3 the target alone.
// Before and after follow the walk, so stage 1 means the layers below when going up and the layers
// above when going down.
TEST_F(Stack, StagesSelectTheLayersBelowAboveOrTheTarget) {
  EXPECT_EQ(Walk(1, VSPACE_MIGRATION, false), (Strings{"FCACHE", "HA"}));
  EXPECT_EQ(Walk(2, VSPACE_HA, false), (Strings{"MIGRATION", "SNAPSHOT_ORG"}));
  EXPECT_EQ(Walk(3, VSPACE_HA, false), Strings{"HA"});
  EXPECT_EQ(Walk(1, VSPACE_HA, true), (Strings{"SNAPSHOT_ORG", "MIGRATION"}));
  EXPECT_EQ(Walk(2, VSPACE_MIGRATION, true), (Strings{"HA", "FCACHE"}));
  EXPECT_EQ(Walk(5, VSPACE_HA, false), Strings{});
  ClearSyslog();
  EXPECT_EQ(Walk(4, VSPACE_HA, false), Strings{});
  // An unknown stage does not set done, so all four rows are visited and each one logs a line.
  EXPECT_EQ(LinesWith("Unknown stage").size(), 4U);
}

TEST_F(Stack, CommonInputReadsTheLineOrSeedsAFreshOne) {
  char* uuid = nullptr;
  VSpaceLayerConf hash = nullptr;
  // There is no status file yet, which counts as a space without layers. The hash is seeded with
  // SPACE and REFERENCE from the space, and the UUID is answered separately.
  ASSERT_EQ(ORVAVSpaceCommonInputGet(&space_, &uuid, &hash), 0);
  EXPECT_STREQ(uuid, "uuid-md2");
  EXPECT_EQ(OLIBCSzHashCount(hash), 2);
  EXPECT_STREQ(OLIBCSzHashGetValue(hash, "SPACE"), "/dev/md2");
  EXPECT_STREQ(OLIBCSzHashGetValue(hash, "REFERENCE"), "/volume1");

  // The line is found by the space device; a reused hash loses what it held.
  ASSERT_TRUE(ReplaceFile(VSPACE_LAYER_STATUS_FILE,
                          "other=\"SPACE:/dev/md3,REFERENCE:/volume3\"\n"
                          "uuid-md2=\"SPACE:/dev/md2,FCACHE:/dev/fc,REFERENCE:/volume1\"\n"));
  OLIBCSzHashSetValue(&hash, "STALE", "x");
  // The UUID is optional for the caller, so a null pointer is accepted in its place.
  ASSERT_EQ(ORVAVSpaceCommonInputGet(&space_, nullptr, &hash), 0);
  EXPECT_STREQ(OLIBCSzHashGetValue(hash, "FCACHE"), "/dev/fc");
  // A hash read from a line also has a UUID entry with the key of that line. The freshly seeded
  // one above holds only two entries.
  EXPECT_STREQ(OLIBCSzHashGetValue(hash, "UUID"), "uuid-md2");
  EXPECT_EQ(OLIBCSzHashGetValue(hash, "STALE"), nullptr);
  ORVAVSpaceCommonInputFree(uuid, hash);

  EXPECT_EQ(ORVAVSpaceCommonInputGet(nullptr, nullptr, nullptr), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_BAD_PARAMETER);
}

TEST_F(Stack, CommonInputFailsOnAStatusFileThatCannotBeRead) {
  // Only an absent line is a space without layers: a file that cannot be read gives no fresh line to write over it.
  ASSERT_EQ(mkdir(VSPACE_LAYER_STATUS_FILE, 0755), 0);
  // The caller passes in a hash that exists, to show that a failure does not leave it in place:
  // the pointer comes back null and an old copy of it must not be used.
  VSpaceLayerConf hash = OLIBCSzHashAlloc(16);
  ClearSyslog();
  EXPECT_EQ(ORVAVSpaceCommonInputGet(&space_, nullptr, &hash), -1);
  EXPECT_EQ(hash, nullptr);
  EXPECT_FALSE(LinesWith("Failed to get vspace mapping list, [0x0A00").empty());
}

// One call writes the status line, sets the top device in the space and answers the same device to
// the caller.
TEST_F(Stack, CommonOutputWritesTheLineAndTheTop) {
  Layers({"FCACHE"});
  char out[VSPACE_DEVICE_SIZE] = {};
  ASSERT_EQ(CommonOutput("uuid-md2", hash_.get(), &space_, out, sizeof out), 0);
  EXPECT_EQ(StatusText(), "uuid-md2=\"SPACE:/dev/md2,FCACHE:" + kFc + ",REFERENCE:/volume1\"\n");
  EXPECT_EQ(std::string(out), kFc);
  EXPECT_EQ(std::string(space_.szTopDev), kFc);

  OLIBCSzHash* raw = hash_.release();
  // Written as it is, this value would put a second HA pair into the line, because a comma
  // separates the pairs.
  OLIBCSzHashSetValue(&raw, "HA", "/dev/bad,HA:/dev/sda");
  hash_.reset(raw);
  EXPECT_EQ(CommonOutput("uuid-md2", hash_.get(), &space_, out, sizeof out), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_NO_INFO);
  // The value is refused before the file is touched, so the line from the first write is still
  // there unchanged.
  EXPECT_EQ(StatusText(), "uuid-md2=\"SPACE:/dev/md2,FCACHE:" + kFc + ",REFERENCE:/volume1\"\n");
}

}  // namespace
}  // namespace orva::test
