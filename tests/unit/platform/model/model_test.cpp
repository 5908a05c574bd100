// The key files are written at their real places: /etc and /etc.defaults are the sandbox's throw-away copies.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include <orva/platform/errors.h>
#include <orva/platform/model.h>

#include "base/file.h"

namespace {

// Writes small key files at two fixed paths and checks what the C query functions answer from
// them. Each test starts with neither file, puts down one or both through the fixture's helper,
// then queries. Some tests rewrite a file and ask again in the same process, so an answer
// remembered from an earlier call would fail them.
constexpr char kUnit[] = "/etc/orvainfo.conf";
constexpr char kDefaults[] = "/etc.defaults/orvainfo.conf";

class Model : public testing::Test {
 protected:
  // Clearing before as well as after keeps files that were already in the sandbox out of the first
  // answers. A failing unlink of a missing file is ignored.
  void SetUp() override { TearDown(); }
  void TearDown() override {
    ::unlink(kUnit);
    ::unlink(kDefaults);
  }
  // A fatal assertion here leaves only this helper; the calling test is marked failed but runs on.
  static void Write(const char* path, const std::string& content) { ASSERT_TRUE(orva::ReplaceFile(path, content)); }
};

TEST_F(Model, TheUnitsSettingsWinOverTheDefaults) {
  // The files disagree in both directions: the group key goes from no to yes, the adjust key from
  // yes to no. Neither "any yes wins" nor "any no wins" would pass.
  Write(kDefaults,
        "support_raid=\"yes\"\nsupportraidgroup=\"no\"\nsupport_sys_adjust=\"yes\"\nsupport_sas=\"yes\"\n"
        "maxdisks=\"12\"\nmax_sys_raid_disks=\"4\"\n");
  Write(kUnit, "supportraidgroup=\"yes\"\nsupport_sys_adjust=\"no\"\nmax_sys_raid_disks=\"8\"\n");
  EXPECT_EQ(OLIBCSupportRAID(), 1) << "from the defaults";
  EXPECT_EQ(OLIBCSupportRAIDGroup(), 1);
  EXPECT_EQ(OLIBCSupportSysAdjust(), 0);
  EXPECT_EQ(OLIBCSupportSAS(), 1);
  EXPECT_EQ(OLIBCSupportDualhead(), 0) << "in neither file";
  EXPECT_EQ(OLIBCMaxDiskGet(), 12);
  EXPECT_EQ(OLIBCMaxSysRaidDiskGet(), 8);
}

TEST_F(Model, ReadsEachKeyWhereverItIs) {
  // The key spellings follow no single pattern (supportraidgroup, support_dual_head), so each
  // function is tied to its exact key here.
  const std::pair<int (*)(), const char*> features[] = {{OLIBCSupportRAID, "support_raid"},
                                                        {OLIBCSupportRAIDGroup, "supportraidgroup"},
                                                        {OLIBCSupportSysAdjust, "support_sys_adjust"},
                                                        {OLIBCSupportDualhead, "support_dual_head"},
                                                        {OLIBCSupportSAS, "support_sas"},
                                                        {OLIBCSupportPetaVolume, "support_peta_volume"},
                                                        {OLIBCIsVKOV, "virtual_edition"},
                                                        {OLIBCIsTuvKOV, "cloud_edition"},
                                                        {OLIBCIsDockHarbor, "dock_harbor_edition"}};
  for (const auto& [query, key] : features) {
    SCOPED_TRACE(key);
    Write(kUnit, std::string(key) + "=\"yes\"\n");
    EXPECT_EQ(query(), 1);
    EXPECT_EQ(OLIBCSupportGet(key), 1);
    // The second write replaces the whole file, so the 0 must come from the value and not from the
    // key's mere presence.
    Write(kUnit, std::string(key) + "=\"no\"\n");
    EXPECT_EQ(query(), 0);
  }
}

TEST_F(Model, YesIsTheWordYesOrANumberAboveZero) {
  // The word is case-sensitive and the key must match whole: "features" does not answer for
  // "feature". The last row, with the newline added below, ends in CR LF.
  const std::pair<const char*, int> cases[] = {{"feature=\"yes\"", 1},
                                               {"feature=yes", 1},
                                               {"  feature = \"yes\"  ", 1},
                                               {"feature=\"1\"", 1},
                                               {"feature=\"16\"", 1},
                                               {"feature=\"no\"", 0},
                                               {"feature=\"0\"", 0},
                                               {"feature=\"\"", 0},
                                               {"feature=\"YES\"", 0},
                                               {"feature=\"-1\"", 0},
                                               {"# feature=\"yes\"", 0},
                                               {"features=\"yes\"", 0},
                                               {"other=\"yes\"\nfeature=\"yes\"", 1},
                                               {"feature=\"yes\"\r", 1}};
  for (const auto& [content, yes] : cases) {
    SCOPED_TRACE(content);
    Write(kUnit, std::string(content) + "\n");
    EXPECT_EQ(OLIBCSupportGet("feature"), yes);
  }
  // The unit file still holds a yes from the last row, so the 0 is due to the null key alone.
  EXPECT_EQ(OLIBCSupportGet(nullptr), 0);
}

TEST_F(Model, CountsAreZeroWhenUnknown) {
  // 99999999999 does not fit a 32-bit int; cut to its low 32 bits it would be 1215752191, which
  // looks like a valid count.
  for (const char* content : {"", "maxdisks=\"many\"\n", "maxdisks=\"-2\"\n", "maxdisks=\"99999999999\"\n"}) {
    Write(kDefaults, content);
    EXPECT_EQ(OLIBCMaxDiskGet(), 0) << content;
  }
}

TEST_F(Model, WithoutFilesEverythingIsNo) {
  EXPECT_EQ(OLIBCSupportRAID(), 0);
  EXPECT_EQ(OLIBCMaxDiskGet(), 0);
}

TEST_F(Model, TheShippedDefaultsSupportRaidAndRaidGroups) {
  const auto shipped = orva::ReadFile(ORVA_SHIPPED_DEFAULTS);
  ASSERT_TRUE(shipped.has_value());
  Write(kDefaults, *shipped);
  EXPECT_EQ(OLIBCSupportRAID(), 1);
  EXPECT_EQ(OLIBCSupportRAIDGroup(), 1);
  EXPECT_EQ(OLIBCSupportSysAdjust(), 0);
}

TEST_F(Model, AQueryLeavesTheErrorSlotAlone) {
  // The pass without files must come first, because the files stay once written.
  for (const bool withFiles : {false, true}) {
    if (withFiles) {
      Write(kDefaults, "support_raid=\"yes\"\n");
      Write(kUnit, "maxdisks=\"x\"\n");
    }
    for (const int code : {0, static_cast<int>(OLIBC_ERR_BAD_PARAMETER)}) {
      OLIBCErrSetEx(code, "caller.cpp", 7);
      OLIBCSupportRAID();
      OLIBCSupportGet("no_such_key");
      OLIBCMaxDiskGet();
      EXPECT_EQ(OLIBCErrGet(), code);
      EXPECT_STREQ(OLIBCErrorGetFile(), code ? "caller.cpp" : "");
      EXPECT_EQ(OLIBCErrorGetLine(), code ? 7 : 0);
    }
  }
}

}  // namespace
