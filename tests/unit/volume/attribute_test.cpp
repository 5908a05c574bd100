// The volume attribute: its value on the volume path, its word, and the check whether a cold-storage btrfs volume
// may be mounted here, with the appliance's btrfs reader scripted.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/xattr.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>

#include <orva/platform/errors.h>
#include <orva/platform/files.h>
#include <orva/platform/fs.h>
#include <orva/platform/process.h>
#include <orva/platform/system.h>
#include <orva/platform/volume.h>
#include <orva/storage/volume_conf.h>

#include "base/file.h"
#include "base/text.h"
#include "support/scripted_tool.h"
#include "unit/util/test_helpers.h"

namespace {

// A volume's root in the sandbox, and whether something is mounted there.
constexpr char kVolume[] = "/tmp/volume1";
bool gMounted = true;
std::map<std::string, int> gAttributes;
std::map<std::string, int> gFsTypes;
unsigned long long gMemoryKiB = 0;
bool gPopenFails = false;

}  // namespace

// The platform's path and mount facts, in place of the real ones: every path below kVolume lies in that volume.
int VolumePathParseEx(const char* path, VolumePathInfo* info) {
  if (!path || path[0] != '/') return -1;
  *info = VolumePathInfo{};
  if (orva::StartsWith(path, kVolume)) {
    info->kind = VOLUME_PATH_INTERNAL;
    info->location = VOLUME_LOCATION_INTERNAL;
    orva::CopyText(info->szVolumePath, kVolume);
  }
  return 0;
}
int FSInfoGet(const char* mountPath, FSInfo** info) {
  if (!gMounted || std::strcmp(mountPath, kVolume) != 0) return 0;
  *info = static_cast<FSInfo*>(std::calloc(1, sizeof(FSInfo)));
  (*info)->type = ORVA_FS_BTRFS;
  return 1;
}
void FSInfoFree(FSInfo* info) { std::free(info); }
int ORVAEAXattrSet(const char* path, const char* name, const void* value, size_t size) {
  return ::setxattr(path, name, value, size, 0) == 0 ? 0 : -1;
}
int ORVAVolumeAttributeGet(const char* volumePath, int* value) {
  const auto found = gAttributes.find(volumePath);
  if (found == gAttributes.end()) return -1;
  *value = found->second;
  return 0;
}
int ORVAFSTypeGetFromDisk(const char* device) {
  const auto found = gFsTypes.find(device);
  return found == gFsTypes.end() ? ORVA_FS_UNKNOWN : found->second;
}
unsigned long long OLIBSystemPhysMemSizeGet(void) { return gMemoryKiB; }
FILE* OLIBCPopenv(const char* path, const char* mode, char* const argv[]) {
  if (gPopenFails) return nullptr;
  static const auto popenv = reinterpret_cast<decltype(&OLIBCPopenv)>(dlsym(RTLD_NEXT, "OLIBCPopenv"));
  return popenv(path, mode, argv);
}

namespace orva::test {
namespace {

namespace fs = std::filesystem;

constexpr char kAttribute[] = "user.orva.vol.attr";
constexpr char kModel[] = "/etc.defaults/orvainfo.conf";
// The stock program that the appliance's /sbin/btrfs runs as.
constexpr char kBtrfs[] = "/bin/btrfs";
constexpr char kBtrfsArgs[] = "/tmp/btrfs.args";

std::string AttributeOf(const std::string& path) {
  char value[2048];
  const ssize_t size = ::getxattr(path.c_str(), kAttribute, value, sizeof value);
  return size < 0 ? "(none)" : std::string(value, static_cast<std::size_t>(size));
}

class VolumeAttribute : public testing::Test {
 protected:
  void SetUp() override {
    fs::remove_all(kVolume);
    ASSERT_TRUE(fs::create_directories(std::string(kVolume) + "/share"));
    gMounted = true;
    gAttributes.clear();
    gFsTypes.clear();
    gMemoryKiB = 0;
    gPopenFails = false;
    fs::remove(kModel);
    fs::remove(kBtrfsArgs);
    OLIBCErrSetEx(0, nullptr, 0);
    ClearSyslog();
  }
};

TEST_F(VolumeAttribute, IsSetOnTheVolumesRootAsAZeroFilledKibibyte) {
  for (const int value : {int{VOLUME_ATTR_COLD_STORAGE}, 123456, -1}) {
    EXPECT_EQ(OLIBVolumeAttributeSet("/tmp/volume1/share/../share", value), 0);
    const std::string text = std::to_string(value);
    std::string wanted(1024, '\0');
    wanted.replace(0, text.size(), text);
    EXPECT_EQ(AttributeOf(kVolume), wanted);
  }
  EXPECT_EQ(AttributeOf(std::string(kVolume) + "/share"), "(none)");
}

TEST_F(VolumeAttribute, IsNotSetWithoutAMountedVolume) {
  EXPECT_EQ(OLIBVolumeAttributeSet(nullptr, 1), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_BAD_PARAMETER);
  EXPECT_EQ(LinesWith("Invaild Argument (((void *)0) != szVolPath)=[0]").size(), 1u);

  EXPECT_EQ(OLIBVolumeAttributeSet("share", 1), -1);
  EXPECT_EQ(OLIBVolumeAttributeSet("/tmp/elsewhere", 1), -1);
  EXPECT_EQ(LinesWith("Failed to parse path").size(), 2u);

  gMounted = false;
  EXPECT_EQ(OLIBVolumeAttributeSet(kVolume, 1), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_NOT_MOUNTED);

  // Mounted, but the path refuses the attribute.
  gMounted = true;
  fs::remove_all(kVolume);
  EXPECT_EQ(OLIBVolumeAttributeSet(kVolume, 1), -1);
  EXPECT_EQ(LinesWith("Failed to setxattr on /tmp/volume1, name: user.orva.vol.attr, value: 1, strerror: "
                      "No such file or directory")
                .size(),
            1u);
  EXPECT_EQ(LinesWith("Failed to set the extent attribute on the volume path[/tmp/volume1]").size(), 1u);
}

TEST_F(VolumeAttribute, IsNamedByItsWord) {
  struct Case {
    bool stored;
    int value;
    int result;
    const char* word;
  };
  const Case cases[] = {{true, 0, 0, "none"},     {true, 1, 0, "generic"},   {true, 2, 0, "cold_storage"},
                        {true, 3, -1, "unknown"}, {true, -1, -1, "unknown"}, {false, 0, -1, "unknown"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    gAttributes.clear();
    if (c.stored) gAttributes[kVolume] = c.value;
    char word[16] = "";
    EXPECT_EQ(OLIBVolumeAttributeToStr(kVolume, word, sizeof word), c.result);
    EXPECT_STREQ(word, c.word);
  }
  EXPECT_EQ(LinesWith("Attribute value[3] of volume is not valided").size(), 1u);
  EXPECT_EQ(LinesWith("Failed to get volume attribute upon [/tmp/volume1]").size(), 1u);
  char word[16];
  EXPECT_EQ(OLIBVolumeAttributeToStr(nullptr, word, sizeof word), -1);
  EXPECT_EQ(OLIBVolumeAttributeToStr(kVolume, nullptr, 0), -1);
}

TEST_F(VolumeAttribute, ColdStorageMountsOnlyWherePetaVolumesFit) {
  struct Case {
    int fsType;
    const char* printed;  // by the btrfs reader
    bool peta;
    unsigned long long memoryKiB;
    bool unlimited;
    int wanted;
  };
  constexpr unsigned long long kLimit = 0x3FFFFFF;
  const Case cases[] = {
      // Only btrfs holds cold storage.
      {ORVA_FS_EXT4, "2\n", false, 0, false, 1},
      {ORVA_FS_UNKNOWN, "2\n", false, 0, false, 1},
      // Without the cold-storage bit.
      {ORVA_FS_BTRFS, "", false, 0, false, 1},
      {ORVA_FS_BTRFS, "1\n", false, 0, false, 1},
      {ORVA_FS_BTRFS, "4\n2\n", false, 0, false, 1},  // only the first line counts
      // Cold storage: any attribute with its bit, 6 as well as 2.
      {ORVA_FS_BTRFS, "6\nignored\n", false, 0, false, 0},
      {ORVA_FS_BTRFS, "2\n", false, kLimit + 1, true, 0},
      {ORVA_FS_BTRFS, "2\n", true, kLimit, false, 0},
      {ORVA_FS_BTRFS, "2\n", true, kLimit + 1, false, 1},
      {ORVA_FS_BTRFS, " 3 \n", true, 0, true, 1},
      // An answer that is no number mounts, as when nothing can be read.
      {ORVA_FS_BTRFS, "ERROR: unknown command\n", false, 0, false, 1},
  };
  const std::string device = "/dev/md2";
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.fsType << " [" << c.printed << "] " << c.peta << " " << c.memoryKiB);
    gFsTypes[device] = c.fsType;
    gMemoryKiB = c.memoryKiB;
    std::string model = c.peta ? "support_peta_volume=\"yes\"\n" : "";
    if (c.unlimited) model += "unlimited_volume_size=\"yes\"\n";
    ASSERT_TRUE(ReplaceFile(kModel, model));
    const auto btrfs = ScriptTool(kBtrfs, std::string("echo \"$@\" >>") + kBtrfsArgs + "; printf '" + c.printed + "'");
    EXPECT_EQ(OLIBVolumePetaCanMountCheck(device.c_str()), c.wanted);
  }
  // The reader is asked for the attribute of the device itself, once for every btrfs device.
  const std::string line = "orva-xattr get -k user.orva.vol.attr -v /dev/md2\n";
  std::string wanted;
  for (int i = 0; i < 9; ++i) wanted += line;
  EXPECT_EQ(ReadFile(kBtrfsArgs), wanted);
}

TEST_F(VolumeAttribute, AReaderThatCannotStartLetsTheVolumeMount) {
  gFsTypes["/dev/md2"] = ORVA_FS_BTRFS;
  gPopenFails = true;
  EXPECT_EQ(OLIBVolumePetaCanMountCheck("/dev/md2"), 1);
  for (const char* line : {"OLIBCPopenv() fail", "Failed to BtrfsVolumeAttributeGetFromDevice(/dev/md2)",
                           "Failed to OLIBVolumeAttributeGet(/dev/md2)."}) {
    EXPECT_EQ(LinesWith(line).size(), 1u) << line;
  }
  int value = -1;
  EXPECT_EQ(VolumePetaAttrGet("/dev/md2", &value), -1);

  gPopenFails = false;
  const auto btrfs = ScriptTool(kBtrfs, "exit 1");
  EXPECT_EQ(VolumePetaAttrGet("/dev/md2", &value), 0);
  EXPECT_EQ(value, 0);
  EXPECT_EQ(VolumePetaAttrGet(nullptr, &value), -1);
  EXPECT_EQ(VolumePetaAttrGet("/dev/md2", nullptr), -1);

  EXPECT_EQ(OLIBVolumePetaCanMountCheck(nullptr), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_BAD_PARAMETER);
  EXPECT_EQ(LinesWith("Invaild Argument (((void *)0) != pSpace)=[0]").size(), 1u);
}

}  // namespace
}  // namespace orva::test
