// The pool metadata area of version 1: its header and the slot operations over the bytes of a device, and the one
// operation on a pool's area that only the library uses.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include <orva/storage/pool_meta.h>

namespace orva::space::pool_meta {

constexpr std::size_t kMagicBytes = POOL_META_MAGIC_SIZE;
constexpr std::size_t kHeaderBytes = POOL_META_HEADER_SIZE;
constexpr std::size_t kFieldBytes = POOL_META_FIELD_SIZE;
constexpr std::size_t kSlotBytes = POOL_META_SLOT_SIZE;
// The longest key or value: a field keeps room for its NUL.
constexpr std::size_t kTextMax = kFieldBytes - 1;
constexpr char kMagic[] = POOL_META_MAGIC;
constexpr char kDeletedKey[] = POOL_META_DELETED_KEY;

constexpr uint64_t SlotOffset(uint32_t slot) { return kHeaderBytes + uint64_t{kSlotBytes} * slot; }

std::array<uint8_t, kHeaderBytes> EncodeHeader(const SpacePoolMetaHeader& header);
// The magic's byte 63 is forced to NUL.
SpacePoolMetaHeader DecodeHeader(const uint8_t* bytes);
// The header of an empty area: the magic, version 1, count 0.
SpacePoolMetaHeader NewHeader();
// The magic exactly; the version is checked apart.
bool IsMagicValid(const SpacePoolMetaHeader& header);

// A key or value as a full field, padded with NUL bytes; the text must fit (kTextMax).
std::array<uint8_t, kFieldBytes> EncodeField(std::string_view text);
// The text of a field up to its first NUL; byte 1023 counts as NUL.
std::string DecodeField(const uint8_t* field);
// A field that begins with "@deleted" and its NUL.
bool IsDeletedField(const uint8_t* field);

// The bytes of an area, as the slot operations reach them. Each call answers false on an error or a short transfer.
class Device {
 public:
  virtual ~Device() = default;
  virtual bool Read(uint64_t offset, uint8_t* bytes, std::size_t size) = 0;
  virtual bool Write(uint64_t offset, const uint8_t* bytes, std::size_t size) = 0;
  virtual bool Flush() = 0;
  // For messages.
  virtual const char* Name() const = 0;
};

// A device or file open on a descriptor that the caller keeps.
class FdDevice final : public Device {
 public:
  FdDevice(int fd, const char* name) : fd_(fd), name_(name) {}
  bool Read(uint64_t offset, uint8_t* bytes, std::size_t size) override;
  bool Write(uint64_t offset, const uint8_t* bytes, std::size_t size) override;
  bool Flush() override;
  const char* Name() const override { return name_; }

 private:
  int fd_;
  const char* name_;
};

// The header at an offset, field by field, each short transfer logged with its own line ("failed to read magic",
// "failed to write counts (%u)", ...). False on a failure; nothing is flushed.
bool ReadHeader(Device& device, uint64_t at, SpacePoolMetaHeader* header);
bool WriteHeader(Device& device, uint64_t at, const SpacePoolMetaHeader& header);

// The slot operations. Each scans the slots from 0 until it has met header.uiCount live ones; a short read before
// that is an error (0x0A00). Answers 1 done or found, 0 not found, -1 on error, logged with the error slot set.
// The writers flush the device before they answer 1, and rewrite the header (whose count they keep in `header`).

// 0 when added; -1 with 0x2100 for a live key, 0x0D00 for a key or value longer than kTextMax. A failed write marks a
// reused slot deleted again and puts the old header back.
int Add(Device& device, SpacePoolMetaHeader& header, const char* key, const char* value);
int Get(Device& device, const SpacePoolMetaHeader& header, const char* key, std::string* value);
int KeyFindByValue(Device& device, const SpacePoolMetaHeader& header, const char* value, std::string* key);
int Set(Device& device, const SpacePoolMetaHeader& header, const char* key, const char* value);
// A failed header write puts the key back.
int Delete(Device& device, SpacePoolMetaHeader& header, const char* key);
// Calls the visitor with every live key and value; 0, or -1 on a read error.
int Enum(Device& device, const SpacePoolMetaHeader& header,
         const std::function<void(const std::string&, const std::string&)>& visit);

// On a pool's area, in one open under the writers' lock: sets the value of a key, adding the record when the key is
// not there. 0, or -1 (logged).
int Put(const char* vgPath, const char* key, const char* value);

}  // namespace orva::space::pool_meta
