orva_unit_test(fs_mkfs_test ${CMAKE_CURRENT_LIST_DIR}/mkfs_test.cpp)
