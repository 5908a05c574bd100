// Whether an action may be done on a space's layers, over a table of fake layers.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <string>

#include <orva/platform/errors.h>
#include <orva/storage/virtual_space.h>

#include "base/file.h"
#include "unit/virtual_space/fake_layers.h"

namespace orva::test {
namespace {

using CanDo = FakeTable;

// An answer of the check: its result and flag; a refusal also leaves 0xC000.
struct Answer {
  int result;
  uint32_t flag;
  bool refused = false;
  bool operator==(const Answer&) const = default;
};
constexpr Answer kYes{1, 1}, kPlain{1, 0}, kNo{0, 1}, kRefused{0, 0, true};

// By action: the layers of the mask present, only other layers present, none present.
constexpr std::array<std::array<Answer, 3>, 13> kExpected{{
    {kRefused, kYes, kYes},    // 0 create one layer
    {kYes, kYes, kPlain},      // 1 delete one layer
    {kRefused, kYes, kYes},    // 2 load one layer
    {kYes, kYes, kPlain},      // 3 unload one layer
    {kYes, kNo, kNo},          // 4 reload one layer
    {kRefused, kYes, kYes},    // 5 create all
    {kYes, kYes, kPlain},      // 6
    {kRefused, kYes, kYes},    // 7 load all
    {kRefused, kYes, kYes},    // 8 load in stage
    {kYes, kYes, kPlain},      // 9 unload in stage
    {kYes, kYes, kPlain},      // 10
    {kPlain, kPlain, kPlain},  // 11 resize all: every present kind can grow online
    {kPlain, kPlain, kPlain},  // 12 change all
}};

constexpr std::array<const char*, 3> kLines{
    "uuid-md2=\"SPACE:/dev/md2,FCACHE:/dev/fc2,REFERENCE:/volume1\"\n",
    "uuid-md2=\"SPACE:/dev/md2,HA:/dev/drbd2,REFERENCE:/volume1\"\n",
    nullptr,
};

Answer Ask(SpaceInfo& space, uint32_t action, uint32_t types) {
  OLIBCErrSetEx(OLIBC_ERR_NONE, "", 0);
  uint32_t flag = 99;
  const int result = ORVAVSpaceCanDo(&space, action, types, &flag);
  return {result, flag, OLIBCErrGet() == OLIBC_ERR_PRESENT};
}

TEST_F(CanDo, TheLayersPresentDecideEachAction) {
  for (std::size_t column = 0; column < kLines.size(); ++column) {
    unlink(VSPACE_LAYER_STATUS_FILE);
    if (kLines[column]) {
      ASSERT_TRUE(ReplaceFile(VSPACE_LAYER_STATUS_FILE, kLines[column]));
    }
    for (uint32_t action = 0; action < kExpected.size(); ++action) {
      EXPECT_EQ(Ask(space_, action, VSPACE_FCACHE), kExpected[action][column])
          << "action " << action << " column " << column;
    }
  }
  // A mask of every kind finds a present layer in it; a mask of none never does.
  ASSERT_TRUE(ReplaceFile(VSPACE_LAYER_STATUS_FILE, kLines[1]));
  gFakes.calls.clear();
  EXPECT_EQ(Ask(space_, VSPACE_ACTION_CREATE_ALL, VSPACE_ALL), kRefused);
  EXPECT_EQ(Ask(space_, VSPACE_ACTION_LOAD_ALL, 0), kYes);
  EXPECT_TRUE(gFakes.Of("IsApplicable").empty());

  // A present kind that cannot grow online asks for the layers to come down first.
  gVSpaceImp[1].OnlineResize = nullptr;
  EXPECT_EQ(Ask(space_, VSPACE_ACTION_RESIZE_ALL, VSPACE_ALL), kYes);
  EXPECT_EQ(Ask(space_, VSPACE_ACTION_RESIZE_ALL, VSPACE_FCACHE), kYes);
}

TEST_F(CanDo, TheKindMustExistBeSupportedAndApply) {
  struct Case {
    uint32_t types;
    std::string refuse;
    uint32_t error;
  };
  const std::vector<Case> cases{
      {VSPACE_FCACHE | VSPACE_SNAPSHOT_ORG, "", OLIBC_ERR_NO_IMPLEMENTATION},
      {16, "", OLIBC_ERR_NO_IMPLEMENTATION},
      {VSPACE_HA, "IsSupported HA", OLIBC_ERR_KIND_UNSUPPORTED},
      {VSPACE_HA, "IsApplicable HA 0", OLIBC_ERR_NOT_ALLOWED},
  };
  for (const auto& c : cases) {
    Reset();
    gFakes.refuses = {c.refuse};
    gFakes.configs = {"HA"};
    uint32_t flag = 99;
    EXPECT_EQ(ORVAVSpaceCanDo(&space_, VSPACE_ACTION_CREATE, c.types, &flag), 0) << c.types << c.refuse;
    EXPECT_EQ(OLIBCErrGet(), c.error) << c.types << c.refuse;
    EXPECT_EQ(flag, 99U);
    // A configuration that was fetched goes back to its row.
    EXPECT_EQ(gFakes.Of("FreeConfig").size(), c.error == OLIBC_ERR_NO_IMPLEMENTATION ? 0U : 1U);
  }

  // The kind is asked with the space's entry in its configuration.
  Reset();
  gFakes.configs = {"HA"};
  gFakes.entries = {"HA"};
  EXPECT_EQ(ORVAVSpaceCanDo(&space_, VSPACE_ACTION_CREATE, VSPACE_HA, nullptr), 1);
  EXPECT_EQ(gFakes.Of("IsApplicable"), std::vector<std::string>{"IsApplicable HA 0 create 1 entry entry-HA"});
  gFakes.calls.clear();
  EXPECT_EQ(ORVAVSpaceCanDo(&space_, VSPACE_ACTION_UNLOAD, VSPACE_HA, nullptr), 1);
  EXPECT_EQ(gFakes.Of("IsApplicable"), std::vector<std::string>{"IsApplicable HA 3 create 0 entry entry-HA"});

  EXPECT_EQ(ORVAVSpaceCanDo(&space_, 13, VSPACE_ALL, nullptr), 0);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_BAD_PARAMETER);
  EXPECT_EQ(ORVAVSpaceCanDo(nullptr, VSPACE_ACTION_LOAD, VSPACE_HA, nullptr), -1);
}

TEST_F(CanDo, LayersThatCannotBeCountedAllowNothing) {
  // A status file that cannot be read.
  ASSERT_EQ(mkdir(VSPACE_LAYER_STATUS_FILE, 0755), 0);
  for (const uint32_t action : {VSPACE_ACTION_DELETE, VSPACE_ACTION_CHANGE_ALL}) {
    uint32_t flag = 99;
    EXPECT_EQ(ORVAVSpaceCanDo(&space_, action, VSPACE_ALL, &flag), 0) << action;
    EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_NO_INFO) << action;
    EXPECT_EQ(flag, 99U) << action;
  }
}

}  // namespace
}  // namespace orva::test
