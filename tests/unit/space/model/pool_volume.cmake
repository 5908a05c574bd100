# Pool logical volumes and reference paths; the naming rules are internal to the library, so the test builds them in.
orva_unit_test(space_pool_volume_test ${CMAKE_CURRENT_LIST_DIR}/pool_volume_test.cpp
               ${PROJECT_SOURCE_DIR}/src/space/model/pool_lv_names.cpp)
