orva_unit_test(volume_readahead_test ${CMAKE_CURRENT_LIST_DIR}/readahead_test.cpp)
