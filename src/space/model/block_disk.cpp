// The space block on disks: reading one disk, writing a list of disks in parallel, wiping them.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <orva/platform/disk.h>
#include <orva/platform/errors.h>
#include <orva/platform/process.h>
#include <orva/storage/partition.h>
#include <orva/storage/raid.h>
#include <orva/storage/space_block.h>

#include "base/file.h"
#include "base/log.h"
#include "base/no_memory.h"
#include "base/owned.h"
#include "base/syscall.h"
#include "space/model/block_codec.h"
#include "space/model/block_record.h"

namespace {

namespace block = orva::space::block;
using block::Decoded;

constexpr int kFirstPartition = 1;
// Removal zeroes the room before the partitions this much at a time.
constexpr std::size_t kZeroChunkBytes = 1 << 20;

// Reading and writing both refuse these ports before the disk is opened.
bool IsRefusedPort(int port) { return port == ORVA_DISK_PORT_NONE || port == ORVA_DISK_PORT_VIRTUAL; }

// The start of partition 1 in sectors: 1 with the start, 0 when there is none, -1 when it cannot be read.
int FirstPartitionStart(const std::string& disk, uint64_t* start) {
  // The call reports the size as well, but placing the block needs just the start.
  uint64_t size = 0;
  return ORVAStgCorePartitionStartSizeGet(disk.c_str(), kFirstPartition, start, &size);
}

// Every partition of the disk, as the kernel shows them; nothing when one cannot be read.
std::optional<std::vector<block::Span>> PartitionsOf(const std::string& disk) {
  const auto layout = std::make_unique<DiskPartitionsLayout>();
  if (DiskPartitionsLayoutGet(disk.c_str(), layout.get()) < 0) {
    LOG(LOG_ERR, "Failed to list the partitions of [%s]" ERRSLOT_FMT, disk.c_str(), ERRSLOT);
    return std::nullopt;
  }
  std::vector<block::Span> partitions;
  for (int i = 0; i < layout->iCount; ++i) {
    const int number = layout->entries[i].iPartNo;
    // Entries without a positive number cannot be looked up as partitions and are passed over.
    if (number <= 0) continue;
    block::Span span;
    if (ORVAStgCorePartitionStartSizeGet(disk.c_str(), number, &span.start, &span.size) < 0) {
      LOG(LOG_ERR, "Failed to get partition %d of [%s]" ERRSLOT_FMT, number, disk.c_str(), ERRSLOT);
      // One unreadable partition voids the whole list, because a list with a gap could let the
      // block or the zeroes run into that partition.
      return std::nullopt;
    }
    partitions.push_back(span);
  }
  return partitions;
}

// The block is read in one transfer; the field it ended in is logged as a short read of that field.
void LogCut(const block::DecodeResult& result, int error) {
  if (!result.cut) return;
  const int got = static_cast<int>(result.cut->got);
  const int width = static_cast<int>(result.cut->width);
  // %m prints errno, so the value saved right after the read is put back before logging.
  errno = error;
  if (result.cut->text) {
    LOG(LOG_ERR, "Failed to orva-block string: ret = %d(total should be %d), errno=%m", got, width);
  } else {
    LOG(LOG_ERR, "Failed to orva-block int: ret = %d(total should be %d), errno=%m", got, width);
  }
}

// Cases that return have said enough on their own; those that break add the closing line with the
// disk's path. The caller handles kNoBlock and kBlock itself, and they are listed to keep the
// switch complete without a default.
void LogReadFailure(const block::DecodeResult& result, const std::string& disk) {
  switch (result.status) {
    case Decoded::kShortMagic:
      LOG(LOG_ERR, "Fail to read orva block magic");
      return;
    case Decoded::kBadVersion:
      LOG(LOG_ERR, "bad orvablock version %d of %s", static_cast<int>(result.layout), disk.c_str());
      return;
    case Decoded::kTooManyRAIDs:
      LOG(LOG_ERR, "invalid raid count");
      return;
    case Decoded::kShortNewVersion:
      LOG(LOG_ERR, "failed to read version %s", disk.c_str());
      return;
    case Decoded::kShortCapability:
      LOG(LOG_ERR, "failed to read capability %s", disk.c_str());
      return;
    case Decoded::kShortFeature:
      LOG(LOG_ERR, "failed to read feature %s", disk.c_str());
      return;
    case Decoded::kBadNewVersion:
      LOG(LOG_ERR, "bad orvablock new version %d of %s", static_cast<int>(result.newVersion), disk.c_str());
      return;
    case Decoded::kShortCacheInfo:
      LOG(LOG_ERR, "failed to read cache info from disk orvablock");
      return;
    case Decoded::kTooManyCaches:
      LOG(LOG_ERR, "invalid cache count");
      return;
    case Decoded::kShortSpaceInfo:
      LOG(LOG_ERR, "failed to read space info from disk orvablock");
      break;
    case Decoded::kShortLVMInfo:
      LOG(LOG_ERR, "failed to read LVM info into disk orvablock");
      break;
    case Decoded::kShortRAIDCount:
      LOG(LOG_ERR, "failed to read RAID Count from disk orvablock");
      break;
    case Decoded::kShortTag:
      LOG(LOG_ERR, "failed to read raidGroupLimit from disk orvablock");
      break;
    case Decoded::kShortVersion:
    case Decoded::kBlock:
    case Decoded::kNoBlock:
      break;
  }
  LOG(LOG_ERR, "failed to read orvablock from %s", disk.c_str());
}

// Reads the block at the offset of a disk into a cleaned record: 1 found, 0 none, -1.
int SpaceDiskBlockRead(const std::string& disk, uint64_t offset, SpaceBlock* record) {
  // Refused before the record is cleaned, so the caller's record is untouched in this case.
  if (IsRefusedPort(ORVADiskPortCheck(disk.c_str()))) {
    return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "bad paramters: disk path: %s", disk.c_str());
  }
  // Cleaned before the read, so results 0 and -1 from here on do not leave values of an earlier
  // block behind.
  ORVASpaceBlockClean(record);
  const orva::Fd fd(orva::RetryOnInterrupt([&] { return ::open(disk.c_str(), O_RDONLY | O_CLOEXEC); }));
  if (!fd) return FAIL_WITH(OLIBC_ERR_OPEN, "Failed to open path: %s, errno=%m", disk.c_str());
  // The length of a block is known only once its counts are read, so the buffer takes the longest
  // one and the decoder stops where the block ends.
  std::vector<uint8_t> bytes(block::kLongestBlock);
  // Shrinks the buffer to what was read, so Decode sees a short read as the end of the bytes and
  // not as zeros.
  bytes.resize(orva::ReadAt(fd.Get(), bytes.data(), bytes.size(), offset));
  // Taken at once, because later calls may change errno.
  const int error = bytes.size() < block::kLongestBlock ? errno : 0;
  const block::DecodeResult result = block::Decode(bytes);
  // A disk without a block is an ordinary answer and logs nothing.
  if (result.status == Decoded::kNoBlock) return 0;
  if (result.status != Decoded::kBlock) {
    LogCut(result, error);
    LogReadFailure(result, disk);
    // The messages above have already named the failure, so this one just sets the error code.
    return FAIL_SILENT(OLIBC_ERR_READ);
  }
  // The main block is whole here, so the cut is logged and the read still succeeds.
  if (result.extensionCut) {
    LogCut(result, error);
    LOG(LOG_ERR, "Fail to read orva block magic");
  }
  if (result.cachesInconsistent) {
    LOG(LOG_WARNING, "Cache Info is not consistent, we shuold skip read cache info afterward");
  }
  // The record learns separately whether the extension was read, since capability and feature stay
  // 0 without it.
  block::FillRecord(result.block, result.extension, record);
  return 1;
}

// The capability a block gets on this disk.
uint32_t CapabilityOf(const std::string& disk) {
  PartLayout layout{};
  // The limit itself does not count: 4980480 sectors give the base capability, 4980481 add the
  // big-system bit. A layout that is not recognised, or a check that fails, gets the base as well.
  if (IsOrvaPartitionLayout(disk.c_str(), &layout, nullptr) == 1 && layout.ullSysSize > block::kBigSystemAboveSectors) {
    return SPACE_BLOCK_CAPABILITY_BASE | SPACE_BLOCK_CAPABILITY_BIG_SYSTEM;
  }
  return SPACE_BLOCK_CAPABILITY_BASE;
}

// A block left at the other place by an earlier partition layout would be found again once the layout changes back:
// its magic goes. Failures here only log; the block itself is still written.
void CleanStaleMagic(const std::string& disk, uint64_t offset) {
  const int at = static_cast<int>(offset);
  orva::Fd fd(orva::RetryOnInterrupt([&] { return ::open(disk.c_str(), O_RDWR | O_CLOEXEC); }));
  if (!fd) {
    LOG(LOG_ERR, "Fail to open [%s]. errno=%m", disk.c_str());
    LOG(LOG_ERR, "Fail to clean magic of [%s] in offset [%d]", disk.c_str(), at);
    return;
  }
  uint8_t magic[block::kMagicBytes];
  if (orva::ReadAt(fd.Get(), magic, sizeof magic, offset) < sizeof magic) {
    LOG(LOG_ERR, "Fail to read. errno=%m");
    LOG(LOG_ERR, "Fail to clean magic of [%s] in offset [%d]", disk.c_str(), at);
    return;
  }
  // Without a magic there is nothing to undo, and whatever else lies at that offset is left alone.
  if (std::memcmp(magic, SPACE_BLOCK_MAGIC, block::kMagicCompared) != 0) return;
  // Zeroing the 64 bytes of the magic is enough, because decoding stops there with kNoBlock; the
  // remaining bytes of the old block stay.
  const std::vector<uint8_t> zeros(block::kMagicBytes, 0);
  // The steps run in this order and stop at the first failure, so the success message below means
  // that the zeros were written, flushed and closed.
  if (orva::WriteAt(fd.Get(), zeros.data(), zeros.size(), offset) < zeros.size() || ::fsync(fd.Get()) != 0 ||
      !fd.Close()) {
    LOG(LOG_ERR, "Fail to write. errno=%m");
    LOG(LOG_ERR, "Fail to clean magic of [%s] in offset [%d]", disk.c_str(), at);
    return;
  }
  LOG(LOG_WARNING, "[Info] Clean magic of [%s] in offset [%d]", disk.c_str(), at);
}

// Shared by the writers of all disks. The two pointers are borrowed from ORVASpaceDiskBlockSet,
// which keeps them valid until the parallel run returns; the array facts are gathered once
// beforehand.
struct WriteContext {
  const SpaceBlock* block;
  const OLIBCSzList* disks;
  block::ArrayDisks arrays;
};

// Writes the block to the disk at this index of the list and returns 0 or a failure. The checks on
// port, partitions and overlap come before the first write, so a disk they refuse is left as it
// was.
int WriteOne(int index, const WriteContext& context) {
  const char* entry = OLIBCSzListGet(context.disks, index);
  const auto found = block::WholeDiskOf(entry);
  if (!found) return FAIL("Bad disk path: %s", entry ? entry : "(null)");
  const std::string& disk = *found;
  // Skipped as a success, so a list that includes such disks does not fail as a whole.
  if (context.arrays.oldEUnit.count(disk)) return 0;
  if (IsRefusedPort(ORVADiskPortCheck(disk.c_str()))) return FAIL("Illegal port type of [%s]", disk.c_str());
  uint64_t start = 0;
  const int first = FirstPartitionStart(disk, &start);
  if (first < 0) return FAIL("Failed to get partition 1 of [%s]" ERRSLOT_FMT, disk.c_str(), ERRSLOT);
  // The place depends on where partition 1 starts, so a disk without one is passed over, also as a
  // success.
  if (first == 0) {
    LOG(LOG_WARNING, "No partition 1 found on [%s], skip setting orvablock", disk.c_str());
    return 0;
  }
  const block::Place place = block::PlaceOf(start);
  const int at = static_cast<int>(place.block);
  // Encoded per disk, because the capability differs between disks. The exact length is needed for
  // the overlap test below.
  const auto bytes = block::Encode(block::FromRecord(*context.block), CapabilityOf(disk));
  const auto partitions = PartitionsOf(disk);
  if (!partitions) return FAIL("Fail to write orvablock into [%s] on offset [%d]", disk.c_str(), at);
  // The block grows by 64 bytes per RAID UUID and 80 per cache: 1724 bytes when both lists are
  // empty, 3004 with 20 UUIDs. The test covers all listed partitions, as the first by number need
  // not be the first by position.
  if (block::MeetsPartition(place.block, bytes.size(), *partitions)) {
    return FAIL_WITH(OLIBC_ERR_NO_SPACE_LEFT, "orvablock of %zu bytes on offset [%d] of [%s] would overlap a partition",
                     bytes.size(), at, disk.c_str());
  }
  // Comes after the overlap test, so a disk that gets no new block keeps the old one at the other
  // place.
  CleanStaleMagic(disk, place.other);

  orva::Fd fd(orva::RetryOnInterrupt([&] { return ::open(disk.c_str(), O_WRONLY | O_CLOEXEC); }));
  if (!fd) return FAIL_WITH(OLIBC_ERR_OPEN, "Failed to open path: %s, errno=%m", disk.c_str());
  // The block goes in one transfer, so a short write is logged for all of it.
  const std::size_t done = orva::WriteAt(fd.Get(), bytes.data(), bytes.size(), place.block);
  if (done < bytes.size()) {
    LOG(LOG_ERR, "Failed to write string: ret = %d(total should be %zd), errno=%m", static_cast<int>(done),
        static_cast<ssize_t>(bytes.size()));
    // The byte count tells which fields were cut: below 1232 the space info, below 1624 the volume
    // group. From there on the general message has to do.
    if (done < block::kLVMAt) {
      LOG(LOG_ERR, "failed to write space info into disk orvablock");
    } else if (done < block::kRAIDCountAt) {
      LOG(LOG_ERR, "failed to write LVM info into disk orvablock");
    }
    // A short write fails on a faulty disk too; the tolerance further down covers flushing and
    // closing.
    return FAIL_WITH(OLIBC_ERR_WRITE, "Fail to write orvablock into [%s] on offset [%d]", disk.c_str(), at);
  }
  // A write error of a block device often shows only when the data is flushed.
  const bool synced = ::fsync(fd.Get()) == 0;
  // Close stands first in the condition, so the descriptor is closed even when the flush has
  // already failed.
  if (!fd.Close() || !synced) {
    if (context.arrays.faulty.count(disk)) {
      LOG(LOG_WARNING, "Fail to write orvablock into [%s] on offset [%d]", disk.c_str(), at);
      return 0;
    }
    return FAIL_WITH(OLIBC_ERR_WRITE, "Fail to write orvablock into [%s] on offset [%d]", disk.c_str(), at);
  }
  return 0;
}

// The per-disk writer, in a child of its own.
int SpaceDiskBlockWriteOne(int index, void* context) try {
  // The callback signature takes a mutable pointer; the cast back to const keeps the writers from
  // changing what they share.
  return WriteOne(index, *static_cast<const WriteContext*>(context));
}
// The try spans the whole function, so a failed allocation in the strings and vectors of WriteOne
// ends here as -1 instead of leaving the callback as an exception.
CATCH_NO_MEMORY(-1)

// Zeroes the room from the block's place up to the first partition: 0, or -1.
int ClearArea(const std::string& disk) {
  LOG(LOG_INFO, "Start to clear orvablock disk area for [%s]", disk.c_str());
  orva::Fd fd(orva::RetryOnInterrupt([&] { return ::open(disk.c_str(), O_RDWR | O_CLOEXEC); }));
  if (!fd) return FAIL("Fail to open [%s]. errno=%m", disk.c_str());
  uint64_t start = 0;
  const int first = FirstPartitionStart(disk, &start);
  if (first < 0) return FAIL("Failed to get partition 1 of [%s]" ERRSLOT_FMT, disk.c_str(), ERRSLOT);
  if (first == 0) {
    LOG(LOG_WARNING, "No partition 1 found on [%s], skip setting orvablock", disk.c_str());
    return 0;
  }
  const auto partitions = PartitionsOf(disk);
  // PartitionsOf has logged the reason. Without the full list the end of the free room is unknown,
  // so nothing is zeroed.
  if (!partitions) return -1;
  const uint64_t offset = block::PlaceOf(start).block;
  // A room of 0 gives an empty buffer and skips the loop, which leaves the flush and the close.
  const uint64_t room = block::RoomBeforePartitions(offset, *partitions);
  // Sized to the smaller of room and chunk, so the buffer is empty just when there is nothing to
  // clear and the loop moves forward on each pass.
  const std::vector<uint8_t> zeros(std::min<uint64_t>(room, kZeroChunkBytes), 0);
  for (uint64_t cleared = 0; cleared < room;) {
    // A room of 1572864 bytes is cleared in two steps, 1048576 and then 524288, so the last write
    // ends exactly at the first partition.
    const std::size_t size = std::min<uint64_t>(room - cleared, zeros.size());
    if (orva::WriteAt(fd.Get(), zeros.data(), size, offset + cleared) < size) {
      return FAIL("Fail to write [%s]. errno=%m", disk.c_str());
    }
    cleared += size;
  }
  // The flush result is kept while the descriptor is closed, so either failure is reported.
  const bool synced = ::fsync(fd.Get()) == 0;
  if (!fd.Close() || !synced) return FAIL("Fail to write [%s]. errno=%m", disk.c_str());
  return 0;
}

}  // namespace

int ORVASpaceDiskBlockGet(const char* szDisk, SpaceBlock* pBlock) try {
  if (!szDisk || !pBlock) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  const auto disk = block::WholeDiskOf(szDisk);
  if (!disk) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad disk path: %s", szDisk);
  uint64_t start = 0;
  const int first = FirstPartitionStart(*disk, &start);
  // Passes 0 and -1 straight through: a disk without partition 1 counts as having no block, and
  // the caller's record is not cleaned then.
  if (first < 1) return first;
  return SpaceDiskBlockRead(*disk, block::PlaceOf(start).block, pBlock);
}
CATCH_NO_MEMORY(-1)

int OLIBSpaceDiskBlockGetByOffset(const char* szDisk, uint64_t ullOffset, SpaceBlock* pBlock) try {
  // Just the two known places are accepted. The partition table is not consulted, so a block can
  // also be read where the current layout would not put it.
  if (!szDisk || !pBlock || (ullOffset != block::kLowOffset && ullOffset != block::kHighOffset)) {
    return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  }
  const auto disk = block::WholeDiskOf(szDisk);
  if (!disk) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad disk path: %s", szDisk);
  return SpaceDiskBlockRead(*disk, ullOffset, pBlock);
}
CATCH_NO_MEMORY(-1)

int ORVASpaceDiskBlockExist(const char* szDisk) try {
  if (!szDisk) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  const auto disk = block::WholeDiskOf(szDisk);
  if (!disk) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad disk path: %s", szDisk);
  // The read needs a record to fill; this one is dropped on return and only the result counts.
  const orva::Owned<SpaceBlock> own(ORVASpaceBlockAlloc());
  if (!own) return FAIL("Failed to ORVASpaceBlockAlloc." ERRSLOT_FMT, ERRSLOT);
  uint64_t start = 0;
  const int first = FirstPartitionStart(*disk, &start);
  if (first < 0) return -1;
  // Without partition 1 the high offset is searched, whereas ORVASpaceDiskBlockGet answers 0 for
  // such a disk. The result is 1 for a block, 0 for none and -1 for a failure.
  return SpaceDiskBlockRead(*disk, first == 1 ? block::PlaceOf(start).block : block::kHighOffset, own.get());
}
CATCH_NO_MEMORY(-1)

int ORVASpaceDiskBlockSet(const OLIBCSzList* disks, const SpaceBlock* pBlock) try {
  if (!disks || !pBlock) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  orva::Owned<RAIDList> arrays;
  // Has to succeed before any disk is touched: without the arrays, disks of an old expansion unit
  // could not be told apart and would get a block.
  if (RAIDInfoEnum(orva::Out(arrays)) < 0) {
    LOG(LOG_ERR, "Fail to enum RAID info");
    return FAIL("Fail to get old EUnit RAID device path");
  }
  // Turns the array list into sets of disk names once, so each writer does a lookup instead of
  // enumerating the arrays again.
  WriteContext context{pBlock, disks, block::ArrayDisksOf(arrays.get())};
  // A failure does not roll back disks that other writers have finished, so the list may then hold
  // new and old blocks side by side.
  if (OLIBCProcParallelProcess(disks->count, SpaceDiskBlockWriteOne, &context) < 0) {
    return FAIL("Fail to set orva block parallelly");
  }
  return 0;
}
CATCH_NO_MEMORY(-1)

int ORVASpaceDiskBlockRemove(const OLIBCSzList* disks) try {
  if (!disks) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  const orva::Owned<SpaceBlock> empty(ORVASpaceBlockAlloc());
  if (!empty) return FAIL("Failed to alloc orva block");
  // Removal first writes a freshly allocated record through the normal path. That also clears a
  // stale magic at the other place, which ClearArea does not reach. If this fails, no area is
  // zeroed.
  if (ORVASpaceDiskBlockSet(disks, empty.get()) < 0) return FAIL("Failed to clean orva block");
  for (int i = 0; i < disks->count; ++i) {
    const auto disk = block::WholeDiskOf(disks->items[i]);
    // The null test comes first, so a path that names no disk is logged and not dereferenced.
    // Failures here are logged and the loop goes on to the next disk, without affecting the
    // result.
    if (!disk || ClearArea(*disk) < 0) {
      LOG(LOG_ERR, "Failed to clear orvablock disk area for [%s]", disks->items[i]);
    }
  }
  return 0;
}
CATCH_NO_MEMORY(-1)
