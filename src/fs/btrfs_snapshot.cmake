# The snapshot count of btrfs volumes, the deleted-subvolume folder and its clean-up, and the deleted-subvolume record.
target_sources(orvastoragecore PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/btrfs_bookkeeping.cpp
  ${CMAKE_CURRENT_LIST_DIR}/btrfs_deleted_record.cpp
  ${CMAKE_CURRENT_LIST_DIR}/btrfs_deleted_subvol.cpp
  ${CMAKE_CURRENT_LIST_DIR}/btrfs_snapshot_count.cpp)
