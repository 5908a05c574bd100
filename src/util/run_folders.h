// The folders of run-time state, made again at every boot: the space operations' own, and the storage core's shared
// results and markers.
#pragma once

namespace orva {

inline constexpr const char* kSpaceRunFolder = "/run/space";
inline constexpr const char* kStorageRunFolder = "/run/orvastorage";

}  // namespace orva
