orva_unit_test(space_meta_test ${CMAKE_CURRENT_LIST_DIR}/space_meta_test.cpp)
