# The fake high-availability core library, built twice: the full one, and an older one without some operations.
add_library(ha_core_fake SHARED ${CMAKE_CURRENT_LIST_DIR}/fake_core.c)
add_library(ha_core_fake_old SHARED ${CMAKE_CURRENT_LIST_DIR}/fake_core.c)
target_compile_definitions(ha_core_fake_old PRIVATE FAKE_CORE_OLD)
# Everything it defines is what the real one exports.
set_target_properties(ha_core_fake ha_core_fake_old PROPERTIES C_VISIBILITY_PRESET default)

# orva_ha_core_fakes(TARGET): the test installs the fakes itself, from where they were built.
function(orva_ha_core_fakes target)
  add_dependencies(${target} ha_core_fake ha_core_fake_old)
  target_compile_definitions(${target} PRIVATE HA_CORE_FAKE="$<TARGET_FILE:ha_core_fake>"
                                               HA_CORE_FAKE_OLD="$<TARGET_FILE:ha_core_fake_old>")
endfunction()

orva_unit_test(ha_bridge_test ${CMAKE_CURRENT_LIST_DIR}/bridge_test.cpp ${CMAKE_CURRENT_LIST_DIR}/companions_test.cpp)
orva_ha_core_fakes(ha_bridge_test)
orva_unit_test(ha_partition_filter_test ${CMAKE_CURRENT_LIST_DIR}/partition_filter_test.cpp
               ${PROJECT_SOURCE_DIR}/src/ha/partition_filter.cpp)
