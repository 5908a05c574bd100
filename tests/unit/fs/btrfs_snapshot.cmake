# The snapshot count and the deleted-subvolume record over a faked btrfs; the move aside and the fault-tolerant
# deletes are built into their program, so that the fake's flag word stands in for the btrfs layer's.
orva_unit_test(fs_btrfs_snapshot_count_test ${CMAKE_CURRENT_LIST_DIR}/btrfs_snapshot_count_test.cpp
               ${CMAKE_CURRENT_LIST_DIR}/fake_btrfs.cpp)
orva_unit_test(fs_btrfs_deleted_record_test ${CMAKE_CURRENT_LIST_DIR}/btrfs_deleted_record_test.cpp
               ${CMAKE_CURRENT_LIST_DIR}/fake_btrfs.cpp)
orva_unit_test(fs_btrfs_deleted_subvol_test ${CMAKE_CURRENT_LIST_DIR}/btrfs_deleted_subvol_test.cpp
               ${CMAKE_CURRENT_LIST_DIR}/fake_btrfs.cpp ${PROJECT_SOURCE_DIR}/src/fs/btrfs_deleted_subvol.cpp
               ${PROJECT_SOURCE_DIR}/src/fs/btrfs_bookkeeping.cpp)
