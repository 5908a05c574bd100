// The real adapter table. The tests put scripts at both the appliance's and the stock path of each row; in the
// sandbox /usr is a copy-on-write overlay (and /bin, /sbin are links into it), so the stock programs of the host are
// shadowed for the length of a test and never changed.
#include "process/adapters.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <orva/platform/process.h>

#include "support/scripted_tool.h"
#include "unit/platform/process/children.h"

namespace {

using orva::test::ScriptTool;

// Checks how a command written for the appliance is turned into one for the stock system, first
// the program path alone and then the whole argument list. Scripts placed at both paths of a row
// show which program a runner really starts and with what arguments. The tables further down only
// compare argument lists and run nothing. Rewriting can depend on the state of the machine, namely
// whether a device node exists and where a device is mounted, so those tests set that state up
// first.
struct Row {
  const char* appliance;
  const char* stock;
};
// The macro has to be a string literal, as it is joined to the file name at compile time.
constexpr Row kRows[] = {{"/sbin/btrfs", "/bin/btrfs"},
                         {"/usr/local/bin/mkfs.exfat", "/sbin/mkfs.exfat"},
                         {"/sbin/sfdisk", ORVA_LIBEXECDIR "/sfdisk"},
                         {"/bin/orvadd", ORVA_LIBEXECDIR "/orvadd"},
                         {"/sbin/resize2fs", ORVA_LIBEXECDIR "/resize2fs"}};

TEST(Adapters, StockPathNamesWhereThisSystemKeepsAProgram) {
  for (const auto& [appliance, stock] : kRows) EXPECT_EQ(orva::platform::StockPath(appliance), stock);
  // A path outside the table comes back unchanged. The match is on the whole string, so a trailing
  // slash is enough to miss the row.
  EXPECT_EQ(orva::platform::StockPath("/sbin/mdadm"), "/sbin/mdadm");
  EXPECT_EQ(orva::platform::StockPath("/sbin/btrfs/"), "/sbin/btrfs/");
}

TEST(Adapters, EveryRunnerRunsTheStockProgramWithTheSameArguments) {
  constexpr int kStockCode = 7;
  for (const auto& [appliance, stock] : kRows) {
    SCOPED_TRACE(appliance);
    // The two scripts differ in output and exit code (1 against 7), so a runner that skipped the
    // translation shows up in either. Both results are held in named locals until the iteration
    // ends, since the scripts must be in place while the runners start them.
    const auto applianceTool = ScriptTool(appliance, "echo appliance; exit 1");
    const auto stockTool = ScriptTool(stock, "echo \"$0 $*\"; exit 7");
    // The first element still names the appliance path, yet the output expected below begins with
    // the stock path: a script's $0 is the path it was started by.
    char* const argv[] = {const_cast<char*>(appliance), const_cast<char*>("-a"), const_cast<char*>("b"), nullptr};

    // The three direct runners return the plain exit code.
    EXPECT_EQ(OLIBCExec(appliance, "-a", nullptr, nullptr, nullptr), kStockCode);
    EXPECT_EQ(OLIBCExecl(appliance, OLIBC_EXEC_STORAGE, "-a", nullptr), kStockCode);
    EXPECT_EQ(OLIBCExecv(appliance, argv), kStockCode);
    for (const char* mode : {"r", "rE"}) {
      FILE* stream = OLIBCPopenv(appliance, mode, argv);
      ASSERT_NE(stream, nullptr);
      // The stream is read to its end before it is closed, so the script can finish its output and
      // its own exit code is what the close reports.
      EXPECT_EQ(orva::test::ReadAll(stream), std::string(stock) + " -a b\n");
      // Closing gives a wait status instead of an exit code, with the code in the second byte: 7
      // << 8 = 1792.
      EXPECT_EQ(OLIBCPclose(stream), kStockCode << 8);
    }
  }
}

using orva::platform::Argv;

// Both sides are complete argument lists including the program, because a case may change the
// path, the options or both.
struct Rewriting {
  Argv appliance;
  Argv stock;
};

// Path and options change independently: mdadm keeps its path while its options change, resize2fs
// moves while its options stay, and a btrfs resize by "+?128M" becomes another program that takes
// plain "128M".
TEST(Adapters, RewriteTheOptionsWhereTheDialectsDiffer) {
  // /dev/sdb3 exists; /dev/sdc3 is a member whose disk has gone.
  const auto present = ScriptTool("/dev/sdb3", "");
  // For mdadm, a member whose node is gone is named without its directory after a fail or remove
  // option: /dev/sdc3 becomes sdc3, while the existing /dev/sdb3 stays. Creating with metadata 1.1
  // or 1.2 gains a data offset unless one is given; 0.9 gains none. A level 10 array with more
  // devices than -n says gets the difference as spares, 5 - 4 = 1 giving -x1, unless -x is already
  // there. Level 5 is left as it is.
  const Rewriting cases[] = {
      {{"/sbin/mdadm", "/dev/md2", "-r", "/dev/sdb3"}, {"/sbin/mdadm", "/dev/md2", "--remove", "/dev/sdb3"}},
      {{"/sbin/mdadm", "/dev/md2", "-f", "/dev/sdc3"}, {"/sbin/mdadm", "/dev/md2", "-f", "sdc3"}},
      {{"/sbin/mdadm", "/dev/md2", "--remove", "/dev/sdc3", "/dev/sdb3"},
       {"/sbin/mdadm", "/dev/md2", "--remove", "sdc3", "/dev/sdb3"}},
      {{"/sbin/mdadm", "--manage", "/dev/md2", "-r", "/dev/sdc3"},
       {"/sbin/mdadm", "--manage", "/dev/md2", "--remove", "sdc3"}},
      // A missing node after --add is an error the stock tool must report itself.
      {{"/sbin/mdadm", "/dev/md2", "-a", "/dev/sdc3"}, {"/sbin/mdadm", "/dev/md2", "-a", "/dev/sdc3"}},
      {{"/sbin/mdadm", "-C", "/dev/md2", "-e", "1.2", "-l1", "-n2", "/dev/sdb3", "missing"},
       {"/sbin/mdadm", "-C", "/dev/md2", "--data-offset=1024K", "-e", "1.2", "-l1", "-n2", "/dev/sdb3", "missing"}},
      {{"/sbin/mdadm", "-C", "/dev/md2", "--metadata=1.1", "-l1", "-n1", "--force", "/dev/sdb3"},
       {"/sbin/mdadm", "-C", "/dev/md2", "--data-offset=1024K", "--metadata=1.1", "-l1", "-n1", "--force",
        "/dev/sdb3"}},
      {{"/sbin/mdadm", "-C", "/dev/md2", "-e1.2", "--data-offset=2048K", "-l1", "-n1", "/dev/sdb3"},
       {"/sbin/mdadm", "-C", "/dev/md2", "-e1.2", "--data-offset=2048K", "-l1", "-n1", "/dev/sdb3"}},
      {{"/sbin/mdadm", "-C", "/dev/md0", "-e", "0.9", "-l1", "-n2", "/dev/sdb1", "/dev/sdc1"},
       {"/sbin/mdadm", "-C", "/dev/md0", "-e", "0.9", "-l1", "-n2", "/dev/sdb1", "/dev/sdc1"}},
      {{"/sbin/mdadm", "-C", "/dev/md3", "-e", "0.9", "-l10", "-n4", "/dev/a", "/dev/b", "/dev/c", "/dev/d", "/dev/e"},
       {"/sbin/mdadm", "-C", "/dev/md3", "-x1", "-e", "0.9", "-l10", "-n4", "/dev/a", "/dev/b", "/dev/c", "/dev/d",
        "/dev/e"}},
      {{"/sbin/mdadm", "-C", "/dev/md3", "-l", "10", "-n", "2", "-x", "1", "/dev/a", "/dev/b", "/dev/c"},
       {"/sbin/mdadm", "-C", "/dev/md3", "-l", "10", "-n", "2", "-x", "1", "/dev/a", "/dev/b", "/dev/c"}},
      {{"/sbin/mdadm", "-C", "/dev/md3", "-l5", "-n2", "/dev/a", "/dev/b", "/dev/c"},
       {"/sbin/mdadm", "-C", "/dev/md3", "-l5", "-n2", "/dev/a", "/dev/b", "/dev/c"}},
      {{"/sbin/lvcreate", "/dev/vg1", "-n", "lv", "-l100%FREE"},
       {"/sbin/lvcreate", "-y", "/dev/vg1", "-n", "lv", "-l100%FREE"}},
      {{"/bin/umount", "-k", "/volume1"}, {"/bin/umount", "/volume1"}},
      {{"/bin/umount", "-R", "-A", "-k", "-f", "-T", "30", "/volume1"}, {"/bin/umount", "-R", "-A", "-f", "/volume1"}},
      {{"/bin/umount", "-T600", "/volume1"}, {"/bin/umount", "/volume1"}},
      {{"/bin/mount", "-t", "btrfs", "-o", "auto_reclaim_space,ssd,orvaacl,relatime,relatime_period=30,ro", "/dev/md2",
        "/volume1"},
       {"/bin/mount", "-t", "btrfs", "-o", "ssd,relatime,ro", "/dev/md2", "/volume1"}},
      {{"/bin/mount", "-o", "remount,relatime,relatime_period=1", "/volume1"},
       {"/bin/mount", "-o", "remount,relatime", "/volume1"}},
      {{"/bin/mount", "-o", ",relatime,,orvaacl", "/dev/md2", "/volume1"},
       {"/bin/mount", "-o", "relatime", "/dev/md2", "/volume1"}},
      {{"/bin/mount", "-oorvaacl,noatime", "--options=auto_reclaim_space", "/dev/md2", "/volume1"},
       {"/bin/mount", "-o", "noatime", "/dev/md2", "/volume1"}},
      // A folder named like an option is no option list.
      {{"/bin/mount", "/dev/md2", "-o"}, {"/bin/mount", "/dev/md2", "-o"}},
      {{"/sbin/mkfs.ext4", "/dev/md2", "-a", "8189", "-F", "-P"}, {"/sbin/mkfs.ext4", "/dev/md2", "-F"}},
      {{"/sbin/mkfs.ext3", "/dev/md2", "-F", "-P"}, {"/sbin/mkfs.ext3", "/dev/md2", "-F"}},
      {{"/sbin/resize2fs", "-fpF", "/dev/md2", "1024K"}, {ORVA_LIBEXECDIR "/resize2fs", "-fpF", "/dev/md2", "1024K"}},
      {{"/sbin/btrfs", "filesystem", "resize", "+?128M", "/volume1"},
       {ORVA_LIBEXECDIR "/btrfs-grow-trial", "128M", "/volume1"}},
      {{"/sbin/btrfs", "filesystem", "resize", "max", "/volume1"},
       {"/bin/btrfs", "filesystem", "resize", "max", "/volume1"}},
      {{"/sbin/btrfs", "usrquota", "enable", "/volume1"}, {"/bin/btrfs", "usrquota", "enable", "/volume1"}},
      {{"/sbin/btrfs", "scrub", "start", "-B", "-c3", "-n7", "/volume1"},
       {ORVA_LIBEXECDIR "/btrfs-scrub", "start", "-B", "-c3", "-n7", "/volume1"}},
      {{"/sbin/btrfs", "scrub", "resume", "-B", "-c3", "-n7", "/volume1"},
       {ORVA_LIBEXECDIR "/btrfs-scrub", "resume", "-B", "-c3", "-n7", "/volume1"}},
      {{"/sbin/btrfs", "scrub", "cancel", "/volume1"}, {ORVA_LIBEXECDIR "/btrfs-scrub", "cancel", "/volume1"}},
      // A scrub in the background, or a folder named -B, keeps no progress file: stock btrfs's.
      {{"/sbin/btrfs", "scrub", "start", "-c3", "/volume1"}, {"/bin/btrfs", "scrub", "start", "-c3", "/volume1"}},
      {{"/sbin/btrfs", "scrub", "start", "-B"}, {"/bin/btrfs", "scrub", "start", "-B"}},
      {{"/sbin/btrfs", "scrub", "status", "/volume1"}, {"/bin/btrfs", "scrub", "status", "/volume1"}},
      {{"/sbin/btrfs", "filesystem", "defragment", "-r", "-E", "-b", "/volume1/s/@HarborKeeper", "/volume1/s"},
       {ORVA_LIBEXECDIR "/btrfs-defrag", "-r", "-E", "-b", "/volume1/s/@HarborKeeper", "/volume1/s"}},
      {{"/sbin/btrfs", "filesystem", "defragment", "-r", "-E", "/volume1/s"},
       {ORVA_LIBEXECDIR "/btrfs-defrag", "-r", "-E", "/volume1/s"}},
      {{"/sbin/btrfs", "filesystem", "defragment", "-r", "/volume1/s"},
       {"/bin/btrfs", "filesystem", "defragment", "-r", "/volume1/s"}},
      {{"/sbin/sfdisk", "-N3", "-uS", "/dev/sda"}, {ORVA_LIBEXECDIR "/sfdisk", "-N3", "-uS", "/dev/sda"}},
  };
  // Dropped options take their values along, whether joined or separate: umount loses both "-T600"
  // and "-T 30", mkfs.ext4 loses "-a 8189". In mount lists only the unsupported words and empty
  // entries go, so ",relatime,,orvaacl" becomes "relatime". An option whose list ends up empty
  // disappears altogether, as "--options=auto_reclaim_space" does.
  for (const auto& [appliance, stock] : cases) {
    SCOPED_TRACE(::testing::PrintToString(appliance));
    // Comparing whole lists also fixes the position of what is inserted, such as the data offset
    // directly after the array's name.
    EXPECT_EQ(orva::platform::Adapt(appliance), stock);
  }
}

// Stock btrfs resizes only through a mount path: a resize of a mounted device goes to where it is mounted, through a
// link to the device too; a device that is not mounted, and every other btrfs command, keep their arguments.
TEST(Adapters, BtrfsResizeOfAMountedDeviceGoesToItsMountPoint) {
  // Requires that the directory does not exist yet; a leftover one would end the test here.
  ASSERT_EQ(::mkdir("/volume2", 0755), 0);
  // A tmpfs does not open its source, but the mount table records the name. That makes /dev/md2
  // look mounted on /volume2 without any array, and even before a node of that name is created.
  ASSERT_EQ(::mount("/dev/md2", "/volume2", "tmpfs", 0, nullptr), 0);
  // Puts a file at the device's path, so that the link made below has a target to resolve to.
  const auto device = ScriptTool("/dev/md2", "");
  ASSERT_EQ(::mkdir("/dev/vg1", 0755), 0);
  // The mount table knows only /dev/md2, so the lookup has to follow this link before it can find
  // /volume2.
  ASSERT_EQ(::symlink("/dev/md2", "/dev/vg1/lv"), 0);
  // /dev/md3 is never mounted, so its rows show the fallback to the device itself. The scrub rows
  // follow the same rule as resize, whereas "filesystem show" keeps the device although it is
  // mounted.
  const Rewriting cases[] = {
      {{"/sbin/btrfs", "filesystem", "resize", "max", "/dev/md2"},
       {"/bin/btrfs", "filesystem", "resize", "max", "/volume2"}},
      {{"/sbin/btrfs", "filesystem", "resize", "+?128M", "/dev/md2"},
       {ORVA_LIBEXECDIR "/btrfs-grow-trial", "128M", "/volume2"}},
      {{"/sbin/btrfs", "filesystem", "resize", "max", "/dev/vg1/lv"},
       {"/bin/btrfs", "filesystem", "resize", "max", "/volume2"}},
      {{"/sbin/btrfs", "filesystem", "resize", "max", "/dev/md3"},
       {"/bin/btrfs", "filesystem", "resize", "max", "/dev/md3"}},
      {{"/sbin/btrfs", "filesystem", "resize", "+?128M", "/dev/md3"},
       {ORVA_LIBEXECDIR "/btrfs-grow-trial", "128M", "/dev/md3"}},
      {{"/sbin/btrfs", "filesystem", "show", "/dev/md2"}, {"/bin/btrfs", "filesystem", "show", "/dev/md2"}},
      {{"/sbin/btrfs", "scrub", "start", "-B", "/dev/md2"},
       {ORVA_LIBEXECDIR "/btrfs-scrub", "start", "-B", "/volume2"}},
      {{"/sbin/btrfs", "scrub", "cancel", "/dev/md3"}, {ORVA_LIBEXECDIR "/btrfs-scrub", "cancel", "/dev/md3"}},
  };
  for (const auto& [appliance, stock] : cases) {
    SCOPED_TRACE(::testing::PrintToString(appliance));
    // A mismatch does not end the test, so the remaining rows still run and the unmount below is
    // reached.
    EXPECT_EQ(orva::platform::Adapt(appliance), stock);
  }
  EXPECT_EQ(::umount("/volume2"), 0);
}

}  // namespace
