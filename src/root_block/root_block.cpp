// The root block of a disk: reading, writing and removing its two copies under the disk's file lock.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <orva/platform/containers.h>
#include <orva/platform/disk.h>
#include <orva/platform/errors.h>
#include <orva/platform/locks.h>
#include <orva/storage/partition.h>
#include <orva/storage/root_block.h>

#include "base/big_endian.h"
#include "base/file.h"
#include "base/log.h"
#include "base/no_memory.h"
#include "base/owned.h"
#include "base/syscall.h"
#include "base/text.h"
#include "root_block/codec.h"

namespace {

namespace rb = orva::root_block;

constexpr const char* kLockFolder = "/var/lock/.root_block";
constexpr mode_t kLockFolderMode = 0755;
constexpr int kLockWaitSeconds = 10;
constexpr int kShared = 0;
constexpr int kExclusive = 1;
constexpr std::size_t kPathRoom = 128;
// The size that marks a failed partition query; it equals -1 converted to uint64_t, so it cannot
// be mistaken for an empty partition.
constexpr uint64_t kNoPartition = UINT64_MAX;

// Whether a prepared place holds a block of its own (a valid header), or takes the defaults.
enum PrepareResult { kDefaults = 0, kFound = 1 };

// The disk of a disk or partition path, as a /dev path; 0x2A00 when there is none.
std::optional<std::string> DiskOf(const char* path) {
  char disk[kPathRoom];
  // Partition paths are reduced to their disk here, before a lock or an offset is derived from
  // them. Callers that name sda1 and sda thus meet at the same lock file and the same two places.
  if (DiskPartitionNumRemove(path, disk, sizeof(disk)) < 0) {
    SET_ERROR(OLIBC_ERR_REGISTRY);
    return std::nullopt;
  }
  return orva::DevPath(disk);
}

std::optional<uint64_t> DiskBytes(const std::string& disk) {
  unsigned long long sectors = 0;
  // A result of 0 counts as a failure as well, because the backup place cannot be worked out
  // without a size.
  if (DiskSizeGet(disk.c_str(), &sectors) < 1) {
    LOG(LOG_ERR, "Fail to get size of disk %s", disk.c_str());
    return std::nullopt;
  }
  return sectors * rb::kSectorBytes;
}

// Where a place's header and new data lie.
struct Place {
  uint64_t header = 0;
  uint64_t data = 0;
};

// The primary place is fixed and needs no look at the disk, while the backup is measured from the
// disk's end and moves with its size. On a disk of 1000000 bytes the backup header lies at 488000
// and its data at 494144. In both places the data begins 6144 bytes after the header.
std::optional<Place> PlaceOf(const std::string& disk, int place) {
  if (place == ROOT_BLOCK_PRIMARY) return Place{rb::kPrimaryHeader, rb::kPrimaryData};
  if (place != ROOT_BLOCK_BACKUP) {
    LOG(LOG_ERR, "Invalid root block type %d on %s", place, disk.c_str());
    return std::nullopt;
  }
  const auto bytes = DiskBytes(disk);
  // The subtraction below is unsigned and would wrap to a huge offset on a disk smaller than
  // 512000 bytes. A disk of exactly that size is accepted and has its backup header at 0.
  if (!bytes || *bytes < rb::kBackupHeaderFromEnd) return std::nullopt;
  return Place{*bytes - rb::kBackupHeaderFromEnd, *bytes - rb::kBackupDataFromEnd};
}

const char* PlaceName(int place) { return place == ROOT_BLOCK_PRIMARY ? "primary" : "backup"; }

// The per-disk file lock, released when the owner goes.
class DiskLock {
 public:
  // A constructor cannot return a failure, so fd_ stays -1 and callers must test the object before
  // they go on. The lock is taken only by DiskRootBlockGet, DiskRootBlockSet and
  // DiskRootBlockRemove. The header and offset functions they call take none, so those can run
  // while it is held.
  DiskLock(const std::string& disk, int exclusive) {
    if (!orva::MakeDirectory(kLockFolder, kLockFolderMode)) {
      SET_ERROR(OLIBC_ERR_CREATE);
      LOG(LOG_ERR, "Fail to mkdir [%s]. errno=%m", kLockFolder);
      return;
    }
    const std::string file = orva::Format("%s/root_block.%s.lock", kLockFolder, ORVADiskDevPrefixSkip(disk.c_str()));
    fd_ = OLIBCFileLockTimeByFile(file.c_str(), exclusive, kLockWaitSeconds);
  }
  // A copy would hold the same descriptor and unlock it a second time, possibly while the first
  // owner still relies on it.
  DiskLock(const DiskLock&) = delete;
  DiskLock& operator=(const DiskLock&) = delete;
  ~DiskLock() {
    if (fd_ >= 0) OLIBCFileUnlockByFile(fd_);
  }
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// The operation set of one place: the open disk, where its data lies and the operations of its version.
struct OpInfo;
// One table for each format version, so that callers need not know whether the extra number
// follows the body. A null block given to write means a body of zeros.
struct RootBlockOps {
  int (*read)(const OpInfo&, DiskRootBlock*);
  int (*write)(const OpInfo&, const DiskRootBlock*);
  int (*remove)(const OpInfo&);
  int (*isSupported)(const OpInfo&);
};
// PrepareOpInfo fills this. Until it has succeeded, ops may be null and must not be followed. The
// header functions also use a bare OpInfo, but just as a holder for the descriptor.
struct OpInfo {
  orva::Fd fd;
  std::string disk;
  uint64_t dataOffset = 0;
  const RootBlockOps* ops = nullptr;
};

bool ReadAt(const OpInfo& info, uint8_t* bytes, std::size_t size, uint64_t offset, std::size_t* got) {
  *got = orva::ReadAt(info.fd.Get(), bytes, size, offset);
  return *got == size;
}

bool WriteAt(const OpInfo& info, const uint8_t* bytes, std::size_t size, uint64_t offset, std::size_t* done) {
  *done = orva::WriteAt(info.fd.Get(), bytes, size, offset);
  // The count alone does not show success: when fsync fails, done equals size and the result is
  // still false. Code that picks a message from done has to allow for that.
  return *done == size && ::fsync(info.fd.Get()) == 0;
}

// The body's fields, in their order, as the lines about a short read or write name them.
constexpr const char* kFieldNames[] = {
    "root block version",        "root block bl raid type", "root block size", "offset", "size", "fs id",
    "root block orva partition "};

// The enum value is the index, so BodyField and kFieldNames must keep the same order and the same
// seven entries.
const char* FieldName(rb::BodyField field) { return kFieldNames[static_cast<std::size_t>(field)]; }

void LogShortBodyRead(std::size_t got) { LOG(LOG_ERR, "Fail to read %s", FieldName(rb::FieldAt(got))); }

// The first three kinds of field are logged with a value from the layout, the others by name only.
// Every kSize position reports ullSysSize, even when the write stopped in one of the size fields
// after it.
void LogShortBodyWrite(std::size_t done, const PartLayout& layout, const std::string& disk) {
  switch (const rb::BodyField field = rb::FieldAt(done)) {
    case rb::BodyField::kVersion:
      LOG(LOG_ERR, "Fail to write partition layout version [%d] to [%s]. errno=%m", layout.uiVersion, disk.c_str());
      break;
    case rb::BodyField::kRaid:
      LOG(LOG_ERR, "Fail to write blraidType [%d] to [%s]. errno=%m", layout.blRAID, disk.c_str());
      break;
    case rb::BodyField::kSize:
      LOG(LOG_ERR, "Fail to write size [%llu] to [%s]. errno=%m", static_cast<unsigned long long>(layout.ullSysSize),
          disk.c_str());
      break;
    default:
      LOG(LOG_ERR, "Fail to write %s", FieldName(field));
  }
}

// Reads the whole body in one go and attaches it as a new allocation that the block then owns.
// Nothing is attached unless all bytes arrived, so a short read leaves the block as it was.
int ReadRootBlockV1(const OpInfo& info, DiskRootBlock* block) {
  // Replacing a layout that is already there would lose its memory, so the block must come in
  // without one.
  if (block->pLayout) return FAIL_SILENT(OLIBC_ERR_BAD_PARAMETER);
  uint8_t bytes[rb::kBodyBytes];
  std::size_t got = 0;
  if (!ReadAt(info, bytes, sizeof(bytes), info.dataOffset, &got)) {
    LogShortBodyRead(got);
    return FAIL_SILENT(OLIBC_ERR_READ);
  }
  auto* layout = static_cast<PartLayout*>(std::calloc(1, sizeof(PartLayout)));
  if (!layout) return FAIL_WITH(OLIBC_ERR_NO_MEMORY, "Out of memory");
  *layout = rb::DecodeLayout(bytes);
  block->pLayout = layout;
  return 0;
}

int ReadRootBlockV2(const OpInfo& info, DiskRootBlock* block) {
  // Version 2 is the version 1 body followed directly by one 4-byte number, so the first part is
  // read by the version 1 code. If a later step fails, the layout stays attached and the block's
  // owner has to free it.
  if (ReadRootBlockV1(info, block) < 0) return FAIL("Fail to read root block vl" ERRSLOT_FMT, ERRSLOT);
  uint8_t bytes[rb::kExtraBytes];
  std::size_t got = 0;
  if (!ReadAt(info, bytes, sizeof(bytes), info.dataOffset + rb::kBodyBytes, &got)) {
    return FAIL_WITH(OLIBC_ERR_READ, "Fail to read root block version");
  }
  auto* extra = static_cast<uint32_t*>(std::calloc(1, sizeof(uint32_t)));
  if (!extra) return FAIL_WITH(OLIBC_ERR_NO_MEMORY, "Out of memory");
  *extra = orva::ReadBigEndian<uint32_t>(bytes);
  // The old number is released only once the new one is ready, so a failed read or allocation
  // leaves it in place.
  std::free(block->puiExtra);
  block->puiExtra = extra;
  return 0;
}

int WriteRootBlockV1(const OpInfo& info, const DiskRootBlock* block) {
  const auto bytes = rb::EncodeLayout(block ? block->pLayout : nullptr);
  std::size_t done = 0;
  if (!WriteAt(info, bytes.data(), bytes.size(), info.dataOffset, &done)) {
    // After a failed fsync done is the full size, which is no position in the body. The limit
    // turns it into the last byte, and the message then names the last field. An empty layout
    // stands in for the values when there is none to report.
    LogShortBodyWrite(std::min(done, rb::kBodyBytes - 1), block && block->pLayout ? *block->pLayout : PartLayout{},
                      info.disk);
    return FAIL_SILENT(OLIBC_ERR_WRITE);
  }
  return 0;
}

int WriteRootBlockV2(const OpInfo& info, const DiskRootBlock* block) {
  if (WriteRootBlockV1(info, block) < 0) return FAIL("Fail to write root block vl" ERRSLOT_FMT, ERRSLOT);
  // A block without an extra number is written with 0, so the four bytes on disk never keep an
  // older value.
  const uint32_t extra = block && block->puiExtra ? *block->puiExtra : 0;
  uint8_t bytes[rb::kExtraBytes];
  orva::WriteBigEndian<uint32_t>(bytes, extra);
  std::size_t done = 0;
  if (!WriteAt(info, bytes, sizeof(bytes), info.dataOffset + rb::kBodyBytes, &done)) {
    return FAIL_WITH(OLIBC_ERR_WRITE, "Fail to write partition layout version [%d] to [%s].", extra, info.disk.c_str());
  }
  return 0;
}

// Removing is writing with no block: the encoder supplies zeros for the whole body, and the
// version 2 form also clears the number behind it.
int RemoveRootBlockV1(const OpInfo& info) { return WriteRootBlockV1(info, nullptr); }
int RemoveRootBlockV2(const OpInfo& info) { return WriteRootBlockV2(info, nullptr); }
int IsRootBlockSupportV1(const OpInfo& info) { return IsDiskOffsetAvailable(info.disk.c_str(), info.dataOffset); }

constexpr RootBlockOps kOpsV1 = {ReadRootBlockV1, WriteRootBlockV1, RemoveRootBlockV1, IsRootBlockSupportV1};
constexpr RootBlockOps kOpsV2 = {ReadRootBlockV2, WriteRootBlockV2, RemoveRootBlockV2, IsRootBlockSupportV1};

// Version 1 selects the first table, and 2 and above select the second: 7 is cut down to 2 and
// read like it. Version 0 would select the first table too, but IsValidHeader refuses it before a
// header from the disk gets here.
const RootBlockOps* OpsOf(uint32_t version) {
  return std::min(version, rb::kNewestKnownVersion) == rb::kNewestKnownVersion ? &kOpsV2 : &kOpsV1;
}

// Opens the disk and reads the place's header. With a header to write, that header decides; otherwise a valid
// header on the disk does (kFound), or the place's defaults (kDefaults). -1 on error.
int PrepareOpInfo(const std::string& disk, int place, const RootBlockHeader* toWrite, OpInfo* info) {
  info->disk = disk;
  info->fd = orva::Fd(orva::RetryOnInterrupt([&] { return ::open(disk.c_str(), O_RDWR | O_CLOEXEC); }));
  if (!info->fd) return FAIL_WITH(OLIBC_ERR_OPEN, "Failed to open path: %s, errno=%m", disk.c_str());
  RootBlockHeader onDisk{};
  // The place is read even when a header to write is given, so a place that cannot be read fails
  // before a byte of it is changed. This call opens the disk by itself and does not move or use
  // info->fd.
  if (ReadRootBlockHeader(disk.c_str(), place, &onDisk) < 0) {
    return FAIL("Failed to read root block header for : %s, errno=%m", disk.c_str());
  }
  if (toWrite) {
    // The new header decides the offset, not the old one on disk: the data must go where the
    // header written afterwards will point.
    info->dataOffset = toWrite->ullDataOffset;
    info->ops = OpsOf(toWrite->uiVersion);
    return kDefaults;
  }
  if (rb::IsValidHeader(onDisk)) {
    // The stored offset is used, not the place's default, so data is found even where a header
    // points elsewhere.
    info->dataOffset = onDisk.ullDataOffset;
    info->ops = OpsOf(onDisk.uiVersion);
    return kFound;
  }
  // No valid header was found, which is not an error here. RemovePlace goes on with these defaults
  // and clears the default data area, while DiskRootBlockGet takes kDefaults as a sign to look
  // elsewhere.
  const auto where = PlaceOf(disk, place);
  if (!where) return -1;
  info->dataOffset = where->data;
  info->ops = &kOpsV2;
  return kDefaults;
}

// The data area of a prepared place must lie outside every partition; 0xD900 when it does not.
bool DataIsOutsidePartitions(const OpInfo& info, int place) {
  // Only 1 is a yes. Partitions that could not be listed give 0, so doubt counts as an overlap and
  // the caller leaves the data area alone.
  if (info.ops->isSupported(info) == 1) return true;
  SET_ERROR(OLIBC_ERR_NOT_SUPPORTED);
  LOG(LOG_WARNING, "Invalid offset %llu on %s with %s root block.", static_cast<unsigned long long>(info.dataOffset),
      info.disk.c_str(), PlaceName(place));
  return false;
}

// The data is written, synced and closed before the header that points to it. On a place that had
// no valid header, a failure on the way leaves it without one, so readers do not take half-written
// data for a root block.
int WritePlace(const std::string& disk, int place, const DiskRootBlock* block) {
  const auto where = PlaceOf(disk, place);
  if (!where) return -1;
  const RootBlockHeader header = rb::NewHeader(where->data);
  OpInfo info;
  if (PrepareOpInfo(disk, place, &header, &info) < 0) {
    return FAIL("Failed to get op info for [%s]" ERRSLOT_FMT, disk.c_str(), ERRSLOT);
  }
  if (!DataIsOutsidePartitions(info, place)) return -1;
  if (info.ops->write(info, block) < 0) return FAIL("Fail to write root block for [%s]", disk.c_str());
  // The descriptor is closed by hand because an error can still show up at close, and a destructor
  // could not report it.
  if (!info.fd.Close()) return FAIL_WITH(OLIBC_ERR_WRITE, "Fail to write root block for [%s]", disk.c_str());
  if (WriteRootBlockHeader(disk.c_str(), place, &header) < 0) {
    return FAIL("Fail to write root block header for [%s]", disk.c_str());
  }
  return 0;
}

int RemovePlace(const std::string& disk, int place) {
  OpInfo info;
  // This must come before the header is cleared, since the header on disk is what tells where the
  // data lies and which version's length to wipe.
  if (PrepareOpInfo(disk, place, nullptr, &info) < 0) {
    return FAIL("Failed to get op info for [%s]" ERRSLOT_FMT, disk.c_str(), ERRSLOT);
  }
  if (!DataIsOutsidePartitions(info, place)) return -1;
  const RootBlockHeader empty{};
  // The order is the reverse of WritePlace: the header goes first. If wiping the data then fails,
  // the place already reads as empty and no valid header points at data that is partly gone.
  if (WriteRootBlockHeader(disk.c_str(), place, &empty) < 0) {
    return FAIL("Fail to write root block header for [%s]", disk.c_str());
  }
  if (info.ops->remove(info) < 0) return FAIL("Fail to remove root block for [%s]", disk.c_str());
  if (!info.fd.Close()) return FAIL_WITH(OLIBC_ERR_WRITE, "Fail to remove root block for [%s]", disk.c_str());
  return 0;
}

// The sectors of exactly this disk's partitions, as sfdisk lists them; nothing when one cannot be read.
std::optional<std::vector<rb::Span>> PartitionsOf(const std::string& disk) {
  const std::string name = ORVADiskDevPrefixSkip(disk.c_str());
  const PartitionPathFilter filter{name.c_str(), 0};
  orva::Owned<OLIBCSzList> devices;
  OLIBCSzList* raw = nullptr;
  const int count = PartitionPathEnum(&filter, &raw);
  // The list gets its owner before count is looked at, so it is released on each of the returns
  // below.
  devices.reset(raw);
  if (count < 0) {
    LOG(LOG_ERR, "Failed to enum partitions from /proc/partitions with %s. ret=%d", name.c_str(), count);
    return std::nullopt;
  }
  std::vector<rb::Span> spans;
  for (int i = 0; i < count; ++i) {
    const char* device = devices->items[i];
    char whole[kPathRoom];
    // The prefix also takes sdaa1 for sda: only partitions of this very disk count.
    if (DiskPartitionNumRemove(device, whole, sizeof(whole)) < 0 || disk != whole) continue;
    // A listed partition whose device does not exist is passed over, while one that exists but
    // cannot be queried ends the search. A list with a hole in it could make an occupied offset
    // look free.
    if (!ORVADiskBlockExist(device)) continue;
    const int number = ORVADiskPartitionNumGet(device, nullptr, 0);
    if (number < 0) {
      LOG(LOG_ERR, "Failed get partition index from %s", device);
      return std::nullopt;
    }
    if (number == 0) continue;
    rb::Span span;
    // One call gives both values: the size is the result and the start goes out through the
    // pointer. A size of 0 is kept here and ignored later by IsOffsetFree.
    span.size = RCPartitionConfigs(number, disk.c_str(), &span.start, nullptr);
    if (span.size == kNoPartition) {
      LOG(LOG_ERR, "Failed get partition info from %s on %d", disk.c_str(), number);
      return std::nullopt;
    }
    spans.push_back(span);
  }
  return spans;
}

}  // namespace

DiskRootBlock* DiskRootBlockAlloc(void) {
  // The zeroed memory leaves both pointers null, which ReadRootBlockV1 needs and which
  // DiskRootBlockFree can handle at every stage of filling.
  auto* block = static_cast<DiskRootBlock*>(std::calloc(1, sizeof(DiskRootBlock)));
  if (!block) return FAIL_WITH(OLIBC_ERR_NO_MEMORY, "Out of memory");
  return block;
}

// The block owns both of its members. They are released with free, so whoever sets them must use
// memory from malloc or calloc, not a local variable or an object made with new.
void DiskRootBlockFree(DiskRootBlock* pBlock) {
  if (!pBlock) return;
  std::free(pBlock->pLayout);
  std::free(pBlock->puiExtra);
  std::free(pBlock);
}

// Copies the whole record into the block, so the caller keeps pRow and may reuse it at once. An
// existing layout is overwritten in place and puiExtra is not touched. Nothing reaches the disk
// until DiskRootBlockSet is called.
int DiskRootBlockUpdatePartition(const PartLayout* pRow, DiskRootBlock* pBlock) {
  if (!pRow || !pBlock) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  if (!pBlock->pLayout) {
    pBlock->pLayout = static_cast<PartLayout*>(std::calloc(1, sizeof(PartLayout)));
    if (!pBlock->pLayout) return FAIL_WITH(OLIBC_ERR_NO_MEMORY, "Out of memory");
  }
  *pBlock->pLayout = *pRow;
  return 0;
}

int IsDiskOffsetAvailable(const char* szDisk, uint64_t ullOffset) try {
  if (!szDisk) return 0;
  const auto disk = DiskOf(szDisk);
  if (!disk) return 0;
  const auto partitions = PartitionsOf(*disk);
  // A failed listing and an occupied offset give the same 0. An empty listing is different: a disk
  // without partitions has every offset free.
  return partitions && rb::IsOffsetFree(ullOffset, *partitions) ? 1 : 0;
}
CATCH_NO_MEMORY(0)

int IsBackupOffsetAvailable(const char* szDisk) try {
  if (!szDisk) {
    LOG(LOG_ERR, "Invalid arguments");
    return 0;
  }
  const auto disk = DiskOf(szDisk);
  const auto where = disk ? PlaceOf(*disk, ROOT_BLOCK_BACKUP) : std::nullopt;
  if (!where) return 0;
  // Only the place of the backup header is tested here. The data behind it gets its own test in
  // DataIsOutsidePartitions, before WritePlace or RemovePlace changes anything.
  if (IsDiskOffsetAvailable(disk->c_str(), where->header) != 1) {
    LOG(LOG_WARNING, "The offset %llu of %s is already been used, so we should not use backup root block at it.",
        static_cast<unsigned long long>(where->header), disk->c_str());
    return 0;
  }
  return 1;
}
CATCH_NO_MEMORY(0)

int ReadRootBlockHeader(const char* szDisk, int place, RootBlockHeader* pHeader) try {
  if (!szDisk || !pHeader) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  const auto disk = DiskOf(szDisk);
  if (!disk) return FAIL("Failed to get disk of %s", szDisk);
  const auto where = PlaceOf(*disk, place);
  if (!where) return -1;
  OpInfo info;
  info.fd = orva::Fd(orva::RetryOnInterrupt([&] { return ::open(disk->c_str(), O_RDONLY | O_CLOEXEC); }));
  if (!info.fd) {
    // A disk that does not open is logged at debug level only; callers that treat it as an error
    // write their own line.
    SET_ERROR(OLIBC_ERR_OPEN);
    LOG(LOG_DEBUG, "Failed to open path: %s, errno=%m", disk->c_str());
    return -1;
  }
  uint8_t bytes[rb::kHeaderBytes];
  std::size_t got = 0;
  if (!ReadAt(info, bytes, sizeof(bytes), where->header, &got)) {
    // The count tells which field was cut off: 40 bytes end inside the magic, 66 inside the
    // version and 70 inside the data offset.
    if (got < rb::kMagicBytes) return FAIL_WITH(OLIBC_ERR_READ, "Fail to read root block magic");
    if (got < rb::kMagicBytes + sizeof(uint32_t)) return FAIL_WITH(OLIBC_ERR_READ, "Fail to read root block version");
    return FAIL_WITH(OLIBC_ERR_READ, "Fail to read root block data offset");
  }
  *pHeader = rb::DecodeHeader(bytes);
  return 0;
}
CATCH_NO_MEMORY(-1)

int WriteRootBlockHeader(const char* szDisk, int place, const RootBlockHeader* pHeader) try {
  if (!szDisk || !pHeader) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  const auto disk = DiskOf(szDisk);
  if (!disk) return FAIL("Failed to get disk of %s", szDisk);
  const auto where = PlaceOf(*disk, place);
  if (!where) return -1;
  // A backup header inside a partition would overwrite someone's data, so it is skipped with a
  // warning and reported as 0, not as a failure. A result of 0 for the backup therefore does not
  // prove that a header was written. The primary place is not tested here.
  if (place == ROOT_BLOCK_BACKUP && IsDiskOffsetAvailable(disk->c_str(), where->header) != 1) {
    LOG(LOG_WARNING, "The offset %llu of %s is already been used, so we should not write backup root block at it.",
        static_cast<unsigned long long>(where->header), disk->c_str());
    return 0;
  }
  OpInfo info;
  info.disk = *disk;
  info.fd = orva::Fd(orva::RetryOnInterrupt([&] { return ::open(disk->c_str(), O_WRONLY | O_CLOEXEC); }));
  if (!info.fd) return FAIL_WITH(OLIBC_ERR_OPEN, "Failed to open path: %s, errno=%m", disk->c_str());
  const auto bytes = rb::EncodeHeader(*pHeader);
  std::size_t done = 0;
  const bool written = WriteAt(info, bytes.data(), bytes.size(), where->header, &done);
  // Close runs only after a complete, synced write. When the sync or the close fails, done is
  // already the full 76 bytes, so the message names the data offset as the last field.
  if (!written || !info.fd.Close()) {
    SET_ERROR(OLIBC_ERR_WRITE);
    if (done < rb::kMagicBytes) {
      LOG(LOG_ERR, "Fail to write magic errno=%m");
    } else if (done < rb::kMagicBytes + sizeof(uint32_t)) {
      LOG(LOG_ERR, "Fail to write version [%d]. errno=%m", pHeader->uiVersion);
    } else {
      LOG(LOG_ERR, "Fail to write data offset [%lld]. errno=%m", static_cast<long long>(pHeader->ullDataOffset));
    }
    if (place == ROOT_BLOCK_BACKUP) {
      LOG(LOG_ERR, "Fail to write backup root block header for [%s] with offset %llu.", disk->c_str(),
          static_cast<unsigned long long>(where->header));
    }
    return -1;
  }
  return 0;
}
CATCH_NO_MEMORY(-1)

int DiskRootBlockGet(const char* szDisk, DiskRootBlock** ppBlock) try {
  // The caller's pointer must be null on entry, so that no earlier block is lost. It stays null on
  // each error return, because the block is released to it only just before a result of 0 or a
  // place.
  if (!ppBlock || *ppBlock || !szDisk) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  SET_ERROR(OLIBC_ERR_NONE);
  const auto disk = DiskOf(szDisk);
  if (!disk) return FAIL("Failed to get disk of %s", szDisk);
  orva::Owned<DiskRootBlock> block(DiskRootBlockAlloc());
  if (!block) return FAIL("Failed to allocate root block for [%s]" ERRSLOT_FMT, disk->c_str(), ERRSLOT);

  // The lock is held until the function returns, so the header and the data it points to are read
  // with no DiskRootBlockSet or DiskRootBlockRemove in between.
  const DiskLock lock(*disk, kShared);
  if (!lock) return FAIL("Failed to get read lock on root block from [%s]" ERRSLOT_FMT, disk->c_str(), ERRSLOT);

  int place = ROOT_BLOCK_PRIMARY;
  OpInfo info;
  const int primary = PrepareOpInfo(*disk, place, nullptr, &info);
  // An error on the primary ends the read. The backup is tried only when the primary could be read
  // and held no valid header.
  if (primary < 0) {
    LOG(LOG_ERR, "Failed to get op info for [%s]" ERRSLOT_FMT, disk->c_str(), ERRSLOT);
    return FAIL("Failed to read root block from [%s]" ERRSLOT_FMT, disk->c_str(), ERRSLOT);
  }
  if (primary != kFound) {
    place = ROOT_BLOCK_BACKUP;
    // Starts the second attempt from a clean state, with nothing of the primary's offset or
    // operations left over.
    info = OpInfo{};
    // A backup that fails to open or does not exist on a small disk is treated like one without a
    // header: the caller gets an empty block and 0.
    if (PrepareOpInfo(*disk, place, nullptr, &info) != kFound) {
      *ppBlock = block.release();
      return 0;
    }
  }
  // A valid header can outlive its data when a partition is later made over that area. Such data
  // is not read, and the result is again an empty block.
  if (info.ops->isSupported(info) != 1) {
    *ppBlock = block.release();
    return 0;
  }
  if (info.ops->read(info, block.get()) < 0) {
    LOG(LOG_ERR, "Fail to read root block for [%s]", disk->c_str());
    return FAIL("Failed to read root block from [%s]" ERRSLOT_FMT, disk->c_str(), ERRSLOT);
  }
  *ppBlock = block.release();
  // The result names the copy that was used, so a caller can tell a block from the primary from
  // one that came from the backup.
  return place;
}
// As this handler belongs to a function-level try, the locals are already destroyed when it runs:
// the lock is given back, the disk closed and the unfinished block freed.
CATCH_NO_MEMORY(-1)

int DiskRootBlockSet(const char* szDisk, const DiskRootBlock* pBlock) try {
  if (!szDisk || !pBlock) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  const auto disk = DiskOf(szDisk);
  if (!disk) return FAIL("Failed to get disk of %s", szDisk);
  const DiskLock lock(*disk, kExclusive);
  if (!lock) return FAIL("Failed to get write lock on root block from [%s]" ERRSLOT_FMT, disk->c_str(), ERRSLOT);
  // The primary copy decides the result. If it fails, the backup is not touched and keeps what it
  // held before.
  if (WritePlace(*disk, ROOT_BLOCK_PRIMARY, pBlock) < 0) {
    return FAIL("Fail to set primary root block on %s" ERRSLOT_FMT, disk->c_str(), ERRSLOT);
  }
  // The backup is an extra: without room it is skipped silently here, and a failed write is only a
  // warning. A result of 0 thus promises the primary copy alone.
  if (IsBackupOffsetAvailable(disk->c_str()) == 1 && WritePlace(*disk, ROOT_BLOCK_BACKUP, pBlock) < 0) {
    LOG(LOG_WARNING, "Fail to set backup root block on %s" ERRSLOT_FMT, disk->c_str(), ERRSLOT);
  }
  return 0;
}
CATCH_NO_MEMORY(-1)

int DiskRootBlockRemove(const char* szDisk) try {
  if (!szDisk) return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "Bad parameters");
  const auto disk = DiskOf(szDisk);
  if (!disk) return FAIL("Failed to get disk of %s", szDisk);
  const DiskLock lock(*disk, kExclusive);
  if (!lock) return FAIL("Failed to get write lock on root block from [%s]" ERRSLOT_FMT, disk->c_str(), ERRSLOT);
  // The backup goes first because DiskRootBlockGet falls back to it when the primary has no valid
  // header. If the primary went first and the backup then failed, the removed block would come
  // back on the next read. In this order a failed backup stops the removal with the primary still
  // in place.
  if (IsBackupOffsetAvailable(disk->c_str()) == 1 && RemovePlace(*disk, ROOT_BLOCK_BACKUP) < 0) {
    return FAIL("Fail to remove backup root block on %s" ERRSLOT_FMT, disk->c_str(), ERRSLOT);
  }
  if (RemovePlace(*disk, ROOT_BLOCK_PRIMARY) < 0) {
    return FAIL("Fail to remove primary root block on %s" ERRSLOT_FMT, disk->c_str(), ERRSLOT);
  }
  return 0;
}
CATCH_NO_MEMORY(-1)
