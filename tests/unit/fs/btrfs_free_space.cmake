orva_unit_test(fs_btrfs_free_space_test ${CMAKE_CURRENT_LIST_DIR}/btrfs_free_space_test.cpp
               ${PROJECT_SOURCE_DIR}/src/fs/btrfs_free_space_convert.cpp ${PROJECT_SOURCE_DIR}/src/util/program.cpp
               ${CMAKE_CURRENT_LIST_DIR}/tool_answers.cpp
               ${PROJECT_SOURCE_DIR}/tests/unit/volume/volume_table.cpp LIBS dl)
orva_unit_test(fs_frag_analysis_test ${CMAKE_CURRENT_LIST_DIR}/frag_analysis_test.cpp)
