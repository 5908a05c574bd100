orva_unit_test(volume_create_test ${CMAKE_CURRENT_LIST_DIR}/create_test.cpp)
