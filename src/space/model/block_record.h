// What the space block's sources share: filling a record from the values of a block, and the record's fields.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string_view>

#include <orva/platform/containers.h>
#include <orva/storage/space_block.h>

#include "space/model/block_codec.h"

namespace orva::space::block {

// Copies a text into a fixed field, cut to leave room for its NUL.
template <std::size_t N>
void CutText(char (&field)[N], std::string_view text) {
  const std::size_t kept = std::min(text.size(), N - 1);
  std::copy_n(text.begin(), kept, field);
  field[kept] = '\0';
}

// Fills a cleaned record from a block read from a disk; capability and feature only when the extension was read.
// Throws std::bad_alloc when a list cannot grow.
void FillRecord(const Block& block, bool extension, SpaceBlock* record);

// Replaces the record's RAID UUID list by a copy of the given one (an empty list for NULL). Throws std::bad_alloc.
void ReplaceRAIDUUIDs(SpaceBlock* record, const OLIBCSzList* uuids);

// Appends a text to a list, made when missing. Throws std::bad_alloc.
void PushText(OLIBCSzList** list, const char* text);

// 1 when the disks span the unit and an expansion unit, else 0 (also when they cannot be placed).
uint32_t CrossEUnitOf(const OLIBCSzList* disks);

}  // namespace orva::space::block
