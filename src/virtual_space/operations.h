// What the public layer operations share: the rows of the table, the context of one operation (the space's UUID and
// its status line as a hash), a row's configuration held for one step, and the writing of the line back.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string_view>

#include <orva/storage/virtual_space.h>

namespace orva::vspace {

// A device path as every slot writes it.
using Device = std::array<char, VSPACE_DEVICE_SIZE>;
inline constexpr int kDeviceSize = VSPACE_DEVICE_SIZE;

// The stages of a walk over the rows (IsMatchStage), and of UnloadTopLayer's answer (below or above the type).
enum Stage { kStageBelow = 1, kStageAbove = 2, kStageTarget = 3, kStageUnknown = 4 };

// The rows of the layer table, bottom of the stack first, without the end row.
std::span<VSpaceImp> Rows();

// The context of one layer operation, freed on every path.
class Context {
 public:
  Context() = default;
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;
  ~Context() { ORVAVSpaceCommonInputFree(uuid_, hash_); }

  // Reads the space's line (and, when asked, its UUID). 0, or -1 logged as the operations report it.
  int Read(SpaceInfo* space, bool withUUID = true);

  const char* UUID() const { return uuid_ ? uuid_ : ""; }
  VSpaceLayerConf& Hash() { return hash_; }
  // The device recorded for a row, or NULL; valid until the row's key is set or removed.
  const char* Recorded(const VSpaceImp& row) const;
  bool HasLayer() const;
  // The key of the space's line: its UUID, or, for a space without one, the key the line was read under.
  const char* LineKey() const;
  // Before a layer is added: 0 when the line has a key to be written under, else -1 (0x0D00), so that no layer
  // comes up that the line could not name.
  int RequireKey(const SpaceInfo& space) const;

  // Writes the line from the hash under its key. A space without any key can record no layer: 0 when the hash
  // holds none, else -1 (0x0D00). Failures are the status file's own, logged there.
  int WriteLine();
  // Removes the line with the archive copy; nothing to do without a key.
  int RemoveLine();

 private:
  char* uuid_ = nullptr;
  VSpaceLayerConf hash_ = nullptr;
};

// The entry of the space in a row's configuration (ConfSearch), or NULL when there is none.
void* EntryIn(const VSpaceImp& row, SpaceInfo* space, void* config);

// A row's configuration for one step: fetched from the row, or borrowed from a caller's list, and released by the
// row when the step ends unless it was borrowed.
class RowConfig {
 public:
  explicit RowConfig(const VSpaceImp& row) : row_(row), config_(row.GetConfig ? row.GetConfig() : nullptr) {}
  RowConfig(const VSpaceImp& row, void* borrowed) : row_(row), config_(borrowed), owned_(false) {}
  RowConfig(const RowConfig&) = delete;
  RowConfig& operator=(const RowConfig&) = delete;
  ~RowConfig() {
    if (owned_ && config_ && row_.FreeConfig) row_.FreeConfig(config_);
  }

  void* Get() const { return config_; }
  // The entry of the space in the configuration, or NULL when there is none.
  void* Entry(SpaceInfo* space) const { return EntryIn(row_, space, config_); }

 private:
  const VSpaceImp& row_;
  void* config_;
  bool owned_ = true;
};

// The configuration of a row's type in a caller's list (ORVAVSpaceConfEnum), or NULL.
void* ListedConfig(const VSpaceConfList* list, uint32_t type);

// Writes a device into a caller's buffer when one is given: 0, or -1 with 0x2900 when it does not fit.
int Answer(char* out, int size, std::string_view device);

// Writes the device left by an act that is done into a caller's buffer when one is given. A buffer too small is
// emptied and logged with 0x2900 in the error slot, and the act's own answer stands: a caller told that a finished
// act failed would undo or repeat it.
void AnswerDone(char* out, int size, std::string_view device);

}  // namespace orva::vspace
