// Unmounting a group of volumes through the service manager while a caller's call-back works on each, between the
// "volume/unmount" hook actions of every volume.
#include <algorithm>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <orva/platform/errors.h>
#include <orva/platform/system.h>
#include <orva/storage/volume.h>

#include "base/log.h"
#include "base/no_memory.h"
#include "util/sz_list.h"
#include "volume/unmount_hook.h"

namespace {

constexpr int kCallbackDone = 1;
constexpr int kGroupActionDone = 1;
constexpr int kItemDone = 0;
constexpr int kItemFailed = -1;

// What the service manager hands back to the call-back: the items, and one flag per item, set when its call-back
// answered success.
struct GroupContext {
  std::span<const VolumeUnmountActionItem> items;
  std::vector<bool>& done;
};

}  // namespace

int VolumeUnmountActionCallBack(void* pContext) {
  if (!pContext) {
    SET_ERROR(OLIBC_ERR_BAD_PARAMETER);
    return 0;
  }
  auto& context = *static_cast<GroupContext*>(pContext);
  for (std::size_t i = 0; i < context.items.size(); ++i) {
    const VolumeUnmountActionItem& item = context.items[i];
    if (!item.callback) {
      LOG(LOG_WARNING, "no call back to exec for [%s]", item.mount_path);
      continue;
    }
    context.done[i] = item.callback(item.mount_path, item.arg) == kCallbackDone;
  }
  return kCallbackDone;
}

int VolumeUnmountActionWrapper(const VolumeUnmountActionItem* pItems, int count) try {
  if (!pItems || count <= 0) return FAIL_SILENT(OLIBC_ERR_BAD_PARAMETER);
  const std::span items(pItems, static_cast<std::size_t>(count));
  if (std::ranges::any_of(items, [](const auto& item) { return !item.mount_path; })) {
    return FAIL_SILENT(OLIBC_ERR_BAD_PARAMETER);
  }

  std::vector<std::string> mountPaths;
  std::vector<std::unique_ptr<orva::UnmountHook>> hooks;
  for (const VolumeUnmountActionItem& item : items) {
    mountPaths.emplace_back(item.mount_path);
    auto& hook = *hooks.emplace_back(std::make_unique<orva::UnmountHook>());
    if (!hook.Open()) return FAIL("Failed to init volume umount plugin for [%s]", item.mount_path);
    if (!hook.Prepare(item.mount_path)) {
      return FAIL("Failed to prepare volume umount plugin arguments: [%s]", item.mount_path);
    }
    // A setter that the hook refuses disables it, and its actions then run nothing.
    hook.Set();
  }
  // Made before any before action runs, so that running out of memory never leaves one without its after action.
  const auto list = orva::ListOf(mountPaths);
  std::vector<bool> done(items.size(), false);

  bool ready = true;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (hooks[i]->Before() == 0) continue;
    LOG(LOG_ERR, "Faied to do volume umount volume preaction for [%s]", items[i].mount_path);
    ready = false;
  }

  bool allDone = false;
  if (ready) {
    GroupContext context{.items = items, .done = done};
    // Every item counts: the callers go on to migrate or convert only when the work was done on each volume.
    const int answer = ORVACSystemdVolumeGroupUnmountAction(list.get(), VolumeUnmountActionCallBack, &context);
    allDone = answer == kGroupActionDone && std::ranges::all_of(done, [](bool itemDone) { return itemDone; });
  }

  for (std::size_t i = 0; i < items.size(); ++i) hooks[i]->After(done[i] ? kItemDone : kItemFailed);
  return allDone ? 0 : -1;
}
CATCH_NO_MEMORY(-1)
