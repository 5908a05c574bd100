orva_unit_test(volume_settings_test ${CMAKE_CURRENT_LIST_DIR}/settings_test.cpp)
orva_unit_test(volume_attribute_test ${CMAKE_CURRENT_LIST_DIR}/attribute_test.cpp)
orva_unit_test(volume_fs_cache_test ${CMAKE_CURRENT_LIST_DIR}/fs_cache_test.cpp)
