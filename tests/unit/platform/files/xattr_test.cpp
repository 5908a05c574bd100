// Extended attributes set on files of the sandbox's /tmp.
#include <gtest/gtest.h>
#include <sys/xattr.h>

#include <cerrno>
#include <cstring>
#include <string>

#include <orva/platform/errors.h>
#include <orva/platform/files.h>

#include "base/file.h"

namespace {

// Sets attributes through ORVAEAXattrSet and reads them back with getxattr, then checks which
// error each refused call leaves. The test is skipped where the file system of /tmp takes no user
// attributes.
TEST(Xattr, SetOnAPathFollowingLinks) {
  ASSERT_TRUE(orva::ReplaceFile("/tmp/attributed", ""));
  ::unlink("/tmp/link");
  ASSERT_EQ(::symlink("/tmp/attributed", "/tmp/link"), 0);
  if (::setxattr("/tmp/attributed", "user.probe", "", 0, 0) != 0 && errno == EOPNOTSUPP) {
    GTEST_SKIP() << "no user attributes here";
  }
  ASSERT_EQ(ORVAEAXattrSet("/tmp/link", "user.test", "zstd", 4), 0);
  // getxattr adds no terminator to the 4 bytes it copies; the zeroed buffer supplies it for the
  // string comparison.
  char value[16] = {};
  EXPECT_EQ(::getxattr("/tmp/attributed", "user.test", value, sizeof value), 4) << std::strerror(errno);
  EXPECT_STREQ(value, "zstd");
  // An empty value is stored, not taken as a removal: getxattr then answers 0, where a missing
  // attribute would give -1.
  EXPECT_EQ(ORVAEAXattrSet("/tmp/attributed", "user.test", "", 0), 0);
  EXPECT_EQ(::getxattr("/tmp/attributed", "user.test", value, sizeof value), 0);

  EXPECT_EQ(ORVAEAXattrSet("/tmp/missing", "user.test", "x", 1), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_WRITE);
  EXPECT_EQ(ORVAEAXattrSet("/tmp/attributed", "nonsense.test", "x", 1), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_WRITE);
  EXPECT_EQ(ORVAEAXattrSet("/tmp/attributed", nullptr, "x", 1), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_BAD_PARAMETER);
  EXPECT_EQ(ORVAEAXattrSet("/tmp/attributed", "user.test", nullptr, 1), -1);
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_BAD_PARAMETER);
}

}  // namespace
