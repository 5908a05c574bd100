include(${CMAKE_CURRENT_LIST_DIR}/core_fakes.cmake)

orva_unit_test(ha_bridge_test ${CMAKE_CURRENT_LIST_DIR}/bridge_test.cpp ${CMAKE_CURRENT_LIST_DIR}/companions_test.cpp)
orva_ha_core_fakes(ha_bridge_test)
orva_unit_test(ha_partition_filter_test ${CMAKE_CURRENT_LIST_DIR}/partition_filter_test.cpp
               ${PROJECT_SOURCE_DIR}/src/ha/partition_filter.cpp)
