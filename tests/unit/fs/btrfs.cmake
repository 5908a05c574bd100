orva_unit_test(fs_btrfs_subvolume_test ${CMAKE_CURRENT_LIST_DIR}/btrfs_subvolume_test.cpp
               ${CMAKE_CURRENT_LIST_DIR}/tool_answers.cpp)
