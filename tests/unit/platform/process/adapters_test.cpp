// The real adapter table. The tests put scripts at both the appliance's and the stock path of each row; in the
// sandbox /usr is a copy-on-write overlay (and /bin, /sbin are links into it), so the stock programs of the host are
// shadowed for the length of a test and never changed.
#include "process/adapters.h"

#include <gtest/gtest.h>
#include <stdio.h>

#include <orva/platform/process.h>

#include "support/scripted_tool.h"
#include "unit/platform/process/children.h"

namespace {

using orva::test::ScriptTool;

struct Row {
  const char* appliance;
  const char* stock;
};
constexpr Row kRows[] = {{"/sbin/btrfs", "/bin/btrfs"}, {"/usr/local/bin/mkfs.exfat", "/sbin/mkfs.exfat"}};

TEST(Adapters, StockPathNamesWhereThisSystemKeepsAProgram) {
  for (const auto& [appliance, stock] : kRows) EXPECT_EQ(orva::platform::StockPath(appliance), stock);
  EXPECT_EQ(orva::platform::StockPath("/sbin/mdadm"), "/sbin/mdadm");
  EXPECT_EQ(orva::platform::StockPath("/sbin/btrfs/"), "/sbin/btrfs/");
}

TEST(Adapters, EveryRunnerRunsTheStockProgramWithTheSameArguments) {
  constexpr int kStockCode = 7;
  for (const auto& [appliance, stock] : kRows) {
    SCOPED_TRACE(appliance);
    const auto applianceTool = ScriptTool(appliance, "echo appliance; exit 1");
    const auto stockTool = ScriptTool(stock, "echo \"$0 $*\"; exit 7");
    char* const argv[] = {const_cast<char*>(appliance), const_cast<char*>("-a"), const_cast<char*>("b"), nullptr};

    EXPECT_EQ(OLIBCExec(appliance, "-a", nullptr, nullptr, nullptr), kStockCode);
    EXPECT_EQ(OLIBCExecl(appliance, OLIBC_EXEC_STORAGE, "-a", nullptr), kStockCode);
    EXPECT_EQ(OLIBCExecv(appliance, argv), kStockCode);
    for (const char* mode : {"r", "rE"}) {
      FILE* stream = OLIBCPopenv(appliance, mode, argv);
      ASSERT_NE(stream, nullptr);
      EXPECT_EQ(orva::test::ReadAll(stream), std::string(stock) + " -a b\n");
      EXPECT_EQ(OLIBCPclose(stream), kStockCode << 8);
    }
  }
}

}  // namespace
