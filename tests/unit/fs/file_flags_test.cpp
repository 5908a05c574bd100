// Flags of files: the compression chosen from the appliance's defaults, no-copy-on-write refused where the file
// system has no such flag, and fallocate's halves and its want of space.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include <orva/platform/errors.h>
#include <orva/platform/files.h>
#include <orva/storage/fs.h>

#include "base/file.h"
#include "base/owned.h"
#include "unit/util/test_helpers.h"

namespace {
// Every attribute set, and whether the file system refuses them.
struct Attribute {
  std::string path, name, value;
};
std::vector<Attribute> gSet;
bool gRefused = false;
}  // namespace

int ORVAEAXattrSet(const char* path, const char* name, const void* value, size_t size) {
  if (gRefused) {
    OLIBCErrSetEx(OLIBC_ERR_WRITE, __FILE__, __LINE__);
    return -1;
  }
  gSet.push_back({path, name, std::string(static_cast<const char*>(value), size)});
  return 0;
}

namespace orva::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kDefaults = "/etc.defaults/orvainfo.conf";

TEST(Compression, TheDefaultWordOrLzo) {
  const struct {
    const char* defaults;
    const char* value;
  } cases[] = {
      {"btrfs_default_compression=\"zlib\"\n", "zlib"},
      {"btrfs_default_compression=\"zstd\"\n", "zstd"},
      {"btrfs_default_compression=\"lzo\"\n", "lzo"},
      {"btrfs_default_compression=\"lz4\"\n", "lzo"},
      {"btrfs_default_compression=\"zstdfast\"\n", "lzo"},
      {"btrfs_default_compression=\"\"\n", "lzo"},
      {"defaultfs=\"btrfs\"\n", "lzo"},
      {nullptr, "lzo"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.defaults ? c.defaults : "no file");
    fs::remove(kDefaults);
    if (c.defaults) {
      ASSERT_TRUE(ReplaceFile(kDefaults, c.defaults));
    }
    gSet.clear();
    EXPECT_EQ(ORVAFSSetCompression("/volume1/share"), 0);
    ASSERT_EQ(gSet.size(), 1u);
    EXPECT_EQ(gSet[0].path, "/volume1/share");
    EXPECT_EQ(gSet[0].name, "btrfs.compression");
    EXPECT_EQ(gSet[0].value, c.value);
  }
}

TEST(Compression, ARefusedAttributeFails) {
  gSet.clear();
  EXPECT_EQ(ORVAFSSetCompressionType("/volume1/share", "zstd", 4), 0);
  ASSERT_EQ(gSet.size(), 1u);
  EXPECT_EQ(gSet[0].value, "zstd");
  gRefused = true;
  EXPECT_EQ(ORVAFSSetCompressionType("/volume1/share", "zstd", 4), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_REGISTRY);
  EXPECT_EQ(ORVAFSSetCompression("/volume1/share"), -1);
  gRefused = false;
  EXPECT_EQ(ORVAFSSetCompressionType(nullptr, "zstd", 4), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_BAD_PARAMETER);
}

TEST(Nodatacow, FailsWhereThePathOrTheFlagIsMissing) {
  // tmpfs keeps no copy-on-write flag; btrfs is for the guest.
  ASSERT_TRUE(ReplaceFile("/tmp/nocow", ""));
  EXPECT_EQ(ORVAFSSetNodatacow("/tmp/nocow"), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_REGISTRY);
  EXPECT_EQ(ORVAFSSetNodatacow("/tmp/no-such-file"), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_OPEN);
  EXPECT_EQ(ORVAFSSetNodatacow(nullptr), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_BAD_PARAMETER);
}

TEST(Fallocate, JoinsTheHalvesAndTellsWantOfSpace) {
  ASSERT_TRUE(MakeDirectory("/tmp/small", 0755));
  ASSERT_EQ(::mount("tmpfs", "/tmp/small", "tmpfs", 0, "size=64k"), 0);
  ClearSyslog();
  {
    const Fd file(::open("/tmp/small/file", O_RDWR | O_CREAT, 0644));
    ASSERT_TRUE(file);
    // An offset of 4 GiB + 4 KiB: room is taken only for the length, the size ends behind it.
    EXPECT_EQ(ORVAFSFallocate(file.Get(), 0, 4096, 1, 4096, 0), 0);
    struct stat status{};
    ASSERT_EQ(::fstat(file.Get(), &status), 0);
    EXPECT_EQ(status.st_size, (1LL << 32) + 2 * 4096);

    // 4 GiB does not fit in 64 KiB.
    EXPECT_EQ(ORVAFSFallocate(file.Get(), 0, 0, 0, 0, 1), -1);
    EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_NO_SPACE_LEFT);
    EXPECT_TRUE(LinesWith("fallocate failed").empty());
  }
  EXPECT_EQ(ORVAFSFallocate(-1, 0, 0, 0, 4096, 0), -1);
  EXPECT_EQ(LinesWith("fallocate failed, errno=Bad file descriptor").size(), 1u);
  ::umount("/tmp/small");
}

}  // namespace
}  // namespace orva::test
