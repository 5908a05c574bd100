/*
 * Keeps key and value records in fixed slots behind a header on a byte device. The header counts
 * the live slots, and Scan, on which the lookups and writers rest, stops once it has met that
 * many. A deleted slot keeps its place with a mark in its key field, so the count alone does not
 * tell where the records end. The writers scan first, then write through a Change, which puts the
 * old bytes back unless Keep has flushed the device. Callers pass in the header, and Add and
 * Delete update it only after that flush.
 */
#include "space/model/pool_meta_area.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include <orva/platform/errors.h>

#include "base/big_endian.h"
#include "base/file.h"
#include "base/log.h"

namespace orva::space::pool_meta {

namespace {

// Layout of the header: the magic in bytes 0 to 63, then two big-endian numbers, the version at 64
// and the count at 68.
constexpr std::size_t kVersionAt = kMagicBytes;
constexpr std::size_t kCountAt = kVersionAt + sizeof(uint32_t);
// "@deleted" with its NUL.
constexpr std::size_t kDeletedMarkBytes = sizeof(kDeletedKey);

// One slot as read: both fields, byte for byte.
struct Slot {
  uint64_t index = 0;
  std::array<uint8_t, kSlotBytes> bytes{};
  const uint8_t* Key() const { return bytes.data(); }
  const uint8_t* Value() const { return bytes.data() + kFieldBytes; }
};

enum class Visit { kGoOn, kStop };

// Walks the slots from 0 until `count` live ones were met or the visitor stops the walk. Deleted slots are shown to
// the visitor too, flagged. Answers the index after the last slot read, or nothing after a short read (logged).
template <class Visitor>
std::optional<uint64_t> Scan(Device& device, uint32_t count, Visitor visit) {
  Slot slot;
  uint32_t live = 0;
  // With the slots A, @deleted, B and a count of 2, the walk reads slots 0, 1 and 2 and answers 3.
  // A count of 0 reads nothing and answers 0. The count has to agree with the live slots on the
  // device: one too high sends the walk past the last record, into bytes that may be taken for a
  // key, or to a failed read.
  for (slot.index = 0; live < count; ++slot.index) {
    if (!device.Read(SlotOffset(slot.index), slot.bytes.data(), slot.bytes.size())) {
      SET_ERROR(OLIBC_ERR_READ);
      LOG(LOG_ERR, "failed to read meta from %s ", device.Name());
      return std::nullopt;
    }
    const bool deleted = IsDeletedField(slot.Key());
    if (!deleted) ++live;
    // A stopped walk and a finished one answer alike, so a visitor that looks for something has to
    // note the match in a variable of its own.
    if (visit(slot, deleted) == Visit::kStop) return slot.index + 1;
  }
  return slot.index;
}

// The live slot that holds a key, a copy of it; nothing when none does; -1 after a read error.
int FindKey(Device& device, uint32_t count, const char* key, Slot* found) {
  bool matched = false;
  const auto end = Scan(device, count, [&](const Slot& slot, bool deleted) {
    if (deleted || DecodeField(slot.Key()) != key) return Visit::kGoOn;
    *found = slot;
    matched = true;
    return Visit::kStop;
  });
  if (!end) return -1;
  return matched ? 1 : 0;
}

bool TooLong(const char* text) { return std::strlen(text) > kTextMax; }

// Writes to a device that are undone, latest first, unless they are kept: a failed change never leaves a slot or a
// header half-way. Each write names the bytes it replaces; a write without them (into a slot past the live ones,
// which nothing reads) is not undone.
class Change {
 public:
  explicit Change(Device& device) : device_(device) {}
  Change(const Change&) = delete;
  Change& operator=(const Change&) = delete;
  // Runs on each early return of a writer, which is why the writers have no clean-up code of their
  // own.
  ~Change() {
    if (kept_ || undo_.empty()) return;
    bool undone = true;
    // For an Add into a reused slot the order is header, key, value: the slot carries its deleted
    // mark again before its old value returns.
    for (auto it = undo_.rbegin(); it != undo_.rend(); ++it) {
      // The write stands left of && so that the remaining entries are still put back after one of
      // them fails.
      undone = device_.Write(it->offset, it->bytes.data(), it->bytes.size()) && undone;
    }
    if (!undone || !device_.Flush()) LOG(LOG_ERR, "failed to undo a change of pool meta %s, errno=%m", device_.Name());
  }

  bool Write(uint64_t offset, const uint8_t* bytes, std::size_t size, const uint8_t* before) {
    // Noted before the write, because a write that fails may already have replaced part of the
    // bytes. The old bytes are copied, so `before` need not outlive the call.
    if (before) undo_.push_back({offset, std::vector<uint8_t>(before, before + size)});
    return device_.Write(offset, bytes, size);
  }

  // The header, undone as a whole.
  bool WriteHeader(const SpacePoolMetaHeader& header, const SpacePoolMetaHeader& before) {
    // The old bytes are built from the caller's header and not read from the device, so `before`
    // must still match what is stored there.
    const auto old = EncodeHeader(before);
    undo_.push_back({0, std::vector<uint8_t>(old.begin(), old.end())});
    return pool_meta::WriteHeader(device_, 0, header);
  }

  // Flushes the device; the change is kept when that succeeds.
  bool Keep() {
    // After a failed flush kept_ stays false and the destructor takes the writes back.
    kept_ = device_.Flush();
    return kept_;
  }

 private:
  struct Undo {
    uint64_t offset;
    std::vector<uint8_t> bytes;
  };
  Device& device_;
  std::vector<Undo> undo_;
  bool kept_ = false;
};

// The header's fields as they are read and written one by one.
struct HeaderField {
  std::size_t at;
  std::size_t size;
};
constexpr HeaderField kMagicField{0, kMagicBytes};
constexpr HeaderField kVersionField{kVersionAt, sizeof(uint32_t)};
constexpr HeaderField kCountField{kCountAt, sizeof(uint32_t)};

}  // namespace

std::array<uint8_t, kHeaderBytes> EncodeHeader(const SpacePoolMetaHeader& header) {
  std::array<uint8_t, kHeaderBytes> bytes{};
  // At most 63 bytes are copied, so the last byte of the magic stays NUL even when szMagic has no
  // terminator.
  std::memcpy(bytes.data(), header.szMagic, strnlen(header.szMagic, kMagicBytes - 1));
  WriteBigEndian<uint32_t>(bytes.data() + kVersionAt, header.uiVersion);
  WriteBigEndian<uint32_t>(bytes.data() + kCountAt, header.uiCount);
  return bytes;
}

SpacePoolMetaHeader DecodeHeader(const uint8_t* bytes) {
  SpacePoolMetaHeader header{};
  std::memcpy(header.szMagic, bytes, kMagicBytes - 1);
  header.uiVersion = ReadBigEndian<uint32_t>(bytes + kVersionAt);
  header.uiCount = ReadBigEndian<uint32_t>(bytes + kCountAt);
  return header;
}

SpacePoolMetaHeader NewHeader() {
  SpacePoolMetaHeader header{};
  std::memcpy(header.szMagic, kMagic, sizeof(kMagic));
  header.uiVersion = POOL_META_VERSION_1;
  return header;
}

// The comparison ends at the first NUL, so bytes after the magic's terminator do not matter.
bool IsMagicValid(const SpacePoolMetaHeader& header) { return std::strncmp(header.szMagic, kMagic, kMagicBytes) == 0; }

std::array<uint8_t, kFieldBytes> EncodeField(std::string_view text) {
  std::array<uint8_t, kFieldBytes> field{};
  // Longer text is cut without notice, which is why Add and Set test TooLong beforehand. The
  // zeroed array supplies the padding and the closing NUL.
  std::memcpy(field.data(), text.data(), std::min(text.size(), kTextMax));
  return field;
}

std::string DecodeField(const uint8_t* field) {
  const auto* text = reinterpret_cast<const char*>(field);
  return std::string(text, strnlen(text, kTextMax));
}

// Nine bytes are compared. A key such as "@deleted2" differs in the ninth and counts as live.
bool IsDeletedField(const uint8_t* field) { return std::memcmp(field, kDeletedKey, kDeletedMarkBytes) == 0; }

bool ReadHeader(Device& device, uint64_t at, SpacePoolMetaHeader* header) {
  std::array<uint8_t, kHeaderBytes> bytes{};
  // Answers true on failure, so the || chain below ends at the first field that cannot be read and
  // only that one is reported.
  const auto failed = [&](const HeaderField& field, const char* what) {
    if (device.Read(at + field.at, bytes.data() + field.at, field.size)) return false;
    REPORT_WITH(OLIBC_ERR_READ, "failed to read %s", what);
    return true;
  };
  // The caller's header is filled only after all three reads, so a failure leaves it as it was.
  if (failed(kMagicField, "magic") || failed(kVersionField, "version") || failed(kCountField, "counts")) return false;
  *header = DecodeHeader(bytes.data());
  return true;
}

bool WriteHeader(Device& device, uint64_t at, const SpacePoolMetaHeader& header) {
  const auto bytes = EncodeHeader(header);
  const auto written = [&](const HeaderField& field) {
    return device.Write(at + field.at, bytes.data() + field.at, field.size);
  };
  // A failure leaves the fields before it already written. For the slot operations it is Change
  // that puts them back.
  if (!written(kMagicField)) {
    REPORT_WITH(OLIBC_ERR_WRITE, "failed to write magic (%s)", header.szMagic);
    return false;
  }
  if (!written(kVersionField)) {
    REPORT_WITH(OLIBC_ERR_WRITE, "failed to write version (%u)", header.uiVersion);
    return false;
  }
  if (!written(kCountField)) {
    REPORT_WITH(OLIBC_ERR_WRITE, "failed to write counts (%u)", header.uiCount);
    return false;
  }
  return true;
}

bool FdDevice::Read(uint64_t offset, uint8_t* bytes, std::size_t size) {
  return ReadAt(fd_, bytes, size, offset) == size;
}

bool FdDevice::Write(uint64_t offset, const uint8_t* bytes, std::size_t size) {
  return WriteAt(fd_, bytes, size, offset) == size;
}

bool FdDevice::Flush() { return ::fsync(fd_) == 0; }

int Add(Device& device, SpacePoolMetaHeader& header, const char* key, const char* value) {
  if (TooLong(key) || TooLong(value)) {
    return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "meta key or value longer than %zu bytes: %.64s", kTextMax, key);
  }
  bool exists = false;
  std::optional<Slot> reused;
  // The walk goes on after the first deleted slot, because the key may still be live in a later
  // one. With A, @deleted, B and a count of 2, adding C takes slot 1. With A, B it takes slot 2,
  // the end of the walk.
  const auto end = Scan(device, header.uiCount, [&](const Slot& slot, bool deleted) {
    if (deleted) {
      if (!reused) reused = slot;
    } else if (DecodeField(slot.Key()) == key) {
      exists = true;
      return Visit::kStop;
    }
    return Visit::kGoOn;
  });
  if (!end) return -1;
  if (exists) return FAIL_SILENT(OLIBC_ERR_KEY_EXISTS);

  // The value goes first, so that a reused slot turns live only with its whole value in place.
  const uint64_t at = SlotOffset(reused ? reused->index : *end);
  // Null for a fresh slot, which tells Change::Write that there is nothing to restore.
  const uint8_t* oldKey = reused ? reused->Key() : nullptr;
  const uint8_t* oldValue = reused ? reused->Value() : nullptr;
  // The new count is prepared in a copy, so a failed Add leaves the caller's header alone.
  SpacePoolMetaHeader added = header;
  ++added.uiCount;
  Change change(device);
  const auto keyField = EncodeField(key);
  const auto valueField = EncodeField(value);
  if (!change.Write(at + kFieldBytes, valueField.data(), kFieldBytes, oldValue) ||
      !change.Write(at, keyField.data(), kFieldBytes, oldKey)) {
    return FAIL_WITH(OLIBC_ERR_WRITE, "failed to write meta (%s,%s)", key, value);
  }
  if (!change.WriteHeader(added, header)) return FAIL_SILENT(OLIBC_ERR_WRITE);
  if (!change.Keep()) return FAIL_WITH(OLIBC_ERR_WRITE, "failed to sync meta (%s,%s), errno=%m", key, value);
  header = added;
  return 0;
}

int Get(Device& device, const SpacePoolMetaHeader& header, const char* key, std::string* value) {
  Slot slot;
  const int found = FindKey(device, header.uiCount, key, &slot);
  if (found == 1) *value = DecodeField(slot.Value());
  return found;
}

int KeyFindByValue(Device& device, const SpacePoolMetaHeader& header, const char* value, std::string* key) {
  if (header.uiCount == 0) return 0;
  bool matched = false;
  // Several keys may hold the same value. The one in the lowest slot is answered.
  const auto end = Scan(device, header.uiCount, [&](const Slot& slot, bool deleted) {
    if (deleted || DecodeField(slot.Value()) != value) return Visit::kGoOn;
    *key = DecodeField(slot.Key());
    matched = true;
    return Visit::kStop;
  });
  if (!end) return -1;
  return matched ? 1 : 0;
}

int Set(Device& device, const SpacePoolMetaHeader& header, const char* key, const char* value) {
  // The key needs no such test: a decoded key has at most kTextMax bytes, so a longer one matches
  // no slot and the answer is 0.
  if (TooLong(value)) {
    return FAIL_WITH(OLIBC_ERR_BAD_PARAMETER, "meta value longer than %zu bytes for key %s", kTextMax, key);
  }
  Slot slot;
  const int found = FindKey(device, header.uiCount, key, &slot);
  if (found != 1) return found;
  Change change(device);
  const auto field = EncodeField(value);
  // Only the value field is replaced. The number of live slots stays the same, so the header is
  // not rewritten.
  if (!change.Write(SlotOffset(slot.index) + kFieldBytes, field.data(), kFieldBytes, slot.Value())) {
    return FAIL_WITH(OLIBC_ERR_WRITE, "failed to write meta (%s,%s)", key, value);
  }
  if (!change.Keep()) return FAIL_WITH(OLIBC_ERR_WRITE, "failed to sync meta (%s,%s), errno=%m", key, value);
  return 1;
}

int Delete(Device& device, SpacePoolMetaHeader& header, const char* key) {
  Slot slot;
  const int found = FindKey(device, header.uiCount, key, &slot);
  if (found != 1) return found;
  SpacePoolMetaHeader deleted = header;
  --deleted.uiCount;
  Change change(device);
  // The mark fills the whole key field, while the value's bytes stay in the slot until an Add
  // reuses it.
  const auto field = EncodeField(kDeletedKey);
  if (!change.Write(SlotOffset(slot.index), field.data(), kFieldBytes, slot.Key())) {
    return FAIL_WITH(OLIBC_ERR_WRITE, "failed to delete meta (%s)", key);
  }
  if (!change.WriteHeader(deleted, header)) return FAIL_SILENT(OLIBC_ERR_WRITE);
  if (!change.Keep()) return FAIL_WITH(OLIBC_ERR_WRITE, "failed to sync meta (key: %s), errno=%m", key);
  header = deleted;
  return 1;
}

int Enum(Device& device, const SpacePoolMetaHeader& header,
         const std::function<void(const std::string&, const std::string&)>& visit) {
  // Records are handed over during the walk, so the visitor may already have seen some of them
  // when the answer is -1.
  const auto end = Scan(device, header.uiCount, [&](const Slot& slot, bool deleted) {
    if (!deleted) visit(DecodeField(slot.Key()), DecodeField(slot.Value()));
    return Visit::kGoOn;
  });
  return end ? 0 : -1;
}

}  // namespace orva::space::pool_meta
