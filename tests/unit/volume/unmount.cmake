orva_unit_test(volume_unmount_test ${CMAKE_CURRENT_LIST_DIR}/unmount_test.cpp)
