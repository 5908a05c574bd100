orva_unit_test(volume_hooks_test ${CMAKE_CURRENT_LIST_DIR}/hooks_test.cpp ${CMAKE_CURRENT_LIST_DIR}/volume_table.cpp)
