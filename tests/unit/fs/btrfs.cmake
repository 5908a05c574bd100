# The listing's parser is built in, to be run over the tool's recorded listings.
orva_unit_test(fs_btrfs_subvolume_test ${CMAKE_CURRENT_LIST_DIR}/btrfs_subvolume_test.cpp
               ${CMAKE_CURRENT_LIST_DIR}/tool_answers.cpp ${PROJECT_SOURCE_DIR}/src/fs/btrfs_list.cpp
               ${PROJECT_SOURCE_DIR}/src/util/program.cpp)
target_compile_definitions(fs_btrfs_subvolume_test PRIVATE ORVA_BTRFS_FIXTURES="${CMAKE_CURRENT_LIST_DIR}/fixtures")
