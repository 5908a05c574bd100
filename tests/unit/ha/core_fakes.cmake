# The fake high-availability core library, built twice: the full one, and an older one without some operations. Both
# the bridge's tests and the platform's include this file; the targets are defined once.
include_guard(GLOBAL)

add_library(ha_core_fake SHARED ${CMAKE_CURRENT_LIST_DIR}/fake_core.c)
add_library(ha_core_fake_old SHARED ${CMAKE_CURRENT_LIST_DIR}/fake_core.c)
target_compile_definitions(ha_core_fake_old PRIVATE FAKE_CORE_OLD)
# Everything it defines is what the real one exports.
set_target_properties(ha_core_fake ha_core_fake_old PROPERTIES C_VISIBILITY_PRESET default)
# The older one depends on the platform, which has functions of the names it lacks: they are not the library's.
target_link_options(ha_core_fake_old PRIVATE LINKER:--no-as-needed)
target_link_libraries(ha_core_fake_old PRIVATE orvaplatform)

# orva_ha_core_fakes(TARGET): the test installs the fakes itself, from where they were built.
function(orva_ha_core_fakes target)
  add_dependencies(${target} ha_core_fake ha_core_fake_old)
  target_compile_definitions(${target} PRIVATE HA_CORE_FAKE="$<TARGET_FILE:ha_core_fake>"
                                               HA_CORE_FAKE_OLD="$<TARGET_FILE:ha_core_fake_old>")
endfunction()
