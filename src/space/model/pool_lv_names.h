// The names of a pool's logical volumes and of their records in the pool metadata area: pure rules over values.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orva::space::pool_lv {

// What a logical volume's name says it serves.
enum class NameKind { kSingle, kVolume, kLun, kMetaArea, kUnknown };
NameKind KindOf(std::string_view name);

// The name a reference path gives by itself: "volume_<N>" for "/volume<N>", "lv" for "lv"; nothing otherwise.
std::optional<std::string> NameOfReference(std::string_view reference);
// The other way for a volume's name: "/volume<rest>" for "volume_<rest>"; nothing for another name.
std::optional<std::string> VolumePathOf(std::string_view name);

// Keys that hold the SSD-cache settings of a logical volume: "<lv>_cache_uuid" and its six siblings.
bool IsCacheKey(std::string_view key);
// A logical volume's own key and its cache keys, own key first.
std::vector<std::string> KeysOf(std::string_view lv);

using Records = std::vector<std::pair<std::string, std::string>>;
// The LUN whose record holds a path: the first "iscsi_" key, not a cache key, with that value.
std::optional<std::string> LunOfPath(const Records& records, std::string_view path);
// The first "iscsi_<N>", N from 0 to 999, that no name of the list bears.
std::optional<std::string> FreeLunName(const std::vector<std::string>& names);

// "/dev/vg<N>" exactly.
bool IsGroupPath(std::string_view path);
// The part after the last "/".
std::string_view LastComponent(std::string_view path);
// A name that is one node in a group's directory: not empty, ".", "..", and without "/".
bool IsNodeName(std::string_view name);
// The device-mapper name of a group's logical volume: both names with each "-" doubled, joined by "-".
std::string MapperName(std::string_view group, std::string_view lv);

}  // namespace orva::space::pool_lv
