orva_unit_test(fs_growth_test ${CMAKE_CURRENT_LIST_DIR}/growth_test.cpp ${CMAKE_CURRENT_LIST_DIR}/tool_answers.cpp
               ${PROJECT_SOURCE_DIR}/tests/unit/volume/volume_table.cpp)
orva_unit_test(fs_btrfs_command_test ${CMAKE_CURRENT_LIST_DIR}/btrfs_command_test.cpp
               ${PROJECT_SOURCE_DIR}/src/fs/btrfs_command.cpp
               ${CMAKE_CURRENT_LIST_DIR}/tool_answers.cpp)
