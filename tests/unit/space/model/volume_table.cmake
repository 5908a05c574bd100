orva_unit_test(space_volume_table_test ${CMAKE_CURRENT_LIST_DIR}/volume_table_test.cpp)
