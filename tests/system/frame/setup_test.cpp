// The platform's set-up has prepared the machine as the core expects it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include <orva/platform/model.h>

#include "base/file.h"

namespace {

bool IsDirectoryWithMode(const char* path, mode_t mode) {
  // lstat does not follow links, so a symbolic link to a folder fails. The mask keeps the setuid,
  // setgid and sticky bits, so 01755 is not taken for 0755.
  struct stat status;
  return lstat(path, &status) == 0 && S_ISDIR(status.st_mode) && (status.st_mode & 07777) == mode;
}

TEST(Setup, TheCoresFoldersSettingsAndModelKeysAreThere) {
  EXPECT_TRUE(IsDirectoryWithMode("/usr/orva/etc", 0755));
  const auto defaults = orva::ReadFile("/etc.defaults/orvainfo.conf");
  const auto settings = orva::ReadFile("/etc/orvainfo.conf");
  ASSERT_TRUE(defaults && settings);
  EXPECT_EQ(*settings, *defaults) << "a fresh machine starts from the shipped defaults";
  EXPECT_EQ(OLIBCSupportRAID(), 1);
  EXPECT_EQ(OLIBCSupportRAIDGroup(), 1);
  EXPECT_EQ(OLIBCSupportSysAdjust(), 0);
}

TEST(Setup, UdevDoesNotReassembleArrays) {
  const char* rule = "64-md-raid-assembly.rules";
  ASSERT_TRUE(orva::Exists(std::string("/usr/lib/udev/rules.d/") + rule)) << "mdadm's rule is installed";
  std::error_code error;
  // A file in /etc/udev/rules.d replaces the one of the same name under /usr/lib, and a link to
  // /dev/null turns the rule off. With no link there, the error argument makes this an empty path,
  // which fails the comparison, instead of an exception.
  EXPECT_EQ(std::filesystem::read_symlink(std::string("/etc/udev/rules.d/") + rule, error), "/dev/null");
}

}  // namespace
