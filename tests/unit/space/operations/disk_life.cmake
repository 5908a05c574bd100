orva_unit_test(space_disk_life_test ${CMAKE_CURRENT_LIST_DIR}/disk_life_test.cpp)
