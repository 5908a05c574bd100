// The steps of the conversion of a btrfs volume to the free-space tree that run inside its process.
#pragma once

namespace orva::btrfs {

// The steps of the conversion as its build file (task 28) tells them, in the order they are reached.
enum FreeSpaceTreeStep {
  FREE_SPACE_TREE_STEP_UNMOUNTING = 8,      // before the unmount wrapper
  FREE_SPACE_TREE_STEP_CALL_BACK = 10,      // in the wrapper's call-back, before the unmount
  FREE_SPACE_TREE_STEP_UNMOUNTED = 17,      // mounting once with the free-space tree
  FREE_SPACE_TREE_STEP_MOUNTING_BACK = 11,  // mounting back the normal way
  FREE_SPACE_TREE_STEP_FINISHED = 13,
};

// The volume that the call-back converts: its mount record's device and mount path.
struct FreeSpaceTreeTarget {
  const char* device;
  const char* mountPath;
};

// Writes the conversion's build file for this process at a step; a failure is only logged.
void FreeSpaceTreeBuildFileSet(const char* path, int step);

// Mounts the btrfs on a device once with the free-space tree, which the kernel builds before the mount returns, and
// unmounts it again. Answers 0 (also when the build was aborted), or -1.
int FreeSpaceTreeMount(const char* device, const char* mountPath);

// The unmount wrapper's call-back (its argument a FreeSpaceTreeTarget): unmounts the volume without hooks, mounts it
// once with the free-space tree and mounts it back the normal way. Answers 1 when it is mounted back, else 0.
int FreeSpaceTreeRemount(const char* volumePath, void* target);

}  // namespace orva::btrfs
