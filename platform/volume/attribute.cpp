// The volume attribute: a number kept as the decimal text of the extended attribute "user.orva.vol.attr" of the
// volume's mount path, in a zero-filled value of 1024 bytes.
#include <sys/xattr.h>

#include <cerrno>
#include <string_view>

#include <orva/platform/errors.h>
#include <orva/platform/volume.h>

#include "base/log.h"
#include "base/text.h"

namespace {

constexpr const char* kAttribute = "user.orva.vol.attr";
constexpr size_t kValueSize = 1024;

}  // namespace

int ORVAVolumeAttributeGet(const char* volumePath, int* value) {
  if (!volumePath || !value) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  char text[kValueSize + 1] = {};
  const ssize_t size = ::getxattr(volumePath, kAttribute, text, kValueSize);
  if (size < 0 && errno == ENODATA) return FAIL_SILENT(OLIBC_ERR_NO_KEY);
  if (size < 0) return FAIL_WITH(OLIBC_ERR_READ, "Failed to read %s of [%s]: %m", kAttribute, volumePath);
  const auto number = orva::ParseInt(orva::Trim(std::string_view(text)));
  if (!number || *number < INT32_MIN || *number > INT32_MAX) {
    return FAIL_WITH(OLIBC_ERR_READ, "The %s of [%s] is no number", kAttribute, volumePath);
  }
  *value = static_cast<int>(*number);
  return 0;
}
