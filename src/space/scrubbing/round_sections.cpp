/*
 * Reads one section value through a zero-filled buffer and cuts the string at its first NUL, so
 * its size matches the text.
 */
#include "space/scrubbing/round_sections.h"

#include <orva/storage/data_scrubbing.h>

namespace orva::scrubbing {

std::optional<std::string> ReadValue(const char* section, const char* key, std::size_t room) {
  std::string buffer(room, '\0');
  if (ORVASpaceDataScrubbingGetSectionValue(section, key, buffer.data(), buffer.size()) < 0) return std::nullopt;
  buffer.resize(buffer.find('\0'));
  return buffer;
}

}  // namespace orva::scrubbing
